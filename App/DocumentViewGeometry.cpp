#include "App/DocumentViewGeometry.h"

#include <algorithm>
#include <cmath>

QPointF DocumentViewGeometry::Offset() const {
    const double iw = ZoomedWidth(), ih = ZoomedHeight();
    return QPointF(contentWidth > iw ? (contentWidth - iw) * 0.5 : 0.0,
                   contentHeight > ih ? (contentHeight - ih) * 0.5 : 0.0);
}

QSizeF DocumentViewGeometry::ViewSize() const {
    if (imageWidth == 0) return QSizeF(contentWidth, contentHeight);
    return QSizeF(std::max(contentWidth, ZoomedWidth()), std::max(contentHeight, ZoomedHeight()));
}

QRectF DocumentViewGeometry::ImageRect() const {
    const QPointF d = Offset();
    return QRectF(std::trunc(d.x()), std::trunc(d.y()), std::trunc(ZoomedWidth() + 1.0),
                  std::trunc(ZoomedHeight() + 1.0));
}

QPointF DocumentViewGeometry::DocumentToLocal(QPointF document) const {
    const QPointF d = Offset();
    return QPointF(document.x() * zoomFactor + d.x(), document.y() * zoomFactor + d.y());
}

QPointF DocumentViewGeometry::LocalToDocument(QPointF local) const {
    const QPointF d = Offset();
    return QPointF((local.x() - d.x()) / zoomFactor, (local.y() - d.y()) / zoomFactor);
}

QRectF DocumentViewGeometry::UpdateRect(const SxRect& rect) const {
    const QPointF p = DocumentToLocal(QPointF(rect.left, rect.top));
    const float w = (std::trunc(rect.right - rect.left + 1.0f) + 2.0f) * zoomFactor;
    const float h = (std::trunc(rect.bottom - rect.top + 1.0f) + 2.0f) * zoomFactor;
    return QRectF(p.x(), p.y(), w, h);
}

float ZoomInStep(float zoom) {
    if (zoom < 0.125f) return 0.125f;
    if (zoom < 0.25f) return 0.25f;
    if (zoom < 0.5f) return 0.5f;
    if (zoom < 0.75f) return 0.75f;
    if (zoom < 1.0f) return 1.0f;
    if (zoom < 2.0f) return 2.0f;
    return 4.0f;
}

float ZoomOutStep(float zoom) {
    if (zoom <= 0.25f) return 0.125f;
    if (zoom <= 0.5f) return 0.25f;
    if (zoom <= 0.75f) return 0.5f;
    if (zoom <= 1.0f) return 0.75f;
    if (zoom <= 2.0f) return 1.0f;
    if (zoom <= 4.0f) return 2.0f;
    if (zoom <= 8.0f) return 4.0f;
    return 8.0f;
}

float FitZoom(QSizeF visible, int imageWidth, int imageHeight) {
    if (imageWidth <= 0 || imageHeight <= 0) return 0.0f;
    float zoom = float(std::min(visible.width() / imageWidth, visible.height() / imageHeight));
    if (!std::isfinite(zoom) || !(zoom > 0.0f)) return zoom;
    // The quotient rounded to single precision may be a little larger than
    // the exact one, and the zoomed picture then a fraction of a pixel larger
    // than the visible area, which shows scroll bars: step down until both
    // zoomed sides fit.
    while (zoom > 0.0f && (double(float(imageWidth) * zoom) > visible.width() ||
                           double(float(imageHeight) * zoom) > visible.height())) {
        zoom = std::nextafter(zoom, 0.0f);
    }
    return zoom;
}

int WheelZoomSteps(int* accumulated, int angleDelta) {
    constexpr int kNotch = 120;
    // A turn in the other direction starts afresh.
    if ((*accumulated > 0 && angleDelta < 0) || (*accumulated < 0 && angleDelta > 0)) *accumulated = 0;
    *accumulated = std::clamp(*accumulated + std::clamp(angleDelta, -100 * kNotch, 100 * kNotch), -100 * kNotch,
                              100 * kNotch);
    const int steps = *accumulated / kNotch;
    *accumulated -= steps * kNotch;
    return steps;
}

namespace {

// One axis of zooming in: the old centre (in image pixels, truncated) at the
// new zoom, moved by half the visible area; a picture that was not larger
// than the visible area is centred instead.
double ZoomInAxis(double v, double vSize, double oldFrame, double content, float oldZoom, float newZoom,
                  int imageSize) {
    const float centre = std::trunc(float(std::trunc(v + vSize * 0.5)) / oldZoom);
    if (oldFrame > vSize) return std::trunc(centre * newZoom) - content * 0.5;
    const float zoomed = float(imageSize) * newZoom;
    if (zoomed >= vSize) return zoomed * 0.5 - content * 0.5;
    return 0.0;
}

// One axis of zooming out: the old centre at the new zoom, kept inside the
// scrollable range.
double ZoomOutAxis(double v, double vSize, double newFrame, double content, float oldZoom, float newZoom) {
    if (newFrame <= content) return 0.0;
    const float centre = float(std::trunc(v + vSize * 0.5)) / oldZoom;
    const double point = std::trunc(float(std::trunc(centre)) * newZoom) - content * 0.5;
    return std::max(std::min(point, newFrame - content), 0.0);
}

}  // namespace

QPointF ZoomInScrollPoint(const ZoomScrollInput& in) {
    return QPointF(ZoomInAxis(in.visible.x(), in.visible.width(), in.oldFrame.width(), in.content.width(),
                              in.oldZoom, in.newZoom, in.imageWidth),
                   ZoomInAxis(in.visible.y(), in.visible.height(), in.oldFrame.height(), in.content.height(),
                              in.oldZoom, in.newZoom, in.imageHeight));
}

QPointF ZoomOutScrollPoint(const ZoomScrollInput& in) {
    return QPointF(ZoomOutAxis(in.visible.x(), in.visible.width(), in.newFrame.width(), in.content.width(),
                               in.oldZoom, in.newZoom),
                   ZoomOutAxis(in.visible.y(), in.visible.height(), in.newFrame.height(), in.content.height(),
                               in.oldZoom, in.newZoom));
}
