/*
 * Builds line art, pencil sketches and edge maps from 8-bit grey images, or from the lightness of
 * colour images. The line art blurs a working copy twice with the recursive Gaussian
 * (SxDericheCoefficients, then SxRecursiveGaussianLine). It takes each pixel's ratio of the two
 * blurs and chooses a dark and a light threshold from histograms of that ratio. The pencil sketch
 * chains median smoothing, SxSobelEdges, a boost, contrast and a fractional blur. The
 * difference-of-Gaussians filters subtract two box-radius blurs. Each public entry point checks
 * pixels, sizes and finiteness before any helper in the unnamed namespace writes.
 */
#include "Image/Operations/SxLineArt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxBlurMore.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxMedian.h"
#include "Image/Operations/SxToneOps.h"

namespace {

// A template, so one check serves pairs of grey and colour images.
template <class A, class B>
bool SameSize(const A* a, const B* b) {
    return a->width == b->width && a->height == b->height;
}
// False on NaN or infinity, so such arguments make the entry points return before writing.
bool AllFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Copies `from`'s pixel count of bytes and skips the copy when both share a buffer. `to` must hold
// at least that many.
void CopyBytes(const SxImageAlphaByte& from, SxImageAlphaByte& to) {
    if (from.data != to.data) std::memcpy(to.data, from.data, size_t(from.PixelCount()));
}

// NaN fails `v > 0` and maps to 0. In-range values truncate, e.g. 254.9 becomes 254.
uint8_t ClampTruncByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(v);
}

// The two blurs of the line art: A (sigma A) in place and B (sigma B), both
// from the same unfiltered lines in each pass: columns, then rows.
void BlurPair(SxImageAlphaByte& a, SxImageAlphaByte& b, const SxRecursiveGaussian& ca, const SxRecursiveGaussian& cb) {
    // `work` holds the causal and anti-causal halves for the longest side. Both blurs of a column
    // start from the same copied line, so writing A in place cannot feed into B.
    const int w = a.width, h = a.height;
    const int longest = std::max(w, h);
    std::vector<double> line(static_cast<size_t>(longest)), work(static_cast<size_t>(2 * longest));
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) line[size_t(y)] = a.GetRow(y)[x];
        SxRecursiveGaussianLine(line.data(), h, cb, work.data(), b.data + x, w);
        SxRecursiveGaussianLine(line.data(), h, ca, work.data(), a.data + x, w);
    }
    for (int y = 0; y < h; ++y) {
        // Each image's row is blurred from its own column-blurred values. The copy is needed
        // because the result overwrites the row.
        for (int pass = 0; pass < 2; ++pass) {
            SxAlphaByte* row = (pass == 0 ? a : b).GetRow(y);
            for (int x = 0; x < w; ++x) line[size_t(x)] = row[x];
            SxRecursiveGaussianLine(line.data(), w, pass == 0 ? ca : cb, work.data(), row, 1);
        }
    }
}

