// The row kernels of the layer blend modes and of the layer eraser give the
// same bytes on every vector level: on every pair of base and layer bytes,
// every pair of alphas, random pixels, rows cut at awkward lengths, several
// opacities (out of range and NaN too), and through the image operations on
// rectangles of awkward images.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Image/Operations/SxLayerBlend.h"
#include "support/ForcedThreads.h"
#include "support/ForcedVectorLevel.h"
#include "support/RandomImages.h"

namespace {

using RowKernel = void (*)(SxRgbaBytes* target, const SxRgbaBytes* base, const SxRgbaBytes* layer, int count,
                           float opacity);

// The in-place kernels leave the base alone: they blend into the target.
const std::pair<const char*, RowKernel> kKernels[] = {
    {"overlay", &SxLayerBlendOverlayRow},
    {"soft light", &SxLayerBlendSoftLightRow},
    {"multiply", &SxLayerBlendMultiplyRow},
    {"multiply soft light",
     [](SxRgbaBytes* t, const SxRgbaBytes*, const SxRgbaBytes* l, int n, float o) {
         // These adapters give kernels without a base the common signature, ignoring the base
         // pointer.
         SxLayerBlendMultiplySoftLightRow(t, l, n, o);
     }},
    {"colorize",
     [](SxRgbaBytes* t, const SxRgbaBytes*, const SxRgbaBytes* l, int n, float o) {
         SxLayerBlendColorizeRow(t, l, n, o);
     }},
    {"erase",
     [](SxRgbaBytes* t, const SxRgbaBytes*, const SxRgbaBytes* l, int n, float o) { SxLayerEraseRow(t, l, n, o); }},
};

// Out-of-range and NaN opacities must still give the same bytes on every level, whatever the
// kernels make of them.
const float kOpacities[] = {0.0f, 0.6f, 1.0f, 0.37f, 2.0f, -0.5f, NAN};

// Row lengths that leave every remainder of eight and sixteen, in turn.
const int kRowLengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 23, 64, 100, 333};

struct Pixels {
    const char* name;
    std::vector<SxRgbaBytes> target, base, layer;
};

// Each index j supplies a high and a low byte, so the 65,536 pixels cover every byte pair.
constexpr int kPairs = 256 * 256;

// Only the low byte of each draw is kept. The seed advances by reference, so the order of calls
// fixes all the data.
uint8_t Byte(uint32_t& seed) { return uint8_t(NextTestRandom(seed)); }

// Layer alpha in runs of 0, 255 and random values, so that groups of eight
// pixels are wholly hidden, wholly shown or mixed.
uint8_t RunAlpha(int j, uint32_t& seed) {
    // The alpha comes in blocks of 24, which is three groups of eight, cycling through all zero,
    // all 255 and mixed. In a mixed block, every fifth pixel is forced to zero.
    switch ((j / 24) % 3) {
        case 0: return 0;
        case 1: return 255;
        default: return j % 5 == 0 ? 0 : Byte(seed);
    }
}

std::vector<Pixels> TestPixels() {
    std::vector<Pixels> sets;
    uint32_t seed = 99;
    Pixels colours{"every pair of base and layer bytes", {}, {}, {}};
    Pixels alphas{"every pair of base and layer alphas", {}, {}, {}};
    Pixels random{"random pixels", {}, {}, {}};
    for (int j = 0; j < kPairs; ++j) {
        const uint8_t hi = uint8_t(j >> 8), lo = uint8_t(j & 255);
        // Base and target colours take every value beside every layer value.
        colours.base.push_back(SxRgbaBytes(Byte(seed), hi, uint8_t(255 - hi), uint8_t(hi ^ 0x5A)));
        colours.target.push_back(SxRgbaBytes(Byte(seed), uint8_t(hi ^ 0x33), hi, uint8_t(255 - hi)));
        colours.layer.push_back(SxRgbaBytes(RunAlpha(j, seed), lo, lo, uint8_t(255 - lo)));
        // Base alpha is hi and layer alpha is lo, giving every alpha pair. The target alpha hi ^
        // lo varies alongside.
        alphas.base.push_back(SxRgbaBytes(hi, Byte(seed), Byte(seed), Byte(seed)));
        alphas.target.push_back(SxRgbaBytes(uint8_t(hi ^ lo), Byte(seed), Byte(seed), Byte(seed)));
        alphas.layer.push_back(SxRgbaBytes(lo, Byte(seed), Byte(seed), Byte(seed)));
        random.base.push_back(SxRgbaBytes(Byte(seed), Byte(seed), Byte(seed), Byte(seed)));
        random.target.push_back(SxRgbaBytes(Byte(seed), Byte(seed), Byte(seed), Byte(seed)));
        random.layer.push_back(SxRgbaBytes(RunAlpha(j, seed), Byte(seed), Byte(seed), Byte(seed)));
    }
    sets.push_back(std::move(colours));
    sets.push_back(std::move(alphas));
    sets.push_back(std::move(random));
    return sets;
}

