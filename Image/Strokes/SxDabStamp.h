#pragma once
// Dab stamping: lays one brush dab (the brush's dab at scale 1.0) into an
// image at a point. Painting colour, restoring a source picture and erasing
// all go through these routines.
//
// Placement: the dab's top-left pixel is (trunc(cx - dw/2), trunc(cy - dh/2)),
// half the dab taken by real division (an odd dab stays centred) and the
// difference truncated toward zero; dab pixel (i, j) lands on (x0 + i, y0 + j).
// Every dab pixel inside the target is stamped, nothing outside is touched.
//
// Coverage: with d the dab byte and m the mask byte (255 without a mask),
// k = m * d / 255 rounded (SxMulDiv255); a pixel with d = 0 or m = 0 is skipped.
//
// Mask and source are read at the target's (x, y), each with its own row
// length. A mask or source of another size than the target is never read past
// its end: the stamp is limited to the area that the target, the mask and the
// source all cover (target pixels outside the mask get no paint).
//
// Null images, a null centre or a null brush change nothing.

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"
#include "Image/Strokes/SxBrush.h"

// Where a dw x dh dab centred on a point lands in an area of width x height
// pixels: dab pixel (i, j) lies on (x0 + i, y0 + j), and the pixels
// left <= x < right, top <= y < bottom are the ones inside the area.
struct SxDabPlacement {
    int x0 = 0;
    int y0 = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Places the dab; false when it misses the area (or the centre is not finite),
// in which case nothing is to be stamped.
bool SxPlaceDab(const SxPoint& centre, int dabWidth, int dabHeight, int areaWidth, int areaHeight,
                SxDabPlacement* placement);

// Composites `color` (a colour word) over the target with the dab as coverage:
// effective alpha a = k * colour alpha / 255 rounded; a = 255 stores the colour word.
void SxStampBrushColor(SxImageRgbaBytes* target, const SxImageAlphaByte* mask, const SxPoint* centre,
                       SxColorWord color, SxBrush* brush);

// Composites the source's pixels over the target with the dab as coverage:
// a = k * source alpha / 255 rounded; a = 255 copies the source pixel.
void SxStampBrushImage(SxImageRgbaBytes* target, const SxImageRgbaBytes* source, const SxImageAlphaByte* mask,
                       const SxPoint* centre, SxBrush* brush);

// Lowers the target's alpha by the coverage (down to 0); colour bytes are kept.
void SxEraseBrush(SxImageRgbaBytes* target, const SxImageAlphaByte* mask, const SxPoint* centre, SxBrush* brush);

// Raises an 8-bit image towards 255: s = trunc(k / 255 * value), then
// t += s * (255 - t) / 255 (integer).
void SxStampBrushGrey(SxImageAlphaByte* target, const SxImageAlphaByte* mask, const SxPoint* centre,
                      SxAlphaByte value, SxBrush* brush);

// Lowers an 8-bit image: t = trunc(t - k * amount), kept within 0..255. A NaN
// amount changes nothing.
void SxEraseBrushGrey(SxImageAlphaByte* target, const SxImageAlphaByte* mask, const SxPoint* centre, SxBrush* brush,
                      float amount);
