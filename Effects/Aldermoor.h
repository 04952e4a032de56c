#pragma once
// Effect 1, an aged-photo look: the photo colourised with an age colour,
// faded and cut out by a soft oval, laid over a paper made from the overlay
// picture, with fine grain from the bundle picture "GrainImage.jpg".

#include <memory>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "Effects/GenericEffectController.h"
#include "Effects/GenericImageList.h"
#include "Looks/SxAldermoorEffect.h"

class SxColorChip;
class SxSettingSlider;

class Aldermoor : public GenericEffectController, public GenericImageListProtocol {
    Q_OBJECT

public:
    using GenericEffectController::RenderEffect;

    explicit Aldermoor(QObject* parent = nullptr);
    ~Aldermoor() override;

    const SxAldermoorSettings& settings() const { return settings_; }
    // The loaded overlay picture (owned by the effect), or null.
    const SxImageRgbaBytes* backgroundImage() const { return backgroundImage_.get(); }

    // Every setting to its default, and the default overlay loaded.
    void resetData();

    // ---- GenericEffectController ----
    void randomizeEffect() override;
    QString getEffectName() override;  // "Aldermoor"
    QImage getPresetPreviewImage() override;
    QImage getActivePresetPreviewImage() override;
    QWidget* loadEffectView() override;
    QWidget* loadEffectView2() override;
    QWidget* loadEffectView3() override;
    QString getEffectPresetForSave() override;
    void loadEffectPresetData(const std::optional<QStringList>& lines) override;
    // Frees the grain resized for the last render's size and the working
    // images kept from the last render.
    void DeleteCachedData() override;
    void RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale, SxEllipse ellipse,
                      int piece, int totalPieces, bool isHiRes, QSizeF origImageSize) override;

    // ---- Actions of the controls ----
    void strengthSliderChangedValue(float value);
    void imageFadeOutSliderChangedValue(float value);
    void imageFadeSliderChangedValue(float value);
    void textureStrengthSliderChanged(float value);
    void paperAgeStrengthSliderChanged(float value);
    // The chips' colours; a colour without components is ignored.
    void colorChipPressed(const QColor& color);
    void paperColorChipPressed(const QColor& color);
    void mergeStyleSegmentChanged() {}
    void outlineStrengthSliderChangedValue() {}
    void overlayStyleChanged() {}
    // Defaults, shown in the controls; no render.
    void ResetEffect();

    // ---- GenericImageListProtocol ----
    // A thumbnail of the overlay list changes the overlay; one of the border
    // list changes nothing. Either way the effect's OK step follows.
    void imageSelected(GenericImageList* list, const QString& title) override;

    GenericImageList* backgroundList() const { return backgroundList_.data(); }
    GenericImageList* borderList() const { return borderList_.data(); }
    SxColorChip* colorChip() const { return colorChip_.data(); }
    SxColorChip* paperColorChip() const { return paperColorChip_.data(); }

private:
    void ShowSettings();
    void SelectOverlayInList();
    SxGrainPicture* Grain();

    SxAldermoorSettings settings_;
    std::unique_ptr<SxImageRgbaBytes> backgroundImage_;
    // "GrainImage.jpg" once it has loaded, with its copy at the last render's size.
    std::unique_ptr<SxGrainPicture> grain_;
    // Working images kept between renders of one photo.
    SxRenderScratch scratch_;

    QPointer<QWidget> effectView2_;
    QPointer<QWidget> effectView3_;
    QPointer<GenericImageList> backgroundList_;
    QPointer<GenericImageList> borderList_;
    QPointer<SxSettingSlider> strengthSlider_, imageFadeOutSlider_, imageFadeSlider_, textureStrengthSlider_;
    QPointer<SxColorChip> colorChip_;
    QPointer<SxColorChip> paperColorChip_;
};