// The line art of `grey` (a working copy, overwritten) into out[0..n-1].
void LineArtInto(SxImageAlphaByte& a, uint8_t* out, float radius, float detail, float threshold) {
    SxRecursiveGaussian ca, cb;
    // Examples: detail 0.5 gives (5 + 1) / kappa ≈ 1.80; detail 1 gives max(1, 0) = 1, so ≈ 0.60.
    // Radius 3 gives sigmaB ≈ 1.20.
    const double sigmaA = (std::fabs(double(SxMaxFloat(1.0f, (1.0f - detail) * 10.0f))) + 1.0) / kSxLineArtKappa;
    const double sigmaB = (std::fabs(double(radius)) + 1.0) / kSxLineArtKappa;
    SxDericheCoefficients(sigmaA, &ca);
    SxDericheCoefficients(sigmaB, &cb);
    SxImageAlphaByte b(a.width, a.height);
    BlurPair(a, b, ca, cb);

    const int64_t n = a.PixelCount();
    // Ratios as float quotients of the two blurred bytes.
    auto ratio = [&](int64_t i) { return float(a.data[i]) / float(b.data[i]); };
    // Bins hold trunc(1000 q). Dark ratios fill bins 0..749 and light ratios fill bins 750..1999.
    std::vector<uint32_t> table(2000);

    uint32_t dark = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (b.data[i] < 1) continue;
        const float q = ratio(i);
        if (q < 0.75f) {
            ++table[size_t(1000.0f * q)];
            ++dark;
        }
    }
    float t1 = 1.0f;
    if (dark > 0) {
        uint64_t running = 0;
        for (int k = 0; k < 2000; ++k) {
            running += table[size_t(k)];
            if (float(running) / float(dark) > 0.25f) {
                t1 = 0.75f - float(k) / 1000.0f;
                break;
            }
        }
    }

    // The table is reused, so it is cleared before the light histogram.
    std::fill(table.begin(), table.end(), 0u);
    uint32_t light = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (b.data[i] < 1) continue;
        const float q = ratio(i);
        if (q >= 0.75f && q < 2.0f) {
            ++table[size_t(1000.0f * q)];
            ++light;
        }
    }
    // Example: threshold 0.25 gives share 0.75. With 200 light pixels first passing 150 at k =
    // 900, t2 = 0.15. When share ≥ 1 the ratio cannot exceed it, so t2 stays 1.
    const float share = 1.0f - threshold;
    float t2 = 0.0f;
    if (share != 0.0f && light > 0) {
        t2 = 1.0f;
        uint64_t running = 0;
        for (int k = 0; k < 2000; ++k) {
            running += table[size_t(k)];
            if (float(running) / float(light) > share) {
                t2 = float(k) / 1000.0f - 0.75f;
                break;
            }
        }
    }

    for (int64_t i = 0; i < n; ++i) {
        const int bv = b.data[i];
        // This is a stricter cut than the B < 1 used for the histograms.
        if (bv < 3) {
            out[i] = 0;
            continue;
        }
        const float av = float(a.data[i]);
        const float q = av / float(bv);
        float v;
        if (q < 0.75f) {
            // Example: t1 = 0.15, q = 0.7, A = 100 gives 100 × 0.10 / 0.15 ≈ 66.7, which becomes
            // 66. Any q ≤ 0.6 gives 0.
            v = av * (t1 - std::min(t1, 0.75f - q)) / t1;
        } else {
            // Example: t2 = 0.15, q = 0.8 gives g = 1/3. With A = 150 that is 255 − 105 × 2/3 =
            // 185. Any q ≥ 0.9 gives 255.
            const float g = t2 == 0.0f ? 1.0f : std::min(t2, q - 0.75f) / t2;
            v = 255.0f - (255.0f - av) * (1.0f - g);
        }
        out[i] = ClampTruncByte(v);
    }
}

// Lightness (max + min) / 2 of red, green and blue, halves going up.
void LightnessOf(const SxImageRgbaBytes& src, SxImageAlphaByte& grey) {
    // `grey` must be the same size as `src`. Example: (200, 100, 51) gives (200 + 51 + 1) / 2 =
    // 126.
    const int64_t n = src.PixelCount();
    for (int64_t i = 0; i < n; ++i) {
        const SxRgbaBytes p = src.pixels[i];
        const int hi = std::max({p.red, p.green, p.blue});
        const int lo = std::min({p.red, p.green, p.blue});
        grey.data[i] = uint8_t((hi + lo + 1) / 2);
    }
}

bool LineArtArguments(float radius, float detail, float threshold) { return AllFinite({radius, detail, threshold}); }

// A radius limited to 1..20 after truncation; false for one without a value.
int DoGRadius(float r) {
    // Examples: 0.5 gives 1, 2.7 gives 2, 25 gives 20.
    if (!(r > 1.0f)) return 1;  // below 1, or NaN (excluded by the caller)
    if (r >= 20.0f) return 20;
    return std::max(1, int(r));
}

void DoGRaw(const SxImageAlphaByte& src, SxImageAlphaByte& dst, float radius) {
    // Both blurs work on copies and the loop reads only them, so `dst` may be `src`.
    SxImageAlphaByte coarse(src), fine(src);
    SxGaussianBlurAlpha(&coarse, DoGRadius(2.0f + radius));
    SxGaussianBlurAlpha(&fine, DoGRadius(radius));
    const int64_t n = src.PixelCount();
    int largest = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int v = std::max(int(fine.data[i]) - int(coarse.data[i]), 0);
        dst.data[i] = uint8_t(v);
        largest = std::max(largest, v);
    }
    // Example: largest 51 gives k = 5, so 10 becomes 50. A largest of 0 leaves the all-zero result
    // as it is.
    if (largest > 0) {
        const float k = 255.0f / float(largest);
        for (int64_t i = 0; i < n; ++i) dst.data[i] = uint8_t(float(dst.data[i]) * k);
    }
}

}  // namespace

