#pragma once
// What the document view draws: a copy of the shown image in a Qt format,
// refreshed per changed rectangle, and, when the picture is shown smaller
// than its size, a reduced copy at the zoom so that a paint event only copies
// the exposed pixels instead of reducing the whole photo again.
//
// The shown image is borrowed by the view; drawing reads only these copies,
// so a paint event never touches the library image.

#include <QImage>
#include <QRect>
#include <vector>

#include "Image/Core/SxImage.h"

class QPainter;

class DocumentDisplay {
public:
    // Copies the whole image (null: nothing to show). Returns false when the
    // copy could not be made (too large for memory); nothing is shown then.
    // A `prepared` copy (MakeCopy of this image, unchanged since) is taken
    // as it is instead.
    bool SetImage(const SxImageRgbaBytes* image, QImage prepared = QImage());
    // The copy SetImage makes of a whole image, in a fresh picture (null when
    // it cannot be made). Any thread.
    static QImage MakeCopy(const SxImageRgbaBytes& image);
    // Copies the inclusive rectangle of `image`, clipped to it, and brings
    // the reduced copy up to date there. An image of another size than the
    // copy is copied whole. Returns the part of the drawn picture that
    // changed, relative to the picture's top-left corner.
    QRect Refresh(const SxImageRgbaBytes* image, const SxRect& rect);
    // The zoom the picture is drawn at. A zoom below 1 draws from the
    // reduced copy, which is rebuilt lazily at the next draw.
    void SetZoom(float zoom);

    // Draws the part of the picture that falls into `exposed` (view
    // coordinates), the picture's top-left corner at `origin`.
    void Draw(QPainter& painter, const QRect& exposed, QPoint origin);

    bool IsEmpty() const { return display_.isNull(); }
    const QImage& display() const { return display_; }
    // The reduced copy (null unless drawn below zoom 1 since the last change
    // of image or zoom).
    const QImage& reduced() const { return reduced_; }
    float zoom() const { return zoom_; }
    // How many times the whole reduced copy has been built.
    int fullReductions() const { return fullReductions_; }

private:
    bool Reduced() const { return zoom_ < 1.0f && zoom_ > 0.0f; }
    // The reduced copy is out of date: its memory is kept for the next one.
    void DropReduced();
    void BuildReduced();
    // Recomputes the reduced pixels of columns [x0, x1) and rows [y0, y1).
    void ReduceRows(int x0, int x1, int y0, int y1);
    // Returns the reduced pixels it recomputed.
    QRect ReduceRect(int left, int top, int right, int bottom);
    // The drawn picture's size at the zoom.
    QRect DrawnRect() const;

    QImage display_;   // Format_ARGB32, the image's size
    QImage reduced_;   // Format_ARGB32_Premultiplied, ceil(size * zoom)
    QImage spareReduced_;  // the last reduced copy, reused by the next of its size
    float zoom_ = 1.0f;
    int fullReductions_ = 0;
    // Per reduced column and row, the first and one past the last source
    // pixel it averages.
    std::vector<int> colStart_, colEnd_, rowStart_, rowEnd_;
};
