#pragma once
// The document view's arithmetic without a widget: where the picture sits in
// the view at a zoom, document pixels to view points and back, the rectangle
// to redraw for a changed document rectangle, the zoom steps, fitting, and the
// scroll position that keeps the centre while zooming.
//
// View points here count y downward from the top of the view, as Qt's
// widgets do. Scroll positions are the one place where the bottom-up form is
// used: the centre-keeping rules are stated for a visible area whose origin
// is its lower-left corner, so the view converts its scroll bars' values with
// BottomUpScrollY / TopDownScrollY on the way in and out and nowhere else.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "Image/Core/SxTypes.h"

struct DocumentViewGeometry {
    int imageWidth = 0;
    int imageHeight = 0;
    float zoomFactor = 1.0f;
    // The visible area of the enclosing scroll view (its viewport).
    double contentWidth = 0.0;
    double contentHeight = 0.0;

    // The zoomed picture size (single precision, as the zoom is).
    double ZoomedWidth() const { return double(float(imageWidth) * zoomFactor); }
    double ZoomedHeight() const { return double(float(imageHeight) * zoomFactor); }
    // The margin that centres a picture smaller than the visible area; 0 when
    // it is not smaller.
    QPointF Offset() const;
    // The size the view takes: the visible area, or the zoomed picture where
    // that is larger. A picture of width 0 gives the visible area.
    QSizeF ViewSize() const;
    // The rectangle the picture is drawn into: its zoomed size, one point
    // larger, at the truncated offset.
    QRectF ImageRect() const;

    QPointF DocumentToLocal(QPointF document) const;
    QPointF LocalToDocument(QPointF local) const;
    // The view rectangle to redraw for an inclusive document rectangle: from
    // its top-left corner, its width and height plus two pixels, zoomed.
    QRectF UpdateRect(const SxRect& rect) const;
};

// The next zoom step up (largest 4) and down (smallest 0.125).
float ZoomInStep(float zoom);
float ZoomOutStep(float zoom);
// The zoom that fits a picture into a visible area; 0 when the picture is
// empty (there is nothing to fit). The zoomed picture (single precision, as
// ZoomedWidth and ZoomedHeight compute it) is never larger than the visible
// area on either side, so a fitted picture needs no scroll bar.
float FitZoom(QSizeF visible, int imageWidth, int imageHeight);
// Zoom steps for a turn of the mouse wheel with Control held: the turn's
// angle is added to `accumulated` (eighths of a degree, as Qt reports them),
// and every full notch (120) taken out of it is one step: positive steps
// zoom in, negative ones out.
int WheelZoomSteps(int* accumulated, int angleDelta);

// The scroll view's state around a zoom change, in bottom-up coordinates.
struct ZoomScrollInput {
    QRectF visible;     // the visible document rectangle before the change (x, y from the bottom, w, h)
    QSizeF oldFrame;    // the view's size before the change
    QSizeF newFrame;    // the view's size after resizing for the new zoom
    QSizeF content;     // the visible area's size after the change
    float oldZoom = 1.0f;
    float newZoom = 1.0f;
    int imageWidth = 0;
    int imageHeight = 0;
};
// The scroll point (bottom-up) that keeps the centre after zooming in or out.
QPointF ZoomInScrollPoint(const ZoomScrollInput& in);
QPointF ZoomOutScrollPoint(const ZoomScrollInput& in);

// A vertical scroll position between the two forms: the visible area's lower
// edge measured from the bottom of the view, and its upper edge measured from
// the top (the scroll bar's value).
inline double BottomUpScrollY(double topDownY, double viewHeight, double visibleHeight) {
    return viewHeight - visibleHeight - topDownY;
}
inline double TopDownScrollY(double bottomUpY, double viewHeight, double visibleHeight) {
    return viewHeight - visibleHeight - bottomUpY;
}
