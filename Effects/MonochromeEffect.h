#pragma once
// The controller shared by the two monochrome effects, BlackAndWhite and
// Zavidezezav: the same settings table, controls, overlay handling and preset
// text; the look chooses the defaults, the random settings and the render.

#include "Effects/LookEffectController.h"
#include "Looks/SxMonochromeEffect.h"

class MonochromeEffect : public LookEffectController {
    Q_OBJECT

public:
    using GenericEffectController::RenderEffect;

    MonochromeEffect(SxMonochromeLook look, QObject* parent = nullptr);
    ~MonochromeEffect() override;

    SxMonochromeLook look() const { return look_; }
    const SxMonochromeSettings& settings() const;

    // ---- GenericEffectController ----
    QWidget* loadEffectView3() override;
    void RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale, SxEllipse ellipse,
                      int piece, int totalPieces, bool isHiRes, QSizeF origImageSize) override;

    // ---- Actions of the controls ----
    void strengthSliderChangedValue(float value) { SettingChanged("strength", value); }
    // The weights: the moved one takes the value, the other two share the
    // rest (SxRebalanceWeights) and their sliders follow.
    void redSliderChangedValue(float value) { SettingChanged("red", value); }
    void greenSliderChangedValue(float value) { SettingChanged("green", value); }
    void blueSliderChangedValue(float value) { SettingChanged("blue", value); }
    void softnessSliderChanged(float value) { SettingChanged("softness", value); }
    void contrastSliderChanged(float value) { SettingChanged("contrast", value); }
    void imageFadeOutSliderChangedValue(float value) { SettingChanged("imageFadeOut", value); }
    void textureStrengthSliderChanged(float value) { SettingChanged("textureStrength", value); }
    // The chip's colour as the age colour; a colour without components is
    // ignored (and nothing renders).
    void colorChipPressed(const QColor& color) { ColorChanged("ageColor", color); }
    void overlayStyleChanged() {}

    // The controls, null until their panel is made.
    SettingSlider* redSlider() const { return Slider("red"); }
    SettingSlider* greenSlider() const { return Slider("green"); }
    SettingSlider* blueSlider() const { return Slider("blue"); }
    EffectColorChip* colorChip() const { return Chip("ageColor"); }

private:
    const SxMonochromeLook look_;
    QPointer<QWidget> effectView3_;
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
