/*
 * Each filter converts the RGBA image to CImg data inside SxCImgWork, works on that copy and
 * writes the result back only at the end. So an early return or a failed step leaves the original
 * pixels. The segmentation can split the rows into two overlapping bands, run each on its own
 * thread, and rejoin the inner rows.
 */
#include "Image/Filters/SxWatershedColor.h"

#include <cmath>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxParallel.h"
#include "Image/Filters/SxMaskSmooth.h"


namespace {

// NaN and infinite values are rejected, as is a negative smoothness; edgeThreshold may be any
// finite value.
bool Usable(float smoothness, float edgeThreshold) {
    return std::isfinite(smoothness) && std::isfinite(edgeThreshold) && smoothness >= 0.0f;
}

// The segmentation of one image (or part), written into it at the end.
void Segment(SxImageRgbaBytes* image, float smoothness, float edgeThreshold) {
    // This also applies to each band of the threaded path, so a band with fewer than 3 rows stays
    // as it was.
    if (image->width < 3 || image->height < 3) return;
    SxCImgWork([&] {
        SxCImgFloat gradient;
        {
            // The grey copy lives only in this block, so it is released before the colour buffers
            // are built.
            const SxImageAlphaByte grey(*image);
            gradient = SxAlphaToCImgFloat(&grey);
        }
        // If the gradient or the watershed step fails, the function returns before the write-back,
        // and the image keeps its pixels.
        if (!SxGradientMagnitudeScheme(gradient, false, smoothness, 1.0f, 3)) return;
        SxCImgFloat colours(SxRgbaToCImg(image));
        if (smoothness != 0.0f) SxDericheBlurXY(colours, smoothness);
        if (!SxWatershedFromSeeds(colours, gradient, edgeThreshold)) return;
        SxCImgToRgba(SxCImgRoundToBytes(colours), image);
    });
}

}  // namespace

bool WatershedColorThread(const ThreadImageData& data, float smoothness, float edgeThreshold) {
    if (SxHasPixels(data.image) && Usable(smoothness, edgeThreshold)) Segment(data.image, smoothness, edgeThreshold);
    return true;
}

void SxWatershedColorSegment(SxImageRgbaBytes* image, bool threaded, float edgeThreshold, float smoothness) {
    if (!SxHasPixels(image) || !Usable(smoothness, edgeThreshold)) return;
    const int w = image->width, h = image->height, half = h / 2;
    // For example, smoothness 1 gives an overlap of 30; with height 100 and half 50, the split
    // goes ahead.
    const float overlap = (1.0f + smoothness) * 15.0f;
    if (!threaded || !(overlap <= float(half))) {
        Segment(image, smoothness, edgeThreshold);
        return;
    }
    const int o = int(overlap);
    // With h = 100, half = 50 and o = 30, top holds rows 0..79 and bottom holds rows 20..99; both
    // are 80 rows high.
    SxImageRgbaBytes top(w, half + o), bottom(w, h - half + o);
    top.CopyRect(*image, SxRect{0.0f, 0.0f, float(w - 1), float(half + o)}, SxPoint{0.0f, 0.0f});
    bottom.CopyRect(*image, SxRect{0.0f, float(half - o), float(w - 1), float(h - 1)}, SxPoint{0.0f, 0.0f});
    SxRunTwoHalves([&] { Segment(&top, smoothness, edgeThreshold); },
                   [&] { Segment(&bottom, smoothness, edgeThreshold); });
    image->CopyRect(top, SxRect{0.0f, 0.0f, float(w - 1), float(half + o - 1)}, SxPoint{0.0f, 0.0f});
    // Row o of bottom is image row half, so only the rows below the overlap come back from that
    // band.
    image->CopyRect(bottom, SxRect{0.0f, float(o), float(w - 1), float(h - half + o - 1)}, SxPoint{0.0f, float(half)});
}

float SxBilateralSpatialSigma(int width, int height, float sigmaSpatial) {
    // For a 400 x 300 image and sigma -5, this gives 400 * -5 / -100 = 20; the maximum with 1
    // keeps the base at least 1.
    return sigmaSpatial < 0.0f ? float(SxMaxInt(SxMaxInt(width, height), 1)) * sigmaSpatial / -100.0f : sigmaSpatial;
}

void SxBilateralSmooth(SxImageRgbaBytes* image, float sigmaSpatial, float sigmaRange) {
    if (!SxHasPixels(image) || !std::isfinite(sigmaSpatial) || !std::isfinite(sigmaRange)) return;
    SxCImgWork([&] {
        const SxCImgBytes bytes = SxRgbaToCImg(image);
        if (bytes.is_empty()) return;
        SxCImgFloat rgb(bytes);
        // The image is its own guide.
        rgb.blur_bilateral(SxCImgFloat(rgb), SxBilateralSpatialSigma(image->width, image->height, sigmaSpatial),
                           sigmaRange);
        SxCImgToRgba(SxCImgRoundToBytes(rgb), image);
    });
}

void SxResizeRgbaCImg(SxImageRgbaBytes* image, float width, float height) {
    if (!SxHasPixels(image) || !(width >= 1.0f && height >= 1.0f)) return;
    // This bound is checked before the int conversion, which would overflow at 2^31 or more.
    if (!(width < 2147483648.0f && height < 2147483648.0f)) return;
    const int nw = int(width), nh = int(height);
    const int64_t count = SxCheckedPixelCount(nw, nh);
    if (count < 0 || count > kSxMaxImportPixelCount) return;
    SxCImgWork([&] {
        SxCImgBytes rgba(image->width, image->height, 1, 4, 0);
        for (int y = 0; y < image->height; ++y) {
            const SxRgbaBytes* row = image->GetRow(y);
            for (int x = 0; x < image->width; ++x) {
                rgba(x, y, 0, 0) = row[x].red;
                rgba(x, y, 0, 1) = row[x].green;
                rgba(x, y, 0, 2) = row[x].blue;
                rgba(x, y, 0, 3) = row[x].alpha;
            }
        }
        // The image is resized to nw x nh with all 4 channels and interpolation mode 6.
        rgba.resize(nw, nh, 1, 4, 6, 0, 0);
        SxRgbaBytes* fresh = SxAllocPixels<SxRgbaBytes>(nw, nh);
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                fresh[int64_t(y) * nw + x] = SxRgbaBytes(rgba(x, y, 0, 3), rgba(x, y, 0, 0), rgba(x, y, 0, 1), rgba(x, y, 0, 2));
        image->AdoptBuffer(fresh, nw, nh);
    });
}
