// Sampling at fractional positions, rectangle resampling and resizing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxImage.h"
#include "support/TestImages.h"

namespace {

// Arguments go in the order alpha, red, green, blue; each is cast to a byte first, so only the low
// eight bits of a value above 255 survive.
constexpr SxColorWord W(int a, int r, int g, int b) {
    return SxMakeColorWord(uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b));
}

// Mirrors how the reference rules turn a float channel into a byte: NaN and values not above zero
// give 0, 255 and above give 255, and anything between is truncated, so 127.9 gives 127.
uint8_t Clamp255(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(int(v));
}

// The generator is seeded, so each test sees the same pixels on every run; each pixel takes one
// whole 32-bit generator word.
std::unique_ptr<SxImageRgbaBytes> RandomImage(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) SxStoreWord(img->pixels + i, rng());
    return img;
}

// Grey counterpart of RandomImage: one generator value per byte, converted to SxAlphaByte.
std::unique_ptr<SxImageAlphaByte> RandomGrey(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) img->data[i] = SxAlphaByte(rng());
    return img;
}

// Colour bilinear sampling written out literally: both steps truncate.
SxColorWord ReferenceBilinear(const SxImageRgbaBytes& img, float x, float y) {
    // Positions are truncated and clamped into the image, and the fraction is measured from the
    // clamped pixel, so it can fall outside 0..1. For example, x = 5 in a 2-wide image gives x0 =
    // 1 and fx = 4.
    int x0 = std::clamp(int(x), 0, img.width - 1);
    int y0 = std::clamp(int(y), 0, img.height - 1);
    // At the last column or row the neighbour is the pixel itself. The blend then reads nothing
    // past the edge: with fx = 4 it gives c*4 + c*(-3) = c.
    const int x1 = x0 == img.width - 1 ? x0 : x0 + 1;
    const int y1 = y0 == img.height - 1 ? y0 : y0 + 1;
    const float fx = x - float(x0), fy = y - float(y0);
    SxColorWord out = 0;
    // Each byte of the word is handled on its own. Both rows are blended across and truncated to a
    // byte, then the two bytes are blended down and truncated again.
    for (int s = 0; s < 32; s += 8) {
        auto c = [&](int px, int py) { return float((img.GetPixel(px, py) >> s) & 0xFF); };
        const uint8_t upper = Clamp255(c(x1, y0) * fx + c(x0, y0) * (1.0f - fx));
        const uint8_t lower = Clamp255(c(x1, y1) * fx + c(x0, y1) * (1.0f - fx));
        out |= uint32_t(Clamp255(float(lower) * fy + float(upper) * (1.0f - fy))) << s;
    }
    return out;
}

// The colour box average written out literally, float sums in row order.
SxColorWord ReferenceBox(const SxImageRgbaBytes& src, float fx0, float fx1, float fy0, float fy1) {
    // An empty or reversed span becomes one pixel wide from its lower edge, so a footprint of 3..3
    // averages column 3 alone.
    if (fy0 >= fy1) fy1 = fy0 + 1;
    if (fx0 >= fx1) fx1 = fx0 + 1;
    // Only the far edges are cut at the image. A footprint that starts at -2 still visits columns
    // -2 and -1, which GetPixel reads as 0 and which count towards count, so outside samples
    // darken the average.
    const float rowLimit = std::min(float(src.height), fy1);
    const float colLimit = std::min(float(src.width), fx1);
    float sum[4] = {0, 0, 0, 0};
    int count = 0;
    // The start is truncated and the loop runs while below the far edge, so a footprint of
    // 1.5..3.5 visits columns 1, 2 and 3, each as a whole sample.
    for (int r = int(fy0); float(r) < rowLimit; ++r)
        for (int c = int(fx0); float(c) < colLimit; ++c) {
            const SxColorWord w = src.GetPixel(c, r);  // 0 outside
            for (int k = 0; k < 4; ++k) sum[k] += float((w >> (8 * k)) & 0xFF);
            ++count;
        }
    // A footprint that starts at or past the image's far edge has no samples and gives transparent
    // black.
    if (count == 0) return 0;
    SxColorWord out = 0;
    // Each sum is multiplied by the reciprocal of the count and then truncated. The sums are float
    // and added in row order, and the order matters once a total passes 2^24, where float addition
    // starts to round.
    for (int k = 0; k < 4; ++k) out |= (uint32_t(int(sum[k] * (1.0f / float(count)))) & 0xFF) << (8 * k);
    return out;
}

// Grey form of ReferenceBox. It reads bytes through GetRow and is called here only with footprints
// that start inside the source; their far edges are cut by the limits.
uint8_t ReferenceGreyBox(const SxImageAlphaByte& src, float fx0, float fx1, float fy0, float fy1) {
    if (fy0 >= fy1) fy1 = fy0 + 1;
    if (fx0 >= fx1) fx1 = fx0 + 1;
    const float rowLimit = std::min(float(src.height), fy1);
    const float colLimit = std::min(float(src.width), fx1);
    float sum = 0;
    int count = 0;
    for (int r = int(fy0); float(r) < rowLimit; ++r)
        for (int c = int(fx0); float(c) < colLimit; ++c) {
            sum += float(src.GetRow(r)[c]);
            ++count;
        }
    return count == 0 ? 0 : uint8_t(int(sum * (1.0f / float(count))));
}

}  // namespace

