#pragma once
// Putting one picture onto another: an image or a colour through a mask at a
// fractional position with "over" compositing, and an overlay picture either
// stretched over the whole destination or anchored to one of its corners.

#include <cstdint>

#include "Image/Core/SxImage.h"

// Draws `source`, scaled to width x height (box average) when it has another
// size, with its top-left corner at *position. Pixels outside the
// destination are skipped. Over rule for a source alpha a: 0 leaves the
// destination, 255 copies the four bytes, otherwise k = dA * (255 - a) / 255
// rounded, alpha k + a and each colour trunc(float(d * k + s * a) / float(k + a)).
void SxDrawImageAt(SxImageRgbaBytes* dest, const SxImageRgbaBytes* source, int width, int height,
                   const SxPoint* position);

// Draws `color` (a colour word) through `mask`, scaled likewise, at
// *position; the coverage is the low 8 bits of
// trunc(mask * (colour alpha / 255)) in single precision.
void SxDrawColoredMaskAt(SxImageRgbaBytes* dest, const SxImageAlphaByte* mask, SxColorWord color, int width,
                         int height, const SxPoint* position);

// Mode 1 stretches the whole overlay over the destination (bilinear). Mode 4
// keeps corner 1 (top-left), 2 (top-right), 3 (bottom-left) or 4
// (bottom-right) of the overlay at the overlay's own scale, the overlay
// being made for a destination of referenceWidth x referenceHeight. Other
// modes and corners, and reference sizes that are not positive and finite,
// draw nothing.
void SxPlaceOverlay(SxImageRgbaBytes* dest, const SxImageRgbaBytes* overlay, int corner, uint32_t mode,
                    double referenceWidth, double referenceHeight);
// The grey twin of the corner mode.
void SxPlaceOverlayAlpha(SxImageAlphaByte* dest, const SxImageAlphaByte* overlay, int corner,
                         double referenceWidth, double referenceHeight);

// The source offset of a corner placement (mode 4, corners 2 to 4) for a
// destination of x by y and a reference size w by h: the left and top of
// the source rectangles above for an overlay of the reference size. Every
// other input, and a reference size that is zero or not finite, gives (0, 0).
SxPoint SxQuadrantOffset(int corner, uint32_t mode, double x, double y, double w, double h);
