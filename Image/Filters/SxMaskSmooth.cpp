/*
 * Converts 8-bit masks and RGBA images to CImg images, smooths them along a diffusion tensor field
 * with repeated blur_anisotropic passes, and writes the result back; it also computes gradient
 * magnitudes and a seeded watershed. The CImg work of each entry point runs inside SxCImgWork on a
 * private copy, and the caller's image is written only at the end. A field is usually computed at
 * a reduced working size, scaled by s and enlarged back to full size. SxWatershedMask chains
 * SxGradientMagnitudeScheme, SxDericheBlurXY and SxWatershedFromSeeds on the same mask.
 */
#include "Image/Filters/SxMaskSmooth.h"

#include <cmath>
#include <new>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Filters/SxTensorSmooth.h"
#include "Image/Operations/SxLineArt.h"
#include "Image/Operations/SxMedian.h"

using cimg_library::CImg;

namespace {

// The limit passed to SxTensorWorkingSize. SxSmoothMask also uses it to decide whether its first
// field comes from the working size, so both uses must keep the same value.
constexpr int kWorkingLimit = 1000;


// NaN or infinity in either argument makes the callers return without touching the image.
bool Finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

// The field of `values` (0..255) at their own size.
SxCImgFloat FieldAt(const SxCImgFloat& values, float alpha, float sigma) {
    // Sharpness 0 and anisotropy 1, with alpha and sigma + 1 as CImg's smoothing before and after
    // the structure tensor. The added 1 keeps some smoothing of the tensors when sigma is 0.
    return values.get_diffusion_tensors(0.0f, 1.0f, alpha, sigma + 1.0f, false);
}

// The field of `values` at the working size, multiplied by s, and enlarged
// back to the values' size (nearest neighbour) when `fullSize`.
SxCImgFloat WorkingField(SxCImgFloat values, float alpha, float sigma, bool fullSize) {
    const int w = values.width(), h = values.height();
    int ww = 0, wh = 0;
    SxTensorWorkingSize(w, h, kWorkingLimit, &ww, &wh);
    // Size -100 keeps 100% of depth and spectrum, and interpolation 1 is nearest neighbour.
    values.resize(ww, wh, -100, -100, 1, 0);
    SxCImgFloat field = FieldAt(values, alpha, sigma);
    field *= SxSizeScale(w, h);
    if (fullSize) field.resize(w, h, -100, -100, 1, 0);
    return field;
}

template <class T>
void Pass(CImg<T>& image, const SxCImgFloat& field, float amplitude, float dl, float da, float gauss) {
    // Interpolation 0 and CImg's fast approximation. The field must have the image's width and
    // height, which is why the passing callers ask WorkingField for a full-size field.
    image.blur_anisotropic(field, amplitude, dl, da, gauss, 0, true);
}

// CImg's equalisation over the image's own range divides by that range: a
// flat image has nothing to equalise and is kept.
void EqualizeOverOwnRange(SxCImgBytes& image) {
    unsigned char hi = 0;
    // Without this check a flat image (lo == hi) would make CImg divide by a zero range.
    const unsigned char lo = image.min_max(hi);
    if (lo < hi) image.equalize(256);
}

}  // namespace

template <class T>
void SxDericheBlurXY(CImg<T>& image, float sigma) {
    // Order 0 is smoothing and `true` keeps the border values. An axis of length 1 is skipped.
    if (image.width() > 1) image.deriche(sigma, 0, 'x', true);
    if (image.height() > 1) image.deriche(sigma, 0, 'y', true);
}
// Explicit instantiations: the template is defined only here, so these are the byte and float
// versions that other files can link to.
template void SxDericheBlurXY(SxCImgBytes&, float);
template void SxDericheBlurXY(SxCImgFloat&, float);

