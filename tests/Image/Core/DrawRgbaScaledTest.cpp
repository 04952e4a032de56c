// The grey blit of an overlay picture into a grey image, in each mode.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Image/Core/SxDrawRgbaScaled.h"
#include "Image/Core/SxImage.h"
#include "support/TestImages.h"

namespace {

constexpr SxColorWord Opaque(uint8_t r, uint8_t g, uint8_t b) { return SxMakeColorWord(255, r, g, b); }

int Grey(SxColorWord w) { return (SxWordRed(w) + SxWordGreen(w) + SxWordBlue(w)) / 3; }

std::unique_ptr<SxImageRgbaBytes> RandomImage(int w, int h, unsigned seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    std::mt19937 rng(seed);
    for (int64_t i = 0; i < img->PixelCount(); ++i) SxStoreWord(img->pixels + i, rng());
    return img;
}

// What the blit must give for a scaled draw in modes 0-2, pixel by pixel from
// the rule: the source position sl + (sr - sl) * (x - dl) / dw, sampled with
// the colour image's own sampler.
std::vector<int> ScaledByRule(const SxImageRgbaBytes& src, int dw0, int dh0, const SxRect& s, const SxRect& d,
                              int mode, int fill) {
    std::vector<int> out(size_t(dw0) * size_t(dh0), fill);
    const int x0 = std::max(int(d.left), 0), y0 = std::max(int(d.top), 0);
    const int x1 = std::min(int(d.right), dw0 - 1), y1 = std::min(int(d.bottom), dh0 - 1);
    const float dw = float(std::max(int(d.right - d.left), 1)), dh = float(std::max(int(d.bottom - d.top), 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float sx = s.left + (s.right - s.left) * (float(x) - d.left) / dw;
            const float sy = s.top + (s.bottom - s.top) * (float(y) - d.top) / dh;
            SxColorWord w;
            if (mode == 0)
                w = src.GetPixel(int(sx), int(sy));
            else
                w = src.GetPixelInterpolated(SxSampleMode(mode), sx, sy);
            out[size_t(y) * size_t(dw0) + size_t(x)] = Grey(w);
        }
    return out;
}

TEST(DrawRgbaScaled, GreyIsTheTruncatedMeanOfTheColours) {
    // Equal sizes copy; each grey is (r + g + b) / 3, alpha plays no part.
    auto src = MakeImage(3, 1, {Opaque(200, 100, 50), SxMakeColorWord(0, 1, 1, 0), Opaque(255, 255, 254)});
    SxImageAlphaByte dst(3, 1);
    SxDrawRgbaScaled(&dst, src.get(), SxRect(0, 0, 3, 1), SxRect(0, 0, 3, 1), SxSampleMode::Bilinear);
    EXPECT_EQ(Bytes(dst), (std::vector<int>{116, 0, 254}));
}

TEST(DrawRgbaScaled, EqualSizesCopyWithOffsetsAndClipping) {
    auto src = MakeImage(3, 2, {Opaque(3, 3, 3), Opaque(6, 6, 6), Opaque(9, 9, 9),  //
                                Opaque(12, 12, 12), Opaque(15, 15, 15), Opaque(18, 18, 18)});
    struct Case {
        SxRect s, d;
        std::vector<int> expected;  // 4 x 3 destination prefilled with 99
    } cases[] = {
        // Source (1, 0)-(3, 2) to destination corner (0, 1): whole-number offsets.
        {SxRect(1, 0, 3, 2), SxRect(0, 1, 2, 3), {99, 99, 99, 99, 6, 9, 99, 99, 15, 18, 99, 99}},
        // A source rectangle reaching past the picture reads 0 there.
        {SxRect(2, 1, 4, 3), SxRect(0, 0, 2, 2), {18, 0, 99, 99, 0, 0, 99, 99, 99, 99, 99, 99}},
        // The destination corner is trunc(left), trunc(top); places outside are skipped.
        {SxRect(0, 0, 3, 2), SxRect(2.5f, -1.25f, 5.5f, 0.75f), {99, 99, 12, 15, 99, 99, 99, 99, 99, 99, 99, 99}},
        // Fractional edges: rows from trunc(top) while y < bottom.
        {SxRect(0.5f, 0.5f, 2.5f, 1.5f), SxRect(0, 0, 2, 1), {3, 6, 9, 99, 12, 15, 18, 99, 99, 99, 99, 99}},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1, 2, 3, 4, 9}) {  // every mode copies
            SxImageAlphaByte dst(4, 3);
            std::fill_n(dst.data, dst.PixelCount(), SxAlphaByte(99));
            SxDrawRgbaScaled(&dst, src.get(), c.s, c.d, SxSampleMode(mode));
            EXPECT_EQ(Bytes(dst), c.expected) << "mode " << mode;
        }
    }
}

