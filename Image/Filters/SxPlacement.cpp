/*
 * Composites a scaled image, or a colour through a scaled mask, onto a destination at a fractional
 * offset, and resamples an overlay onto a destination either stretched or anchored at a corner.
 * The drawing functions first bring a mismatched source to the requested size with a box resize of
 * a temporary copy. They then clip the target with PlacementSpan and blend each pixel with
 * PlacePixel. The overlay functions get a source rectangle from CornerSourceRect and hand it to
 * ResampleRect, which writes the destination.
 */
#include "Image/Filters/SxPlacement.h"

#include <cmath>
#include <memory>

#include "Image/Core/SxPixelMath.h"

namespace {

// The rows (or columns) c = trunc(p), trunc(p) + 1, ... while c < p + extent,
// limited to 0..size-1. Empty for a NaN position.
SxSpan PlacementSpan(float p, int extent, int size) {
    SxSpan s;
    // p != p holds only for NaN; a non-positive extent or size also returns the default span.
    if (p != p || extent <= 0 || size <= 0) return s;
    const float end = p + float(extent);
    s.first = SxTruncCoord(p);
    if (s.first < 0) s.first = 0;
    // The last c with float(c) < end.
    int32_t last = SxTruncCoord(end);
    // Example: p = 2 with extent 3 gives end 5, and trunc 5 is not below 5, so last drops to 4 and
    // rows 2..4 are drawn. p = 2.5 gives end 5.5 and rows 2..5.
    if (float(last) >= end) --last;
    // For a position wholly past either edge, first ends above last (p = -10, extent 3: first 0,
    // last -8), and the callers' loops run no times.
    s.last = last > size - 1 ? size - 1 : last;
    return s;
}

// The placement rule: k rounded to nearest by the byte shifts, the colour
// divided in single precision.
void PlacePixel(SxRgbaBytes* d, uint32_t a, uint8_t r, uint8_t g, uint8_t b) {
    // Zero coverage leaves the destination as is, and full coverage overwrites all four bytes, so
    // only partial alpha reaches the blend below.
    if (a == 0) return;
    if (a == 255) {
        *d = SxRgbaBytes(255, r, g, b);
        return;
    }
    uint32_t k = uint32_t(d->alpha) * (255u - a);
    // Rounds k / 255 using shifts. For dA = 255 and a = 128, k = 32385, (32385 + 128) >> 8 = 127,
    // and (127 + 32385 + 128) >> 8 = 127, the exact quotient.
    k = (((k + 128u) >> 8) + k + 128u) >> 8;
    const float sum = float(k + a);
    // With a transparent destination k = 0, the source colour comes through unchanged with alpha
    // a. k never exceeds 255 - a, so k + a fits the alpha byte.
    d->red = uint8_t(float(d->red * k + r * a) / sum);
    d->green = uint8_t(float(d->green * k + g * a) / sum);
    d->blue = uint8_t(float(d->blue * k + b * a) / sum);
    d->alpha = uint8_t(k + a);
}

bool ValidReference(double w, double h) { return std::isfinite(w) && std::isfinite(h) && w > 0.0 && h > 0.0; }

// The source rectangle of a corner placement, or false for a corner outside 1..4.
bool CornerSourceRect(int corner, int w, int h, int ow, int oh, double refW, double refH, SxRect* rect) {
    // sx and sy scale reference pixels to overlay pixels. ex and ey are the whole-pixel amount by
    // which the destination exceeds half the reference, in overlay pixels. Example: ow = 200, refW
    // = 100 and w = 150 give sx = 2, ex = 2 * 100 = 200 and hw = 100, so corner 1 runs from x 0 to
    // 300.
    const float sx = float(ow) / float(refW);
    const float sy = float(oh) / float(refH);
    const float ex = sx * float(std::trunc(double(w) - refW / 2));
    const float ey = sy * float(std::trunc(double(h) - refH / 2));
    const float hw = float(ow) / 2.0f;
    const float hh = float(oh) / 2.0f;
    switch (corner) {
    case 1: *rect = SxRect(0, 0, ex + hw, ey + hh); return true;
    case 2: *rect = SxRect(hw - ex, 0, float(ow), ey + hh); return true;
    case 3: *rect = SxRect(0, hh - ey, ex + hw, float(oh)); return true;
    case 4: *rect = SxRect(hw - ex, hh - ey, float(ow), float(oh)); return true;
    default: return false;
    }
}

}  // namespace

void SxDrawImageAt(SxImageRgbaBytes* dest, const SxImageRgbaBytes* source, int width, int height,
                   const SxPoint* position) {
    if (!dest || !source || !position || width <= 0 || height <= 0) return;
    const SxPoint pos = *position;
    std::unique_ptr<SxImageRgbaBytes> scaled;
    const SxImageRgbaBytes* src = source;
    // Resize acts on a clone owned by `scaled`, which frees it on return; a source with no pixels
    // draws nothing.
    if (source->width != width || source->height != height) {
        if (source->width <= 0 || source->height <= 0) return;
        scaled.reset(source->Clone());
        scaled->Resize(width, height, SxSampleMode::Box);
        src = scaled.get();
    }
    const SxSpan rows = PlacementSpan(pos.y, height, dest->height);
    const SxSpan cols = PlacementSpan(pos.x, width, dest->width);
    for (int y = rows.first; y <= rows.last; ++y) {
        SxRgbaBytes* row = dest->GetRow(y);
        // The source row is the destination row minus the fractional offset, truncated; columns
        // are mapped the same way per pixel.
        const int sy = SxTruncCoord(float(y) - pos.y);
        for (int x = cols.first; x <= cols.last; ++x) {
            const SxRgbaBytes p = SxPixelOf(src->GetPixel(SxTruncCoord(float(x) - pos.x), sy));
            PlacePixel(row + x, p.alpha, p.red, p.green, p.blue);
        }
    }
}

