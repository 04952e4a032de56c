#include "Effects/MonochromeEffect.h"

#include <QFormLayout>
#include <QWidget>

#include "Effects/EffectControls.h"
#include "Looks/SxEffectValues.h"
#include "Looks/SxOverlayPictures.h"
#include "Looks/SxPresetText.h"
#include "Platform/SxQtResources.h"

namespace Overlays = SxOverlayPictures;

namespace {

QString JoinLines(const std::vector<std::string>& lines) { return QString::fromStdString(SxPresetJoinLines(lines)); }

}  // namespace

MonochromeEffect::MonochromeEffect(SxMonochromeLook look, QObject* parent)
    : GenericEffectController(parent), look_(look) {
    resetData();
}

MonochromeEffect::~MonochromeEffect() = default;

void MonochromeEffect::resetData() {
    settings_ = SxMonochromeSettings::Defaults(look_);
    backgroundImage_.reset();
    backgroundImage_ = Overlays::LoadListed(Overlays::kOverlayFolder, Overlays::kDefaultOverlay);
}

// ---- Overlay ----

void MonochromeEffect::SelectOverlayInList() {
    if (backgroundList_) backgroundList_->setActiveImage(QString::fromStdString(settings_.backGroundFileName));
}

void MonochromeEffect::imageSelected(GenericImageList* list, const QString& title) {
    if (list && list == backgroundList_.data()) {
        ReplaceOverlay(&settings_.backGroundFileName, &backgroundImage_,
                       [&] { return Overlays::FromList(title.toStdString()); });
    }
    handleOK();
}

// ---- Commands ----

void MonochromeEffect::randomizeEffect() {
    ReplaceOverlay(&settings_.backGroundFileName, &backgroundImage_, [&] { return Overlays::PickRandom(); });
    SxRandomizeMonochrome(&settings_, look_);
    SelectOverlayInList();
    ShowSettings();
    render();
}

QString MonochromeEffect::getEffectPresetForSave() { return JoinLines(SxMonochromePresetLines(settings_)); }

void MonochromeEffect::loadEffectPresetData(const std::optional<QStringList>& lines) {
    // No text, or one too short for this effect, gives the defaults.
    if (!lines || !SxReadMonochromePreset(PresetLines(*lines), &settings_)) {
        resetData();
    } else {
        ReplaceOverlay(&settings_.backGroundFileName, &backgroundImage_,
                       [&] { return Overlays::FromPreset(settings_.backGroundFileName); });
    }
    SelectOverlayInList();
    ShowSettings();
    GenericEffectController::setActiveEffect();
    GenericEffectController::handleOK();
}

void MonochromeEffect::RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                                    SxEllipse ellipse, int piece, int totalPieces, bool isHiRes,
                                    QSizeF origImageSize) {
    (void)origImage;
    (void)ellipse;
    (void)isHiRes;
    const SxRenderPiece where{piece, totalPieces, origImageSize.width(), origImageSize.height()};
    if (look_ == SxMonochromeLook::BlackAndWhite)
        SxRenderBlackAndWhite(target, settings_, backgroundImage_.get(), docScale, where, &scratch_);
    else
        SxRenderZavidezezav(target, settings_, backgroundImage_.get(), docScale, where, &scratch_);
}

void MonochromeEffect::DeleteCachedData() { scratch_.Clear(); }

// ---- Actions ----

void MonochromeEffect::strengthSliderChangedValue(float value) { SliderChanged(&settings_.strength, value); }

void MonochromeEffect::Rebalance(SxGreyWeight moved, float value) {
    SxRebalanceWeights(&settings_, moved, SxSliderSetting(value, 0.0f));
    ShowWeights();
    render();
}

void MonochromeEffect::redSliderChangedValue(float value) { Rebalance(SxGreyWeight::Red, value); }
void MonochromeEffect::greenSliderChangedValue(float value) { Rebalance(SxGreyWeight::Green, value); }
void MonochromeEffect::blueSliderChangedValue(float value) { Rebalance(SxGreyWeight::Blue, value); }

void MonochromeEffect::softnessSliderChanged(float value) { SliderChanged(&settings_.softness, value); }
void MonochromeEffect::contrastSliderChanged(float value) { SliderChanged(&settings_.contrast, value); }
void MonochromeEffect::imageFadeOutSliderChangedValue(float value) { SliderChanged(&settings_.imageFadeOut, value); }
void MonochromeEffect::textureStrengthSliderChanged(float value) { SliderChanged(&settings_.textureStrength, value); }
void MonochromeEffect::colorChipPressed(const QColor& color) { ColorChosen(&settings_.ageColor, color); }