std::string Bytes(const std::vector<SxRgbaBytes>& pixels) {
    // Comparing raw bytes catches differences in any channel, alpha included.
    return std::string(reinterpret_cast<const char*>(pixels.data()), pixels.size() * sizeof(SxRgbaBytes));
}

TEST(LayerBlendRows, SameBytesOnEveryVectorLevel) {
    const std::vector<Pixels> sets = TestPixels();
    for (const auto& [name, kernel] : kKernels) {
        for (const Pixels& set : sets) {
            for (float opacity : kOpacities) {
                // With targetIsBase, the target and base pointers alias, as in an in-place blend.
                for (bool targetIsBase : {false, true}) {
                    SCOPED_TRACE(testing::Message() << name << ", " << set.name << ", opacity " << opacity
                                                    << (targetIsBase ? ", target as base" : ""));
                    ExpectSameBytesOnVectorLevels([&] {
                        // The target is copied afresh inside the lambda, so every vector level
                        // starts from the same bytes.
                        std::vector<SxRgbaBytes> target = targetIsBase ? set.base : set.target;
                        const SxRgbaBytes* base = targetIsBase ? target.data() : set.base.data();
                        int at = 0;
                        // Row lengths cycle through kRowLengths until all 65,536 pixels are
                        // covered. The last row is shortened to whatever remains.
                        for (size_t r = 0; at < kPairs; ++r) {
                            const int n = std::min(kRowLengths[r % std::size(kRowLengths)], kPairs - at);
                            kernel(target.data() + at, base + at, set.layer.data() + at, n, opacity);
                            at += n;
                        }
                        return Bytes(target);
                    });
                }
            }
        }
    }
}

struct Size {
    int width, height;
};

// The image operations over rectangles; every image of the same size.
using ImageStep = void (*)(SxImageRgbaBytes* target, const SxImageRgbaBytes* base, const SxImageRgbaBytes* layer,
                           const SxRect* rect, float opacity);
const std::pair<const char*, ImageStep> kImageSteps[] = {
    {"overlay", &SxLayerBlendOverlay},
    {"soft light", &SxLayerBlendSoftLight},
    {"multiply", &SxLayerBlendMultiply},
    {"multiply soft light",
     [](SxImageRgbaBytes* t, const SxImageRgbaBytes*, const SxImageRgbaBytes* l, const SxRect* r, float o) {
         SxLayerBlendMultiplySoftLight(t, l, r, o);
     }},
    {"colorize",
     [](SxImageRgbaBytes* t, const SxImageRgbaBytes*, const SxImageRgbaBytes* l, const SxRect* r, float o) {
         SxLayerBlendColorize(t, l, r, o);
     }},
    {"erase",
     [](SxImageRgbaBytes* t, const SxImageRgbaBytes*, const SxImageRgbaBytes* l, const SxRect* r, float o) {
         SxLayerErase(t, l, r, o);
     }},
};

TEST(LayerBlendRows, ImageOperationsOnRectanglesOnEveryVectorLevel) {
    // The sizes include one-pixel-wide and one-pixel-high images, plus widths that are not
    // multiples of eight.
    for (const Size& size : {Size{37, 101}, Size{1, 45}, Size{45, 1}, Size{64, 64}, Size{23, 9}}) {
        const auto base = RandomTestImage(size.width, size.height, 3);
        const auto start = RandomTestImage(size.width, size.height, 4);
        auto layer = RandomTestImage(size.width, size.height, 5);
        uint32_t seed = 6;
        // Replacing the random alphas with runs gives wholly hidden, wholly shown and mixed
        // groups, as in the row test.
        for (int64_t i = 0; i < layer->PixelCount(); ++i) layer->pixels[i].alpha = RunAlpha(int(i), seed);
        // The rectangle has fractional edges and ends short of the image on every side.
        const SxRect part{1.5f, 0.25f, float(size.width) * 0.7f, float(size.height) - 2.0f};
        for (const auto& [name, step] : kImageSteps) {
            // A null rectangle stands for the whole image, as the trace labels it.
            for (const SxRect* rect : {static_cast<const SxRect*>(nullptr), &part}) {
                for (float opacity : {0.6f, 1.0f, 0.0f}) {
                    SCOPED_TRACE(testing::Message() << name << " on " << size.width << "x" << size.height
                                                    << (rect ? ", part" : ", whole") << ", opacity " << opacity);
                    ExpectSameBytesOnVectorLevels([&] {
                        // Each run blends into a fresh copy of start, so no level sees another's
                        // output.
                        SxImageRgbaBytes target(*start);
                        step(&target, base.get(), layer.get(), rect, opacity);
                        return BytesOf(target);
                    });
                }
            }
        }
    }
}

}  // namespace
