#include "Effects/Aldermoor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "Effects/EffectControls.h"
#include "Effects/SxEffectValues.h"
#include "Effects/SxOverlayPictures.h"
#include "Effects/SxPresetText.h"
#include "Image/Core/SxPictureFiles.h"
#include "Platform/Qt/SxQtResources.h"

namespace Overlays = SxOverlayPictures;

namespace {

constexpr char kGrainPicture[] = "GrainImage.jpg";
constexpr char kBorderList[] = "OldBorders";

std::vector<std::string> ToLines(const QStringList& list) {
    std::vector<std::string> lines;
    lines.reserve(size_t(list.size()));
    for (const QString& line : list) lines.push_back(line.toStdString());
    return lines;
}

}  // namespace

Aldermoor::Aldermoor(QObject* parent) : GenericEffectController(parent) { resetData(); }

Aldermoor::~Aldermoor() = default;

void Aldermoor::resetData() {
    settings_ = SxAldermoorSettings();
    backgroundImage_.reset();
    backgroundImage_ = Overlays::LoadListed(Overlays::kOverlayFolder, Overlays::kDefaultOverlay);
}

QStringList Aldermoor::listImages(const QString& folder) {
    QStringList names;
    for (const std::string& name : Overlays::List(folder.toStdString())) names.append(QString::fromStdString(name));
    return names;
}

QString Aldermoor::getEffectName() { return QStringLiteral("Aldermoor"); }
QImage Aldermoor::getPresetPreviewImage() { return SxLoadNSImageNamed(QStringLiteral("Aldermoor.png")); }
QImage Aldermoor::getActivePresetPreviewImage() { return SxLoadNSImageNamed(QStringLiteral("Aldermoor-active.png")); }

// ---- Overlay ----

void Aldermoor::SetOverlay(std::string name, std::unique_ptr<SxImageRgbaBytes> picture) {
    settings_.backGroundFileName = std::move(name);
    backgroundImage_ = std::move(picture);
}

void Aldermoor::SelectOverlayInList() {
    if (backgroundList_) backgroundList_->setActiveImage(QString::fromStdString(settings_.backGroundFileName));
}

void Aldermoor::imageSelected(GenericImageList* list, const QString& title) {
    if (list && list == backgroundList_.data()) {
        backgroundImage_.reset();
        Overlays::Choice choice = Overlays::FromList(title.toStdString());
        SetOverlay(std::move(choice.name), std::move(choice.picture));
    }
    handleOK();
}

// ---- Commands ----

void Aldermoor::randomizeEffect() {
    backgroundImage_.reset();
    Overlays::Choice choice = Overlays::PickRandom();
    SetOverlay(std::move(choice.name), std::move(choice.picture));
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
    if (!lines || !SxReadAldermoorPreset(ToLines(*lines), &settings_)) {
        resetData();
    } else {
        backgroundImage_.reset();
        Overlays::Choice choice = Overlays::FromPreset(settings_.backGroundFileName);
        SetOverlay(std::move(choice.name), std::move(choice.picture));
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

void Aldermoor::strengthSliderChangedValue(float value) {
    settings_.strength = SxSliderSetting(value, settings_.strength);
    render();
}

void Aldermoor::imageFadeOutSliderChangedValue(float value) {
    settings_.imageFadeOut = SxSliderSetting(value, settings_.imageFadeOut);
    render();
}

void Aldermoor::imageFadeSliderChangedValue(float value) {
    settings_.imageFade = SxSliderSetting(value, settings_.imageFade);
    render();
}

void Aldermoor::textureStrengthSliderChanged(float value) {
    settings_.textureStrength = SxSliderSetting(value, settings_.textureStrength);
    render();
}

void Aldermoor::paperAgeStrengthSliderChanged(float value) {
    settings_.paperStrength = SxSliderSetting(value, settings_.paperStrength);
    render();
}

void Aldermoor::colorChipPressed(const QColor& color) {
    if (!SxBytesFromQColor(color, &settings_.ageColor)) return;
    render();
}

void Aldermoor::paperColorChipPressed(const QColor& color) {
    if (!SxBytesFromQColor(color, &settings_.paperColor)) return;
    render();
}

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
            auto* slider = new SxSettingSlider(panel);
            slider->SetAction([this, action](float v) { (this->*action)(v); });
            form->addRow(label, slider);
            return slider;
        };
        strengthSlider_ = addSlider(tr("Colourise"), &Aldermoor::strengthSliderChangedValue);
        imageFadeSlider_ = addSlider(tr("Photo"), &Aldermoor::imageFadeSliderChangedValue);
        imageFadeOutSlider_ = addSlider(tr("Vignette"), &Aldermoor::imageFadeOutSliderChangedValue);
        textureStrengthSlider_ = addSlider(tr("Texture"), &Aldermoor::textureStrengthSliderChanged);
        colorChip_ = new SxColorChip(panel);
        colorChip_->SetAction([this](const QColor& c) { colorChipPressed(c); });
        form->addRow(tr("Age colour"), colorChip_);

        auto* buttons = new QHBoxLayout();
        auto* reset = new QPushButton(tr("Reset"), panel);
        auto* cancel = new QPushButton(tr("Cancel"), panel);
        auto* ok = new QPushButton(tr("OK"), panel);
        connect(reset, &QPushButton::clicked, this, [this] { ResetEffect(); });
        connect(cancel, &QPushButton::clicked, this, [this] { cancelButton(); });
        connect(ok, &QPushButton::clicked, this, [this] { okButton(); });
        buttons->addWidget(reset);
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);

        auto* column = new QVBoxLayout(panel);
        column->addLayout(form);
        column->addStretch(1);
        column->addLayout(buttons);
    }
    ShowSettings();
    return panel;
}

QWidget* Aldermoor::loadEffectView2() {
    if (!effectView2_) {
        effectView2_ = AdoptView(new QWidget());
        auto* list = new GenericImageList(effectView2_);
        auto* column = new QVBoxLayout(effectView2_);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(list);
        backgroundList_ = list;
    }
    backgroundList_->setDelegate(this);
    backgroundList_->setList(QString::fromLatin1(Overlays::kOverlayFolder));
    return effectView2_;
}

QWidget* Aldermoor::loadEffectView3() {
    if (!effectView3_) {
        effectView3_ = AdoptView(new QWidget());
        auto* list = new GenericImageList(effectView3_);
        paperColorChip_ = new SxColorChip(effectView3_);
        paperColorChip_->SetAction([this](const QColor& c) { paperColorChipPressed(c); });
        auto* form = new QFormLayout();
        form->addRow(tr("Paper colour"), paperColorChip_);
        auto* column = new QVBoxLayout(effectView3_);
        column->setContentsMargins(0, 0, 0, 0);
        column->addLayout(form);
        column->addWidget(list, 1);
        borderList_ = list;
    }
    borderList_->setDelegate(this);
    borderList_->setList(QString::fromLatin1(kBorderList));
    if (paperColorChip_) paperColorChip_->setColor(SxQColorFromBytes(settings_.paperColor));
    return effectView3_;
}