// ---- Colour sampling ----

TEST(ColourSampling, BilinearTruncatesTwice) {
    // Pixels are listed row by row, so red rises to the right and green rises downwards.
    auto img = MakeImage(2, 2, {W(255, 0, 0, 0), W(255, 255, 0, 0),  //
                                W(255, 0, 255, 0), W(255, 255, 255, 0)});
    struct Case {
        float x, y;
        SxColorWord expected;
    };
    const Case cases[] = {
        {0.5f, 0.0f, W(255, 127, 0, 0)},    // 127.5 truncated
        {0.0f, 0.5f, W(255, 0, 127, 0)},
        {0.5f, 0.5f, W(255, 127, 127, 0)},  // upper 127, lower 127, then 127
        {1.0f, 1.0f, W(255, 255, 255, 0)},  // last column and row: no neighbour beyond
        {5.0f, -3.0f, W(255, 255, 0, 0)},   // positions limited to the image
    };
    for (const Case& c : cases) {
        // On a failure the stream prints the word actually returned, through Describe.
        EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Bilinear, c.x, c.y), c.expected)
            << c.x << "," << c.y << ": " << Describe(img->GetPixelInterpolated(SxSampleMode::Bilinear, c.x, c.y));
    }
    // Rows of 1.5 and 2.5 truncate to 1 and 2 before the vertical step, which
    // then gives trunc(1.5) = 1 (one rounding at the end would give 2).
    auto grad = MakeImage(2, 2, {W(0, 0, 0, 0), W(0, 3, 0, 0), W(0, 2, 0, 0), W(0, 3, 0, 0)});
    EXPECT_EQ(SxWordRed(grad->GetPixelInterpolated(SxSampleMode::Bilinear, 0.5f, 0.5f)), 1);
}

// Sampler and reference are compared at 2000 seeded positions. The range -1.5..8 passes every edge
// of the 7 x 5 image, so clamping and fractions outside 0..1 are covered too.
TEST(ColourSampling, BilinearMatchesLiteralRule) {
    auto img = RandomImage(7, 5, 11);
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> pos(-1.5f, 8.0f);
    for (int i = 0; i < 2000; ++i) {
        const float x = pos(rng), y = pos(rng);
        ASSERT_EQ(img->GetPixelInterpolated(SxSampleMode::Bilinear, x, y), ReferenceBilinear(*img, x, y)) << x << "," << y;
    }
}

TEST(ColourSampling, NearestAndOutside) {
    auto img = MakeImage(2, 2, {W(1, 1, 1, 1), W(2, 2, 2, 2), W(3, 3, 3, 3), W(4, 4, 4, 4)});
    // Nearest truncates: (1.9, 0.2) reads pixel (1, 0) and (0, 1.99) reads pixel (0, 1).
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, 1.9f, 0.2f), W(2, 2, 2, 2));
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, 0.0f, 1.99f), W(3, 3, 3, 3));
    // Outside the image nearest sampling reads nothing and gives transparent black.
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, 2.0f, 0.0f), 0u);
    // A negative position also reads nothing.
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, -1.5f, 0.0f), 0u);
    // A huge x and a NaN y are expected to give 0 as well.
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, 1e30f, std::nanf("")), 0u);
    // A default-constructed image has no pixels, and every mode from 0 to 3 is expected to give 0
    // from it.
    SxImageRgbaBytes empty;
    for (unsigned mode : {0u, 1u, 2u, 3u}) EXPECT_EQ(empty.GetPixelInterpolated(SxSampleMode(mode), 0.0f, 0.0f), 0u);
}

TEST(ColourSampling, CubicModesKeepConstantImage) {
    auto img = MakeFilled(5, 4, W(200, 17, 128, 255));
    // Each listed mode, including the unnamed value 9, is expected to return the fill colour
    // exactly, at whole and fractional positions and on the last column and row.
    for (unsigned mode : {2u, 3u, 4u, 9u})
        for (float x : {0.0f, 0.25f, 2.5f, 3.99f, 4.0f})
            for (float y : {0.0f, 1.75f, 3.0f})
                EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode(mode), x, y), W(200, 17, 128, 255))
                    << "mode " << mode << " at " << x << "," << y;
}

TEST(ColourSampling, CubicModesAtWholePositionsAndBetween) {
    // At whole positions the Keys weights are 0, 1, 0, 0 and the spline gives p1.
    auto img = RandomImage(6, 6, 13);
    // Modes 2 and 3 are both expected to reproduce each pixel exactly at whole positions.
    for (unsigned mode : {2u, 3u})
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode(mode), float(x), float(y)), img->GetPixel(x, y)) << mode;
    // A step from 0 to 255 in one channel: bicubic overshoots and is clamped, the
    // four-point blend stays within the range.
    auto step = MakeImage(4, 1, {W(0, 0, 0, 0), W(0, 0, 0, 0), W(0, 255, 0, 0), W(0, 255, 0, 0)});
    // Keys weights at f = 0.5: -0.0625, 0.5625, 0.5625, -0.0625 -> 0.5625*255 + -0.0625*255 + 0.5.
    EXPECT_EQ(SxWordRed(step->GetPixelInterpolated(SxSampleMode::Bicubic, 1.5f, 0.0f)), 128);
    // Smooth four-point blend of 0, 0, 255, 255 at 0.5, then of four equal rows.
    const float v = SxSplineValue(0.0f, 0.0f, 255.0f, 255.0f, 0.5f);
    // The image has one row, so the vertical step sees that row four times, at fraction 0. The
    // test rebuilds that second call rather than assume it returns v unchanged.
    const float col = SxSplineValue(v, v, v, v, 0.0f);
    EXPECT_EQ(SxWordRed(step->GetPixelInterpolated(SxSampleMode::Box, 1.5f, 0.0f)), int(col + 0.5f));
}

