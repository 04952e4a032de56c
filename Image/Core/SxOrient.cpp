#include "Image/Core/SxOrient.h"

#include <algorithm>
#include <cstdint>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxParallel.h"

SxOrientation SxOrientationOf(int value) {
    return value >= 1 && value <= 8 ? SxOrientation(value) : SxOrientation::Upright;
}

namespace {

// Where the upright picture's pixel (x, y) lies in the stored one: the
// coordinates swap when `swap`, then the stored column counts from the right
// when `mirrorX` and the stored row from the bottom when `mirrorY`.
struct Mapping {
    bool swap, mirrorX, mirrorY;
};

Mapping MappingOf(SxOrientation stored) {
    switch (stored) {
        case SxOrientation::MirroredLeftRight: return {false, true, false};
        case SxOrientation::Rotated180: return {false, true, true};
        case SxOrientation::MirroredTopBottom: return {false, false, true};
        case SxOrientation::Transposed: return {true, false, false};
        case SxOrientation::Rotated90: return {true, false, true};
        case SxOrientation::Transversed: return {true, true, true};
        case SxOrientation::Rotated270: return {true, true, false};
        case SxOrientation::Upright: break;
    }
    return {false, false, false};
}

// Output rows [rowBegin, rowEnd) of an orientation that keeps rows: each is
// one stored row, in order or reversed.
void TurnRows(const SxRgbaBytes* src, int width, int height, Mapping m, SxRgbaBytes* dst, int rowBegin,
              int rowEnd) {
    for (int y = rowBegin; y < rowEnd; ++y) {
        const SxRgbaBytes* from = src + int64_t(m.mirrorY ? height - 1 - y : y) * width;
        SxRgbaBytes* to = dst + int64_t(y) * width;
        if (m.mirrorX) {
            std::reverse_copy(from, from + width, to);
        } else {
            std::copy(from, from + width, to);
        }
    }
}

// Output rows [rowBegin, rowEnd) of an orientation that transposes: output
// row y is stored column y (or width - 1 - y), so it is worked in square
// tiles that read a few bytes from each of a few stored rows at a time.
void TurnColumns(const SxRgbaBytes* src, int width, int height, Mapping m, SxRgbaBytes* dst, int rowBegin,
                 int rowEnd) {
    constexpr int kTile = 16;
    const int outWidth = height;  // the output is height x width
    for (int y0 = rowBegin; y0 < rowEnd; y0 += kTile) {
        const int y1 = std::min(rowEnd, y0 + kTile);
        for (int x0 = 0; x0 < outWidth; x0 += kTile) {
            const int x1 = std::min(outWidth, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const SxRgbaBytes* column = src + (m.mirrorX ? width - 1 - y : y);
                SxRgbaBytes* out = dst + int64_t(y) * outWidth;
                for (int x = x0; x < x1; ++x) out[x] = column[int64_t(m.mirrorY ? height - 1 - x : x) * width];
            }
        }
    }
}

}  // namespace

void SxTurnUpright(SxImageRgbaBytes& image, SxOrientation stored) {
    const Mapping m = MappingOf(stored);
    if (!image.pixels || image.width <= 0 || image.height <= 0) return;
    if (!m.swap && !m.mirrorX && !m.mirrorY) return;
    const int width = image.width, height = image.height;
    const int outWidth = m.swap ? height : width;
    const int outHeight = m.swap ? width : height;
    SxPixelBuffer<SxRgbaBytes> turned(SxAllocPixels<SxRgbaBytes>(outWidth, outHeight));
    const SxRgbaBytes* src = image.pixels;
    SxRgbaBytes* dst = turned.get();
    SxParallelRows(0, outHeight, outWidth, [&](int rowBegin, int rowEnd) {
        if (m.swap) {
            TurnColumns(src, width, height, m, dst, rowBegin, rowEnd);
        } else {
            TurnRows(src, width, height, m, dst, rowBegin, rowEnd);
        }
    });
    image.AdoptBuffer(turned.release(), outWidth, outHeight);
}
