/*
 * Implements the panel slider and the colour chip. The slider maps a 0..1 setting onto integer
 * steps 0..1000 and reports a choice either from valueChanged when no drag is under way or from
 * sliderReleased. SetSetting blocks signals, so shown values never echo back. The chip opens one
 * lazily made colour dialog and emits only when a colour is confirmed.
 */
#include "Effects/EffectControls.h"

#include <QColorDialog>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

SettingSlider::SettingSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, kSteps);
    // Arrow keys move the setting by 0.01 and Page keys by 0.1.
    setSingleStep(10);
    setPageStep(100);
    // valueChanged also comes while dragging; that value counts on release.
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!isSliderDown()) emit settingChosen(Setting());
    });
    connect(this, &QSlider::sliderReleased, this, [this] { emit settingChosen(Setting()); });
}

void SettingSlider::SetSetting(float value) {
    const QSignalBlocker blocker(this);
    const float v = std::isfinite(value) ? value : 0.0f;
    // Rounds to the nearest step: 0.4567 gives 457, which reads back as 0.457. NaN or infinity
    // shows 0, and 1.7 clamps to 1000.
    setValue(int(std::lround(std::clamp(v, 0.0f, 1.0f) * float(kSteps))));
}

EffectColorChip::EffectColorChip(QWidget* parent) : QToolButton(parent), color_(Qt::white) {
    setFixedSize(44, 24);
    connect(this, &QToolButton::clicked, this, &EffectColorChip::OpenDialog);
}

void EffectColorChip::setColor(const QColor& color) {
    color_ = color;
    update();
}

void EffectColorChip::ChooseColor(const QColor& color) {
    setColor(color);
    emit colorChosen(color);
}

void EffectColorChip::OpenDialog() {
    if (!dialog_) {
        dialog_ = new QColorDialog(this);
        dialog_->setOption(QColorDialog::ShowAlphaChannel, false);
        // Only a confirmed colour counts: browsing in the dialog renders nothing.
        connect(dialog_, &QColorDialog::colorSelected, this, &EffectColorChip::ChooseColor);
    }
    dialog_->setCurrentColor(color_);
    dialog_->open();
}

void EffectColorChip::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect().adjusted(4, 4, -4, -4), QColor(color_.red(), color_.green(), color_.blue()));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(4, 4, -5, -5));
}