// ---- Grey sampling ----

TEST(GreySampling, FixedPointBilinear) {
    // Grey bilinear works in fixed point: the fraction is scaled by 256 and truncated, each row is
    // blended as (a*(256 - f) + b*f + 127) >> 8, and the two rows are then blended the same way.
    auto img = MakeGrey(2, 2, {0, 255, 0, 255});
    struct Case {
        float x, y;
        int expected;
    };
    // For 0.999 the weight is trunc(0.999 * 256) = 255, which gives (0*1 + 255*255 + 127) >> 8 =
    // 254, one below the right-hand pixel.
    const Case cases[] = {
        {0.5f, 0.0f, 127},  // (0*128 + 255*128 + 127) >> 8
        {0.0f, 0.0f, 0},
        {1.0f, 0.0f, 255},
        {0.25f, 0.75f, 64},  // f = 64: (255*64 + 127) >> 8 = 64 on both rows
        {0.999f, 0.0f, 254},
    };
    for (const Case& c : cases) EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Bilinear, c.x, c.y), c.expected) << c.x << "," << c.y;
    auto vertical = MakeGrey(1, 2, {10, 250});
    // upper 10, lower 250, g = 128: (10*128 + 250*128 + 127) >> 8 = 130.
    EXPECT_EQ(vertical->GetPixelInterpolated(SxSampleMode::Bilinear, 0.0f, 0.5f), 130);
}

TEST(GreySampling, NearestUsesLinearIndex) {
    auto img = MakeGrey(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, 2.0f, 1.0f), 6);
    // trunc(width * y + x): a fractional row moves along the buffer.
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, 0.0f, 0.5f), 2);  // index trunc(1.5) = 1
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, 4.0f, 0.0f), 5);  // index 4 = pixel (1, 1)
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, -0.5f, 0.0f), 1);  // trunc(-0.5) = 0
    // Past the buffer nothing is read.
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, 6.0f, 0.0f), 0);
    // -1 gives 0, while -0.5 truncates to index 0 and reads the first byte.
    EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Nearest, -1.0f, 0.0f), 0);
}

TEST(GreySampling, NearestIndexExactOnLargeImages) {
    // 5000 x 4000 has more than 2^24 pixels: width * y + x computed in single
    // precision would round 19995001 to 19995000 and read the wrong pixel.
    SxImageAlphaByte big(5000, 4000);
    big.GetRow(3999)[0] = 10;
    big.GetRow(3999)[1] = 20;
    big.GetRow(3999)[4999] = 30;
    // The index is 3999 * 5000 + 1 = 19995001 and must read 20, not the 10 stored one byte before
    // it.
    EXPECT_EQ(big.GetPixelInterpolated(SxSampleMode::Nearest, 1.0f, 3999.0f), 20);
    EXPECT_EQ(big.GetPixelInterpolated(SxSampleMode::Nearest, 0.0f, 3999.0f), 10);
    EXPECT_EQ(big.GetPixelInterpolated(SxSampleMode::Nearest, 4999.0f, 3999.0f), 30);
}

TEST(GreySampling, BicubicConstantAndWholePositions) {
    auto flat = MakeGrey(4, 4, std::initializer_list<int>(
                                   {77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77}));
    for (unsigned mode : {2u, 3u, 7u})
        for (float p : {0.0f, 0.3f, 1.5f, 3.0f}) EXPECT_EQ(flat->GetPixelInterpolated(SxSampleMode(mode), p, 3.0f - p), 77);
    // At whole positions bicubic grey sampling is expected to return each stored byte unchanged.
    auto img = RandomGrey(5, 5, 14);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(img->GetPixelInterpolated(SxSampleMode::Bicubic, float(x), float(y)), img->GetRow(y)[x]);
}

// ---- Colour resampling ----

TEST(ColourResample, EqualSizesCopyInEveryMode) {
    auto src = RandomImage(6, 5, 15);
    for (unsigned mode : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 42u}) {
        SxImageRgbaBytes dst(6, 5);
        // The colour resampler measures extents as int(right - left + 1), so s spans int(3.5) = 3
        // columns, the same as d. That makes the sizes equal and gives a plain copy in every mode,
        // even the unnamed 42.
        const SxRect s(1, 1, 3.5f, 3);
        const SxRect d(2, 0, 4, 2);
        dst.ResampleRect(*src, &s, &d, SxSampleMode(mode));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                // The copy lands in columns 2..4 and rows 0..2 and maps dst(x, y) to src(x - 1, y
                // + 1). Every other pixel keeps the 0 the constructor is expected to leave.
                const bool inside = x >= 2 && x <= 4 && y <= 2;
                EXPECT_EQ(dst.GetPixel(x, y), inside ? src->GetPixel(x - 1, y + 1) : 0u) << "mode " << mode;
            }
    }
}