void SxSmoothMask(SxImageAlphaByte* mask, bool median, uint32_t mode, uint32_t iterations, float sigma, float line) {
    if (!SxHasPixels(mask) || !Finite(sigma, line) || iterations > kSxMaxSmoothPasses) return;
    const int w = mask->width, h = mask->height;
    const float s = SxSizeScale(w, h);
    SxCImgWork([&] {
        // The median, line-art and conversion steps work on this copy, so `mask` still holds its
        // input if anything throws before SxCImgToAlpha.
        SxImageAlphaByte work(*mask);
        if (median) {
            // Truncated radius: s = 2.7 (a 2765-pixel side) gives 2, and any image whose larger
            // side is under 1024 gives 0.
            const int r = int(s);
            if (SxGetCpuCount() < 2) {
                // The single-threaded filter reads a separate source image, so `work` is copied
                // first. The two-thread version is given one image only.
                const SxImageAlphaByte copy(work);
                SxMedianFilterAlpha(&copy, &work, r);
            } else {
                SxMedianFilterAlphaTwoThreads(&work, r);
            }
            SxLineArtAlpha(&work, &work, s * line, 1.0f, 0.2f);
        }
        SxCImgBytes k = SxAlphaToCImg(&work);
        if (k.is_empty()) return;
        int ww = 0, wh = 0;
        SxTensorWorkingSize(w, h, kWorkingLimit, &ww, &wh);
        // Only the first field is reduced, and only when the working width is below the width.
        // Otherwise FieldAt is used at full size without the s scaling.
        SxCImgFloat field = ww < w ? WorkingField(SxCImgFloat(k), 0.0f, sigma, true) : FieldAt(SxCImgFloat(k), 0.0f, sigma);
        // Mode 2 gives (70, 1.1), mode 1 gives (95, 1.1), and any other mode gives (130, 0.65).
        const float da = mode == 2 ? 70.0f : mode == 1 ? 95.0f : 130.0f;
        const float gauss = mode == 1 || mode == 2 ? 1.1f : 0.65f;
        Pass(k, field, 30.0f, 2.0f, da, gauss);
        // `iterations` 0 and 1 both give the single pass above. Each further pass rebuilds the
        // field from the already smoothed `k` at full size, without s.
        for (uint32_t pass = 2; pass <= iterations; ++pass) {
            field = FieldAt(SxCImgFloat(k), 0.0f, sigma);
            Pass(k, field, 30.0f, 2.0f, da, gauss);
        }
        SxCImgToAlpha(k, mask);
    });
}

void SxSmoothMaskSharpened(SxImageAlphaByte* mask, bool equalise, float sigma) {
    if (!SxHasPixels(mask) || !std::isfinite(sigma)) return;
    const float s = SxSizeScale(mask->width, mask->height);
    SxCImgWork([&] {
        SxImageAlphaByte smoothed(mask->width, mask->height);
        // The median reads `mask` directly into the separate `smoothed` buffer. Radius example: s
        // = 1 gives trunc(1.0) = 1, and s = 0.5 gives trunc(0.75) = 0.
        SxMedianFilterAlpha(mask, &smoothed, int((1.0f + s) * 0.5f));
        SxCImgBytes k = SxAlphaToCImg(&smoothed);
        if (k.is_empty()) return;
        k.blur(0.3f * s);
        // `false` selects CImg's inverse-diffusion sharpening. The field below is built from the
        // sharpened values.
        k.sharpen(4000.0f, false, 1.0f, 0.0f, 0.0f);
        const SxCImgFloat field = WorkingField(SxCImgFloat(k), 0.0f, sigma, true);
        Pass(k, field, 30.0f, 0.8f, 30.0f, 1.1f);
        if (equalise) {
            // normalize(0, 255) then stretches whatever range equalisation produced, and also
            // stretches a flat image that was left unequalised.
            EqualizeOverOwnRange(k);
            k.normalize(0, 255);
        }
        SxCImgToAlpha(k, mask);
    });
}

SxCImgFloat SxTensorFieldRgba(const SxImageRgbaBytes* image, bool fullSize, float sigma, float alpha) {
    if (!SxHasPixels(image) || !Finite(sigma, alpha)) return {};
    // Empty on refused arguments. The field is computed at the working size and enlarged only when
    // `fullSize` is set.
    return SxCImgWork([&] { return WorkingField(SxCImgFloat(SxRgbaToCImg(image)), alpha, sigma, fullSize); });
}