TEST(DrawRgbaScaled, NearestAndBicubicSampleByTheRule) {
    auto src = RandomImage(7, 5, 1);
    const SxRect cases[][2] = {
        {SxRect(0, 0, 7, 5), SxRect(0, 0, 13, 11)},          // enlarge
        {SxRect(0, 0, 7, 5), SxRect(0, 0, 3, 2)},            // shrink
        {SxRect(1.5f, 0.5f, 6, 4), SxRect(-2, 1, 10.5f, 8)},  // offsets and clipping
        {SxRect(0, 0, 7, 5), SxRect(0, 0, 20, 0.5f)},         // destination height below 1
    };
    for (const auto& c : cases) {
        for (int mode : {0, 2}) {
            SxImageAlphaByte dst(12, 9);
            std::fill_n(dst.data, dst.PixelCount(), SxAlphaByte(77));
            SxDrawRgbaScaled(&dst, src.get(), c[0], c[1], SxSampleMode(mode));
            EXPECT_EQ(Bytes(dst), ScaledByRule(*src, 12, 9, c[0], c[1], mode, 77)) << "mode " << mode;
        }
    }
}

// The bilinear mode runs its own row kernel over whole photos; it must give
// the sampler's bytes everywhere, also at the borders and outside the source.
TEST(DrawRgbaScaled, BilinearMatchesTheSamplerEverywhere) {
    struct Case {
        int sw, sh, dw, dh;
        SxRect s, d;
    } cases[] = {
        {20, 14, 61, 40, SxRect(0, 0, 20, 14), SxRect(0, 0, 61, 40)},       // the effects' enlargement
        {60, 40, 23, 17, SxRect(0, 0, 60, 40), SxRect(0, 0, 23, 17)},       // shrinking
        {20, 14, 33, 31, SxRect(10, 0, 20, 7.5f), SxRect(0, 0, 33, 31)},    // a quarter's part
        {9, 9, 40, 30, SxRect(-3, -2, 12, 11), SxRect(-5.5f, 3, 37, 33)},   // reaching past both
        {1, 1, 7, 5, SxRect(0, 0, 1, 1), SxRect(0, 0, 7, 5)},               // one pixel
        {5, 3, 8, 6, SxRect(0, 0, 5, 3), SxRect(0, 0, 8, 6)},               // odd widths for the tail
        {5, 3, 8, 6, SxRect(1e6f, -1e6f, 2e6f, 1e6f), SxRect(0, 0, 8, 6)},  // far outside the source
    };
    unsigned seed = 10;
    for (const Case& c : cases) {
        auto src = RandomImage(c.sw, c.sh, seed++);
        SxImageAlphaByte dst(c.dw, c.dh);
        SxDrawRgbaScaled(&dst, src.get(), c.s, c.d, SxSampleMode::Bilinear);
        EXPECT_EQ(Bytes(dst), ScaledByRule(*src, c.dw, c.dh, c.s, c.d, 1, 0)) << c.sw << "x" << c.sh;
    }
    // White and black: the largest sums of the greys, and weights that may
    // miss 255 by a rounding.
    auto extremes = MakeImage(3, 2, {Opaque(255, 255, 255), Opaque(0, 0, 0), Opaque(255, 255, 255),
                                     Opaque(255, 255, 255), Opaque(255, 255, 255), Opaque(0, 255, 0)});
    SxImageAlphaByte dst(37, 19);
    SxDrawRgbaScaled(&dst, extremes.get(), SxRect(0, 0, 3, 2), SxRect(0, 0, 37, 19), SxSampleMode::Bilinear);
    EXPECT_EQ(Bytes(dst), ScaledByRule(*extremes, 37, 19, SxRect(0, 0, 3, 2), SxRect(0, 0, 37, 19), 1, 0));
    EXPECT_EQ(dst.data[0], 255);
}

TEST(DrawRgbaScaled, BoxAveragesTheFootprint) {
    // 4 x 2 greys 10, 20, 30, 40 / 50, 60, 70, 80 halved into 2 x 1.
    auto src = MakeImage(4, 2, {Opaque(10, 10, 10), Opaque(20, 20, 20), Opaque(30, 30, 30), Opaque(40, 40, 40),
                                Opaque(50, 50, 50), Opaque(60, 60, 60), Opaque(70, 70, 70), Opaque(80, 80, 81)});
    SxImageAlphaByte dst(2, 1);
    SxDrawRgbaScaled(&dst, src.get(), SxRect(0, 0, 4, 2), SxRect(0, 0, 2, 1), SxSampleMode::Box);
    // (10 + 20 + 50 + 60) / 4 = 35; (30 + 40 + 70 + 80.33) / 4 = 55.08.
    EXPECT_EQ(Bytes(dst), (std::vector<int>{35, 55}));

    // The greys are averaged as floats: 5/3 and 8/3 give 2.17, where whole
    // greys (1 and 2) would give 1.
    auto twoPixels = MakeImage(2, 1, {Opaque(5, 0, 0), Opaque(8, 0, 0)});
    SxImageAlphaByte one(1, 1);
    SxDrawRgbaScaled(&one, twoPixels.get(), SxRect(0, 0, 2, 1), SxRect(0, 0, 1, 1), SxSampleMode::Box);
    EXPECT_EQ(one.data[0], 2);

    // A footprint outside the source holds no pixel and gives 0.
    SxImageAlphaByte far(2, 1);
    far.data[0] = far.data[1] = 9;
    SxDrawRgbaScaled(&far, src.get(), SxRect(10, 10, 14, 12), SxRect(0, 0, 2, 1), SxSampleMode::Box);
    EXPECT_EQ(Bytes(far), (std::vector<int>{0, 0}));
}

