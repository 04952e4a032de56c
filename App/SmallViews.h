#pragma once
// Small views that the interface uses: the patterned background behind the
// document view, the red frame shown while a selective-colour mask limits
// painting, the progress overlay's container that swallows clicks, a button
// with a second action on mouse-down, and views that take the first click of
// an inactive window.
//
// A window that is not active passes its first click on to the view under it
// in Qt, so acceptsFirstMouse only states the views' intent here.

#include <functional>

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

// Tiles the resource picture "bkgnd-pattern.png" over the area to redraw.
class BackgroundDocPattern : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundDocPattern(QWidget* parent = nullptr);
    const QImage& backgroundImage() const { return backgroundImage_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage backgroundImage_;
};

// A red outline of width 5 centred on the view's bounds (half of it falls
// outside). A frame only: clicks pass through to the document below.
class HUDSelectiveColor : public QWidget {
    Q_OBJECT
public:
    explicit HUDSelectiveColor(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The progress overlay's container. While it is visible every click inside
// it lands on it (its child widgets included) and goes no further, so the
// controls below cannot be used; hidden, it takes nothing.
class HUDView : public QWidget {
    Q_OBJECT
public:
    explicit HUDView(QWidget* parent = nullptr);
    // The widget that a click at `point` (in this view's coordinates) reaches:
    // null when hidden or outside, else this view.
    QWidget* hitTest(const QPoint& point) const;
    bool acceptsFirstMouse() const { return true; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void childEvent(QChildEvent* event) override;
};

// A push button that runs its mouse-down action on the press (when it is
// enabled and has a target) and its ordinary action (clicked) on release.
// The application shows the original photo on the press and the render again
// on release.
class MouseDownButton : public QPushButton {
    Q_OBJECT
public:
    using MouseDownAction = std::function<void(MouseDownButton* sender)>;

    explicit MouseDownButton(QWidget* parent = nullptr);
    explicit MouseDownButton(const QString& text, QWidget* parent = nullptr);

    // The object the mouse-down action belongs to (not owned); no action runs
    // without it, nor after it is gone.
    QObject* target() const { return target_.data(); }
    void setTarget(QObject* target) { target_ = target; }
    const MouseDownAction& mouseDownEvent() const { return mouseDownEvent_; }
    void setMouseDownEvent(MouseDownAction action) { mouseDownEvent_ = std::move(action); }
    bool acceptsFirstMouse() const { return true; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QObject> target_;
    MouseDownAction mouseDownEvent_;
};

// A plain view and an image view that take the first click.
class AcceptsFirstMouse : public QWidget {
    Q_OBJECT
public:
    explicit AcceptsFirstMouse(QWidget* parent = nullptr);
    bool acceptsFirstMouse() const { return true; }
};

class AcceptsFirstMouseImageView : public QLabel {
    Q_OBJECT
public:
    explicit AcceptsFirstMouseImageView(QWidget* parent = nullptr);
    bool acceptsFirstMouse() const { return true; }
};