void SxAnisotropicSmoothRgba(SxImageRgbaBytes* image, int32_t iterations, float sigma, float alpha) {
    if (!SxHasPixels(image) || !Finite(sigma, alpha) || iterations > int32_t(kSxMaxSmoothPasses)) return;
    SxCImgWork([&] {
        // The field is built once from the unsmoothed image and reused by every pass.
        const SxCImgFloat field = SxTensorFieldRgba(image, true, sigma, alpha);
        SxCImgBytes rgb = SxRgbaToCImg(image);
        if (field.is_empty() || rgb.is_empty()) return;
        // Zero or negative `iterations` still runs one pass.
        for (int32_t pass = 0; pass < SxMaxInt(1, iterations); ++pass) Pass(rgb, field, 60.0f, 0.8f, 30.0f, 1.1f);
        SxCImgToRgba(rgb, image);
    });
}

void SxAnisotropicSmoothAlpha(SxImageAlphaByte* mask, int32_t iterations, float sigma, float alpha) {
    if (!SxHasPixels(mask) || !Finite(sigma, alpha) || iterations > int32_t(kSxMaxSmoothPasses)) return;
    SxCImgWork([&] {
        SxCImgBytes k = SxAlphaToCImg(mask);
        if (k.is_empty()) return;
        // As in the RGBA version, one field from the input mask serves every pass. It is not
        // recomputed as in SxSmoothMask.
        const SxCImgFloat field = WorkingField(SxCImgFloat(k), alpha, sigma, true);
        Pass(k, field, 30.0f, 1.1f, 75.0f, 1.1f);
        // Counting starts at 1, so `iterations` of 1 or less runs only the first pass, which has
        // the smaller da.
        for (int32_t pass = 1; pass < iterations; ++pass) Pass(k, field, 30.0f, 2.0f, 135.0f, 0.65f);
        SxCImgToAlpha(k, mask);
    });
}

bool SxGradientMagnitudeScheme(SxCImgFloat& image, bool normalise, float sigma, float power, int scheme) {
    if (image.is_empty() || !Finite(sigma, power)) return false;
    SxCImgWork([&] {
        // The blur and the gradients work on a copy. `image` changes only through the swap at the
        // end, so it is untouched if something throws.
        SxCImgFloat work(image);
        if (sigma > 0.0f) SxDericheBlurXY(work, sigma);
        // get_gradient returns a list, and [0] is its only image, the derivative along the named
        // axis.
        SxCImgFloat m = work.get_gradient("x", scheme)[0];
        SxCImgFloat gy = work.get_gradient("y", scheme)[0];
        m.sqr();
        gy.sqr();
        m += gy;
        m.sqrt();
        if (power != 1.0f) m.pow(power);
        // Stretched over all channels together, not per channel.
        if (normalise) m.normalize(0.0f, 1.0f);
        image.swap(m);
    });
    return true;
}

void SxGradientMagnitude(SxCImgFloat& image, bool normalise, float sigma, float power) {
    // Scheme 3 is the default for float images and for SxGradientMagnitudeRgba. The alpha and
    // watershed paths choose their own schemes.
    SxGradientMagnitudeScheme(image, normalise, sigma, power, 3);
}

void SxGradientMagnitudeRgba(SxImageRgbaBytes* image, bool normalise, float sigma, float power) {
    if (!SxHasPixels(image)) return;
    // Values are red, green and blue / 255, so each magnitude channel stays in the scale of 0..1
    // inputs.
    SxCImgFloat f = SxRgbaToCImgFloat(image);
    if (!SxGradientMagnitudeScheme(f, normalise, sigma, power, 3)) return;
    for (int y = 0; y < image->height; ++y) {
        SxRgbaBytes* row = image->GetRow(y);
        for (int x = 0; x < image->width; ++x) {
            // 85 is 255 / 3, so the mean of the three magnitudes is mapped to 0..255. Example: 0.5
            // in each channel gives 1.5 x 85 = 127.5, which is truncated to 127.
            const uint8_t grey = SxTruncClampByte((f(x, y, 0, 0) + f(x, y, 0, 1) + f(x, y, 0, 2)) * 85.0f);
            row[x].red = row[x].green = row[x].blue = grey;
        }
    }
}

