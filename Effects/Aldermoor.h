#pragma once
// Effect 1, an aged-photo look: the photo colourised with an age colour,
// faded and cut out by a soft oval, laid over a paper made from the overlay
// picture, with fine grain from the bundle picture "GrainImage.jpg".

#include <memory>

#include "Effects/LookEffectController.h"
#include "Looks/SxAldermoorEffect.h"

class Aldermoor : public LookEffectController {
    Q_OBJECT

public:
    using GenericEffectController::RenderEffect;

    explicit Aldermoor(QObject* parent = nullptr);
    ~Aldermoor() override;

    const SxAldermoorSettings& settings() const;

    // ---- GenericEffectController ----
    QString getEffectName() override;  // "Aldermoor"
    QImage getPresetPreviewImage() override;
    QImage getActivePresetPreviewImage() override;
    // The border list under the paper colour chip.
    QWidget* loadEffectView3() override;
    void RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale, SxEllipse ellipse,
                      int piece, int totalPieces, bool isHiRes, QSizeF origImageSize) override;

    // ---- Actions of the controls ----
    void strengthSliderChangedValue(float value) { SettingChanged("strength", value); }
    void imageFadeOutSliderChangedValue(float value) { SettingChanged("imageFadeOut", value); }
    void imageFadeSliderChangedValue(float value) { SettingChanged("imageFade", value); }
    void textureStrengthSliderChanged(float value) { SettingChanged("textureStrength", value); }
    void paperAgeStrengthSliderChanged(float value) { SettingChanged("paperStrength", value); }
    // The chips' colours; a colour without components is ignored.
    void colorChipPressed(const QColor& color) { ColorChanged("ageColor", color); }
    void paperColorChipPressed(const QColor& color) { ColorChanged("paperColor", color); }
    void mergeStyleSegmentChanged() {}
    void outlineStrengthSliderChangedValue() {}
    void overlayStyleChanged() {}

    GenericImageList* borderList() const { return borderList_.data(); }
    EffectColorChip* colorChip() const { return Chip("ageColor"); }
    EffectColorChip* paperColorChip() const { return Chip("paperColor"); }

private:
    SxGrainPicture* Grain();

    // "GrainImage.jpg" once it has loaded, with its copy at the last render's size.
    std::unique_ptr<SxGrainPicture> grain_;
    QPointer<QWidget> effectView3_;
    QPointer<GenericImageList> borderList_;
};