void SxDrawColoredMaskAt(SxImageRgbaBytes* dest, const SxImageAlphaByte* mask, SxColorWord color, int width,
                         int height, const SxPoint* position) {
    if (!dest || !mask || !position || width <= 0 || height <= 0) return;
    const SxPoint pos = *position;
    std::unique_ptr<SxImageAlphaByte> scaled;
    const SxImageAlphaByte* m = mask;
    if (mask->width != width || mask->height != height) {
        if (mask->width <= 0 || mask->height <= 0) return;
        scaled = std::make_unique<SxImageAlphaByte>(*mask);
        scaled->Resize(width, height, SxSampleMode::Box);
        m = scaled.get();
    }
    // Mask bytes are scaled by the colour's alpha. A mask byte of 200 with colour alpha 128 gives
    // trunc(200 * 0.50196) = 100 coverage.
    const float colourAlpha = float(SxWordAlpha(color)) / 255.0f;
    const SxSpan rows = PlacementSpan(pos.y, height, dest->height);
    const SxSpan cols = PlacementSpan(pos.x, width, dest->width);
    for (int y = rows.first; y <= rows.last; ++y) {
        SxRgbaBytes* row = dest->GetRow(y);
        const int my = SxTruncCoord(float(y) - pos.y);
        for (int x = cols.first; x <= cols.last; ++x) {
            const int mx = SxTruncCoord(float(x) - pos.x);
            // The mask data is indexed directly, so positions the span admits but the mask lacks
            // read as zero coverage and leave the pixel untouched.
            const bool inside = mx >= 0 && my >= 0 && mx < m->width && my < m->height;
            const uint8_t value = inside ? m->data[int64_t(my) * m->width + mx] : 0;
            const uint32_t a = SxTruncLow8(float(value) * colourAlpha);
            PlacePixel(row + x, a, SxWordRed(color), SxWordGreen(color), SxWordBlue(color));
        }
    }
}

void SxPlaceOverlay(SxImageRgbaBytes* dest, const SxImageRgbaBytes* overlay, int corner, uint32_t mode,
                    double referenceWidth, double referenceHeight) {
    if (!dest || !overlay || dest->width <= 0 || dest->height <= 0 || overlay->width <= 0 || overlay->height <= 0)
        return;
    const int w = dest->width, h = dest->height, ow = overlay->width, oh = overlay->height;
    // Mode 1 maps the overlay's corner pixels onto the destination's, ignoring corner and
    // reference size.
    if (mode == 1) {
        const SxRect source(0, 0, float(ow - 1), float(oh - 1));
        const SxRect target(0, 0, float(w - 1), float(h - 1));
        dest->ResampleRect(*overlay, &source, &target, SxSampleMode::Bilinear);
        return;
    }
    if (mode != 4 || !ValidReference(referenceWidth, referenceHeight)) return;
    SxRect source;
    if (!CornerSourceRect(corner, w, h, ow, oh, referenceWidth, referenceHeight, &source)) return;
    // Unlike mode 1, the far edge is the full width and height, as the corner rectangles use ow
    // and oh.
    const SxRect target(0, 0, float(w), float(h));
    dest->ResampleRect(*overlay, &source, &target, SxSampleMode::Bilinear);
}

void SxPlaceOverlayAlpha(SxImageAlphaByte* dest, const SxImageAlphaByte* overlay, int corner,
                         double referenceWidth, double referenceHeight) {
    if (!dest || !overlay || dest->width <= 0 || dest->height <= 0 || overlay->width <= 0 || overlay->height <= 0)
        return;
    // Same checks and rectangle as mode 4 of SxPlaceOverlay, without a mode argument.
    if (!ValidReference(referenceWidth, referenceHeight)) return;
    SxRect source;
    if (!CornerSourceRect(corner, dest->width, dest->height, overlay->width, overlay->height, referenceWidth,
                          referenceHeight, &source))
        return;
    const SxRect target(0, 0, float(dest->width), float(dest->height));
    dest->ResampleRect(*overlay, &source, &target, SxSampleMode::Bilinear);
}

SxPoint SxQuadrantOffset(int corner, uint32_t mode, double x, double y, double w, double h) {
    // Corner 1 gives (0, 0), as its rectangle starts at the origin.
    if (mode != 4 || corner < 2 || corner > 4) return SxPoint(0, 0);
    if (!std::isfinite(w) || !std::isfinite(h) || w == 0.0 || h == 0.0) return SxPoint(0, 0);
    // w / w is 1 for any finite non-zero w. Example: x = 150 and w = 100 give 50 - trunc(100) =
    // -50, equal to hw - ex of CornerSourceRect for an overlay of the reference width.
    const double ox = (w / 2 - std::trunc(x - w / 2)) * (w / w);
    const double oy = (h / 2 - std::trunc(y - h / 2)) * (h / h);
    if (corner == 2) return SxPoint(float(ox), 0);
    if (corner == 3) return SxPoint(0, float(oy));
    return SxPoint(float(ox), float(oy));
}
