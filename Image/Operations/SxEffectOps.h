#pragma once
// Per-pixel operations of the effects: multiply blend, weighted desaturation,
// brightness and contrast curves, and the unsharp mask, with their grey,
// one-pixel and one-value companions.
//
// Images are passed by pointer, the destination first; the destination may
// be a source. An operation visits the source's pixels (or the rectangle)
// that also lie in the destination: nothing outside the destination is
// written, nothing outside a source is read. Float results are truncated
// toward zero and clamped to 0..255. Null or empty images leave the
// destination untouched; none of these report errors.
//
// Parameters come from presets: a NaN or infinite amount, weight, brightness
// or contrast counts as 0; a NaN, negative or infinite radius is limited to
// 0 .. 2^24 (0 leaves the picture unchanged).

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// Multiplies src2 into src1 and mixes the product over dst by src2's alpha.
// Per pixel: D from dst, S1, S2; M = (S1 alpha, S1 colour x S2 colour >> 8);
// t = S2 alpha / 255; each of the four channels = trunc(m * t + d * (1 - t)).
// The shift divides by 256 (white times white is 254), and alpha goes through
// the same mix: with dst = src1 an opaque alpha stays 255 except for some odd
// src2 alphas (65, 67, ...), where single-precision rounding gives 254.
// The rectangle is inclusive: rows from trunc(top) while y <= bottom, columns
// likewise; none is the whole of src1. Pixels outside src2 count as
// transparent there (dst unchanged).
void SxBlendMultiply(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2,
                     const SxRect* rect = nullptr);

// grey = trunc(R * wr + G * wg + B * wb); each colour c becomes
// trunc(c * (1 - amount) + grey * (1 - (1 - amount))), single precision (the
// second weight is not always exactly `amount`). Alpha is kept.
void SxDesaturate(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, float wr, float wg, float wb, float amount);

// Brightness (-1..1, limited to it) then an S-shaped contrast curve on red,
// green and blue; contrast is limited to -0.99..0.99. Brightness 0 and
// contrast 0 leave the channels as they are. Alpha is kept.
void SxBrightnessContrast(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, float brightness, float contrast);

// The same curves on the bytes of a grey image.
void SxBrightnessContrastAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src, float brightness,
                               float contrast);

// The curves on one pixel, with tables cached per thread for the last
// (brightness, contrast) pair. Brightness is limited as above but contrast is
// not (keep it inside (-1, 1)), and both tables are applied even at 0 (the
// contrast curve at 0 has exponent 1).
void SxBrightnessContrastPixel(SxRgbaBytes* pixel, float brightness, float contrast);

// The curve on one value in 0..1, in single precision, without tables or
// clamping; contrast exactly 1 uses the exponent 127.
float SxBrightnessContrastValue(float value, float brightness, float contrast);

// Sharpens: q = box blur of src at `radius` mixed toward the box blur at
// R = max(ceil(radius), 1) by 1 - (R - radius); each colour becomes
// trunc((p - q) * amount + p), alpha src's. `mask` has no effect.
void SxUnsharpMask(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, const SxImageRgbaBytes* mask, float amount,
                   float radius);

// Grey form; the mix of the two blurs is 8.8 fixed point:
// w = trunc((1 - f) * 256), q = (T * w + B * (256 - w) + 127) >> 8.
void SxUnsharpMaskAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src, float amount, float radius);
