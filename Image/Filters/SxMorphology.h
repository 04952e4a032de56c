#pragma once
// Grey-mask morphology with a round, anti-aliased structuring element.
//
// Foreground is a byte of 128 or more; a boundary pixel is a foreground pixel
// with a background pixel among its eight neighbours (rows above the first
// and below the last repeat that row; columns beyond the row ends are
// ignored). The kernel for offsets (dx, dy) within the radius r is
// K = trunc((1 - sqrt(q)) * 255) for q = (a^2 + b^2) / r^2 < 1, else 0, with
// a = 0 for dx = 0 and |dx| - 0.5 otherwise (b likewise for dy); r = 0 gives
// a zero kernel. The dilation of W is max(W, ring) per pixel, the ring value
// being the largest K over the boundary pixels of the (2r + 1)-square window
// around the pixel.
//
// Source and destination have the same size and may be the same image. A
// negative radius, differing sizes or a null image leave the destination as
// it was. The cost per pixel does not grow with r^2: each column keeps its
// nearest boundary pixel within r rows, found from a look-ahead of r + 1
// marked boundary rows.

#include "Image/Core/SxImage.h"

// Maps a dilated value (0..1) at pixel (x, y); the result is clamped to
// 0..1 and stored as trunc(result * 255).
class SxMorphologyMapping {
public:
    virtual ~SxMorphologyMapping() = default;
    virtual float Map(float value, float x, float y, float scale) = 0;
};

// dilate: destination = the dilation of the source; otherwise the erosion
// (the source inverted, dilated and inverted again).
void SxMorphologyAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* dest, int radius, bool dilate,
                       SxMorphologyMapping* mapping);

// dilate: the soft band that the dilation adds outside the shape,
// trunc((255 - S) / 255 * D). Otherwise the band it removes inside,
// inverted: 255 - trunc(S / 255 * D) with D the dilation of the inverted
// source. Single precision.
void SxMorphologyAlphaTo(const SxImageAlphaByte* source, SxImageAlphaByte* dest, int radius, bool dilate,
                         SxMorphologyMapping* mapping);

// out[x] = 255 where the pixel x of `at` is a boundary pixel given the rows
// above and below, else 0. A row of width 1 looks only above and below.
void SxMarkBoundaryRow(uint8_t* out, const uint8_t* above, const uint8_t* at, const uint8_t* below, int width);
