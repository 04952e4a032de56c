#include "Effects/Aldermoor.h"

#include <QFormLayout>
#include <QWidget>

#include "Effects/EffectControls.h"
#include "Looks/SxEffectValues.h"
#include "Looks/SxOverlayPictures.h"
#include "Looks/SxPresetText.h"
#include "Image/Core/SxPictureFiles.h"
#include "Platform/SxQtResources.h"

namespace Overlays = SxOverlayPictures;

namespace {

constexpr char kGrainPicture[] = "GrainImage.jpg";
constexpr char kBorderList[] = "OldBorders";

}  // namespace

Aldermoor::Aldermoor(QObject* parent) : GenericEffectController(parent) { resetData(); }

Aldermoor::~Aldermoor() = default;

void Aldermoor::resetData() {
    settings_ = SxAldermoorSettings();
    backgroundImage_.reset();
    backgroundImage_ = Overlays::LoadListed(Overlays::kOverlayFolder, Overlays::kDefaultOverlay);
}

QString Aldermoor::getEffectName() { return QStringLiteral("Aldermoor"); }
QImage Aldermoor::getPresetPreviewImage() { return SxLoadNSImageNamed(QStringLiteral("Aldermoor.png")); }
QImage Aldermoor::getActivePresetPreviewImage() { return SxLoadNSImageNamed(QStringLiteral("Aldermoor-active.png")); }

// ---- Overlay ----

void Aldermoor::SelectOverlayInList() {
    if (backgroundList_) backgroundList_->setActiveImage(QString::fromStdString(settings_.backGroundFileName));
}

void Aldermoor::imageSelected(GenericImageList* list, const QString& title) {
    if (list && list == backgroundList_.data()) {
        ReplaceOverlay(&settings_.backGroundFileName, &backgroundImage_,
                       [&] { return Overlays::FromList(title.toStdString()); });
    }
    handleOK();
}

// ---- Commands ----

void Aldermoor::randomizeEffect() {
    ReplaceOverlay(&settings_.backGroundFileName, &backgroundImage_, [&] { return Overlays::PickRandom(); });
    SxRandomizeAldermoor(&settings_);
    SelectOverlayInList();
    ShowSettings();
    render();
}

QString Aldermoor::getEffectPresetForSave() {
    return QString::fromStdString(SxPresetJoinLines(SxAldermoorPresetLines(settings_)));
}

void Aldermoor::loadEffectPresetData(const std::optional<QStringList>& lines) {
    // No text, or one too short for this effect, gives the defaults.
    if (!lines || !SxReadAldermoorPreset(PresetLines(*lines), &settings_)) {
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

void Aldermoor::DeleteCachedData() {
    if (grain_) grain_->DropResized();
    scratch_.Clear();
}

SxGrainPicture* Aldermoor::Grain() {
    if (!grain_) {
        std::unique_ptr<SxImageAlphaByte> picture(SxLoadImageAlphaByte(kGrainPicture));
        if (!picture) return nullptr;  // tried again at the next render
        grain_ = std::make_unique<SxGrainPicture>(std::move(picture));
    }
    return grain_.get();
}

void Aldermoor::RenderEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* origImage, float docScale,
                             SxEllipse ellipse, int piece, int totalPieces, bool isHiRes, QSizeF origImageSize) {
    (void)origImage;
    (void)ellipse;
    (void)isHiRes;
    const SxRenderPiece where{piece, totalPieces, origImageSize.width(), origImageSize.height()};
    SxRenderAldermoor(target, settings_, backgroundImage_.get(), Grain(), docScale, where, &scratch_);
}

// ---- Actions ----

void Aldermoor::strengthSliderChangedValue(float value) { SliderChanged(&settings_.strength, value); }
void Aldermoor::imageFadeOutSliderChangedValue(float value) { SliderChanged(&settings_.imageFadeOut, value); }
void Aldermoor::imageFadeSliderChangedValue(float value) { SliderChanged(&settings_.imageFade, value); }
void Aldermoor::textureStrengthSliderChanged(float value) { SliderChanged(&settings_.textureStrength, value); }
void Aldermoor::paperAgeStrengthSliderChanged(float value) { SliderChanged(&settings_.paperStrength, value); }
void Aldermoor::colorChipPressed(const QColor& color) { ColorChosen(&settings_.ageColor, color); }
void Aldermoor::paperColorChipPressed(const QColor& color) { ColorChosen(&settings_.paperColor, color); }

void Aldermoor::ResetEffect() {
    resetData();
    loadEffectView();
}

// ---- Views ----

void Aldermoor::ShowSettings() {
    if (strengthSlider_) strengthSlider_->SetSetting(settings_.strength);
    if (imageFadeOutSlider_) imageFadeOutSlider_->SetSetting(settings_.imageFadeOut);
    if (imageFadeSlider_) imageFadeSlider_->SetSetting(settings_.imageFade);
    if (textureStrengthSlider_) textureStrengthSlider_->SetSetting(settings_.textureStrength);
    if (colorChip_) colorChip_->setColor(SxQColorFromBytes(settings_.ageColor));
    if (paperColorChip_) paperColorChip_->setColor(SxQColorFromBytes(settings_.paperColor));
}

QWidget* Aldermoor::loadEffectView() {
    QWidget* panel = view();
    if (!strengthSlider_) {
        auto* form = new QFormLayout();
        auto addSlider = [&](const QString& label, void (Aldermoor::*action)(float)) {
            return SxAddSettingSlider(form, panel, label, this, action);
        };
        strengthSlider_ = addSlider(tr("Colourise"), &Aldermoor::strengthSliderChangedValue);
        imageFadeSlider_ = addSlider(tr("Photo"), &Aldermoor::imageFadeSliderChangedValue);
        imageFadeOutSlider_ = addSlider(tr("Vignette"), &Aldermoor::imageFadeOutSliderChangedValue);
        textureStrengthSlider_ = addSlider(tr("Texture"), &Aldermoor::textureStrengthSliderChanged);
        colorChip_ = new SxColorChip(panel);
        colorChip_->SetAction([this](const QColor& c) { colorChipPressed(c); });
        form->addRow(tr("Age colour"), colorChip_);
        LayOutControlPanel(panel, form, [this] { ResetEffect(); });
    }
    ShowSettings();
    return panel;
}

QWidget* Aldermoor::loadEffectView2() {
    if (!effectView2_) backgroundList_ = NewImageListView(&effectView2_);
    backgroundList_->setDelegate(this);
    backgroundList_->setList(QString::fromLatin1(Overlays::kOverlayFolder));
    return effectView2_;
}

QWidget* Aldermoor::loadEffectView3() {
    if (!effectView3_) {
        borderList_ = NewImageListView(&effectView3_, [this](QWidget* view) {
            paperColorChip_ = new SxColorChip(view);
            paperColorChip_->SetAction([this](const QColor& c) { paperColorChipPressed(c); });
            auto* form = new QFormLayout();
            form->addRow(tr("Paper colour"), paperColorChip_);
            return form;
        });
    }
    borderList_->setDelegate(this);
    borderList_->setList(QString::fromLatin1(kBorderList));
    if (paperColorChip_) paperColorChip_->setColor(SxQColorFromBytes(settings_.paperColor));
    return effectView3_;
}