void SxDericheCoefficients(double sigma, SxRecursiveGaussian* out) {
    // On a null pointer or a non-positive or non-finite sigma, `out` keeps its previous
    // coefficients.
    if (!out || !(sigma > 0.0) || !std::isfinite(sigma)) return;
    // The a and c weights are divided by sqrt(2π) sigma.
    const double norm = 2.5066282746310002 * sigma;
    const double a0 = 1.6803 / norm, a1 = 3.735 / norm, c0 = -0.6803 / norm, c1 = -0.2598 / norm;
    const double b0 = 1.783, b1 = 1.723, w0 = 0.6318, w1 = 1.997;
    const double e0 = std::exp(-b0 / sigma), e1 = std::exp(-b1 / sigma);
    const double cos0 = std::cos(w0 / sigma), sin0 = std::sin(w0 / sigma);
    const double cos1 = std::cos(w1 / sigma), sin1 = std::sin(w1 / sigma);

    SxRecursiveGaussian& g = *out;
    g.n[0] = a0 + c0;
    g.n[1] = e0 * (a1 * sin0 - (2.0 * c0 + a0) * cos0) + e1 * (c1 * sin1 - (2.0 * a0 + c0) * cos1);
    g.n[2] = 2.0 * e0 * e1 * ((a0 + c0) * cos1 * cos0 - a1 * cos1 * sin0 - c1 * cos0 * sin1) + c0 * e0 * e0 +
             a0 * e1 * e1;
    g.n[3] = e1 * e1 * e0 * (a1 * sin0 - a0 * cos0) + e0 * e0 * e1 * (c1 * sin1 - c0 * cos1);
    g.n[4] = 0.0;
    g.d[0] = 0.0;
    g.d[1] = -2.0 * e1 * cos1 - 2.0 * e0 * cos0;
    g.d[2] = 4.0 * cos1 * cos0 * e0 * e1 + e1 * e1 + e0 * e0;
    g.d[3] = -2.0 * cos0 * e0 * e1 * e1 - 2.0 * cos1 * e1 * e0 * e0;
    g.d[4] = e0 * e0 * e1 * e1;
    g.m[0] = 0.0;
    // The anti-causal numerators are derived so that x[k] itself is counted only once, by n[0] in
    // the causal pass.
    for (int i = 1; i <= 4; ++i) g.m[i] = g.n[i] - g.d[i] * g.n[0];
    // These sums of numerators and denominators give the filter's steady-state gain for a constant
    // input. The border terms scale past outputs by it.
    const double sn = g.n[0] + g.n[1] + g.n[2] + g.n[3] + g.n[4];
    const double sm = g.m[1] + g.m[2] + g.m[3] + g.m[4];
    const double sd = 1.0 + g.d[1] + g.d[2] + g.d[3] + g.d[4];
    g.bn[0] = g.bm[0] = 0.0;
    for (int i = 1; i <= 4; ++i) {
        g.bn[i] = g.d[i] * sn / sd;
        g.bm[i] = g.d[i] * sm / sd;
    }
}

void SxRecursiveGaussianLine(const double* x, int length, const SxRecursiveGaussian& c, double* work,
                             uint8_t* out, int64_t outStep) {
    if (!x || !work || !out || length <= 0) return;
    const int last = length - 1;
    double* causal = work;
    double* anti = work + length;
    for (int k = 0; k < length; ++k) {
        double v = c.n[0] * x[k];
        // Taps before the start reuse x[0]. Past outputs are replaced by bn[i] x[0], as if the
        // line had been constant before it began.
        for (int i = 1; i <= 4; ++i) v += k - i >= 0 ? c.n[i] * x[k - i] : c.n[i] * x[0];
        for (int i = 1; i <= 4; ++i) v -= k - i >= 0 ? c.d[i] * causal[k - i] : c.bn[i] * x[0];
        causal[k] = v;
    }
    for (int k = last; k >= 0; --k) {
        double v = 0.0;
        // The pass starts at k + 1 (m[0] is 0). Taps past the end reuse x[last] and bm[i] x[last].
        for (int i = 1; i <= 4; ++i) v += k + i <= last ? c.m[i] * x[k + i] : c.m[i] * x[last];
        for (int i = 1; i <= 4; ++i) v -= k + i <= last ? c.d[i] * anti[k + i] : c.bm[i] * x[last];
        anti[k] = v;
    }
    // The stride lets the same routine write a column (step = width) or a row (step 1).
    for (int k = 0; k < length; ++k) out[int64_t(k) * outStep] = ClampTruncByte(causal[k] + anti[k]);
}

