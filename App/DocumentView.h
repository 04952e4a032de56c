#pragma once
// The document view: shows one library image (the composed picture, or the
// start picture before a photo is open) inside a scroll area at a zoom,
// centred when it is smaller than the visible area; turns mouse input into
// document pixel coordinates and hands it, with key presses, cursor requests
// and dropped files, to its delegate.
//
// The image is borrowed: the caller keeps it alive while it is shown and
// calls updateDisplay for every rectangle it changes (or setImage again).
// The view draws from its own copy at the size it is drawn at, made when it
// is first drawn after setImage or a change of zoom; other paint events do
// not read the image.
//
// `enabled` is a flag of the view's own: while it is off, mouse input and the
// bracket keys are ignored, but the view still takes keys and drops (the
// first photo is dropped on the start picture while the view is disabled).

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "App/BrushCursor.h"
#include "App/DocumentDisplay.h"
#include "App/DocumentViewGeometry.h"
#include "Image/Core/SxImage.h"

class QMimeData;
class QScrollArea;

// The delegate's messages; every one has an empty default body. Points are
// document pixels as doubles, x to the right and y downward from the image's
// top-left corner; points outside the image are passed on unchanged.
class DocumentViewProtocol {
public:
    virtual ~DocumentViewProtocol() = default;

    virtual void mouseClick(QPointF point) { (void)point; }
    virtual void mouseDrag(QPointF point) { (void)point; }
    virtual void mouseRelease(QPointF point) { (void)point; }
    // Sent with false after every zoom change and whenever the cursor must
    // be set again.
    virtual void updateCursor(bool flag) { (void)flag; }
    // The characters of a key the view does not act on itself, without
    // modifiers other than Shift.
    virtual void docKeyPressed(const QString& characters) { (void)characters; }
    virtual void increaseBrushSize() {}
    virtual void decreaseBrushSize() {}
    // A list of one path: the file dropped on the view.
    virtual void handleDragDropFiles(const QStringList& paths) { (void)paths; }
};

class DocumentView : public QWidget {
    Q_OBJECT
public:
    // The file types that can be dropped (compared without regard to case).
    static const QStringList& acceptableFileTypes();
    static bool canAcceptFileType(const QString& path);
    // The drop rule: the last acceptable path of the list, searched from the
    // end; empty when none is acceptable.
    static QString PathToOpen(const QStringList& paths);
    // Whether a drag offers a type the view takes (file names or TIFF data).
    static bool OffersAcceptableType(const QMimeData* data);

    // Puts the view into `scroller` (which then owns it).
    explicit DocumentView(QScrollArea* scroller);
    ~DocumentView() override;

    QScrollArea* scroller() const { return scroller_; }
    void setDelegate(DocumentViewProtocol* delegate) { delegate_ = delegate; }
    DocumentViewProtocol* delegate() const { return delegate_; }

    // ---- Showing an image ----
    // Shows `image` (borrowed; null shows nothing) at the current zoom.
    void setImage(SxImageRgbaBytes* image);
    // The same, then fits it to the visible area and takes the keyboard
    // focus, so that the painting keys work without a click first.
    // `prepared`: DocumentDisplay::MakeCopy of the image, unchanged since,
    // best at the zoom fitZoomFor gives it.
    void setImageAndFitInWindow(SxImageRgbaBytes* image, DisplayCopy prepared = DisplayCopy());
    // The zoom at which setImageAndFitInWindow shows a picture of this size
    // in the visible area as it is now (0 for an empty size).
    float fitZoomFor(int width, int height) const;
    SxImageRgbaBytes* image() const { return image_; }
    // The shown image changed inside the inclusive rectangle: copy it and
    // redraw that part of the view (two pixels more to the right and below).
    void updateDisplay(const SxRect& rect);
    // Sizes the view to the visible area or the zoomed picture, whichever is
    // larger (only with an image).
    void resizeWithOldSuperviewSize();

