/*
 * Shows the current image inside a scroll area and turns mouse, key, wheel and drop input into
 * calls on its delegate. Pixels reach the screen through a DocumentDisplay: setImage hands it the
 * image, updateDisplay passes each changed rectangle to its Refresh, and paintEvent draws from it
 * at the view's zoom. The widget itself is resized to the zoomed picture so that the scroll bars
 * follow the zoom. Event filters on the viewport and the window refit the picture when the visible
 * area or the full-screen state changes. Mouse gestures run from press to release in gesture_, and
 * the space key switches presses into panning.
 */
#include "App/DocumentView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "Foundation/SxTrace.h"

namespace {

// During a drag, this format is accepted alongside any URL list.
const QString kTiffMimeType = QStringLiteral("image/tiff");

// Keys that only change the meaning of others reach no one.
bool IsModifierOnly(int key) {
    // Returning true sends the key to the base class and leaves panning_ untouched, so pressing
    // Shift while space is held does not end panning.
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_Mode_switch:
        case Qt::Key_unknown:
            return true;
        default:
            return false;
    }
}

// The key's characters without modifiers other than Shift: Control, Alt and
// Meta turn letters into control codes or other characters in the event's
// text, so the key code gives the character then.
QString KeyCharacters(const QKeyEvent* event) {
    // For example, Ctrl+A gives the unprintable text "\x01". The key code 0x41 then falls in range
    // and gives "a", or "A" with Shift also held. Shift+[ alone gives its own text "{".
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint();
    const Qt::KeyboardModifiers other = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (printable && !(event->modifiers() & other)) return text;
    const int key = event->key();
    // Qt's key codes in this range are the character codes, with letters in upper case, so they
    // are lowered unless Shift is held.
    if (key >= 0x20 && key <= 0x7e) {
        const QChar c(key);
        return QString(event->modifiers() & Qt::ShiftModifier ? c.toUpper() : c.toLower());
    }
    // Keys outside the range, such as arrows, give their text only if it is printable, else an
    // empty string.
    return printable ? text : QString();
}

// Only a single character can match, compared without case, so multi-character input text never
// counts as one of the command keys.
bool SameKey(const QString& characters, QLatin1Char key) {
    return characters.size() == 1 && characters.at(0).toLower() == QChar(key).toLower();
}

}  // namespace

// ---- Drop rules ----

const QStringList& DocumentView::acceptableFileTypes() {
    // Compared without case at the check below, so "photo.vlx" and "photo.JPG" both pass.
    static const QStringList types = {QStringLiteral("cr2"),  QStringLiteral("nef"), QStringLiteral("png"),
                                      QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("tiff"),
                                      QStringLiteral("tif"),  QStringLiteral("psd"), QStringLiteral("VLX")};
    return types;
}

bool DocumentView::canAcceptFileType(const QString& path) {
    // The suffix is what follows the last dot: "a.backup.Png" gives "Png". A name without a dot is
    // rejected.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty()) return false;
    return acceptableFileTypes().contains(suffix, Qt::CaseInsensitive);
}

QString DocumentView::PathToOpen(const QStringList& paths) {
    // Scans from the end, so the last acceptable path wins: ["a.txt", "b.png", "c.jpg"] gives
    // "c.jpg". An empty list or no match gives an empty string.
    for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
        if (canAcceptFileType(*it)) return *it;
    }
    return QString();
}

bool DocumentView::OffersAcceptableType(const QMimeData* data) {
    // A null payload is refused.
    return data && (data->hasUrls() || data->hasFormat(kTiffMimeType));
}

// ---- Construction ----

DocumentView::DocumentView(QScrollArea* scroller) : scroller_(scroller) {
    // Strong focus lets the view receive the space and bracket keys that drive panning and the
    // brush size.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // Only the picture is drawn: the patterned background behind the scroll
    // area shows around it.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // The view's size is set from the zoomed image by resizeWithOldSuperviewSize, not by the
    // scroll area.
    scroller_->setWidgetResizable(false);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->viewport()->setAutoFillBackground(false);
    scroller_->setWidget(this);
    viewport_ = scroller_->viewport();
    // Viewport resizes reach eventFilter, which keeps a fitted picture fitted.
    viewport_->installEventFilter(this);
    // Until an image is shown, the view matches the visible area.
    resize(scroller_->viewport()->size());
    // The brush outline follows the mouse also when no button is held.
    setMouseTracking(true);
}

DocumentView::~DocumentView() {
    // The window filter and any application-wide preview cursor must not outlive the view.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    removeCursorPreview();
}

