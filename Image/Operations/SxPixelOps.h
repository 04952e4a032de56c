#pragma once
// Two-image blend modes (overlay, lighten, darken, normal, colour dodge and
// burn, soft dodge, reflect, linear burn, multiplies through masks,
// dodge-and-burn mixes), solarize, an in-place hue shift, an inverted-blur
// soft light, and the sliding-histogram RGB median with its percentile.
//
// Images are passed by pointer, the destination first (the median filter
// takes its source first). Each operation names the image whose size it
// visits (its extent, optionally limited by an inclusive rectangle: rows from
// trunc(top) while y <= bottom, columns likewise); only the part of it that
// every other image also covers is visited, so nothing outside an image is
// read or written. Null or empty images do nothing. src1 is the base
// (bottom) layer and src2 the blend (top) layer. Byte products a x b / 255
// use the rounded rule (SxMulDiv255); float results are truncated toward
// zero and clamped to 0..255.
//
// How a computed pixel M reaches dst:
// - mix: t = src2 alpha / 255 unless said otherwise; each of the four
//   channels becomes trunc(m t + d (1 - t)), d being dst's pixel before;
// - over: with an effective alpha a, 0 keeps dst, 255 stores (255, M's
//   colour), otherwise the over rule of CompositeOver;
// - direct: dst = M.
//
// Amounts, weights and strengths that are NaN or infinite count as 0.
// Everything here is re-entrant (the colour-burn table is built once,
// thread-safely, on first use).

#include <cstdint>

#include "Image/Core/SxImage.h"

// Overlay of src2 onto src1 (a <= 127: 2ab / 255, else 255 - (255 - a)(510 -
// 2b) / 255, integers), over dst with the effective alpha
// trunc(src1 alpha * src2 alpha / 255). Extent src1 / rect.
void SxBlendOverlay(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2,
                    const SxRect* rect = nullptr);
// Grey overlay: a / 255 < 0.5: ab >> 7 (255 from ab = 32768 on), else
// 255 - ((255 - b)(255 - a) >> 7); direct. Extent src1 / rect.
void SxBlendOverlayAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src1, const SxImageAlphaByte* src2,
                         const SxRect* rect = nullptr);
// The grey overlay per colour, over dst with the effective alpha (low byte of)
// trunc(src2 alpha * src1 alpha * (|g - mid| / 255) * strength / 255), g the
// integer mean of src2's colours. Extent dst.
void SxBlendOverlayWeighted(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2, int mid,
                            float strength);
// max(a, trunc(b k)) (kept to 0..255) with dst's alpha; mix. Extent dst.
void SxBlendLighten(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2, float k);
// v = max(a, trunc(b k)) (kept to 0..255), w = trunc(b / 255 * 256);
// dst = (v w + (256 - w) dst + 127) >> 8. Extent dst.
void SxBlendLightenAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src1, const SxImageAlphaByte* src2, float k);
// min(a, b) with dst's alpha; direct. Extent src1.
void SxBlendDarken(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2);
// src2 over src1: A = a1 + (255 - a1) a2 / 255, colour (b a2 + a a1 (255 -
// a2) / 255) / A (single precision), alpha trunc(A); mixed into dst by
// trunc(A) / 255. Two transparent pixels (A = 0) leave dst. Extent src1.
void SxBlendNormal(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2);
// min(a 256 / (256 - b), 255) with src1's alpha; mix. Extent src1.
void SxBlendColorDodge(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2);
// a + b <= 255: 255 for a = 255, else min(trunc(128 b / (255 - a)), 255);
// otherwise max(0, 255 - 128 (255 - a) / b) in integers; src2's alpha;
// direct. Extent src2.
void SxBlendSoftDodge(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2);
// a = 255: 255, else min(b^2 / (255 - a), 255); src2's alpha; direct. Extent src2.
void SxBlendReflect(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2);
// a x colour / 255 with src1's alpha; mix by (mask x colour alpha / 255) / 255. Extent src1.
void SxMultiplyColorMasked(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageAlphaByte* mask,
                           SxColorWord color);
// (a b) >> 8; direct. Extent src1.
void SxBlendMultiplyAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src1, const SxImageAlphaByte* src2);
// M = a x mask / 255; for amount != 1, trunc(a (1 - amount) + M (1 - (1 -
// amount))); src1's alpha; direct. Extent src1.
void SxMultiplyByMask(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageAlphaByte* mask,
                      float amount);
// As SxMultiplyByMask weighted per pixel by w (the weight mask, 255 without
// one): w = 0 leaves dst; unless amount = 1 and w = 255, t = 1 - (w / 255)
// amount and M = trunc(a t + M (1 - t)). Extent src1.
void SxMultiplyByMaskWeighted(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageAlphaByte* mask,
                              const SxImageAlphaByte* weightMask, float amount);
// Where the mask is not 0: M = dst x src / 255 per colour with dst's alpha,
// moved back toward dst by 1 - (((src alpha x mask) >> 8) / 255) amount
// (SxLerpPixel). Extent dst.
void SxMultiplyImageMasked(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, const SxImageAlphaByte* mask,
                           float amount);
// Colour dodge (min(base 256 / (256 - blend), 255)) and burn
// (trunc(base - (1 - blend / 255) (1 - base / 255) 255)) of two colour words
// with base's alpha; *out moves toward the result by blend alpha / 255.
void SxDodgePixel(SxRgbaBytes* out, SxColorWord base, SxColorWord blend);
void SxBurnPixel(SxRgbaBytes* out, SxColorWord base, SxColorWord blend);
// Dodge D1 and burn D2 of (src1, src2) each from a zeroed pixel, joined per
// colour as trunc((1 - s) D2 + D1 s), s = b / 255; dst's alpha; mix. Extent src1.
void SxBlendDodgeBurn(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2);
// src2 moved toward white by `amount` (all four channels), then
// table[a][b'] = max(0, 255 - (255 - a) 256 / (b' + 1)); src1's alpha; mix by
// the moved src2 alpha. Extent src1.
void SxBlendColorBurn(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2, float amount);
// max(a + b - 255, 0) with src1's alpha; mix. Extent src1.
void SxBlendLinearBurn(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2);
// The photo src1 dodged and burnt by src2's grey, halved with the photo,
// overlaid and screened with the grey, then mixed with the photo by
// `amount`; the photo's alpha; direct. Extent src1.
void SxBlendDodgeBurnGrey(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2,
                          float amount);
// Channels >= 128 become 255 - v; src's alpha; direct. Extent src.
void SxSolarize(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src);
// Byte HLS hue moved by the low byte of trunc(H + amount x 100), in place.
void SxHueShift(SxImageRgbaBytes* image, float amount);
// dst = soft light of the box-blurred (radius 10 max(w, h) / 1024) negative
// grey of src onto src. Both images must have the same size.
void SxInvertedBlurSoftLight(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src);

// Median of red, green and blue over the (2r + 1) x (2r + 1) window (r the
// radius rounded half away from zero, edge pixels repeated): the target-th
// smallest value, target = ceil(n^2 x 0.5) in single precision; dst keeps
// its alpha. A radius of 0, negative or NaN, or whose triple exceeds dst's
// width or height, copies src. Both images must have the same size; src may
// be dst.
void SxHistogramMedianFilter(const SxImageRgbaBytes* src, SxImageRgbaBytes* dst, float radius);
// The first index whose running count of counts[0..255] reaches the target;
// 0 when none does (and for null counts).
int SxHistogramPercentile(const uint64_t* counts, int64_t target);
