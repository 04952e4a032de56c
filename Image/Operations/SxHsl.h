#pragma once
// Byte HLS held in a pixel's own bytes, the hue shift built on it, and the
// colour, hue, screen, overlay and soft-light blend modes.
//
// Byte HLS: the red byte holds the hue (0..255 for one full turn, one sixth of
// the circle is 42.5), the green byte the lightness, the blue byte the
// saturation; alpha is untouched. The conversions truncate, never round.
// (The hue-and-saturation adjustment has its own integer HSL with rounding and
// another component order; the two are not interchangeable.)
//
// The image operations visit every pixel at the same (x, y) in all images
// they are given. Images are expected to be of one size; only the area common
// to all of them is visited, so a smaller image is never read or written past
// its end. Results are truncated and clamped to 0..255.

#include "Image/Core/SxImage.h"

// ---- Pixel conversions ----

// (R, G, B) becomes (H, L, S). A tie between red and another maximum counts as red.
void SxRgbToHsl(SxRgbaBytes* pixel);
// (H, L, S) becomes (R, G, B).
void SxHslToRgb(SxRgbaBytes* pixel);
// One channel value of the inverse conversion for the hue h (hue + 85 for
// red, hue for green, hue - 85 for blue): trunc(v x 255) of the piecewise
// channel function v(m1, m2, h).
int SxHueToChannel(double m1, double m2, double hue);
// (max(R, G, B) + min(R, G, B)) / 2 of a colour word, in integer division.
int SxGetPixelLightness(SxColorWord color);
// Hue of a grey-free colour (max > min) on 0..255 for one turn, not yet
// truncated or rounded: sixths of the circle from the largest channel (red
// winning ties), times 42.5, brought back into 0..255. Shared by byte HLS and
// the hue-and-saturation adjustment's integer HSL.
inline double SxHueOf(int r, int g, int b, int max, int min) {
    const double d = double(max - min);
    double sixths;
    if (r == max)
        sixths = double(g - b) / d;
    else if (g == max)
        sixths = 2.0 + double(b - r) / d;
    else
        sixths = 4.0 + double(r - g) / d;
    double h = sixths * 42.5;
    if (h < 0.0)
        h += 255.0;
    else if (h > 255.0)
        h -= 255.0;
    return h;
}

// ---- Hue shift ----

// For every pixel: the source pixel is converted to byte HLS, its hue becomes
// the low byte of trunc(H + amount x 100) (single precision; hues wrap modulo
// 256), it is converted back in place in the source and the same pixel is
// stored in dst. The source is thus rewritten too; src may be dst.
void SxHueShiftCopy(SxImageRgbaBytes* src, SxImageRgbaBytes* dst, float amount);

// ---- Blend modes ----

// Hue and saturation of layer with the lightness of base, mixed with the base
// pixel by layer alpha / 255; alpha = base alpha.
void SxBlendColor(SxImageRgbaBytes* dst, const SxImageRgbaBytes* layer, const SxImageRgbaBytes* base);
// The same colour with alpha = layer alpha, mixed onto dst's own pixel (alpha
// included) by base alpha / 255.
void SxBlendColorOntoDst(SxImageRgbaBytes* dst, const SxImageRgbaBytes* layer, const SxImageRgbaBytes* base);
// Hue of layer with the lightness and saturation of base, alpha = layer alpha,
// mixed onto dst's own pixel (alpha included) by base alpha / 255.
void SxBlendHue(SxImageRgbaBytes* dst, const SxImageRgbaBytes* layer, const SxImageRgbaBytes* base);
// Screen s = trunc(255 - (255 - bottom)(255 - top) / 255) per colour, mixed
// over dst by a = bottom alpha / 255 (colours and alpha). dst may be top.
void SxBlendScreen(SxImageRgbaBytes* dst, const SxImageRgbaBytes* top, const SxImageRgbaBytes* bottom);
// dst = trunc(255 - (255 - src2)(255 - src1) / 255).
void SxBlendScreenAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src1, const SxImageAlphaByte* src2);
// Overlay of top onto base per colour, composited over dst with the effective
// alpha trunc(base alpha x opacity) (limited to 0..255).
void SxBlendOverlayOpacity(SxImageRgbaBytes* dst, const SxImageRgbaBytes* top, const SxImageRgbaBytes* base,
                           float opacity);
// Overlay of top onto base.
void SxBlendOverlayAlphaWhole(SxImageAlphaByte* dst, const SxImageAlphaByte* top, const SxImageAlphaByte* base);
// Soft light of layer onto base per colour, mixed with base by layer alpha /
// 255; alpha = base alpha. Only inside the inclusive rectangle (clipped to the
// images) when one is given.
void SxBlendSoftLight(SxImageRgbaBytes* dst, const SxImageRgbaBytes* base, const SxImageRgbaBytes* layer,
                      const SxRect* rect);
// Overlay with a as base and b on top, composited over *dst with the effective
// alpha a alpha x b alpha / 255; nothing when that is 0.
void SxBlendOverlayPixel(SxRgbaBytes* dst, SxRgbaBytes a, SxRgbaBytes b);
// Overlay with a as base and the grey g (0..255) on top, composited over *dst
// with the effective alpha a alpha; nothing when that is 0.
void SxBlendOverlayPixelAmount(SxRgbaBytes* dst, SxRgbaBytes a, int grey);

// ---- Channel formulas shared by the blends and the HSL conversions ----

namespace SxHslDetail {
// The piecewise channel function v(m1, m2, h) of the inverse conversions
// (0..1 for a hue h of -255..510, one turn being 255).
inline double ChannelValue(double m1, double m2, double h) {
    if (h > 255.0)
        h -= 255.0;
    else if (h < 0.0)
        h += 255.0;
    if (h < 42.5) return m1 + (m2 - m1) * h / 42.5;
    if (h < 127.5) return m2;
    if (h < 170.0) return m1 + (m2 - m1) * (170.0 - h) / 42.5;
    return m1;
}
}  // namespace SxHslDetail

// Overlay of a top value t onto a base value b (both 0..255).
inline int SxOverlayChannel(int b, int t) {
    if (b < 128) {
        const int p = 2 * t * b;
        return p >= 65280 ? 255 : p / 255;
    }
    const int v = 255 - (255 - b) * (510 - 2 * t) / 255;
    return v < 0 ? 0 : v;
}

// Soft light of a layer value l onto a base value b (both 0..255).
inline int SxSoftLightChannel(int b, int l) {
    const uint32_t m = SxMulDiv255(uint32_t(b), uint32_t(l));
    const uint32_t s = 255u - SxMulDiv255(uint32_t(255 - b), uint32_t(255 - l));
    return int(SxMulDiv255(uint32_t(255 - b), m) + SxMulDiv255(uint32_t(b), s));
}