void SxLineArtAlpha(const SxImageAlphaByte* src, SxImageAlphaByte* dst, float radius, float detail, float threshold) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !SameSize(src, dst) || !LineArtArguments(radius, detail, threshold))
        return;
    // LineArtInto overwrites its input, so a copy lets `dst` be `src`.
    SxImageAlphaByte a(*src);
    LineArtInto(a, dst->data, radius, detail, threshold);
}

void SxLineArtRgba(const SxImageRgbaBytes* src, SxImageRgbaBytes* dst, float radius, float detail, float threshold) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !SameSize(src, dst) || !LineArtArguments(radius, detail, threshold))
        return;
    SxImageAlphaByte a(src->width, src->height);
    LightnessOf(*src, a);
    // The result goes into its own buffer, so `src`'s alpha survives until the copy loop.
    std::vector<uint8_t> value(size_t(a.PixelCount()));
    LineArtInto(a, value.data(), radius, detail, threshold);
    // src is read only for its alpha now, so dst may be src.
    for (int64_t i = 0; i < dst->PixelCount(); ++i) {
        const uint8_t v = value[size_t(i)];
        dst->pixels[i] = SxRgbaBytes(src->pixels[i].alpha, v, v, v);
    }
}

void SxLineArtRgbaToAlpha(const SxImageRgbaBytes* src, SxImageAlphaByte* dst, float radius, float detail,
                          float threshold) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !SameSize(src, dst) || !LineArtArguments(radius, detail, threshold))
        return;
    SxImageAlphaByte a(src->width, src->height);
    LightnessOf(*src, a);
    LineArtInto(a, dst->data, radius, detail, threshold);
}

void SxSobelEdges(const SxImageAlphaByte* src, SxImageAlphaByte* dst) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !SameSize(src, dst)) return;
    // When the images are aliased, rows written as output would still be needed as the `up`
    // neighbours. The copy keeps the source intact.
    std::unique_ptr<SxImageAlphaByte> privateCopy;
    if (src == dst) {
        privateCopy = std::make_unique<SxImageAlphaByte>(*src);
        src = privateCopy.get();
    }
    const int w = src->width, h = src->height;
    for (int y = 0; y < h; ++y) {
        SxAlphaByte* out = dst->GetRow(y);
        // In an image only 1 or 2 pixels wide, the column loop runs zero times and only the zeroed
        // edges are written.
        if (y == 0 || y == h - 1) {
            std::memset(out, 0, size_t(w));
            continue;
        }
        const SxAlphaByte* up = src->GetRow(y - 1);
        const SxAlphaByte* mid = src->GetRow(y);
        const SxAlphaByte* down = src->GetRow(y + 1);
        out[0] = 0;
        for (int x = 1; x < w - 1; ++x) {
            // Example: left column 255 and right column 0 give gx = 1020, which is clamped to 255.
            const int gx = (up[x - 1] + 2 * mid[x - 1] + down[x - 1]) - (up[x + 1] + 2 * mid[x + 1] + down[x + 1]);
            const int gy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
            out[x] = uint8_t(std::min(std::abs(gx) + std::abs(gy), 255));
        }
        out[w - 1] = 0;
    }
}

void SxPencilSketch(SxImageAlphaByte* src, SxImageAlphaByte* dst, bool keepPositive, float strength, float smoothing,
                    float shade, float scale) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !SameSize(src, dst) || !AllFinite({strength, smoothing, shade, scale}))
        return;
    const int64_t n = src->PixelCount();
    std::unique_ptr<SxImageAlphaByte> mask;
    if (shade > 0.0f) {
        mask = std::make_unique<SxImageAlphaByte>(*src);
        // The band image is blurred at a width that grows with the scale before it screens the
        // lines.
        SxThresholdBand(mask.get(), 0, int(std::min(27.0f * shade, 256.0f)), 255);
        SxGaussianBlurAlpha(mask.get(), 1.75 * double(scale));
    }

    // A radius without a whole value (or beyond the filter's reach) copies.
    const float rf = (smoothing * 9.0f + 3.0f) * scale;
    const int radius = rf > -1.0f && rf < 1024.0f ? int(rf) : -1;
    // Either branch leaves the median result in `dst`. The threaded filter works in place on a
    // copy of `src`.
    if (SxGetCpuCount() < 2) {
        SxMedianFilterAlpha(src, dst, radius);
    } else {
        CopyBytes(*src, *dst);
        SxMedianFilterAlphaTwoThreads(dst, radius);
    }

    CopyBytes(*dst, *src);
    if (!keepPositive)
        for (int64_t i = 0; i < n; ++i) src->data[i] = uint8_t(255 - src->data[i]);

    SxImageAlphaByte tmp(*dst);
    SxSobelEdges(src, dst);
    // Example: strength 0.5 gives 2.5, so an edge of 40 becomes 100.
    const float boost = strength * 5.0f;
    for (int64_t i = 0; i < n; ++i)
        if (dst->data[i] != 0) dst->data[i] = ClampTruncByte(float(dst->data[i]) * boost);
    SxBrightnessContrastAlpha(dst, dst, 0.0f, std::min(strength * 0.1f + 0.85f, 1.0f));
    CopyBytes(*dst, tmp);
    SxFractionalBlurAlpha(&tmp, dst, 1.5f * scale);

    if (mask) {
        for (int64_t i = 0; i < n; ++i) {
            const int d = dst->data[i];
            // This is a screen blend. Example: d = 100 with mask 128 gives 100 + 128 × 155 / 255 =
            // 177. Mask 255 gives 255.
            dst->data[i] = uint8_t(d + mask->data[i] * (255 - d) / 255);
        }
    }
}

