#pragma once
// Box (mean) blurs of colour and grey images with running sums, so the cost
// per pixel does not depend on the radius; the double pass; and the
// fractional-radius form that mixes the double passes at the two neighbouring
// whole radii.
//
// Window. For a radius R the box radius is r = trunc(R + 0.5) (single
// precision). Output pixel (x, y) averages rows y - r + 1 .. y + r and columns
// x - r + 1 .. x + r of the source (2r x 2r, one more below and right of the
// pixel than above and left), clipped to the source: borders average fewer
// pixels, never padding. Each channel is trunc(sum / count), sums and the
// division in single precision, alpha averaged like the colours.
//
// Every function takes (source, destination, ...) and accepts
// destination == source: the result is the same bytes as into a separate
// image. Where a function copies, the colour forms use CopyPixelsFrom and the
// grey forms copy the area both images cover.
//
// Radii come from presets and documents: a radius that is NaN counts as one
// too small to blur (a copy); a radius larger than the image gives the same
// result as one just covering it (the whole-image mean), in time independent
// of the radius. Null or empty images leave the destination untouched.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// Working memory of the streamed blurs, kept by a caller that blurs images of
// one size again and again (a look's render), so that a blur takes no fresh
// pages beyond those of the first. One blur at a time uses it; it keeps the
// largest block asked for until Clear(). Without one, each blur takes its own.
class SxBlurMemory {
public:
    // A block of at least `bytes` bytes; its contents are undefined. Throws
    // std::bad_alloc (the kept block is then already given back).
    uint8_t* Take(size_t bytes);
    void Clear();

private:
    SxPixelBuffer<uint8_t> block_;
    size_t size_ = 0;
};

// R < 1 copies; otherwise each pixel of the area both images cover becomes
// the mean of its window in the source.
void SxBoxBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius);

// Grey box blur. R < 1 copies. With a rectangle only columns
// trunc(left) .. min(trunc(right), width - 1) and rows
// trunc(top) .. min(trunc(bottom), height - 1) are written (clipped to the
// images), their windows still reading the whole source; other bytes are left.
// Without one, the whole area both images cover.
void SxBoxBlurAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, const SxRect* rect, float radius);

// Two box passes of radius R / 2. R <= 2 copies.
void SxDoubleBoxBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius);

// Two grey box passes of radius R / 2, both limited to the rectangle. R < 2
// copies (so R = 2 blurs, unlike the colour form).
void SxDoubleBoxBlurAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, const SxRect* rect,
                          float radius);

// R <= 1 copies. With c = ceil(R) and f = 1 - (c - R): a whole R is the double
// box blur at R; otherwise the double box blur at trunc(R) moved toward the
// double box blur at c by f with SxLerpPixel's rule (truncated, clamped).
void SxFractionalBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius,
                      SxBlurMemory* memory = nullptr);

// Grey form of SxFractionalBlur (no rectangle). The mix is 8.8 fixed point:
// k = trunc(f * 256), byte = (t * k + d * (256 - k) + 127) >> 8 with t blurred
// at c and d at trunc(R).
void SxFractionalBlurAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, float radius);
