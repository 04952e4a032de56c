#pragma once
// The brush cursor: the brush's dab at the view's zoom as a picture, white
// with the dab as its alpha and grey (150) where the dab is 25 or fainter, so
// that its rim shows on light and dark pictures alike. The hot spot is its
// middle.
//
// Cursors have a size limit of the platform's: X11 servers and Wayland
// compositors show cursor pictures up to 256 x 256 pixels reliably (larger
// ones are cut, scaled down or refused, depending on the server and the
// graphics driver). A dab larger than that on either side is shown as an
// outline that the view draws around the mouse instead.

#include <QImage>
#include <QPoint>

#include <memory>

#include "Image/Core/SxImage.h"

class SxBrush;

// The largest cursor picture side, in pixels.
constexpr int kBrushCursorMaxSide = 256;

struct BrushCursorShape {
    QImage picture;            // the cursor picture; null when the outline is drawn instead
    QPoint hotSpot;            // (width / 2, height / 2), integer division
    int outlineDiameter = 0;   // the dab's width in view pixels, when too large for a cursor
};

class BrushCursorPicture {
public:
    // The cursor for the brush's dab scaled by `zoom` (a zoom that is not
    // finite or not above zero counts as 1). The picture is kept and reused
    // while the dab's size stays the same. May throw std::bad_alloc.
    BrushCursorShape Make(SxBrush* brush, float zoom);

    // The kept picture; null before the first cursor and while the outline is
    // in use for every cursor so far.
    const SxImageRgbaBytes* picture() const { return picture_.get(); }

    // Fills `picture` (the dab's size) from the dab.
    static void Fill(const SxImageAlphaByte& dab, SxImageRgbaBytes* picture);

private:
    std::unique_ptr<SxImageRgbaBytes> picture_;
};