    // ---- Zoom ----
    float zoomFactor() const { return zoomFactor_; }
    // Stores the zoom and redraws; the view keeps its size. Zooms that are
    // not finite or not above zero are ignored.
    void setZoomFactor(float zoom);
    void zoomIn();
    void zoomOut();
    // Fits the picture into the visible area; the view then keeps it fitted
    // while the visible area changes size (a resized or maximised window)
    // until another zoom is chosen.
    void fitInWindow();
    void actualPixels();
    bool fitsWindow() const { return fitsWindow_; }
    // Full-screen sizing: the zoom that fits the picture into `size`.
    QSizeF willUseFullScreenContentSize(QSizeF proposedSize);
    void didExitFullScreen();

    // ---- State ----
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool panning() const { return panning_; }
    SxPoint center() const { return center_; }
    void setCenter(SxPoint center) { center_ = center; }
    // Asks the delegate to set the cursor again (updateCursor false).
    void resetCursorRects();

    // ---- Brush cursor ----
    // The cursor over the view: the shape's picture, or a cross with the
    // brush's outline drawn around the mouse when the shape has no picture.
    // With `preview` the cursor shows over the whole application until
    // removeCursorPreview.
    void setBrushCursor(const BrushCursorShape& shape, bool preview);
    void removeCursorPreview();
    // The outline's diameter in view pixels; 0 while the cursor picture is used.
    int brushOutlineDiameter() const { return outlineDiameter_; }
    bool cursorPreviewShown() const { return previewCursor_; }

    // The geometry of the current state.
    DocumentViewGeometry Geometry() const;
    QPointF documentToLocal(QPointF document) const { return Geometry().DocumentToLocal(document); }
    QPointF localToDocument(QPointF local) const { return Geometry().LocalToDocument(local); }
    const DocumentDisplay& displayCopy() const { return display_; }
    // The view rectangle last marked for redrawing by updateDisplay: the
    // rule's rectangle joined with the drawn pixels that changed.
    QRect lastUpdateRect() const { return lastUpdateRect_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // With Control held the wheel zooms in and out; without, it scrolls.
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a left-button press started; kept until its release, so that a
    // space bar pressed or released in between neither paints without a
    // press nor leaves a stroke without its release.
    enum class Gesture { None, Pan, Paint };

    // The scroll position as the visible document rectangle, bottom-up.
    QRectF VisibleRectBottomUp() const;
    // Scrolls to a bottom-up scroll point (the scroll bars keep it in range).
    void ScrollToBottomUp(QPointF point);
    void ScrollTo(QPointF topDown);
    void FinishZoomChange();
    // Zooms to `newZoom` and scrolls to the point `scrollPoint` gives for
    // the state before and after.
    void ZoomKeepingCentre(float newZoom, QPointF (*scrollPoint)(const ZoomScrollInput&));
    QSizeF ContentSize() const;
    // The visible area without scroll bars, which a fitted picture leaves out.
    QSizeF FitArea() const;
    // The view rectangle the brush outline covers at the mouse position.
    QRect OutlineRect() const;
    // Moves the brush outline to `position` (view pixels; none without one).
    void MoveOutline(std::optional<QPointF> position);

    QScrollArea* scroller_;
    QPointer<QWidget> viewport_;
    DocumentViewProtocol* delegate_ = nullptr;
    SxImageRgbaBytes* image_ = nullptr;
    DocumentDisplay display_;
    bool enabled_ = false;
    float zoomFactor_ = 1.0f;
    bool fitsWindow_ = false;
    bool refitting_ = false;
    int wheelAngle_ = 0;
    bool panning_ = false;
    Gesture gesture_ = Gesture::None;
    QPointF grabOrigin_;
    QPointF scrollOrigin_;
    SxPoint center_{0.0f, 0.0f};
    QRect lastUpdateRect_;
    QPointer<QWidget> watchedWindow_;
    bool fullScreen_ = false;
    bool fullScreenPending_ = false;
    bool exitFullScreenPending_ = false;
    int outlineDiameter_ = 0;
    bool warnedTooLarge_ = false;  // for the shown picture
    std::optional<QPointF> mousePosition_;
    bool previewCursor_ = false;
};
