#pragma once
// Tone and colour adjustments: seeded random tone curves, a combined
// brightness and contrast, luminance weights and grey curves, a highlight
// glow and a soft glow, an S-curve contrast with hue turn and colour overlay,
// colouring through a mask, and posterising.
//
// Float results are truncated toward zero and clamped to 0..255. Luminance is
// (R + G + B) / 3 in integers, divided by 255 in single precision. Images
// are visited over the area every image involved covers, so nothing outside
// an image is read or written; null or empty images do nothing. Arguments
// that are NaN or infinite count as 0 unless a function says otherwise.
//
// Threads: the random tone curves reseed the process-wide srandom sequence
// (SxRandomFromSeed) for every curve; they must not run beside another user
// of that sequence. Everything else here is re-entrant.

#include <cstdint>
#include <vector>

#include "Image/Core/SxImage.h"

// ---- Random tone curves ----
//
// For k = 0, 1, 2 (red, green, blue) r_k = SxRandomFromSeed(k, seed) and the
// offset a_k = s_k * 128 * (r_k * 0.7 - 0.35) (single precision). A curve
// with offset a maps i to trunc(i + a t) for i <= 127 and trunc(i + a (1 - t))
// above, t = (1 - cos(pi x / 128)) / 2 with x = i or i - 127 (double, pi the
// single-precision value), clamped: the shift is full in the middle tones and
// fades toward 0 and 255 (an offset of about -8 or less takes 255 to 254).

// Empties the three sequences and fills each with its 256-entry curve.
void SxBuildRandomToneCurves(int seed, std::vector<uint8_t>& red, std::vector<uint8_t>& green,
                             std::vector<uint8_t>& blue, float sr, float sg, float sb);
// The same curves on one pixel's colour bytes; alpha is kept.
void SxApplyRandomTonePixel(SxRgbaBytes* pixel, int seed, float sr, float sg, float sb);
// Every pixel of dst becomes src's pixel at (x, y) through the curves, with
// src's alpha; positions outside src read as 0.
void SxApplyRandomToneImage(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, int seed, float sr, float sg,
                            float sb);

// ---- Brightness and contrast in place ----

// unused1..3 are not read. Each channel becomes trunc(v m + v (1 - m))
// (clamped), then red, green and blue take SxBrightnessContrast's brightness
// (limited to -1..1) and contrast curves (limited to -0.99..0.99); alpha keeps
// the first step's value.
void SxAdjustImage(SxImageRgbaBytes* image, float unused1, float unused2, float unused3, float mix, float brightness,
                   float contrast);

// ---- Weights of a pixel's luminance l (0..1), single precision ----

// 1 when l >= t, 0 when l <= t - w, else 1 - (3 - 2u) u^2 with u = (t - l) / w.
float SxHighlightWeight(SxColorWord pixel, float threshold, float width);
// 0 outside (lo, hi); a smooth bell rising from lo to the middle and falling to hi.
float SxMidtoneWeight(SxColorWord pixel, float lo, float hi);

// ---- Grey curves (in place) ----

// Each byte in [lo, hi) becomes value, every other byte 255 - value.
void SxThresholdBand(SxImageAlphaByte* image, int lo, int hi, uint8_t value);
// t = clamp(1 - b / (hi - lo), 0, 1) (b not offset by lo; float division),
// byte = trunc((1 - (1 - t)^2) * 255). hi == lo does nothing.
void SxSoftInverseCurve(SxImageAlphaByte* image, int lo, int hi);

// ---- Glows ----

// A glow of `color` where the image is bright (weight SxHighlightWeight(p,
// 1 - threshold, threshold), alpha trunc(trunc(color alpha * p alpha / 255) *
// weight)), spread by box blurs of radius radius * 0.5 + 5 (blur, blur, the
// blur composited over itself, blur) and composited over the image with the
// opacity `amount`. `unused` is not read or written. An amount that is not
// finite does nothing.
void SxHighlightGlow(const SxImageRgbaBytes* unused, SxImageRgbaBytes* image, SxColorWord color, float threshold,
                     float radius, float amount);

// Brightness 0.25 s and contrast 0.45 s, then the image becomes its box blur
// at `radius` and SxOverlayColorImage(image, unblurred, unblurred, color,
// 1 - a4, a2).
void SxSoftGlow(SxImageRgbaBytes* image, SxColorWord color, float a2, float radius, float a4, float strength);

// From src into dst: SxBrightnessContrast's brightness (when not 0) and
// contrast curves (when not 0), then (hue not 0) the byte HLS hue turned by
// the low byte of trunc(H + hue * 100), then (when trunc(color alpha * amount)
// is not 0) SxOverlayPixel with the colour at that alpha.
void SxContrastCurve(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, SxColorWord color, float brightness,
                     float contrast, float amount, float hue);

// m = (mask * color alpha) >> 8; red, green, blue become v * colour channel
// >> 8, then SxLerpPixel moves the result back toward the original pixel by
// 1 - m / 255.
void SxColorizeByMask(SxImageRgbaBytes* image, const SxImageAlphaByte* mask, SxColorWord color);

// q = trunc(256 / n), k = trunc(255 / (n - 1)) (single precision); each of
// red, green, blue becomes min(v / q, n - 1) * k; alpha is kept. n outside
// 2..256 does nothing.
void SxPosterize(SxImageRgbaBytes* image, int levels);
