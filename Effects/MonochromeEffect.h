#pragma once
// The controller shared by the two monochrome effects, BlackAndWhite and
// Zavidezezav: the same settings, controls, overlay handling and preset text;
// the look chooses the defaults, the random settings and the render.

#include <memory>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "Effects/GenericEffectController.h"
#include "Effects/GenericImageList.h"
#include "Looks/SxMonochromeEffect.h"

class SxColorChip;
class SxSettingSlider;

class MonochromeEffect : public GenericEffectController, public GenericImageListProtocol {
    Q_OBJECT

public:
    using GenericEffectController::RenderEffect;

    MonochromeEffect(SxMonochromeLook look, QObject* parent = nullptr);
    ~MonochromeEffect() override;

    SxMonochromeLook look() const { return look_; }
    const SxMonochromeSettings& settings() const { return settings_; }
    // The loaded overlay picture (owned by the effect), or null.
    const SxImageRgbaBytes* backgroundImage() const { return backgroundImage_.get(); }

    // Every setting to its default, and the default overlay loaded.
    void resetData();

    // ---- GenericEffectController ----
    void randomizeEffect() override;
    QWidget* loadEffectView() override;
    QWidget* loadEffectView2() override;
    QWidget* loadEffectView3() override;
    QString getEffectPresetForSave() override;
    void loadEffectPresetData(const std::optional<QStringList>& lines) override;
    // Frees the working images kept from the last render.
    void DeleteCachedData() override;
    void RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale, SxEllipse ellipse,
                      int piece, int totalPieces, bool isHiRes, QSizeF origImageSize) override;

    // ---- Actions of the controls ----
    void strengthSliderChangedValue(float value);
    // The weights: the moved one takes the value, the other two share the
    // rest (SxRebalanceWeights) and their sliders follow.
    void redSliderChangedValue(float value);
    void greenSliderChangedValue(float value);
    void blueSliderChangedValue(float value);
    void softnessSliderChanged(float value);
    void contrastSliderChanged(float value);
    void imageFadeOutSliderChangedValue(float value);
    void textureStrengthSliderChanged(float value);
    // The chip's colour as the age colour; a colour without components is
    // ignored (and nothing renders).
    void colorChipPressed(const QColor& color);
    void overlayStyleChanged() {}
    // Defaults, shown in the controls; no render.
    void ResetEffect();

    // ---- GenericImageListProtocol: a thumbnail of the overlay list ----
    void imageSelected(GenericImageList* list, const QString& title) override;

    // The controls, null until their panel is made.
    GenericImageList* backgroundList() const { return backgroundList_.data(); }
    SxSettingSlider* redSlider() const { return redSlider_.data(); }
    SxSettingSlider* greenSlider() const { return greenSlider_.data(); }
    SxSettingSlider* blueSlider() const { return blueSlider_.data(); }
    SxColorChip* colorChip() const { return colorChip_.data(); }

private:
    void ShowSettings();
    void ShowWeights();
    void SelectOverlayInList();
    void Rebalance(SxGreyWeight moved, float value);

    const SxMonochromeLook look_;
    SxMonochromeSettings settings_;
    std::unique_ptr<SxImageRgbaBytes> backgroundImage_;
    // Working images kept between renders of one photo.
    SxRenderScratch scratch_;

    QPointer<QWidget> effectView2_;
    QPointer<QWidget> effectView3_;
    QPointer<GenericImageList> backgroundList_;
    QPointer<SxSettingSlider> strengthSlider_, redSlider_, greenSlider_, blueSlider_, softnessSlider_,
        contrastSlider_, imageFadeOutSlider_, textureStrengthSlider_;
    QPointer<SxColorChip> colorChip_;
};

// Effect 0: a monochrome picture with adjustable grey weights, contrast and a
// soft glow, with an overlay picture laid over it as grain.
class BlackAndWhite : public MonochromeEffect {
    Q_OBJECT
public:
    explicit BlackAndWhite(QObject* parent = nullptr);
    QString getEffectName() override;  // "Black and White"
    QImage getPresetPreviewImage() override;
    QImage getActivePresetPreviewImage() override;
};

// Effect 2: a monochrome picture with a luminous glow, a blurred grey copy of
// the photo screened over its contrasted grey.
class Zavidezezav : public MonochromeEffect {
    Q_OBJECT
public:
    explicit Zavidezezav(QObject* parent = nullptr);
    QString getEffectName() override;  // "Zavidezezav"
    QImage getPresetPreviewImage() override;
    QImage getActivePresetPreviewImage() override;
};
