// Construction, access, copies and the rectangle copy of the float image.

#include "Image/Core/SxImageFloat.h"

#include <algorithm>
#include <cstring>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxPixelMath.h"

SxImageRgbaFloat::SxImageRgbaFloat() = default;

SxImageRgbaFloat::SxImageRgbaFloat(int w, int h)
    : pixels(SxAllocPixels<SxRgbaFloat>(w, h)), width(w), height(h), ownsData(true) {}

// The base class's copy constructor starts the new count at 1 instead of copying the source's
// count.
SxImageRgbaFloat::SxImageRgbaFloat(const SxImageRgbaFloat& other)
    : SxSmartPtr(other),
      pixels(SxAllocPixels<SxRgbaFloat>(other.width, other.height)),
      width(other.width),
      height(other.height),
      ownsData(true) {
    if (other.pixels && PixelCount() > 0)
        std::memcpy(static_cast<void*>(pixels), other.pixels, size_t(PixelCount()) * sizeof(SxRgbaFloat));
}

// Only a buffer this image allocated is freed; a wrapped buffer stays with its owner.
SxImageRgbaFloat::~SxImageRgbaFloat() {
    if (ownsData && pixels) SxFreePixels(pixels);
    pixels = nullptr;
}

SxImageRgbaFloat* SxImageRgbaFloat::Clone() const { return new SxImageRgbaFloat(*this); }

void SxImageRgbaFloat::CopyPixelsFrom(const SxImageRgbaFloat& source) {
    // Copying an image onto itself, or to or from an image with no buffer, does nothing.
    if (!pixels || !source.pixels || source.pixels == pixels) return;
    if (source.width == width && source.height == height) {
        if (PixelCount() > 0)
            std::memcpy(static_cast<void*>(pixels), source.pixels, size_t(PixelCount()) * sizeof(SxRgbaFloat));
        return;
    }
    // Different sizes copy the top-left overlap, each row addressed with its own image's width: a
    // 100 x 50 source into an 80 x 60 image copies 50 rows of 80 pixels.
    const int w = std::min(width, source.width);
    const int h = std::min(height, source.height);
    if (w <= 0) return;
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<void*>(GetRow(y)), source.GetRow(y), size_t(w) * sizeof(SxRgbaFloat));
}

SxRgbaFloat SxImageRgbaFloat::GetPixel(int x, int y) const {
    // A default-constructed pixel has all four channels 0.
    if (x < 0 || x >= width || y < 0 || y >= height) return SxRgbaFloat();
    return pixels[int64_t(y) * width + x];
}

void SxImageRgbaFloat::GetPixelInto(SxRgbaFloat* out, int x, int y) const {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    *out = pixels[int64_t(y) * width + x];
}

void SxImageRgbaFloat::Clear() {
    if (pixels && PixelCount() > 0) std::memset(static_cast<void*>(pixels), 0, size_t(PixelCount()) * sizeof(SxRgbaFloat));
}

void SxImageRgbaFloat::CopyRect(const SxImageRgbaFloat& source, const SxRect& sourceRect, const SxPoint& destPoint) {
    // A NaN destination coordinate fails its self-comparison, so nothing is copied.
    if (!pixels || !source.pixels || destPoint.x != destPoint.x || destPoint.y != destPoint.y) return;
    const SxSpan rows = SxWalkSpan(sourceRect.top, sourceRect.bottom, source.height);
    const SxSpan walked = SxWalkSpan(sourceRect.left, sourceRect.right, source.width);
    if (rows.Empty() || walked.Empty()) return;
    // Adding shift to a source column gives its destination column: left 10.7 and destPoint.x 3.2
    // give 3 - 10 = -7, so column 10 lands on 3.
    const int64_t shift = int64_t(SxTruncCoord(destPoint.x)) - SxTruncCoord(sourceRect.left);
    // Clamps the columns so that column + shift stays within 0..width-1; the bounds are computed
    // in 64 bits.
    const SxSpan cols = SxClipSpan(std::max<int64_t>(walked.first, -shift),
                                   std::min<int64_t>(walked.last, int64_t(width) - 1 - shift), source.width);
    if (cols.Empty()) return;
    for (int y = rows.first; y <= rows.last; ++y) {
        // The fraction is kept until after the addition: with top 2.5 and destPoint.y 1.0, row 2
        // gives trunc(0.5) = 0 and row 3 gives 1.
        const int32_t dy = SxTruncCoord(float(y) - sourceRect.top + destPoint.y);
        if (dy < 0 || dy >= height) continue;
        // memmove, because the source may be this same image, with overlapping rows.
        std::memmove(static_cast<void*>(GetRow(dy) + cols.first + shift), source.GetRow(y) + cols.first,
                     size_t(cols.Count()) * sizeof(SxRgbaFloat));
    }
}