void MonochromeEffect::ResetEffect() {
    resetData();
    loadEffectView();
}

// ---- Views ----

void MonochromeEffect::ShowWeights() {
    if (redSlider_) redSlider_->SetSetting(settings_.red);
    if (greenSlider_) greenSlider_->SetSetting(settings_.green);
    if (blueSlider_) blueSlider_->SetSetting(settings_.blue);
}

void MonochromeEffect::ShowSettings() {
    if (strengthSlider_) strengthSlider_->SetSetting(settings_.strength);
    ShowWeights();
    if (softnessSlider_) softnessSlider_->SetSetting(settings_.softness);
    if (contrastSlider_) contrastSlider_->SetSetting(settings_.contrast);
    if (imageFadeOutSlider_) imageFadeOutSlider_->SetSetting(settings_.imageFadeOut);
    if (textureStrengthSlider_) textureStrengthSlider_->SetSetting(settings_.textureStrength);
    if (colorChip_) colorChip_->setColor(SxQColorFromBytes(settings_.ageColor));
}

QWidget* MonochromeEffect::loadEffectView() {
    QWidget* panel = view();
    if (!strengthSlider_) {
        auto* form = new QFormLayout();
        auto addSlider = [&](const QString& label, void (MonochromeEffect::*action)(float)) {
            return SxAddSettingSlider(form, panel, label, this, action);
        };
        strengthSlider_ = addSlider(tr("Strength"), &MonochromeEffect::strengthSliderChangedValue);
        redSlider_ = addSlider(tr("Red"), &MonochromeEffect::redSliderChangedValue);
        greenSlider_ = addSlider(tr("Green"), &MonochromeEffect::greenSliderChangedValue);
        blueSlider_ = addSlider(tr("Blue"), &MonochromeEffect::blueSliderChangedValue);
        contrastSlider_ = addSlider(tr("Contrast"), &MonochromeEffect::contrastSliderChanged);
        softnessSlider_ = addSlider(tr("Glow"), &MonochromeEffect::softnessSliderChanged);
        textureStrengthSlider_ = addSlider(tr("Texture"), &MonochromeEffect::textureStrengthSliderChanged);
        imageFadeOutSlider_ = addSlider(tr("Fade out"), &MonochromeEffect::imageFadeOutSliderChangedValue);
        colorChip_ = new SxColorChip(panel);
        colorChip_->SetAction([this](const QColor& c) { colorChipPressed(c); });
        form->addRow(tr("Colour"), colorChip_);
        LayOutControlPanel(panel, form, [this] { ResetEffect(); });
    }
    ShowSettings();
    return panel;
}

QWidget* MonochromeEffect::loadEffectView2() {
    if (!effectView2_) backgroundList_ = NewImageListView(&effectView2_);
    backgroundList_->setDelegate(this);
    backgroundList_->setList(QString::fromLatin1(Overlays::kOverlayFolder));
    return effectView2_;
}

QWidget* MonochromeEffect::loadEffectView3() {
    // A third panel that this system does not show.
    if (!effectView3_) effectView3_ = AdoptView(new QWidget());
    return effectView3_;
}

// ---- The two effects ----

BlackAndWhite::BlackAndWhite(QObject* parent) : MonochromeEffect(SxMonochromeLook::BlackAndWhite, parent) {}
QString BlackAndWhite::getEffectName() { return QStringLiteral("Black and White"); }
QImage BlackAndWhite::getPresetPreviewImage() { return SxLoadNSImageNamed(QStringLiteral("BlackAndWhite.png")); }
QImage BlackAndWhite::getActivePresetPreviewImage() {
    return SxLoadNSImageNamed(QStringLiteral("BlackAndWhite-active.png"));
}

Zavidezezav::Zavidezezav(QObject* parent) : MonochromeEffect(SxMonochromeLook::Zavidezezav, parent) {}
QString Zavidezezav::getEffectName() { return QStringLiteral("Zavidezezav"); }
QImage Zavidezezav::getPresetPreviewImage() { return SxLoadNSImageNamed(QStringLiteral("Zavidezezav.png")); }
QImage Zavidezezav::getActivePresetPreviewImage() {
    return SxLoadNSImageNamed(QStringLiteral("Zavidezezav-active.png"));
}
