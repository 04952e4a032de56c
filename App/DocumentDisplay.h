#pragma once
// What the document view draws: the shown image's pixels converted once into
// a Qt format at the size they are drawn at. Shown smaller than its size, the
// picture is kept only as a reduced copy at the zoom, made straight from the
// image, so that a paint event copies the exposed pixels instead of reducing
// the whole photo again and a fitted photo is never converted at its full
// size; a copy at full size is made only once the picture is drawn at zoom 1
// or above. Both copies follow the changed rectangles.
//
// The shown image is borrowed, as the view borrows it: it stays alive while
// shown, and every change to it is passed on with Refresh. A copy is made
// from it when a draw needs one that is missing, never when one is kept.

#include <QImage>
#include <QRect>
#include <vector>

#include "Image/Core/SxImage.h"

class QPainter;

// A copy of an image in the display's form, made ahead of showing it (on
// any thread): a reduced copy when `zoom` is below 1, else one at full size.
struct DisplayCopy {
    QImage picture;
    float zoom = 1.0f;
};

class DocumentDisplay {
public:
    // Shows `image` (null: nothing). Nothing is converted here: the copy
    // that the zoom needs is made when the picture is next drawn. A
    // `prepared` copy (MakeCopy of this image, unchanged since) is taken
    // instead of that one when it fits: a full copy of the image's size, or
    // a reduced one made at the zoom it is then drawn at.
    void SetImage(const SxImageRgbaBytes* image, DisplayCopy prepared = DisplayCopy());
    // The copy of `image` that drawing it at `zoom` needs, in a fresh
    // picture (null when it cannot be made). Any thread.
    static DisplayCopy MakeCopy(const SxImageRgbaBytes& image, float zoom);
    // The inclusive rectangle of `image` changed: brings the kept copies up
    // to date there (clipped to the image). An image of another size than
    // the shown one is shown instead, as by SetImage. Returns the part of
    // the drawn picture that changed, relative to its top-left corner.
    QRect Refresh(const SxImageRgbaBytes* image, const SxRect& rect);
    // The zoom the picture is drawn at. A zoom below 1 draws from the
    // reduced copy, which is made at the next draw.
    void SetZoom(float zoom);

    // Draws the part of the picture that falls into `exposed` (view
    // coordinates), the picture's top-left corner at `origin`. False when
    // the copy it needs could not be made (too large for memory): nothing
    // is drawn then.
    bool Draw(QPainter& painter, const QRect& exposed, QPoint origin);

    bool IsEmpty() const { return image_ == nullptr; }
    // The shown image's size (empty without one).
    QSize imageSize() const { return image_ ? QSize(width_, height_) : QSize(); }
    // The copy at full size, Format_ARGB32 (null unless drawn at zoom 1 or
    // above since the last change of image).
    const QImage& display() const { return display_; }
    // The reduced copy, Format_ARGB32_Premultiplied (null unless drawn below
    // zoom 1 since the last change of image or zoom).
    const QImage& reduced() const { return reduced_; }
    float zoom() const { return zoom_; }
    // How many times a whole reduced copy has been made here (a prepared
    // one that was taken is not counted).
    int fullReductions() const { return fullReductions_; }
    // How many times a whole copy at full size has been made here.
    int fullCopies() const { return fullCopies_; }

    // Per reduced column or row, the first and one past the last source
    // pixel it averages.
    struct Ranges {
        std::vector<int> colStart, colEnd, rowStart, rowEnd;
    };

private:
    bool Reduced() const { return zoom_ < 1.0f && zoom_ > 0.0f; }
    // The copies are out of date: their memory is kept for the next ones.
    void DropReduced();
    void DropDisplay();
    void BuildReduced();
    void BuildDisplay();
    // Returns the reduced pixels it recomputed.
    QRect ReduceRect(int left, int top, int right, int bottom);
    // The drawn picture's size at the zoom.
    QRect DrawnRect() const;

    const SxImageRgbaBytes* image_ = nullptr;  // borrowed
    int width_ = 0, height_ = 0;
    QImage display_;       // Format_ARGB32, the image's size
    QImage spareDisplay_;  // the last full copy, reused by the next of its size
    QImage reduced_;       // Format_ARGB32_Premultiplied, ceil(size * zoom)
    QImage spareReduced_;  // the last reduced copy, reused by the next of its size
    DisplayCopy preparedReduced_;  // taken by the next draw at its zoom
    float zoom_ = 1.0f;
    int fullReductions_ = 0;
    int fullCopies_ = 0;
    Ranges ranges_;
};