// ---- Geometry ----

QSizeF DocumentView::ContentSize() const { return QSizeF(scroller_->viewport()->size()); }

// The largest viewport size, without scroll bars, so that the fit zoom does not depend on whether
// the bars are showing.
QSizeF DocumentView::FitArea() const { return QSizeF(scroller_->maximumViewportSize()); }

DocumentViewGeometry DocumentView::Geometry() const {
    DocumentViewGeometry g;
    // Without an image, the geometry keeps its default image size.
    if (image_) {
        g.imageWidth = image_->width;
        g.imageHeight = image_->height;
    }
    g.zoomFactor = zoomFactor_;
    const QSizeF content = ContentSize();
    g.contentWidth = content.width();
    g.contentHeight = content.height();
    return g;
}

QRectF DocumentView::VisibleRectBottomUp() const {
    const QSizeF content = ContentSize();
    // When the view is smaller than the viewport, only the view's own extent counts as visible.
    const double w = std::min(content.width(), double(width()));
    const double h = std::min(content.height(), double(height()));
    const double x = scroller_->horizontalScrollBar()->value();
    const double yTop = scroller_->verticalScrollBar()->value();
    return QRectF(x, BottomUpScrollY(yTop, height(), h), w, h);
}

void DocumentView::ScrollTo(QPointF topDown) {
    // Non-finite points are ignored. lround rounds halves away from zero (12.5 gives 13), and the
    // scroll bars clamp the value to their range.
    if (!std::isfinite(topDown.x()) || !std::isfinite(topDown.y())) return;
    scroller_->horizontalScrollBar()->setValue(int(std::lround(topDown.x())));
    scroller_->verticalScrollBar()->setValue(int(std::lround(topDown.y())));
}

void DocumentView::ScrollToBottomUp(QPointF point) {
    // Uses the same visible height as VisibleRectBottomUp, so a point read there and scrolled to
    // here lands in the same place.
    const double visibleHeight = std::min(ContentSize().height(), double(height()));
    ScrollTo(QPointF(point.x(), TopDownScrollY(point.y(), height(), visibleHeight)));
}

// ---- Showing an image ----

void DocumentView::setImage(SxImageRgbaBytes* image) {
    image_ = image;
    display_.SetImage(image);
    // Each new image may warn once more that it is too large to show.
    warnedTooLarge_ = false;
    resizeWithOldSuperviewSize();
    update();
}

void DocumentView::setImageAndFitInWindow(SxImageRgbaBytes* image, DisplayCopy prepared) {
    image_ = image;
    // A prepared copy is used only if it fits the image and the zoom that fitInWindow sets next.
    display_.SetImage(image, std::move(prepared));
    warnedTooLarge_ = false;
    resizeWithOldSuperviewSize();
    fitInWindow();
    // Focus lets the keys act right after a document opens.
    setFocus(Qt::OtherFocusReason);
}

void DocumentView::updateDisplay(const SxRect& rect) {
    if (!image_) return;
    // A size mismatch means the image buffer changed size, which Refresh alone would treat as a
    // new image anyway.
    if (display_.imageSize() != QSize(image_->width, image_->height)) {
        // The image was resized in place: show it again as a whole.
        setImage(image_);
        return;
    }
    const DocumentViewGeometry g = Geometry();
    const QRectF imageRect = g.ImageRect();
    // The pixels that changed, as drawn: zoomed out, a reduced pixel may
    // reach a little left of or above the rectangle's own area.
    const QRect changed =
        display_.Refresh(image_, rect).translated(int(imageRect.x()), int(imageRect.y()));
    // NaN or infinite coordinates in the rectangle would give an unusable repaint area, so nothing
    // is repainted.
    const QRectF r = g.UpdateRect(rect);
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height())) {
        return;
    }
    // The union covers both the geometry's view of the rectangle and the display's recomputed
    // pixels. Either may be empty, and QRect's union then returns the other.
    lastUpdateRect_ = r.toAlignedRect() | changed;
    update(lastUpdateRect_);
}

void DocumentView::resizeWithOldSuperviewSize() {
    if (!image_) return;
    const QSizeF s = Geometry().ViewSize();
    // Rounded up so a partly covered last pixel stays inside the widget: a height of 1000.2 gives
    // 1001.
    resize(QSize(int(std::ceil(s.width())), int(std::ceil(s.height()))));
}