TEST(ColourResample, ModeSelection) {
    auto src = MakeImage(2, 1, {W(255, 0, 0, 0), W(255, 255, 0, 0)});
    const SxRect s(0, 0, 1, 0);
    // The source spans 2 columns and the destination 4, so the scale is 1/2. Nearest truncates the
    // positions to 0, 0, 1, 1; bilinear at 1.5 clamps to the last column and gives 255.
    const SxRect d(0, 0, 3, 0);
    struct Case {
        unsigned mode;
        std::vector<int> reds;  // -1: untouched
    };
    const Case cases[] = {
        {0, {0, 0, 255, 255}},
        {1, {0, 127, 255, 255}},  // positions 0, 0.5, 1, 1.5
        {2, {0, 127, 255, 255}},  // bicubic is resampled as bilinear
        {5, {0, 127, 255, 255}},
        {4, {0, 127, 255, 255}},  // wider destination: bilinear
        {3, {0, 0, 255, 255}},    // box repeats pixels
        {6, {-1, -1, -1, -1}},    // nothing is drawn
        {100, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        // Filling with 9s makes pixels that were not drawn show up.
        auto dst = MakeFilled(4, 1, W(9, 9, 9, 9));
        dst->ResampleRect(*src, &s, &d, SxSampleMode(c.mode));
        for (int x = 0; x < 4; ++x) {
            if (c.reds[size_t(x)] < 0)
                EXPECT_EQ(dst->GetPixel(x, 0), W(9, 9, 9, 9)) << "mode " << c.mode;
            else
                EXPECT_EQ(dst->GetPixel(x, 0), W(255, c.reds[size_t(x)], 0, 0)) << "mode " << c.mode << " x " << x;
        }
    }
}

TEST(ColourResample, AutomaticModeNarrowerGivesBox) {
    auto src = MakeImage(4, 1, {W(255, 0, 0, 0), W(255, 100, 0, 0), W(255, 200, 0, 0), W(255, 255, 0, 0)});
    const SxRect s(0, 0, 3, 0);
    const SxRect d(0, 0, 1, 0);
    auto box = MakeFilled(2, 1, 0);
    auto automatic = MakeFilled(2, 1, 0);
    box->ResampleRect(*src, &s, &d, SxSampleMode::Box);
    automatic->ResampleRect(*src, &s, &d, SxSampleMode::Automatic);
    EXPECT_EQ(Words(*automatic), Words(*box));
    // Footprints are source columns 0..2 and 2..4: (0 + 100) / 2 = 50 and (200 + 255) / 2 = 227.5,
    // truncated to 227.
    EXPECT_EQ(Words(*box), (std::vector<SxColorWord>{W(255, 50, 0, 0), W(255, 227, 0, 0)}));
}

TEST(ColourResample, WholeSizeRectangleMeasuresOneMore) {
    // {0, 0, w, h} is an extent of w + 1 for the colour resampler.
    auto src = MakeImage(2, 1, {W(255, 0, 0, 0), W(255, 255, 0, 0)});
    const SxRect s(0, 0, 2, 0);
    const SxRect d(0, 0, 3, 0);
    auto dst = MakeFilled(4, 1, 0);
    dst->ResampleRect(*src, &s, &d, SxSampleMode::Bilinear);  // scale 3/4: positions 0, 0.75, 1.5, 2.25
    // At 0.75 the blend is 255 * 0.75 = 191.25, which gives 191. At 2.25 the column clamps to 1
    // with no neighbour beyond, which gives 255.
    EXPECT_EQ(Words(*dst),
              (std::vector<SxColorWord>{W(255, 0, 0, 0), W(255, 191, 0, 0), W(255, 255, 0, 0), W(255, 255, 0, 0)}));
}

TEST(ColourResample, NearestOutsideSourceIsTransparent) {
    auto src = MakeFilled(2, 2, W(255, 1, 2, 3));
    const SxRect s(-2, 0, 3, 1);  // reaches past both sides
    const SxRect d(0, 0, 2, 0);
    auto dst = MakeFilled(3, 1, W(9, 9, 9, 9));
    dst->ResampleRect(*src, &s, &d, SxSampleMode::Nearest);  // scale 6/3: source columns -2, 0, 2
    // The scale is 2 across, so source column 2 lies just past the 2-wide source, like -2. Both
    // read nothing and become 0, not 9.
    EXPECT_EQ(Words(*dst), (std::vector<SxColorWord>{0, W(255, 1, 2, 3), 0}));
}

TEST(ColourResample, BilinearEqualsSamplerAtMappedPositions) {
    auto src = RandomImage(13, 9, 16);
    const SxRect rects[][2] = {
        {SxRect(0, 0, 12, 8), SxRect(0, 0, 29, 20)},
        {SxRect(0, 0, 12, 8), SxRect(0, 0, 4, 3)},
        {SxRect(0, 0, 12, 8), SxRect(0, 0, 25, 17)},           // exactly twice: fractions 0 and 0.5
        {SxRect(0, 0, 11, 7), SxRect(0, 0, 5, 3)},             // exactly half: whole positions only
        {SxRect(2.5f, 1.25f, 10, 7), SxRect(-3, 2, 40, 17)},  // destination clipped
        {SxRect(-4, -2, 15, 11), SxRect(1, 1, 27, 14)},        // source beyond the image
    };
    for (const auto& r : rects) {
        SxImageRgbaBytes dst(31, 19);
        dst.ResampleRect(*src, &r[0], &r[1], SxSampleMode::Bilinear);
        // The scales are measured the way the colour resampler is expected to measure them: whole
        // extents right - left + 1, truncated to int. SxRect(2.5, ...) to 10 therefore spans
        // int(8.5) = 8 columns.
        const float sx = float(int(r[0].right - r[0].left + 1)) / float(int(r[1].right - r[1].left + 1));
        const float sy = float(int(r[0].bottom - r[0].top + 1)) / float(int(r[1].bottom - r[1].top + 1));
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 31; ++x) {
                // Drawn pixels run from the clipped left and top edges through the right and
                // bottom edges inclusive. Everything else must keep the constructor's 0.
                const bool inside = x >= std::max(int(r[1].left), 0) && x <= int(r[1].right) &&
                                    y >= std::max(int(r[1].top), 0) && y <= int(r[1].bottom);
                const SxColorWord want =
                    inside ? ReferenceBilinear(*src, r[0].left + (float(x) - r[1].left) * sx,
                                               r[0].top + (float(y) - r[1].top) * sy)
                           : 0u;
                ASSERT_EQ(dst.GetPixel(x, y), want) << x << "," << y;
            }
    }
}

