#pragma once
// The grey blit: draws a rectangle of a colour picture, scaled, into a grey
// image as the grey of each sample, (red + green + blue) / 3 truncated. The
// Black and White and Zavidezezav effects draw their overlay picture with it
// before laying it over the photo as grain.

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// Draws sourceRect of `source` into destRect of `destination` (left, top,
// right, bottom; widths and heights are right - left and bottom - top).
//
// - Equal integer widths and heights of the two rectangles: an unscaled copy
//   of the source rows from trunc(top) while below bottom (columns likewise),
//   each to the same offset from the destination rectangle's integer corner;
//   a source pixel outside the source gives 0, places outside the destination
//   are skipped. Any mode.
// - Otherwise the destination pixels trunc(left)..trunc(right) and
//   trunc(top)..trunc(bottom), inclusive and clipped to the destination, are
//   written. Automatic becomes Bilinear when the destination rectangle is
//   wider than the source rectangle, else Box; values past Box draw nothing.
// - Nearest, Bilinear, Bicubic: destination (x, y) samples the source at
//   sx = sl + (sr - sl) * (x - dl) / dw, sy likewise, dw and dh the integer
//   destination width and height (at least 1): the pixel at (trunc(sx),
//   trunc(sy)) (0 outside), the bilinear or the bicubic colour sample.
// - Box: the mean of the float greys (r + g + b) / 3 of the source pixels
//   under the destination pixel's footprint (from the rectangles' float
//   sizes), truncated; 0 when the footprint holds no source pixel.
//
// Null or empty images, and rectangles whose coordinates are not finite,
// draw nothing.
void SxDrawRgbaScaled(SxImageAlphaByte* destination, const SxImageRgbaBytes* source, const SxRect& sourceRect,
                      const SxRect& destRect, SxSampleMode mode);

// The same for the destination rows first..last (inclusive) only: the row
// kernel behind SxDrawRgbaScaled, so a caller may split the rows between
// threads. Rows outside the rectangle's clipped range are left alone.
void SxDrawRgbaScaledRows(SxImageAlphaByte* destination, const SxImageRgbaBytes* source, const SxRect& sourceRect,
                          const SxRect& destRect, SxSampleMode mode, int first, int last);