void DocumentView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (image_ && !display_.IsEmpty()) {
        const QRectF r = Geometry().ImageRect();
        // The image's top-left corner is truncated to whole pixels. A failed draw warns once per
        // image, not on every repaint.
        if (!display_.Draw(painter, event->rect(), QPoint(int(r.x()), int(r.y()))) && !warnedTooLarge_) {
            warnedTooLarge_ = true;
            qWarning("The picture is too large to be shown.");
        }
    }
    // The outline is drawn only when a diameter is set and the mouse is over the view.
    if (outlineDiameter_ > 0 && mousePosition_) {
        // A dark and a light ring, so that the outline shows on any picture.
        const double radius = outlineDiameter_ / 2.0;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 160), 1.0));
        // Diameter 20 gives a dark ring of radius 10.5 outside a light ring of radius 9.5.
        painter.drawEllipse(*mousePosition_, radius + 0.5, radius + 0.5);
        painter.setPen(QPen(QColor(255, 255, 255, 200), 1.0));
        painter.drawEllipse(*mousePosition_, radius - 0.5, radius - 0.5);
    }
    // One trace event per painted frame.
    SxPlatform::TraceEvent("frame");
}

// ---- Brush cursor ----

void DocumentView::setBrushCursor(const BrushCursorShape& shape, bool preview) {
    // The old outline's area is taken before the diameter changes, so the repaint both erases it
    // and draws the new one.
    const QRect before = OutlineRect();
    const QCursor cursor = shape.picture.isNull()
                               ? QCursor(Qt::CrossCursor)
                               : QCursor(QPixmap::fromImage(shape.picture), shape.hotSpot.x(), shape.hotSpot.y());
    // With no cursor picture, the crosshair plus a drawn outline stands in for the brush. With a
    // picture, no outline is drawn. Negative diameters count as 0.
    outlineDiameter_ = shape.picture.isNull() ? std::max(shape.outlineDiameter, 0) : 0;
    setCursor(cursor);
    update(before | OutlineRect());
    // Preview cursors override the cursor application-wide. The first one is pushed, and later
    // ones replace it, so the single restore in removeCursorPreview undoes it.
    if (!preview) return;
    if (previewCursor_) {
        QGuiApplication::changeOverrideCursor(cursor);
    } else {
        QGuiApplication::setOverrideCursor(cursor);
        previewCursor_ = true;
    }
}

void DocumentView::removeCursorPreview() {
    if (!previewCursor_) return;
    previewCursor_ = false;
    QGuiApplication::restoreOverrideCursor();
}

QRect DocumentView::OutlineRect() const {
    if (outlineDiameter_ <= 0 || !mousePosition_) return QRect();
    // Three pixels beyond the radius cover both rings and their smoothing. Diameter 20 at (50, 50)
    // gives half 13, the 26 by 26 square from (37, 37).
    const double half = outlineDiameter_ / 2.0 + 3.0;
    return QRectF(mousePosition_->x() - half, mousePosition_->y() - half, 2 * half, 2 * half).toAlignedRect();
}

void DocumentView::MoveOutline(std::optional<QPointF> position) {
    // Without an outline, the position is only recorded, and nothing is repainted.
    if (outlineDiameter_ <= 0) {
        mousePosition_ = position;
        return;
    }
    const QRect before = OutlineRect();
    mousePosition_ = position;
    update(before | OutlineRect());
}

void DocumentView::leaveEvent(QEvent* event) {
    // Leaving the view clears the position so the outline disappears.
    MoveOutline(std::nullopt);
    QWidget::leaveEvent(event);
}

// ---- Zoom ----

void DocumentView::setZoomFactor(float zoom) {
    // Non-finite, non-positive or unchanged zooms do nothing. Any real change ends the fitted
    // state, and fitting callers set it again afterwards.
    if (!std::isfinite(zoom) || zoom <= 0.0f || zoom == zoomFactor_) return;
    fitsWindow_ = false;
    zoomFactor_ = zoom;
    // The display discards its reduced copy and builds one for the new zoom at the next draw.
    display_.SetZoom(zoom);
    update();
}

void DocumentView::FinishZoomChange() {
    if (delegate_) delegate_->updateCursor(false);
    update();
}

// The order matters. The visible rectangle, old frame and old zoom are read before the zoom
// changes, and the new frame after the view is resized. scrollPoint then gives the bottom-up point
// to scroll to.
void DocumentView::ZoomKeepingCentre(float newZoom, QPointF (*scrollPoint)(const ZoomScrollInput&)) {
    fitsWindow_ = false;
    ZoomScrollInput in;
    in.visible = VisibleRectBottomUp();
    in.oldFrame = QSizeF(size());
    in.oldZoom = zoomFactor_;
    in.newZoom = newZoom;
    setZoomFactor(newZoom);
    resizeWithOldSuperviewSize();
    in.newFrame = QSizeF(size());
    in.content = ContentSize();
    const DocumentViewGeometry g = Geometry();
    in.imageWidth = g.imageWidth;
    in.imageHeight = g.imageHeight;
    ScrollToBottomUp(scrollPoint(in));
    FinishZoomChange();
}