TEST(ColourResample, BoxMatchesLiteralAverage) {
    auto src = RandomImage(37, 23, 17);
    const SxRect rects[][2] = {
        {SxRect(0, 0, 36, 22), SxRect(0, 0, 9, 6)},        // shrink by about 4
        {SxRect(0, 0, 36, 22), SxRect(0, 0, 60, 40)},      // enlarge
        {SxRect(0, 0, 25, 17), SxRect(0, 0, 51, 35)},      // exactly twice: single samples
        {SxRect(0, 0, 35, 21), SxRect(0, 0, 17, 10)},      // exactly half: 2 x 2 footprints
        {SxRect(-5, -3, 40, 25), SxRect(2, 1, 13, 9)},     // footprints partly outside the source
        {SxRect(3, 2, 20, 15), SxRect(0, 0, 6.5f, 31)},    // mixed directions
        {SxRect(30, 20, 80, 60), SxRect(0, 0, 4, 4)},      // mostly past the source
    };
    for (const auto& r : rects) {
        SxImageRgbaBytes dst(61, 41);
        dst.ResampleRect(*src, &r[0], &r[1], SxSampleMode::Box);
        const float sx = float(int(r[0].right - r[0].left + 1)) / float(int(r[1].right - r[1].left + 1));
        const float sy = float(int(r[0].bottom - r[0].top + 1)) / float(int(r[1].bottom - r[1].top + 1));
        // Only pixels inside the destination rectangle and the 61 x 41 image are checked. Each
        // one's footprint runs from its own edge x to x + 1, mapped into the source.
        for (int y = std::max(int(r[1].top), 0); y <= std::min(int(r[1].bottom), 40); ++y)
            for (int x = std::max(int(r[1].left), 0); x <= std::min(int(r[1].right), 60); ++x) {
                const SxColorWord want =
                    ReferenceBox(*src, (float(x) - r[1].left) * sx + r[0].left, (float(x + 1) - r[1].left) * sx + r[0].left,
                                 (float(y) - r[1].top) * sy + r[0].top, (float(y + 1) - r[1].top) * sy + r[0].top);
                ASSERT_EQ(dst.GetPixel(x, y), want) << x << "," << y << " " << Describe(dst.GetPixel(x, y));
            }
    }
}

TEST(ColourResample, BoxCountsSamplesOutsideSource) {
    auto src = MakeImage(1, 1, {W(255, 200, 100, 50)});
    // Source columns -1 and 0 into one destination pixel: the outside sample counts.
    const SxRect s(-1, 0, 0, 0);
    const SxRect d(0, 0, 0, 0);
    auto dst = MakeFilled(1, 1, 0);
    dst->ResampleRect(*src, &s, &d, SxSampleMode::Box);
    // The outside column adds zeros to every channel: 255/2, 200/2, 100/2 and 50/2, truncated to
    // 127, 100, 50 and 25.
    EXPECT_EQ(dst->GetPixel(0, 0), W(127, 100, 50, 25));
    // A footprint wholly outside becomes transparent black.
    auto far = MakeFilled(2, 1, W(9, 9, 9, 9));
    // Four source columns go into two destination pixels, so the footprints are 5..7 and 7..9,
    // both wholly past the 1-wide source.
    const SxRect s2(5, 0, 8, 0);
    const SxRect d2(0, 0, 1, 0);
    far->ResampleRect(*src, &s2, &d2, SxSampleMode::Box);
    EXPECT_EQ(Words(*far), (std::vector<SxColorWord>{0, 0}));
}

