/*
 * Drives a look effect whose settings live in an SxLookModel and whose overlay picture is loaded
 * lazily. Sliders and color chips are built from the model's rows, and each is kept with its row
 * in controls_. Their changes pass through SettingChanged or ColorChanged into the model and then
 * ask for a render, while ShowSettings copies the model back into every control. The overlay's
 * name lives in the model's picture row and its picture in backgroundImage_; ReplaceOverlayBy
 * updates both, and a reset only marks the default as pending. Loading a preset and randomizing
 * then sync the thumbnail frame and the controls before telling the host.
 */
#include "Effects/LookEffectController.h"

#include <QFormLayout>
#include <QSignalBlocker>
#include <QWidget>

#include "Effects/EffectControls.h"
#include "Looks/SxOverlayPictures.h"
#include "Looks/SxPresetText.h"

namespace Overlays = SxOverlayPictures;

LookEffectController::LookEffectController(std::unique_ptr<SxLookModel> model, QObject* parent)
    : GenericEffectController(parent), model_(std::move(model)) {
    // Starts from the model's defaults with the default overlay pending, so no picture is loaded
    // until one is asked for.
    resetData();
}

LookEffectController::~LookEffectController() = default;

void LookEffectController::resetData() {
    model_->Reset();
    backgroundImage_.reset();
    // backgroundImage loads the default on its next call, so a reset reads no file until a picture
    // is needed.
    defaultPending_ = true;
}

// ---- Overlay ----

const SxImageRgbaBytes* LookEffectController::backgroundImage() const {
    // Loads the default at most once per reset; if that gives no picture, the flag is still
    // cleared, so no second attempt is made before the next reset.
    if (defaultPending_) {
        backgroundImage_ = Overlays::LoadDefault();
        defaultPending_ = false;
    }
    return backgroundImage_.get();
}

void LookEffectController::ReplaceOverlayBy(const std::function<Overlays::Choice()>& choose) {
    backgroundImage_.reset();  // the old picture goes before the new one loads
    // Clearing the flag keeps backgroundImage from replacing the chosen picture with the default.
    defaultPending_ = false;
    Overlays::Choice choice = choose();
    // The name goes into the picture row so that a saved preset records it; when Text gives no
    // string for that row, only the picture changes.
    if (std::string* name = model_->Text(model_->PictureRow())) *name = std::move(choice.name);
    backgroundImage_ = std::move(choice.picture);
}

void LookEffectController::SelectOverlayInList() {
    const std::string* name = model_->Text(model_->PictureRow());
    // Nothing is framed before the list view exists or when the picture row has no text.
    if (backgroundList_ && name) backgroundList_->setActiveImage(QString::fromStdString(*name));
}

void LookEffectController::imageSelected(GenericImageList* list, const QString& title) {
    // Only a click in this effect's own overlay list changes the picture, but every call still
    // sends the OK step.
    if (list && list == backgroundList_.data())
        ReplaceOverlayBy([&] { return Overlays::FromList(title.toStdString()); });
    handleOK();
}

// ---- Commands ----

void LookEffectController::randomizeEffect() {
    // The overlay is picked before the numbers are randomized, and the frame and controls are
    // synced before the render request.
    ReplaceOverlayBy([] { return Overlays::PickRandom(); });
    model_->Randomize();
    SelectOverlayInList();
    ShowSettings();
    render();
}

QString LookEffectController::getEffectPresetForSave() {
    return QString::fromStdString(SxPresetJoinLines(model_->PresetLines()));
}

void LookEffectController::loadEffectPresetData(const std::optional<QStringList>& lines) {
    std::vector<std::string> plain;
    if (lines) {
        plain.reserve(size_t(lines->size()));
        for (const QString& line : *lines) plain.push_back(line.toStdString());
    }
    // Missing lines and lines the model refuses both fall back to the defaults; resetData also
    // undoes anything the model applied before it refused.
    if (!lines || !model_->ReadPreset(plain)) {
        resetData();
    } else {
        const std::string* named = model_->Text(model_->PictureRow());
        // The name is copied first because ReplaceOverlayBy overwrites that same row with the
        // chosen name.
        const std::string name = named ? *named : std::string();
        ReplaceOverlayBy([&] { return Overlays::FromPreset(name); });
    }
    SelectOverlayInList();
    ShowSettings();
    // The qualified calls run the base steps, so any override of setActiveEffect or handleOK is
    // bypassed here.
    GenericEffectController::setActiveEffect();
    GenericEffectController::handleOK();
}