void DocumentView::zoomIn() { ZoomKeepingCentre(ZoomInStep(zoomFactor_), &ZoomInScrollPoint); }

void DocumentView::zoomOut() { ZoomKeepingCentre(ZoomOutStep(zoomFactor_), &ZoomOutScrollPoint); }

float DocumentView::fitZoomFor(int width, int height) const { return FitZoom(FitArea(), width, height); }

void DocumentView::fitInWindow() {
    // With nothing shown there is nothing to fit (the zoom would be infinite).
    const float zoom = image_ ? FitZoom(FitArea(), image_->width, image_->height) : 0.0f;
    if (zoom > 0.0f) setZoomFactor(zoom);
    fitsWindow_ = true;
    resizeWithOldSuperviewSize();
    ScrollToBottomUp(QPointF(0, 0));
    FinishZoomChange();
}

void DocumentView::actualPixels() {
    setZoomFactor(1.0f);
    // Cleared here as well because setZoomFactor returns early when the zoom is already 1.
    fitsWindow_ = false;
    resizeWithOldSuperviewSize();
    ScrollToBottomUp(QPointF(0, 0));
    FinishZoomChange();
}

// Fits to the proposed full-screen size rather than the current fit area, and returns that size
// unchanged.
QSizeF DocumentView::willUseFullScreenContentSize(QSizeF proposedSize) {
    if (!image_) return proposedSize;
    const float zoom = FitZoom(proposedSize, image_->width, image_->height);
    if (zoom > 0.0f) setZoomFactor(zoom);
    fitsWindow_ = true;
    resizeWithOldSuperviewSize();
    ScrollToBottomUp(QPointF(0, 0));
    FinishZoomChange();
    return proposedSize;
}

void DocumentView::didExitFullScreen() {
    if (image_) fitInWindow();
}

void DocumentView::resetCursorRects() {
    if (delegate_) delegate_->updateCursor(false);
}

// ---- Window and scroll area ----

void DocumentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window can change when the view is reparented, so the filter moves to the current
    // window. The state it has now becomes the base that later changes are compared against.
    QWidget* w = window();
    if (w != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        if (w && w != this) {
            w->installEventFilter(this);
            fullScreen_ = w->isFullScreen();
        }
    }
}

bool DocumentView::eventFilter(QObject* watched, QEvent* event) {
    // Compared by pointer only: the watched widgets may be on their way out
    // (a window being destroyed still sends events).
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        // The visible area changed size: the view follows it, and a pending
        // full-screen change fits the picture to the new area.
        resizeWithOldSuperviewSize();
        // A pending full-screen change is handled on the first viewport resize, which is when the
        // new area is known.
        if (fullScreenPending_) {
            fullScreenPending_ = false;
            willUseFullScreenContentSize(ContentSize());
        } else if (exitFullScreenPending_) {
            exitFullScreenPending_ = false;
            didExitFullScreen();
        } else if (fitsWindow_ && image_ && !refitting_) {
            // A fitted picture follows the window; fitting again only
            // when the zoom changes keeps the cursor as it is otherwise.
            const float zoom = FitZoom(FitArea(), image_->width, image_->height);
            if (zoom > 0.0f && zoom != zoomFactor_) {
                refitting_ = true;
                fitInWindow();
                refitting_ = false;
            }
        }
    } else if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) {
        const bool full = watchedWindow_->isFullScreen();
        if (full != fullScreen_) {
            // The window gets its new size before or after this event,
            // depending on the platform: fit now, after the events already
            // queued, and again on the first resize that follows.
            fullScreenPending_ = full;
            exitFullScreenPending_ = !full;
            fullScreen_ = full;
            // A zero timer runs after the events already queued. Whichever of this and the next
            // resize fits first, a resize that arrives later still finds the flag set and fits
            // again.
            QTimer::singleShot(0, this, [this] {
                if (fullScreenPending_) willUseFullScreenContentSize(ContentSize());
                if (exitFullScreenPending_) didExitFullScreen();
            });
        }
    }
    // The filter never consumes the watched widgets' events.
    return QWidget::eventFilter(watched, event);
}