TEST(DrawRgbaScaled, AutomaticModeAndUnknownModes) {
    auto src = RandomImage(6, 4, 3);
    // Mode 4: a wider destination draws bilinear, otherwise the box.
    for (const auto& [d, resolved] : {std::pair{SxRect(0, 0, 11, 9), 1}, std::pair{SxRect(0, 0, 3, 9), 3}}) {
        SxImageAlphaByte automatic(12, 10), explicitMode(12, 10);
        SxDrawRgbaScaled(&automatic, src.get(), SxRect(0, 0, 6, 4), d, SxSampleMode::Automatic);
        SxDrawRgbaScaled(&explicitMode, src.get(), SxRect(0, 0, 6, 4), d, SxSampleMode(resolved));
        EXPECT_EQ(Bytes(automatic), Bytes(explicitMode));
    }
    for (int mode : {5, 6, -1, 1000}) {
        SxImageAlphaByte dst(12, 10);
        std::fill_n(dst.data, dst.PixelCount(), SxAlphaByte(5));
        SxDrawRgbaScaled(&dst, src.get(), SxRect(0, 0, 6, 4), SxRect(0, 0, 12, 10), SxSampleMode(mode));
        for (int v : Bytes(dst)) ASSERT_EQ(v, 5) << "mode " << mode;
    }
}

TEST(DrawRgbaScaled, RowsSplitGiveTheWholeDraw) {
    auto src = RandomImage(17, 11, 4);
    const SxRect s(0, 0, 17, 11), d(0, 0, 50, 37);
    for (int mode : {0, 1, 2, 3}) {
        SxImageAlphaByte whole(50, 37), parts(50, 37);
        SxDrawRgbaScaled(&whole, src.get(), s, d, SxSampleMode(mode));
        SxDrawRgbaScaledRows(&parts, src.get(), s, d, SxSampleMode(mode), 0, 12);
        SxDrawRgbaScaledRows(&parts, src.get(), s, d, SxSampleMode(mode), 13, 29);
        SxDrawRgbaScaledRows(&parts, src.get(), s, d, SxSampleMode(mode), 30, 1000);
        EXPECT_EQ(Bytes(parts), Bytes(whole)) << "mode " << mode;
    }
}

TEST(DrawRgbaScaled, BadInputDrawsNothingAndNeverReadsOutside) {
    auto src = RandomImage(4, 4, 5);
    SxImageAlphaByte dst(5, 5);
    std::fill_n(dst.data, dst.PixelCount(), SxAlphaByte(7));
    const float nan = std::nanf(""), inf = INFINITY;
    SxDrawRgbaScaled(&dst, src.get(), SxRect(0, 0, nan, 4), SxRect(0, 0, 5, 5), SxSampleMode::Bilinear);
    SxDrawRgbaScaled(&dst, src.get(), SxRect(0, 0, 4, 4), SxRect(0, 0, inf, 5), SxSampleMode::Bilinear);
    SxDrawRgbaScaled(&dst, src.get(), SxRect(0, 0, 4, 4), SxRect(50, 50, 60, 60), SxSampleMode::Bilinear);
    SxDrawRgbaScaled(nullptr, src.get(), SxRect(0, 0, 4, 4), SxRect(0, 0, 5, 5), SxSampleMode::Bilinear);
    for (int v : Bytes(dst)) EXPECT_EQ(v, 7);

    // Huge but finite rectangles are clipped, not walked.
    SxDrawRgbaScaled(&dst, src.get(), SxRect(-1e9f, -1e9f, 1e9f, 1e9f), SxRect(-1e9f, -1e9f, 1e9f, 1e9f), SxSampleMode::Bilinear);
    SxDrawRgbaScaled(&dst, src.get(), SxRect(0, 0, 4, 4), SxRect(-1e9f, -1e9f, 1e9f, 1e9f), SxSampleMode::Box);

    // Without source pixels every sample is 0.
    SxImageRgbaBytes empty;
    SxDrawRgbaScaled(&dst, &empty, SxRect(0, 0, 4, 4), SxRect(0, 0, 5, 5), SxSampleMode::Bilinear);
    for (int v : Bytes(dst)) EXPECT_EQ(v, 0);
}

}  // namespace