SxRenderScratch& LookEffectController::Scratch() {
    // A function-local static, so every look controller in the process shares one scratch, built
    // on first use.
    static SxRenderScratch shared;
    return shared;
}

// The working images are shared with the look taking over, so nothing is
// dropped here.
void LookEffectController::DeleteCachedData() {}

// ---- Actions ----

void LookEffectController::SettingChanged(std::string_view name, float value) {
    const size_t row = model_->Find(name);
    // Find answers Count() for an unknown name, and that name is ignored.
    if (row == model_->Count()) return;
    // True means other rows changed along with this one, so every control is refreshed; a render
    // is asked for either way.
    if (model_->SetNumber(row, value)) ShowSettings();  // the other weights follow
    render();
}

void LookEffectController::ColorChanged(std::string_view name, const QColor& color) {
    const size_t row = model_->Find(name);
    if (row == model_->Count()) return;
    SxRgbaBytes bytes = model_->Color(row);
    // A color that cannot be turned into bytes leaves the setting unchanged and asks for no
    // render.
    if (!SxBytesFromQColor(color, &bytes)) return;
    model_->SetColor(row, bytes);
    render();
}

void LookEffectController::ResetEffect() {
    resetData();
    // The panel already has its layout, so this only refreshes the controls from the reset model;
    // no render is asked for.
    loadEffectView();
}

// ---- Views ----

SettingSlider* LookEffectController::Slider(std::string_view name) const {
    // An unknown name gives Count(), which no control's row equals, so the answer is null.
    const size_t row = model_->Find(name);
    for (const Control& c : controls_)
        if (c.row == row && c.slider) return c.slider.data();
    return nullptr;
}

EffectColorChip* LookEffectController::Chip(std::string_view name) const {
    const size_t row = model_->Find(name);
    for (const Control& c : controls_)
        if (c.row == row && c.chip) return c.chip.data();
    return nullptr;
}

void LookEffectController::AddSettingControls(QFormLayout* form, QWidget* parent, SxSettingPanel panel) {
    for (size_t row = 0; row < model_->Count(); ++row) {
        const SxLookModel::Info info = model_->RowInfo(row);
        // Rows of another panel and rows without a label get no control.
        if (info.panel != panel || !info.label) continue;
        // Copied so that each lambda owns its own name.
        const std::string name = info.name;
        if (info.kind == SxSettingKind::Slider) {
            auto* slider = new SettingSlider(parent);
            slider->setObjectName(QStringLiteral("setting:") + QString::fromStdString(name));
            connect(slider, &SettingSlider::settingChosen, this, [this, name](float v) { SettingChanged(name, v); });
            form->addRow(tr(info.label), slider);
            controls_.push_back({row, slider, nullptr});
        } else if (info.kind == SxSettingKind::Color) {
            auto* chip = new EffectColorChip(parent);
            connect(chip, &EffectColorChip::colorChosen, this, [this, name](const QColor& c) { ColorChanged(name, c); });
            form->addRow(tr(info.label), chip);
            controls_.push_back({row, nullptr, chip});
        }
    }
}

void LookEffectController::ShowSettings() {
    for (const Control& c : controls_) {
        if (c.slider) c.slider->SetSetting(model_->Number(c.row));
        if (c.chip) {
            // Blocks the chip's signals so that a refresh does not come back as ColorChanged and a
            // render.
            const QSignalBlocker blocker(c.chip.data());
            c.chip->setColor(SxQColorFromBytes(model_->Color(c.row)));
        }
    }
}

QWidget* LookEffectController::loadEffectView() {
    QWidget* panel = view();
    // The layout exists after the first call, so the controls are built once and later calls only
    // refresh their values.
    if (panel->layout() == nullptr) {
        auto* form = new QFormLayout();
        AddSettingControls(form, panel, SxSettingPanel::Main);
        LayOutControlPanel(panel, form, [this] { ResetEffect(); });
    }
    ShowSettings();
    return panel;
}

QWidget* LookEffectController::loadEffectView2() {
    // The view and its list are made once; the delegate and list name are set on every call, but
    // the name only counts before the grid's first show.
    if (!effectView2_) backgroundList_ = NewImageListView(&effectView2_);
    backgroundList_->setDelegate(this);
    backgroundList_->setList(QString::fromLatin1(Overlays::kOverlayFolder));
    return effectView2_;
}