// ---- Mouse ----

void DocumentView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Presses while disabled or during a gesture are still accepted, so they go nowhere else.
    if (!enabled_ || gesture_ != Gesture::None) return;
    if (panning_) {
        gesture_ = Gesture::Pan;
        // Window coordinates, because the view itself moves as it scrolls, and positions in it
        // would shift under the mouse.
        grabOrigin_ = event->scenePosition();
        scrollOrigin_ = QPointF(scroller_->horizontalScrollBar()->value(), scroller_->verticalScrollBar()->value());
        return;
    }
    gesture_ = Gesture::Paint;
    if (delegate_) delegate_->mouseClick(localToDocument(event->position()));
}

void DocumentView::mouseMoveEvent(QMouseEvent* event) {
    // The outline follows every move, with or without a button held.
    MoveOutline(event->position());
    if (!(event->buttons() & Qt::LeftButton) || gesture_ == Gesture::None) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    if (!enabled_) return;
    if (gesture_ == Gesture::Pan) {
        // The picture follows the mouse.
        const QPointF location = event->scenePosition();
        // Dragging 10 pixels right lowers the horizontal scroll value by 10, so the picture moves
        // with the mouse.
        ScrollTo(QPointF(scrollOrigin_.x() + float(grabOrigin_.x() - location.x()),
                         scrollOrigin_.y() + float(grabOrigin_.y() - location.y())));
        return;
    }
    if (delegate_) delegate_->mouseDrag(localToDocument(event->position()));
}

void DocumentView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The gesture ends here even when disabled. Only a paint gesture reports its release, and a
    // pan does not.
    const Gesture gesture = gesture_;
    gesture_ = Gesture::None;
    if (!enabled_ || gesture != Gesture::Paint) return;
    if (delegate_) delegate_->mouseRelease(localToDocument(event->position()));
}

// ---- Keys ----

void DocumentView::keyPressEvent(QKeyEvent* event) {
    if (IsModifierOnly(event->key())) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const QString characters = KeyCharacters(event);
    // Held space sends repeated presses, each of which sets panning again.
    if (SameKey(characters, QLatin1Char(' '))) {
        panning_ = true;
    } else if (SameKey(characters, QLatin1Char('['))) {
        // The brush size changes only when enabled.
        if (enabled_ && delegate_) delegate_->decreaseBrushSize();
    } else if (SameKey(characters, QLatin1Char(']'))) {
        if (enabled_ && delegate_) delegate_->increaseBrushSize();
    } else {
        // Any other key ends panning and goes to the delegate even while disabled. Keys such as
        // arrows arrive as an empty string.
        panning_ = false;
        if (delegate_) delegate_->docKeyPressed(characters);
    }
}

void DocumentView::keyReleaseEvent(QKeyEvent* event) {
    // X11 repeats a held key as release and press pairs: only the last
    // release is the real one.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    // Releasing space stops new pans. A pan already under way runs until the mouse button is
    // released.
    if (!IsModifierOnly(event->key()) && SameKey(KeyCharacters(event), QLatin1Char(' '))) {
        event->accept();
        panning_ = false;
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// ---- Wheel ----

void DocumentView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // The scroll area scrolls.
        wheelAngle_ = 0;
        QWidget::wheelEvent(event);
        return;
    }
    event->accept();
    const QPoint angle = event->angleDelta();
    // Vertical movement is used, or horizontal when there is none. Positive steps zoom in that
    // many times, and negative steps zoom out.
    const int steps = WheelZoomSteps(&wheelAngle_, angle.y() != 0 ? angle.y() : angle.x());
    for (int i = 0; i < steps; ++i) zoomIn();
    for (int i = 0; i > steps; --i) zoomOut();
}

// ---- Drag and drop ----

void DocumentView::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

// Extensions are not looked at while dragging, only on the drop.
void DocumentView::dragMoveEvent(QDragMoveEvent* event) {
    // Any URL list or TIFF payload is accepted during the drag. Paths are only checked at the
    // drop.
    if (OffersAcceptableType(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void DocumentView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    QStringList paths;
    if (data && data->hasUrls()) {
        // URLs that are not local files are skipped.
        for (const QUrl& url : data->urls()) {
            // Only files on this machine can be opened by path.
            if (url.isLocalFile()) paths.append(url.toLocalFile());
        }
    }
    const QString path = PathToOpen(paths);
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // At most one path, the last acceptable one, is handed on.
    if (delegate_) delegate_->handleDragDropFiles(QStringList{path});
}
