#include "Effects/EffectControls.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

SxSettingSlider::SxSettingSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, kSteps);
    setSingleStep(10);
    setPageStep(100);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!isSliderDown() && action_) action_(Setting());
    });
    connect(this, &QSlider::sliderReleased, this, [this] {
        if (action_) action_(Setting());
    });
}

void SxSettingSlider::SetSetting(float value) {
    const QSignalBlocker blocker(this);
    const float v = std::isfinite(value) ? value : 0.0f;
    setValue(int(std::lround(std::clamp(v, 0.0f, 1.0f) * float(kSteps))));
}

SxSettingSlider* SxAddSettingSlider(QFormLayout* form, QWidget* panel, const QString& label,
                                    SxSettingSlider::Action action) {
    auto* slider = new SxSettingSlider(panel);
    slider->SetAction(std::move(action));
    form->addRow(label, slider);
    return slider;
}

SxColorChip::SxColorChip(QWidget* parent) : QToolButton(parent), color_(Qt::white) {
    setFixedSize(44, 24);
    connect(this, &QToolButton::clicked, this, &SxColorChip::OpenDialog);
}

void SxColorChip::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SxColorChip::ChooseColor(const QColor& color) {
    setColor(color);
    if (action_) action_(color);
}

void SxColorChip::OpenDialog() {
    if (!dialog_) {
        dialog_ = new QColorDialog(this);
        dialog_->setOption(QColorDialog::ShowAlphaChannel, false);
        // Only a confirmed colour counts: browsing in the dialog renders nothing.
        connect(dialog_, &QColorDialog::colorSelected, this, &SxColorChip::ChooseColor);
    }
    dialog_->setCurrentColor(color_);
    dialog_->open();
}

void SxColorChip::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect().adjusted(4, 4, -4, -4), QColor(color_.red(), color_.green(), color_.blue()));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(4, 4, -5, -5));
}

QColor SxQColorFromBytes(SxRgbaBytes c) { return QColor(c.red, c.green, c.blue, c.alpha); }

bool SxBytesFromQColor(const QColor& color, SxRgbaBytes* out) {
    if (!color.isValid() || !out) return false;
    // The 16-bit components times 255 / 65535, truncated, in integers: a
    // colour made from bytes gives back exactly those bytes.
    const QRgba64 c = color.toRgb().rgba64();
    auto byte = [](quint16 component) { return uint8_t(uint32_t(component) * 255u / 65535u); };
    out->red = byte(c.red());
    out->green = byte(c.green());
    out->blue = byte(c.blue());
    out->alpha = byte(c.alpha());
    return true;
}