bool SxSketchWorkingSize(int width, int height, int* workingWidth, int* workingHeight) {
    if (width <= 0 || height <= 0 || !workingWidth || !workingHeight) return false;
    // Example: 1000 × 2000 gives q = 1000 × 1200 / 2000 = 600 and s = 0.601, about 601 × 1202.
    // Images narrower than q + 1 are enlarged.
    const int64_t l = width < 1500 ? 1200 : 1500;
    int64_t q = l;
    if (int64_t(height) * l / width > l) q = int64_t(width) * l / height;
    const float s = float(q + 1) / float(width);
    *workingWidth = std::max(1, int(float(width) * s));
    *workingHeight = std::max(1, int(float(height) * s));
    return true;
}

void SxSketchAtWorkingSize(SxImageAlphaByte* image, float strength, float detail) {
    int ww = 0, wh = 0;
    if (!SxHasPixels(image) || !AllFinite({strength, detail}) || !SxSketchWorkingSize(image->width, image->height, &ww, &wh))
        return;
    SxImageAlphaByte working(*image);
    // `out` is copied after the resize so that it takes the working size.
    working.Resize(ww, wh, SxSampleMode::Bilinear);
    SxImageAlphaByte out(working);
    // The scale comes from the full size. For example, a longest side of 2800 gives 2.
    const float scale = float(std::max(image->width, image->height)) / 1400.0f;
    SxPencilSketch(&working, &out, true, strength, 1.0f - 0.85f * detail, 0.0f, scale);
    out.Resize(image->width, image->height, SxSampleMode::Bilinear);
    CopyBytes(out, *image);
}

void SxSketchDoG(const SxImageAlphaByte* src, SxImageAlphaByte* dst, float radius) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !SameSize(src, dst) || !std::isfinite(radius)) return;
    SxImageAlphaByte m(*src);
    SxThresholdBand(&m, 0, 15, 255);
    SxGaussianBlurAlpha(&m, 3.25);
    // The line art runs on copies, so `src` is untouched and `dst` may alias it.
    SxImageAlphaByte a(*src), b(a);
    SxLineArtAlpha(&a, &b, radius, 1.0f, 0.25f);
    const int64_t n = b.PixelCount();
    // The arithmetic is done on ints, so a negative result clamps. Example: 255 − 200 − 30 gives
    // 25.
    for (int64_t i = 0; i < n; ++i) b.data[i] = uint8_t(std::max(255 - b.data[i] - m.data[i], 0));
    SxBrightnessContrastAlpha(&b, &b, 0.25f, 0.75f);
    CopyBytes(b, *dst);
}

void SxEdgesDoGRaw(const SxImageAlphaByte* src, SxImageAlphaByte* dst, float radius) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !SameSize(src, dst) || !std::isfinite(radius)) return;
    DoGRaw(*src, *dst, radius);
}

void SxEdgesDoG(const SxImageAlphaByte* src, SxImageAlphaByte* dst, float radius) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !SameSize(src, dst) || !std::isfinite(radius)) return;
    DoGRaw(*src, *dst, radius);
    // The stretched difference gets the brightness and contrast adjustment first, then a light
    // blur in place.
    SxBrightnessContrastAlpha(dst, dst, 0.45f, 0.95f);
    SxGaussianBlurAlpha(dst, 0.5);
}