void SxGradientMagnitudeAlpha(SxImageAlphaByte* mask, bool normalise, float sigma, float power) {
    if (!SxHasPixels(mask)) return;
    SxCImgFloat f = SxAlphaToCImgFloat(mask);
    if (SxGradientMagnitudeScheme(f, normalise, sigma, power, 2)) SxCImgFloatToAlpha(f, mask);
}

template <class T>
bool SxWatershedFromSeeds(CImg<T>& values, const SxCImgFloat& gradient, float threshold) {
    const int w = values.width(), h = values.height();
    // Seeds need four neighbours, so anything smaller than 3 x 3 cannot hold a seed and is
    // refused.
    if (w < 3 || h < 3 || values.depth() != 1 || gradient.width() != w || gradient.height() != h ||
        gradient.depth() != 1 || gradient.spectrum() < 1)
        return false;
    SxCImgWork([&] {
        // One label per seed pixel, numbered in row order; seeds[label - 1]
        // is its position.
        CImg<unsigned int> labels(w, h, 1, 1, 0u);
        std::vector<int64_t> seeds;
        // Border pixels are never seeds, though the watershed can still label them.
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                const float g = gradient(x, y);
                // `<=` accepts ties, so every pixel of a flat area under the threshold becomes a
                // separate seed.
                if (g < threshold && g <= gradient(x + 1, y) && g <= gradient(x - 1, y) && g <= gradient(x, y + 1) &&
                    g <= gradient(x, y - 1)) {
                    seeds.push_back(int64_t(y) * w + x);
                    // Labels start at 1, leaving 0 for "not yet labelled". Example: with w = 10, a
                    // seed at (5, 2) stores 25 and gets label seeds.size().
                    labels(x, y) = unsigned(seeds.size());
                }
            }
        if (!seeds.empty()) {
            // CImg's watershed spreads non-zero values over the zero ones;
            // its flag chooses 8-connectivity, and every pixel is filled.
            const bool eightConnected = false;
            // CImg fills the highest priority first, so negating the gradient spreads labels from
            // the flattest pixels outward.
            labels.watershed(-gradient.get_shared_channel(0), eightConnected);
        }
        // Seed values are read from this copy, so overwriting `values` in the loop cannot change a
        // seed's value before every pixel has taken it.
        const CImg<T> source(values);
        const int64_t plane = int64_t(w) * h;
        for (int c = 0; c < values.spectrum(); ++c) {
            const T* from = source.data() + plane * c;
            T* to = values.data() + plane * c;
            for (int64_t i = 0; i < plane; ++i) {
                const unsigned label = labels[size_t(i)];
                // A 0 label remains only when there were no seeds, and those pixels become 0.
                to[i] = label ? from[seeds[label - 1]] : T(0);
            }
        }
    });
    return true;
}
template bool SxWatershedFromSeeds(SxCImgBytes&, const SxCImgFloat&, float);
template bool SxWatershedFromSeeds(SxCImgFloat&, const SxCImgFloat&, float);

void SxWatershedMask(SxImageAlphaByte* mask, float threshold, float sigma) {
    // Sizes under 3 would be refused by SxWatershedFromSeeds anyway. Checking them here avoids the
    // conversions.
    if (!mask || !mask->data || mask->width < 3 || mask->height < 3 || !Finite(threshold, sigma)) return;
    SxCImgWork([&] {
        const SxCImgFloat f = SxAlphaToCImgFloat(mask);
        if (f.is_empty()) return;
        SxCImgFloat g(f);
        // The gradient is taken from the unblurred mask. SxGradientMagnitudeScheme blurs its own
        // copy when sigma > 0.
        if (!SxGradientMagnitudeScheme(g, false, sigma, 1.0f, 3)) return;
        SxCImgFloat m(f);
        if (sigma != 0.0f) SxDericheBlurXY(m, sigma);
        // The threshold is divided by 255 because the gradient comes from values in 0..1.
        if (SxWatershedFromSeeds(m, g, threshold / 255.0f)) SxCImgFloatToAlpha(m, mask);
    });
}
