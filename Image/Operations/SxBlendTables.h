#pragma once
// The two global 256 x 256 blend tables, the luminance ramps, the table-driven
// over blend of one pixel, and the colourising and luminance-keyed blends.
//
// Table layout: row = a weight or alpha a (0..255), column = a channel value v
// (0..255), entry [a * 256 + v]:
//   SxBlendTableMul()[a * 256 + v] = trunc(float(v) * (float(a) / 255))
//   SxBlendTableInv()[a * 256 + v] = trunc((1 - float(a) / 255) * float(v))
// both in single precision (a double computation differs in hundreds of
// entries). Mul[a][v'] + Inv[a][v] never exceeds 255.
//
// The tables and ramps are built once per process on first use; the build is
// thread-safe, and every accessor builds them when needed, so no caller depends
// on an earlier init call. The accessors never return null.

#include <cstdint>

#include "Image/Core/SxImage.h"

namespace SxBlendDetail {

struct Tables {
    uint32_t mul[65536];
    uint32_t inv[65536];
    // The same entries as bytes (every entry is at most 255): a quarter of the
    // cache footprint for the per-pixel blends.
    uint8_t mulByte[65536];
    uint8_t invByte[65536];
    Tables();
};

struct Ramps {
    float dark[766];
    float light[766];
    // Per luminance sum s: the overlay's weight row trunc(ramp[s]) * 256 (dark
    // ramp for s <= 382, light above) and its white share Inv[row + 255]
    // (light) or Inv[row + 0] (dark).
    uint32_t overlayRow[766];
    uint32_t overlayBase[766];
    Ramps();
};

// One instance per process (inline function statics are shared by every
// translation unit); C++ makes the first construction thread-safe.
inline const Tables& GetTables() {
    static const Tables tables;
    return tables;
}
inline const Ramps& GetRamps() {
    static const Ramps ramps;
    return ramps;
}

}  // namespace SxBlendDetail

// 65,536 entries each, see above.
inline const uint32_t* SxBlendTableMul() { return SxBlendDetail::GetTables().mul; }
inline const uint32_t* SxBlendTableInv() { return SxBlendDetail::GetTables().inv; }

// 766 floats each, indexed by s = R + G + B:
//   dark[s]  = (s / 765) * 2 * 255            (used for s <= 382)
//   light[s] = (1 - (s / 765 - 0.5) * 2) * 255 (used for s > 382)
inline const float* SxLumaRampDark() { return SxBlendDetail::GetRamps().dark; }
inline const float* SxLumaRampLight() { return SxBlendDetail::GetRamps().light; }

// Builds the two tables (a second call does nothing).
void SxInitBlendTables();
// Builds the two tables and the two ramps (each only once).
void SxInitBlendTablesAndRamps();

// Over blend of src onto dst by src's alpha through the tables; dst's alpha is
// not changed.
inline void SxBlendPixelOver(SxRgbaBytes* dst, SxRgbaBytes src) {
    const SxBlendDetail::Tables& t = SxBlendDetail::GetTables();
    const uint32_t row = uint32_t(src.alpha) << 8;
    dst->red = uint8_t(t.invByte[row + dst->red] + t.mulByte[row + src.red]);
    dst->green = uint8_t(t.invByte[row + dst->green] + t.mulByte[row + src.green]);
    dst->blue = uint8_t(t.invByte[row + dst->blue] + t.mulByte[row + src.blue]);
}

// The same with the weight (src.alpha * opacity) >> 8; opacity is 8.8 fixed
// point (256 = full). Opacities above 256 are treated as 256, so the row never
// leaves the tables.
inline void SxBlendPixelOverOpacity(SxRgbaBytes* dst, SxRgbaBytes src, uint32_t opacity) {
    if (opacity > 256u) opacity = 256u;
    const SxBlendDetail::Tables& t = SxBlendDetail::GetTables();
    const uint32_t row = ((uint32_t(src.alpha) * opacity) >> 8) << 8;
    dst->red = uint8_t(t.invByte[row + dst->red] + t.mulByte[row + src.red]);
    dst->green = uint8_t(t.invByte[row + dst->green] + t.mulByte[row + src.green]);
    dst->blue = uint8_t(t.invByte[row + dst->blue] + t.mulByte[row + src.blue]);
}

// Colourise by luminance L = (R + G + B) / 765: a pixel with L <= 0.5 takes the
// colour scaled toward black by k = 2L, a lighter one the colour scaled toward
// white (k = 1 - 2(L - 0.5), add = (1 - k) * 255); the result is mixed with the
// pixel by `amount` (0..1). In the image form k of the light branch is
// evaluated in double and rounded to float, and alpha becomes
// alpha * amount + (1 - amount) * alpha (which can lose 1). A NaN amount leaves
// the image unchanged.
void SxColorizeImage(SxImageRgbaBytes* image, SxColorWord color, float amount);
// The same for one pixel in single precision, mixed with SxLerpPixel toward
// (the pixel's alpha, the new colour).
void SxColorizePixel(SxRgbaBytes* pixel, const SxColorWord* color, float amount);

// Luminance-keyed overlay of src's colour onto dst, over-blended by src's
// alpha; dst's alpha becomes 255.
void SxOverlayPixel(SxRgbaBytes* dst, SxRgbaBytes src);
// The same weighted by the low byte of trunc(src.alpha * opacity); writes the
// colours only; nothing happens when src.alpha is 0.
void SxOverlayPixelOpacity(SxRgbaBytes* dst, SxRgbaBytes src, float opacity);

// Screen of the colour with each pixel's grey (R + G + B) / 3, mixed by amount
// as in SxColorizeImage.
void SxColorizeInverseLuminance(SxImageRgbaBytes* image, SxColorWord color, float amount);
// Each pixel's colour becomes the mix of `dark` and `light` at its grey level;
// alpha is kept.
void SxGradientMap(SxImageRgbaBytes* image, SxColorWord dark, SxColorWord light);

// Light-keyed blend of `second` onto `first` (both changed), then colourise.
// Walks second's pixels in step with first's: first must have the same width
// and at least as many rows, otherwise nothing happens. `third` is not read.
void SxOverlayColorImage(SxImageRgbaBytes* first, SxImageRgbaBytes* second, SxImageRgbaBytes* third, SxColorWord color,
                         float amount1, float amount2);

// Soft light of `blend` onto `base` applied three times, written to `dst` with
// blend's alpha, over base's size; dst and blend must be at least that large
// (otherwise nothing is written). Returns `blend`.
SxImageRgbaBytes* SxSoftLightThrice(SxImageRgbaBytes* dst, const SxImageRgbaBytes* base, SxImageRgbaBytes* blend);
// Soft light (three times) of the colour, faded toward grey 128 by
// mask * colour alpha, onto `src`, written to `dst` with src's alpha. dst and
// the mask must cover src's size (otherwise nothing is written).
void SxSoftLightColorMask(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, const SxImageAlphaByte* mask,
                          SxColorWord color);