TEST(ColourResample, BoxLargeFootprintKeepsFloatSums) {
    // 400 x 300 samples of up to 255 pass 2^24: the float sums round as they go.
    auto src = RandomImage(400, 300, 18);
    // Red is forced to 200..255. About 120000 samples averaging near 227 sum to roughly 27
    // million, well past 2^24 (16.7 million), so float rounding shows.
    for (int64_t i = 0; i < src->PixelCount(); ++i) src->pixels[i].red = uint8_t(200 + (i % 56));
    SxImageRgbaBytes dst(2, 1);
    // The source extent is 800 columns, twice the image, so the first pixel covers the whole
    // image. The second footprint starts at the right edge and has no samples, so the reference
    // expects transparent black.
    const SxRect s(0, 0, 799, 299);
    const SxRect d(0, 0, 1, 0);
    dst.ResampleRect(*src, &s, &d, SxSampleMode::Box);
    EXPECT_EQ(dst.GetPixel(0, 0), ReferenceBox(*src, 0, 400, 0, 300));
    EXPECT_EQ(dst.GetPixel(1, 0), ReferenceBox(*src, 400, 800, 0, 300));
}

TEST(ColourResample, EmptyInputs) {
    SxImageRgbaBytes empty;
    auto dst = MakeFilled(3, 2, W(9, 9, 9, 9));
    const SxRect s(0, 0, 4, 4);
    for (unsigned mode : {0u, 1u, 3u}) {
        dst->Fill(W(9, 9, 9, 9));
        // All six pixels turn to 0, so a null destination rectangle is expected to cover the whole
        // destination, even though the source has no pixels to read.
        dst->ResampleRect(empty, &s, nullptr, SxSampleMode(mode));
        EXPECT_EQ(Words(*dst), std::vector<SxColorWord>(6, 0u)) << mode;
    }
    // Resampling into an empty image with both rectangles null writes nothing and allocates no
    // buffer.
    empty.ResampleRect(*dst, nullptr, nullptr, SxSampleMode::Bilinear);
    EXPECT_EQ(empty.pixels, nullptr);
}

// ---- Resize ----

