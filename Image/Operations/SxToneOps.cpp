// Tone and colour adjustments.

#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxToneOps.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Operations/SxBlendTables.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxHsl.h"

namespace {


// Turns NaN or infinite parameters into a neutral zero before they reach a curve.
float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// ---- Random tone curves ----

struct ToneOffsets {
    float a[3];
};

// Each channel draws with its own index and the seed, so the three offsets differ yet repeat for
// equal seeds; strength 1 with r = 1 gives 128 x 0.35 = 44.8, with r = 0 it gives -44.8.
ToneOffsets DrawOffsets(int seed, float sr, float sg, float sb) {
    const float s[3] = {FiniteOrZero(sr), FiniteOrZero(sg), FiniteOrZero(sb)};
    ToneOffsets o;
    for (int k = 0; k < 3; ++k) {
        const float r = SxRandomFromSeed(k, seed);
        o.a[k] = s[k] * 128.0f * (r * 0.7f - 0.35f);
    }
    return o;
}

uint8_t ToneValue(int i, float offset) {
    const double pi = double(3.14159274f);
    const double a = double(offset);
    double v;
    // The low half eases the offset in with a raised cosine and the high half eases it out, so 0
    // and 255 stay fixed and the full offset applies near 127: i = 64 gives t = 0.5, adding half
    // of it.
    if (i <= 127) {
        const double t = (1.0 - std::cos(pi * double(i) / 128.0)) / 2.0;
        v = double(i) + a * t;
    } else {
        const double t = (1.0 - std::cos(pi * double(i - 127) / 128.0)) / 2.0;
        v = double(i) + a * (1.0 - t);
    }
    // Truncated before the clamp: offset 44.8 at i = 64 gives 86.4, so 86.
    v = std::trunc(v);
    return uint8_t(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
}

void FillCurve(uint8_t* curve, float offset) {
    for (int i = 0; i < 256; ++i) curve[i] = ToneValue(i, offset);
}

// ---- Shared curve of SxBrightnessContrast ----

// The mapping SxBrightnessContrast applies to a colour byte, taken from its
// grey twin run over the 256 values.
void BrightnessContrastTable(float brightness, float contrast, uint8_t* table) {
    SxImageAlphaByte ramp(256, 1);
    for (int i = 0; i < 256; ++i) ramp.data[i] = uint8_t(i);
    SxBrightnessContrastAlpha(&ramp, &ramp, brightness, contrast);
    for (int i = 0; i < 256; ++i) table[i] = ramp.data[i];
}

float LimitBrightness(float b) { return std::clamp(FiniteOrZero(b), -1.0f, 1.0f); }

float Luminance(SxColorWord p) {
    return float((uint32_t(SxWordRed(p)) + SxWordGreen(p) + SxWordBlue(p)) / 3u) / 255.0f;
}

float Smooth(float u) { return (3.0f - 2.0f * u) * u * u; }

}  // namespace

// ---- Random tone curves ----

void SxBuildRandomToneCurves(int seed, std::vector<uint8_t>& red, std::vector<uint8_t>& green,
                             std::vector<uint8_t>& blue, float sr, float sg, float sb) {
    const ToneOffsets o = DrawOffsets(seed, sr, sg, sb);
    std::vector<uint8_t>* curves[3] = {&red, &green, &blue};
    for (int k = 0; k < 3; ++k) {
        // Clearing first drops old contents, so all 256 entries come from this call.
        curves[k]->clear();
        curves[k]->resize(256);
        FillCurve(curves[k]->data(), o.a[k]);
    }
}

// Computes the same mapping as the curves for one pixel without building a table; alpha is left as
// it is.
void SxApplyRandomTonePixel(SxRgbaBytes* pixel, int seed, float sr, float sg, float sb) {
    if (!pixel) return;
    const ToneOffsets o = DrawOffsets(seed, sr, sg, sb);
    pixel->red = ToneValue(pixel->red, o.a[0]);
    pixel->green = ToneValue(pixel->green, o.a[1]);
    pixel->blue = ToneValue(pixel->blue, o.a[2]);
}

void SxApplyRandomToneImage(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, int seed, float sr, float sg,
                            float sb) {
    if (!SxHasPixels(dst) || !src) return;
    const ToneOffsets o = DrawOffsets(seed, sr, sg, sb);
    uint8_t curve[3][256];
    for (int k = 0; k < 3; ++k) FillCurve(curve[k], o.a[k]);
    // The destination size drives the loop; a zero pixel read outside the source stays zero, since
    // every curve keeps 0 at 0.
    SxParallelEachRow(0, dst->height, dst->width, [&](int y) {
        SxRgbaBytes* out = dst->GetRow(y);
        for (int x = 0; x < dst->width; ++x) {
            const SxRgbaBytes p = SxPixelOf(src->GetPixel(x, y));  // 0 outside src
            // Alpha is copied through unchanged, and only the colour channels pass the curves.
            out[x] = SxRgbaBytes(p.alpha, curve[0][p.red], curve[1][p.green], curve[2][p.blue]);
        }
    });
}

// ---- Brightness and contrast in place ----

void SxAdjustImage(SxImageRgbaBytes* image, float, float, float, float mix, float brightness, float contrast) {
    if (!SxHasPixels(image)) return;
    const float m = FiniteOrZero(mix);
    const float keep = 1.0f - m;
    uint8_t first[256], curve[256];
    // For a finite mix, v x m + v x (1 - m) is v up to float rounding, then truncated and clamped
    // into a byte.
    for (int v = 0; v < 256; ++v) first[v] = SxTruncClampByte(float(v) * m + float(v) * keep);
    BrightnessContrastTable(LimitBrightness(brightness), FiniteOrZero(contrast), curve);
    SxParallelEachRow(0, image->height, image->width, [&](int y) {
        SxRgbaBytes* row = image->GetRow(y);
        for (int x = 0; x < image->width; ++x) {
            SxRgbaBytes& p = row[x];
            // Alpha passes only the first table; each colour byte passes it and then the
            // brightness-contrast table.
            p = SxRgbaBytes(first[p.alpha], curve[first[p.red]], curve[first[p.green]], curve[first[p.blue]]);
        }
    });
}

// ---- Weights ----

float SxHighlightWeight(SxColorWord pixel, float threshold, float width) {
    const float l = Luminance(pixel);
    // Threshold 0.8, width 0.2 and l = 0.7 give u = 0.5, Smooth(0.5) = 0.5, and a weight of 0.5.
    if (l >= threshold) return 1.0f;
    if (l <= threshold - width) return 0.0f;
    const float w = 1.0f - Smooth((threshold - l) / width);
    // Guards against NaN from a zero width, where the division gives 0 / 0.
    return std::isfinite(w) ? w : 0.0f;
}

float SxMidtoneWeight(SxColorWord pixel, float lo, float hi) {
    const float l = Luminance(pixel);
    // Zero outside the open band; inside it, the weight rises by smoothstep to 1 at the midpoint
    // and falls back: lo 0.2, hi 0.6 and l = 0.3 give d = 0.1, half 0.2, and a weight of 0.5.
    if (!(l < hi) || !(l > lo)) return 0.0f;
    const float d = l - lo;
    const float half = (hi - lo) / 2.0f;
    const float w = d > half ? 1.0f - Smooth((d - half) / half) : Smooth(d / half);
    return std::isfinite(w) ? w : 0.0f;
}

// ---- Grey curves ----

void SxThresholdBand(SxImageAlphaByte* image, int lo, int hi, uint8_t value) {
    if (!SxHasPixels(image)) return;
    uint8_t table[256];
    // Bytes in [lo, hi) take value and the rest its complement: value 255 with lo 100 and hi 200
    // gives a white band on black.
    for (int b = 0; b < 256; ++b) table[b] = b >= lo && b < hi ? value : uint8_t(255 - value);
    const int64_t n = image->PixelCount();
    for (int64_t i = 0; i < n; ++i) image->data[i] = table[image->data[i]];
}

void SxSoftInverseCurve(SxImageAlphaByte* image, int lo, int hi) {
    if (!SxHasPixels(image) || hi == lo) return;
    // The span is divided in single precision (the curve is a float curve).
    const float span = float(int64_t(hi) - int64_t(lo));
    uint8_t table[256];
    for (int b = 0; b < 256; ++b) {
        // Span 100 and b = 50 give t = 0.5, u = 0.5 and 0.75 x 255 = 191; from b = span on, t is 0
        // and the byte is 0.
        const float t = std::clamp(1.0f - float(b) / span, 0.0f, 1.0f);
        const float u = 1.0f - t;
        table[b] = SxTruncClampByte((1.0f - u * u) * 255.0f);
    }
    const int64_t n = image->PixelCount();
    for (int64_t i = 0; i < n; ++i) image->data[i] = table[image->data[i]];
}

// ---- Glows ----

void SxHighlightGlow(const SxImageRgbaBytes*, SxImageRgbaBytes* image, SxColorWord color, float threshold,
                     float radius, float amount) {
    if (!SxHasPixels(image) || !std::isfinite(amount)) return;
    SxImageRgbaBytes glow(image->width, image->height);
    const uint32_t colorAlpha = SxWordAlpha(color);
    const float t = FiniteOrZero(threshold);
    const int64_t n = image->PixelCount();
    for (int64_t i = 0; i < n; ++i) {
        const SxColorWord p = SxLoadWord(image->pixels + i);
        // Threshold t gives weight 1 from luminance 1 - t up, falling to 0 at 1 - 2t.
        const float w = SxHighlightWeight(p, 1.0f - t, t);
        // colour alpha x pixel alpha / 255 is divided in single precision.
        const float base = std::trunc(float(colorAlpha * SxWordAlpha(p)) / 255.0f);
        const uint32_t a = SxTruncClampByte(base * w);
        // The colour keeps its upper three bytes and its low byte is replaced by the weighted
        // alpha a.
        SxStoreWord(glow.pixels + i, (color & 0xFFFFFF00u) | a);
    }
    const float r = radius * 0.5f + 5.0f;
    SxImageRgbaBytes scratch(glow);
    // The first blur fills glow, the copy and second blur blur it again, the composite lays
    // scratch over that, and the last blur smooths the sum before it is composited onto the image
    // at amount opacity.
    SxBoxBlur(&scratch, &glow, r);
    scratch.CopyPixelsFrom(glow);
    SxBoxBlur(&scratch, &glow, r);
    scratch.CompositeOver(glow);
    SxBoxBlur(&scratch, &glow, r);
    image->CompositeOverWithOpacity(glow, amount);
}

void SxSoftGlow(SxImageRgbaBytes* image, SxColorWord color, float a2, float radius, float a4, float strength) {
    if (!SxHasPixels(image)) return;
    const float s = FiniteOrZero(strength);
    // Every step works in images of its own, each of which (with the memory
    // of the blur and the overlay) may run out: the image takes the result
    // only at the end, so running out of memory leaves it as it was.
    SxImageRgbaBytes toned(image->width, image->height);
    SxImageRgbaBytes glow(image->width, image->height);
    SxBrightnessContrast(&toned, image, 0.25f * s, 0.45f * s);
    SxBoxBlur(&toned, &glow, radius);
    // The overlay takes 1 - a4 and a2, both zero-filtered.
    SxOverlayColorImage(&glow, &toned, &toned, color, 1.0f - FiniteOrZero(a4), FiniteOrZero(a2));
    image->CopyPixelsFrom(glow);
}

void SxContrastCurve(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, SxColorWord color, float brightness,
                     float contrast, float amount, float hue) {
    if (!SxHasPixels(dst) || !SxHasPixels(src)) return;
    uint8_t curve[256];
    BrightnessContrastTable(LimitBrightness(brightness), FiniteOrZero(contrast), curve);
    // The hue byte for each old one: the low byte of trunc(H + hue x 100).
    const float shift = FiniteOrZero(hue) * 100.0f;
    const bool turn = FiniteOrZero(hue) != 0.0f;
    uint8_t newHue[256];
    for (int h = 0; h < 256; ++h) {
        const float t = std::trunc(float(h) + shift);
        // The fmod keeps the sign and the mask wraps it: h = 10 with hue -0.5 gives -40, which &
        // 255 makes 216.
        newHue[h] = std::isfinite(t) ? uint8_t(int64_t(std::fmod(t, 256.0f)) & 255) : uint8_t(h);
    }
    const uint8_t overlayAlpha = SxTruncClampByte(float(SxWordAlpha(color)) * FiniteOrZero(amount));
    const SxRgbaBytes overlay(overlayAlpha, SxWordRed(color), SxWordGreen(color), SxWordBlue(color));
    const int w = std::min(src->width, dst->width), h = std::min(src->height, dst->height);
    SxParallelEachRow(0, h, w, [&](int y) {
        const SxRgbaBytes* in = src->GetRow(y);
        SxRgbaBytes* out = dst->GetRow(y);
        for (int x = 0; x < w; ++x) {
            SxRgbaBytes p = in[x];
            p.red = curve[p.red];
            p.green = curve[p.green];
            p.blue = curve[p.blue];
            if (turn) {
                // After the conversion the red byte holds the hue, which the table turns.
                SxRgbToHsl(&p);
                p.red = newHue[p.red];
                SxHslToRgb(&p);
            }
            if (overlayAlpha != 0) SxOverlayPixel(&p, overlay);
            out[x] = p;
        }
    });
}

void SxColorizeByMask(SxImageRgbaBytes* image, const SxImageAlphaByte* mask, SxColorWord color) {
    if (!SxHasPixels(image) || !SxHasPixels(mask)) return;
    const uint32_t cr = SxWordRed(color), cg = SxWordGreen(color), cb = SxWordBlue(color), ca = SxWordAlpha(color);
    const int w = std::min(image->width, mask->width), h = std::min(image->height, mask->height);
    SxParallelEachRow(0, h, w, [&](int y) {
        SxRgbaBytes* row = image->GetRow(y);
        const SxAlphaByte* m = mask->GetRow(y);
        for (int x = 0; x < w; ++x) {
            SxRgbaBytes& p = row[x];
            const SxColorWord before = SxColorWordOf(p);
            // k scales the colour's alpha by the mask: mask 255 and alpha 255 give 65025 >> 8 =
            // 254.
            const uint32_t k = (uint32_t(m[x]) * ca) >> 8;
            // Each channel is multiplied by the colour channel and shifted by 8, so white on white
            // gives 254.
            p.red = uint8_t((p.red * cr) >> 8);
            p.green = uint8_t((p.green * cg) >> 8);
            p.blue = uint8_t((p.blue * cb) >> 8);
            SxLerpPixel(&p, before, 1.0f - float(k) / 255.0f);
        }
    });
}

void SxPosterize(SxImageRgbaBytes* image, int levels) {
    if (!SxHasPixels(image) || levels < 2 || levels > 256) return;
    // Levels 4 give q = 64 and k = 85: bytes 0..63 become 0, 64..127 become 85, 128..191 become
    // 170 and 192..255 become 255.
    const uint32_t q = uint32_t(256.0f / float(levels));
    const uint32_t k = uint32_t(255.0f / float(levels - 1));
    uint8_t table[256];
    // The min covers level counts that do not divide 256: levels 3 gives q = 85, and 255 / 85 = 3
    // is capped to 2, so 254.
    for (uint32_t v = 0; v < 256; ++v) table[v] = uint8_t(std::min(v / q, uint32_t(levels - 1)) * k);
    const int64_t n = image->PixelCount();
    for (int64_t i = 0; i < n; ++i) {
        // Only the colour channels are posterized; alpha is left as it is.
        SxRgbaBytes& p = image->pixels[i];
        p.red = table[p.red];
        p.green = table[p.green];
        p.blue = table[p.blue];
    }
}
