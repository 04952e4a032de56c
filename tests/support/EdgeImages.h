#pragma once
// Test images whose pixels reach the edge cases of the per-pixel kernels, for
// comparing their vector paths: in row-major order, first every byte value
// in every channel, then every sum R + G + B from 0 to 765 (alpha 0 and 255
// in turn), then a run of opaque and a run of transparent random pixels, then
// random pixels whose alpha is 0, 255 or random in turn. The
// sizes that go with them are awkward for eight- and four-pixel steps.

#include <cstdint>
#include <memory>

#include "Image/Core/SxImage.h"
#include "support/RandomImages.h"

struct EdgeSize {
    int width, height;
};
inline constexpr EdgeSize kEdgeSizes[] = {{1, 1}, {1, 37}, {37, 1}, {7, 3}, {8, 2}, {15, 4}, {17, 5}, {261, 9}, {766, 3}};

inline constexpr int64_t kEdgeRunLength = 48;
inline constexpr int64_t kEdgeRunsEnd = 256 + 766 + 2 * kEdgeRunLength;

inline std::unique_ptr<SxImageRgbaBytes> EdgeTestImage(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    const uint32_t shift = seed & 0xFFu;  // another seed, another order of the byte values
    for (int64_t i = 0; i < img->PixelCount(); ++i) {
        SxRgbaBytes& p = img->pixels[i];
        if (i < 256) {
            const uint32_t v = (uint32_t(i) + shift) & 0xFFu;
            p = SxRgbaBytes(uint8_t(v), uint8_t(v), uint8_t(255u - v), uint8_t(v * 7u));
        } else if (i < 256 + 766) {
            const int s = int(i - 256);
            p = SxRgbaBytes(s % 2 ? 255 : 0, uint8_t(s < 255 ? s : 255), uint8_t(s < 255 ? 0 : s < 510 ? s - 255 : 255),
                            uint8_t(s < 510 ? 0 : s - 510));
        } else if (i < kEdgeRunsEnd) {
            // Runs of fully opaque, then fully transparent pixels, long enough
            // to fill whole eight-pixel steps: the kernels' shortcuts for them.
            const uint8_t r = uint8_t(NextTestRandom(seed)), g = uint8_t(NextTestRandom(seed));
            const uint8_t b = uint8_t(NextTestRandom(seed));
            p = SxRgbaBytes(i < kEdgeRunsEnd - kEdgeRunLength ? 255 : 0, r, g, b);
        } else {
            const uint8_t r = uint8_t(NextTestRandom(seed)), g = uint8_t(NextTestRandom(seed));
            const uint8_t b = uint8_t(NextTestRandom(seed)), a = uint8_t(NextTestRandom(seed));
            p = SxRgbaBytes(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : a, r, g, b);
        }
    }
    return img;
}