TEST(Resize, ColourAutomaticMode) {
    auto same = RandomImage(5, 3, 19);
    SxImageRgbaBytes before(*same);
    same->Resize(5, 3, SxSampleMode::Automatic);
    EXPECT_EQ(Words(*same), Words(before));

    // Shrinking takes bilinear samples at 0 and 2: no averaging.
    auto shrink = RandomImage(4, 4, 20);
    SxImageRgbaBytes original(*shrink);
    // Resize's automatic choice runs opposite to ResampleRect's in AutomaticModeNarrowerGivesBox.
    // A scale of exactly 2 puts bilinear samples on whole positions, so each kept pixel is copied
    // unchanged.
    shrink->Resize(2, 2, SxSampleMode::Automatic);
    ASSERT_EQ(shrink->width, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(shrink->GetPixel(x, y), original.GetPixel(2 * x, 2 * y));

    // Enlarging takes the box path, which repeats pixels.
    auto grow = MakeImage(2, 2, {W(255, 1, 0, 0), W(255, 2, 0, 0), W(255, 3, 0, 0), W(255, 4, 0, 0)});
    grow->Resize(4, 4, SxSampleMode::Automatic);
    ASSERT_EQ(grow->width, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(SxWordRed(grow->GetPixel(x, y)), 1 + x / 2 + 2 * (y / 2));

    // Equal widths leave the choice to the resampler, which then averages.
    auto tall = MakeImage(1, 4, {W(255, 0, 0, 0), W(255, 100, 0, 0), W(255, 200, 0, 0), W(255, 250, 0, 0)});
    tall->Resize(1, 2, SxSampleMode::Automatic);
    // Pairs of rows are averaged: (0 + 100) / 2 = 50 and (200 + 250) / 2 = 225.
    EXPECT_EQ(Words(*tall), (std::vector<SxColorWord>{W(255, 50, 0, 0), W(255, 225, 0, 0)}));
}

TEST(Resize, ColourTakesOverNewBuffer) {
    std::vector<SxRgbaBytes> buffer(4, SxRgbaBytes(255, 10, 20, 30));
    SxImageRgbaBytes wrapper(2, 2, buffer.data());
    // The image wraps a caller's buffer, and resizing is expected to move it onto a buffer of its
    // own.
    wrapper.Resize(3, 1, SxSampleMode::Nearest);
    EXPECT_TRUE(wrapper.ownsData);
    EXPECT_NE(wrapper.pixels, buffer.data());
    EXPECT_EQ(wrapper.width, 3);
    EXPECT_EQ(wrapper.height, 1);
    // The caller's vector still holds its old values, so the resize wrote only into the new
    // buffer.
    EXPECT_EQ(buffer[3], SxRgbaBytes(255, 10, 20, 30));
    EXPECT_EQ(Words(wrapper), std::vector<SxColorWord>(3, W(255, 10, 20, 30)));

    auto img = MakeFilled(2, 2, W(1, 2, 3, 4));
    EXPECT_THROW(img->Resize(-1, 5, SxSampleMode::Bilinear), std::bad_alloc);
    // 70000 x 70000 is 4.9 billion pixels. Under the sanitizer options of this program that
    // request fails and throws like a negative size, and in both cases the image keeps its size
    // and pixels.
    EXPECT_THROW(img->Resize(70000, 70000, SxSampleMode::Bilinear), std::bad_alloc);
    EXPECT_EQ(img->width, 2);
    EXPECT_EQ(Words(*img), std::vector<SxColorWord>(4, W(1, 2, 3, 4)));

    // Resizing to 0 x 0 succeeds and leaves no pixels.
    img->Resize(0, 0, SxSampleMode::Bilinear);
    EXPECT_EQ(img->width, 0);
    EXPECT_EQ(img->PixelCount(), 0);
}

TEST(Resize, GreyAutomaticMode) {
    auto same = RandomGrey(5, 3, 21);
    const std::vector<int> before = Bytes(*same);
    same->Resize(5, 3, SxSampleMode::Automatic);
    EXPECT_EQ(Bytes(*same), before);

    auto shrink = RandomGrey(4, 4, 22);
    SxImageAlphaByte original(*shrink);
    shrink->Resize(2, 2, SxSampleMode::Automatic);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(shrink->GetRow(y)[x], original.GetRow(2 * y)[2 * x]);

    auto grow = MakeGrey(2, 2, {1, 2, 3, 4});
    grow->Resize(4, 4, SxSampleMode::Automatic);
    // Enlarging grey by 2 repeats each byte in a 2 x 2 block, as the colour path does.
    EXPECT_EQ(Bytes(*grow), (std::vector<int>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));

    // A negative height throws and the width stays 4.
    EXPECT_THROW(grow->Resize(5, -5, SxSampleMode::Nearest), std::bad_alloc);
    EXPECT_EQ(grow->width, 4);
}

// Resize holds its new buffer in an SxPixelBuffer until the image adopts it,
// so a resample that throws (out of memory) frees it there. The buffer comes
// from calloc: under AddressSanitizer a holder that released it with delete[]
// (as std::unique_ptr<T[]> does) fails here with an alloc-dealloc mismatch.
TEST(Resize, NewBufferHolderReleasesWithTheAllocatorsOwnRelease) {
    {
        SxPixelBuffer<SxRgbaBytes> colour(SxAllocPixels<SxRgbaBytes>(3, 2));
        SxPixelBuffer<SxAlphaByte> grey(SxAllocPixels<SxAlphaByte>(3, 2));
        ASSERT_NE(colour.get(), nullptr);
        ASSERT_NE(grey.get(), nullptr);
        // Index 5 is the last pixel of 3 x 2, and the allocation is expected to come back zeroed.
        EXPECT_EQ(SxColorWordOf(colour.get()[5]), 0u);
        EXPECT_EQ(grey.get()[5], 0);
    }
    // Handed on, the buffer is the image's, released by the image.
    SxPixelBuffer<SxRgbaBytes> adopted(SxAllocPixels<SxRgbaBytes>(2, 2));
    SxImageRgbaBytes img;
    // After release the holder is null, so the buffer is freed only by the image.
    img.AdoptBuffer(adopted.release(), 2, 2);
    EXPECT_TRUE(img.ownsData);
    EXPECT_EQ(adopted.get(), nullptr);
}

// ---- Grey resampling ----

TEST(GreyResample, WholeSizesMeasureExactly) {
    auto src = MakeGrey(2, 1, {0, 255});
    // The grey resampler measures extents as right - left with no + 1, unlike the colour one: 2
    // source columns into 4 gives a scale of 0.5, and 1.5 clamps to 255.
    const SxRect s(0, 0, 2, 1);
    const SxRect d(0, 0, 4, 1);
    auto dst = MakeGrey(4, 1, {9, 9, 9, 9});
    dst->ResampleRect(*src, &s, &d, SxSampleMode::Bilinear);  // positions 0, 0.5, 1, 1.5
    EXPECT_EQ(Bytes(*dst), (std::vector<int>{0, 127, 255, 255}));
}

TEST(GreyResample, ModeSelection) {
    auto src = MakeGrey(4, 1, {0, 100, 200, 250});
    const SxRect s(0, 0, 4, 1);
    // The scale is 2, so sampling modes read source columns 0 and 2. Box averages 0 and 100 to 50,
    // and 200 and 250 to 225.
    const SxRect d(0, 0, 2, 1);
    struct Case {
        unsigned mode;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, {0, 200}},
        {1, {0, 200}},
        {2, {0, 200}},
        {3, {50, 225}},
        {4, {50, 225}},  // narrower destination: box
        {5, {9, 9}},     // nothing is drawn
        {6, {9, 9}},
    };
    for (const Case& c : cases) {
        auto dst = MakeGrey(2, 1, {9, 9});
        dst->ResampleRect(*src, &s, &d, SxSampleMode(c.mode));
        EXPECT_EQ(Bytes(*dst), c.expected) << "mode " << c.mode;
    }
    // Equal sizes copy whatever the mode.
    auto copy = MakeGrey(4, 1, {9, 9, 9, 9});
    const SxRect same(0, 0, 4, 1);
    // Mode 5 draws nothing when sizes differ, yet equal sizes still copy.
    copy->ResampleRect(*src, &same, &same, SxSampleMode(5));
    EXPECT_EQ(Bytes(*copy), (std::vector<int>{0, 100, 200, 250}));
}

TEST(GreyResample, ModesMatchSamplerAndLiteralBox) {
    auto src = RandomGrey(17, 11, 23);
    const SxRect s(1, 0.5f, 15, 10);
    const SxRect d(0, 0, 30, 4);
    // The extents are 14 by 9.5 in the source and 30 by 4 in the destination. The loops cover all
    // 31 x 5 pixels, so column 30 and row 4 on the rectangle's far lines are expected to be drawn
    // too.
    const float ex = s.right - s.left, ey = s.bottom - s.top;
    for (unsigned mode : {0u, 1u, 2u, 3u}) {
        SxImageAlphaByte dst(31, 5);
        dst.ResampleRect(*src, &s, &d, SxSampleMode(mode));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 31; ++x) {
                int want;
                if (mode == 0) {
                    // Nearest is expected to multiply first and then divide by the extent,
                    // truncating row and column separately. The other branches spell out their own
                    // float order, because a different order can flip a truncation.
                    want = src->GetRow(int(ey * (float(y) - d.top) / 4.0f + s.top))[int(ex * (float(x) - d.left) / 30.0f + s.left)];
                } else if (mode == 3) {
                    const float sx = ex * (1.0f / (d.right - d.left));
                    const float sy = ey * (1.0f / (d.bottom - d.top));
                    want = ReferenceGreyBox(*src, (float(x) - d.left) * sx + s.left, (float(x + 1) - d.left) * sx + s.left,
                                            (float(y) - d.top) * sy + s.top, (float(y + 1) - d.top) * sy + s.top);
                } else {
                    want = src->GetPixelInterpolated(SxSampleMode(mode), ex * (float(x) - d.left) * (1.0f / 30.0f) + s.left,
                                                     ey * (float(y) - d.top) * (1.0f / 4.0f) + s.top);
                }
                ASSERT_EQ(dst.GetRow(y)[x], want) << "mode " << mode << " at " << x << "," << y;
            }
    }
}

