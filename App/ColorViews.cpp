/*
 * Paints the small colour widgets and turns their presses into colour reports. Framed chips share
 * the grey and black rings of DrawFramedChip. The chip grid and the history pass a pressed colour
 * to the delegate's colorSelected, while BorderColorWell only emits clicked, which
 * ColorListChipColorWell re-emits as pressed with itself. ColorHistoryMac keeps a fixed array with
 * the newest colour first.
 */
#include "App/ColorViews.h"

#include <QDebug>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

QColor ChipFrameGrey() { return QColor::fromRgbF(190.0f / 255.0f, 190.0f / 255.0f, 190.0f / 255.0f, 1.0f); }

void DrawFramedChip(QPainter& painter, const QRect& bounds, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(bounds, ChipFrameGrey());
    // A one-pixel grey rim, a one-pixel black ring inside it, and the colour in what is left.
    painter.fillRect(bounds.adjusted(1, 1, -1, -1), Qt::black);
    painter.fillRect(bounds.adjusted(2, 2, -2, -2), color);
    painter.restore();
}

// ---- ColorChip, ColorWell ----

ColorChip::ColorChip(QWidget* parent) : QWidget(parent) {}

void ColorChip::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ColorChip::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), color_);
}

// Presses pass through the well to the widget under it.
ColorWell::ColorWell(QWidget* parent) : ColorChip(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

// ---- BorderColorWell ----

BorderColorWell::BorderColorWell(QWidget* parent) : QWidget(parent) {}

void BorderColorWell::setColor(const QColor& color) {
    color_ = color;
    update();
}

void BorderColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawFramedChip(painter, rect(), color_);
}

void BorderColorWell::mousePressEvent(QMouseEvent* event) {
    // Only a left press on an enabled well is taken; any other press goes to QWidget.
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    emit clicked();
}

// ---- ColorListChipColorWell ----

ColorListChipColorWell::ColorListChipColorWell(QWidget* parent) : BorderColorWell(parent) {
    connect(this, &BorderColorWell::clicked, this, [this] { emit pressed(this); });
}

// ---- ColorListChipsMac ----

ColorListChipsMac::ColorListChipsMac(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    for (int i = 0; i < kChipCount; ++i) {
        auto* chip = new ColorListChipColorWell(this);
        chip->setMinimumSize(20, 20);
        // Six chips per grid row.
        grid->addWidget(chip, i / 6, i % 6);
        connect(chip, &ColorListChipColorWell::pressed, this, &ColorListChipsMac::colorChipPressed);
        colorChips_[size_t(i)] = chip;
    }
}

void ColorListChipsMac::setColorList(const std::vector<SxRgbaBytes>& colors) {
    colorList_ = colors;
    // The whole list is kept, but only the first kChipCount entries are drawn; chips beyond a
    // shorter list keep their earlier colour.
    const size_t n = std::min(colors.size(), size_t(kChipCount));
    for (size_t i = 0; i < n; ++i) colorChips_[i]->setColor(ColorFromBytes(colors[i]));
}

void ColorListChipsMac::colorChipPressed(ColorListChipColorWell* chip) {
    if (!chip || !delegate_) return;
    // The colour comes back from the chip's QColor, not from colorList_.
    delegate_->colorSelected(BytesFromColor(chip->color()), this);
}

// ---- ColorHistoryMac ----

namespace {
constexpr SxRgbaBytes kOpaqueWhite(255, 255, 255, 255);
}

ColorHistoryMac::ColorHistoryMac(QWidget* parent) : QWidget(parent) {
    colorList_.fill(kOpaqueWhite);
    setMinimumSize(kColumns * 10, 20);
}

void ColorHistoryMac::addColorToHistory(SxRgbaBytes color) {
    // Shifts every entry one place later and drops the last one, so the newest colour is entry 0.
    std::move_backward(colorList_.begin(), colorList_.end() - 1, colorList_.end());
    colorList_[0] = color;
    update();
}

int ColorHistoryMac::IndexAt(QPointF point, QSizeF size) {
    const float cw = float(size.width()) / float(kColumns);
    const float rh = float(size.height()) * 0.5f;
    // The lower row is the one nearer the bottom edge.
    const double fromBottom = size.height() - point.y();
    // Unlike ColorListMac, the first kColumns entries are the upper row. In a 20-high view, a
    // press at y 15 is 5 from the bottom, which is under rh 10, so kColumns is added.
    const int column = int(std::trunc(point.x() / cw));
    return column + (fromBottom < rh ? kColumns : 0);
}

QRectF ColorHistoryMac::CellRect(int index, QSizeF size) {
    const float cw = float(size.width()) / float(kColumns);
    const float rh = float(size.height()) * 0.5f;
    const int column = index < kColumns ? index : index - kColumns;
    const double x = std::trunc(column * cw);
    // The upper row's cells stand on the middle line, the lower row's on the
    // bottom edge.
    const double bottom = index < kColumns ? std::trunc(rh) : 0.0;
    // Cells are one pixel narrower and lower than their slots, which leaves a gap between them.
    const double h = rh - 1.0f;
    return QRectF(x, size.height() - bottom - h, cw - 1.0f, h);
}

void ColorHistoryMac::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor grey = ChipFrameGrey();
    for (int i = 0; i < kEntryCount; ++i) {
        const QRectF cell = CellRect(i, QSizeF(size()));
        const SxRgbaBytes& c = colorList_[size_t(i)];
        painter.fillRect(cell, grey);
        painter.fillRect(cell.adjusted(1, 1, -1, -1), Qt::black);
        painter.fillRect(cell.adjusted(2, 2, -2, -2), SxOpaqueQColorFromBytes(c));
    }
}

void ColorHistoryMac::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    int index = IndexAt(event->position(), QSizeF(size()));
    qDebug("Item=%d", index);
    // Clamped after logging, so a press outside every cell picks the first or the last entry.
    index = std::clamp(index, 0, kEntryCount - 1);
    if (delegate_) delegate_->colorSelected(colorList_[size_t(index)], this);
}
