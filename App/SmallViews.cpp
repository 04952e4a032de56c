/*
 * Implements the small widgets: painting for the tiled background and for the red selective-colour
 * frame, click swallowing for the overlay container, and the press hook of MouseDownButton. The
 * overlay keeps the controls beneath from being used by accepting every mouse and wheel event
 * itself, and by making each widget child transparent to the mouse as it is added.
 */
#include "App/SmallViews.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include "Platform/SxQtResources.h"

// ---- BackgroundDocPattern ----

BackgroundDocPattern::BackgroundDocPattern(QWidget* parent)
    : QWidget(parent), backgroundImage_(SxLoadNSImageNamed(QStringLiteral("bkgnd-pattern.png")).image) {}

void BackgroundDocPattern::paintEvent(QPaintEvent* event) {
    // If the resource failed to load, nothing is painted.
    if (backgroundImage_.isNull()) return;
    QPainter painter(this);
    // A pixmap brush tiles from the widget's origin, so the pattern stays aligned whatever area is
    // being redrawn.
    painter.fillRect(event->rect(), QBrush(QPixmap::fromImage(backgroundImage_)));
}

// ---- HUDSelectiveColor ----

HUDSelectiveColor::HUDSelectiveColor(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void HUDSelectiveColor::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.setPen(QPen(Qt::red, 5.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0, 0, width(), height()));
}

// ---- HUDView ----

HUDView::HUDView(QWidget* parent) : QWidget(parent) {}

QWidget* HUDView::hitTest(const QPoint& point) const {
    if (isHidden() || !rect().contains(point)) return nullptr;
    return const_cast<HUDView*>(this);
}

// Accepting the event stops it from propagating to the parent widgets.
void HUDView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void HUDView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void HUDView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void HUDView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void HUDView::wheelEvent(QWheelEvent* event) { event->accept(); }

void HUDView::childEvent(QChildEvent* event) {
    // The overlay's text and progress bar take no clicks of their own: every
    // click inside the overlay reaches the overlay itself.
    if (event->added() && event->child()->isWidgetType()) {
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QWidget::childEvent(event);
}

// ---- MouseDownButton ----

MouseDownButton::MouseDownButton(QWidget* parent) : QPushButton(parent) {}
MouseDownButton::MouseDownButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void MouseDownButton::mousePressEvent(QMouseEvent* event) {
    // The action runs before QPushButton's own press handling, so it comes ahead of the pressed
    // signal; a destroyed target reads as null through the QPointer and blocks the action.
    if (isEnabled() && event->button() == Qt::LeftButton && target_ && mouseDownEvent_) mouseDownEvent_(this);
    QPushButton::mousePressEvent(event);
}

// ---- First-click views ----

AcceptsFirstMouse::AcceptsFirstMouse(QWidget* parent) : QWidget(parent) {}
AcceptsFirstMouseImageView::AcceptsFirstMouseImageView(QWidget* parent) : QLabel(parent) {}