// Bilinear resampling works each source row across once and mixes two such
// rows per destination row; every byte still equals the sampler's at its
// position: up and down, rows wider and narrower than a vector, and
// positions outside the source (weights below 0 and beyond 1).
TEST(GreyResample, BilinearRowsMatchSampler) {
    struct Case {
        int srcW, srcH;
        SxRect s, d;
        int dstW, dstH;
    };
    const Case cases[] = {
        {53, 29, SxRect(0, 0, 53, 29), SxRect(0, 0, 203, 117), 203, 117},
        {53, 29, SxRect(-3.5f, -2.25f, 60, 33), SxRect(0, 0, 97, 61), 97, 61},
        {53, 29, SxRect(2, 1.5f, 40, 20), SxRect(3, 2, 90, 50), 95, 55},
        {300, 2, SxRect(0, 0, 300, 2), SxRect(0, 0, 37, 5), 37, 5},
        {1, 40, SxRect(0, 0, 1, 40), SxRect(0, 0, 17, 100), 17, 100},
        {40, 1, SxRect(0, 0, 40, 1), SxRect(0, 0, 131, 3), 131, 3},
    };
    for (const Case& c : cases) {
        auto src = RandomGrey(c.srcW, c.srcH, 24);
        const float ex = c.s.right - c.s.left, ey = c.s.bottom - c.s.top;
        // These are reciprocals of the whole destination extents, kept at least 1 so that a
        // zero-width rectangle would not divide by zero.
        const float rW = 1.0f / float(std::max(int(c.d.right - c.d.left), 1));
        const float rH = 1.0f / float(std::max(int(c.d.bottom - c.d.top), 1));
        SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH);
        SxImageAlphaByte dst(c.dstW, c.dstH);
        dst.ResampleRect(*src, &c.s, &c.d, SxSampleMode::Bilinear);
        // The checked region runs from the clipped left and top edges up to, but not including,
        // the right and bottom edges and the image size.
        const int x0 = std::max(int(c.d.left), 0), y0 = std::max(int(c.d.top), 0);
        const int x1 = std::min(int(c.d.right), c.dstW), y1 = std::min(int(c.d.bottom), c.dstH);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const int want = src->GetPixelInterpolated(SxSampleMode::Bilinear,
                                                           ex * (float(x) - c.d.left) * rW + c.s.left,
                                                           ey * (float(y) - c.d.top) * rH + c.s.top);
                ASSERT_EQ(dst.GetRow(y)[x], want) << "at " << x << "," << y;
            }
    }
}

TEST(GreyResample, BoxLargeFootprintKeepsFloatSums) {
    auto src = RandomGrey(500, 300, 24);
    // The 150000 bytes of 180..249 sum to about 32 million, past 2^24, so the reference's
    // row-order float sum has to match.
    for (int64_t i = 0; i < src->PixelCount(); ++i) src->data[i] = SxAlphaByte(180 + i % 70);
    SxImageAlphaByte dst(1, 1);
    const SxRect s(0, 0, 500, 300);
    const SxRect d(0, 0, 1, 1);
    dst.ResampleRect(*src, &s, &d, SxSampleMode::Box);
    EXPECT_EQ(dst.data[0], ReferenceGreyBox(*src, 0, 500, 0, 300));
}
