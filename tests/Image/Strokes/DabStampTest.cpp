/*
 * Tests the dab stamps, which paint a colour, copy a source image, erase alpha, and raise or lower
 * a grey image through a brush's dab, with an optional mask that scales the coverage. The tests
 * cover where a dab lands and how it is clipped, the per-pixel compositing arithmetic, masks and
 * sources whose size differs from the target, calls with missing arguments, SxPlaceDab, and
 * byte-identical results across thread counts and vector levels. The helpers turn each routine's
 * output into a per-pixel coverage, so one expected layout can check all four routines. A
 * reference rounded division and a reference over-blend rebuild the pixel rule so that random
 * stamps can be compared against it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Image/Strokes/SxBrush.h"
#include "Image/Strokes/SxDabStamp.h"
#include "support/EdgeImages.h"
#include "support/ForcedThreads.h"
#include "support/ForcedVectorLevel.h"
#include "support/RandomImages.h"
#include "support/TestBrushes.h"
#include "support/TestImages.h"

namespace {

// A NaN centre coordinate, used to check that a stamp then places nothing.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr SxColorWord kWhite = 0xFFFFFFFFu;

// Fills every pixel of a new grey image with one value, as counted by PixelCount.
std::unique_ptr<SxImageAlphaByte> MakeGreyFilled(int w, int h, int value) {
    auto image = std::make_unique<SxImageAlphaByte>(w, h);
    std::fill_n(image->data, image->PixelCount(), SxAlphaByte(value));
    return image;
}

// ---- Placement through every routine ----

// Each routine stamps a ramp dab onto a fresh target chosen so that the
// coverage k of every pixel can be read back (0 where nothing landed).
enum class Routine { Color, Image, Erase, EraseGrey };
// Gives each routine a label for failure messages. The return after the switch covers any value
// outside the four enumerators.
const char* Name(Routine r) {
    switch (r) {
        case Routine::Color: return "color";
        case Routine::Image: return "image";
        case Routine::Erase: return "erase";
        case Routine::EraseGrey: return "erase grey";
    }
    return "?";
}

// Each routine gets a target from which the coverage k can be read back exactly. A colour of alpha
// 255 stamped over transparent pixels leaves alpha k. A filled opaque source stamped into a
// transparent target does the same. Erasing opaque white leaves 255 - k. Lowering a grey image of
// 255 by amount 1 leaves 255 - k.
std::vector<int> StampAndReadCoverage(Routine routine, int w, int h, SxPoint centre, SxBrush* brush) {
    std::vector<int> k(size_t(w) * size_t(h));
    const SxColorWord colour = SxMakeColorWord(255, 10, 20, 30);
    switch (routine) {
        case Routine::Color: {
            // Colour alpha 255 over transparent pixels: the new alpha is k.
            SxImageRgbaBytes target(w, h);
            SxStampBrushColor(&target, nullptr, &centre, colour, brush);
            for (int i = 0; i < w * h; ++i) k[size_t(i)] = target.pixels[i].alpha;
            break;
        }
        case Routine::Image: {
            auto source = MakeFilled(w, h, colour);
            SxImageRgbaBytes target(w, h);
            SxStampBrushImage(&target, source.get(), nullptr, &centre, brush);
            for (int i = 0; i < w * h; ++i) k[size_t(i)] = target.pixels[i].alpha;
            break;
        }
        case Routine::Erase: {
            auto target = MakeFilled(w, h, kWhite);
            SxEraseBrush(target.get(), nullptr, &centre, brush);
            for (int i = 0; i < w * h; ++i) {
                k[size_t(i)] = 255 - target->pixels[i].alpha;
                EXPECT_EQ(SxLoadWord(target->pixels + i) | 0xFFu, kWhite) << "colour bytes are kept";
            }
            break;
        }
        case Routine::EraseGrey: {
            auto target = MakeGreyFilled(w, h, 255);
            SxEraseBrushGrey(target.get(), nullptr, &centre, brush, 1.0f);
            for (int i = 0; i < w * h; ++i) k[size_t(i)] = 255 - target->data[i];
            break;
        }
    }
    return k;
}

// Where the ramp dab should land, worked out in double precision: top-left
// at trunc(c - d / 2) (toward zero), every dab pixel inside the target.
std::vector<int> ExpectedCoverage(int w, int h, int dw, int dh, double cx, double cy) {
    std::vector<int> k(size_t(w) * size_t(h), 0);
    // A NaN centre, or one beyond 1e9 in size (infinity included), expects no coverage anywhere.
    if (std::isnan(cx) || std::isnan(cy) || std::fabs(cx) > 1e9 || std::fabs(cy) > 1e9) return k;
    const int64_t x0 = int64_t(std::trunc(cx - dw / 2.0));
    const int64_t y0 = int64_t(std::trunc(cy - dh / 2.0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The 64-bit offsets keep x - x0 from overflowing when the centre is far away.
            const int64_t i = x - x0, j = y - y0;
            if (i >= 0 && i < dw && j >= 0 && j < dh) k[size_t(y * w + x)] = RampValue(int(i), int(j), dw);
        }
    return k;
}

}  // namespace

// Every case runs through all four routines. The cases cover odd and even dabs, half-pixel
// centres, each edge and corner, dabs larger than the target, dabs wholly outside it, and centres
// that are huge, NaN or infinite.
TEST(DabStamp, PlacementAndClippingInEveryRoutine) {
    struct Case {
        int dw, dh;
        float cx, cy;
        const char* what;
    };
    const Case cases[] = {
        {5, 5, 10.0f, 8.0f, "odd, inside"},
        {6, 6, 10.0f, 8.0f, "even, inside"},
        {7, 4, 10.5f, 8.5f, "odd by even, half-pixel centre"},
        {5, 5, 0.0f, 0.0f, "top-left corner"},
        {6, 6, 19.9f, 15.9f, "bottom-right corner"},
        {5, 5, 20.0f, 16.0f, "centre on the far corner"},
        {6, 6, -2.4f, 8.0f, "left edge"},
        {5, 5, 10.0f, -1.6f, "top edge"},
        {15, 15, -3.3f, 5.0f, "left of the target: truncation toward zero"},
        {15, 15, 22.7f, 17.2f, "right of and below the target"},
        {25, 10, 10.0f, 8.0f, "dab wider than the target"},
        {10, 25, 3.0f, 8.0f, "dab taller than the target"},
        {5, 5, -10.0f, 8.0f, "wholly left"},
        {5, 5, 30.0f, 30.0f, "wholly right and below"},
        {5, 5, 10.0f, 100.0f, "wholly below"},
        {9, 9, 1e20f, 0.0f, "far away"},
        {9, 9, -1e20f, -1e20f, "far away, negative"},
        {9, 9, kNaN, 5.0f, "not a number"},
        {9, 9, std::numeric_limits<float>::infinity(), 5.0f, "infinite"},
    };
    // The target is 20 x 16, so a 25-wide or 25-tall dab overhangs it on both sides.
    constexpr int kW = 20, kH = 16;
    for (const Case& c : cases) {
        for (Routine r : {Routine::Color, Routine::Image, Routine::Erase, Routine::EraseGrey}) {
            FixedDabBrush brush = MakeRampBrush(c.dw, c.dh);
            const std::vector<int> got = StampAndReadCoverage(r, kW, kH, SxPoint(c.cx, c.cy), &brush);
            EXPECT_EQ(got, ExpectedCoverage(kW, kH, c.dw, c.dh, c.cx, c.cy)) << c.what << " / " << Name(r);
        }
    }
}

TEST(DabStamp, OddDabIsPlacedByRealHalfWidth) {
    // 10 - 5 / 2 is 7.5 with real division: the 5-wide dab starts at column 7
    // (integer division would start it at 8, half a pixel off centre).
    FixedDabBrush brush = MakeRampBrush(5, 5);
    auto target = MakeFilled(20, 20, kWhite);
    const SxPoint centre(10.0f, 10.0f);
    SxEraseBrush(target.get(), nullptr, &centre, &brush);
    // Dab pixel (0,0) lands on (7,7) and dab pixel (4,4) on (11,11). The diagonal neighbours just
    // outside the dab, (6,6) and (12,12), stay opaque.
    EXPECT_EQ(255 - target->GetRow(7)[7].alpha, RampValue(0, 0, 5));
    EXPECT_EQ(target->GetRow(6)[6].alpha, 255);
    EXPECT_EQ(target->GetRow(11)[11].alpha, 255 - RampValue(4, 4, 5));
    EXPECT_EQ(target->GetRow(12)[12].alpha, 255);
}

TEST(DabStamp, CentreLeftOfTheTarget) {
    // A centre 10 pixels left of the target with a 50-pixel hard dab touches
    // the columns whose dab offset is at least 35: target columns 0 to 14.
    auto brush = MakeBrush(50.0f, 0.0f, 1.0f);
    // The dab origin is trunc(-10 - 25) = -35 and trunc(30 - 25) = 5, so row 30 is the dab's
    // middle row 25. Target column 14 is dab column 49, the dab's last column.
    SxImageRgbaBytes target(60, 60);
    const SxPoint centre(-10.0f, 30.0f);
    SxStampBrushColor(&target, nullptr, &centre, kWhite, brush.get());
    for (int x = 0; x < 60; ++x) EXPECT_EQ(target.GetPixel(x, 30), x <= 14 ? kWhite : 0u) << x;
}

TEST(DabStamp, StartUpBrushPaintsItsDab) {
    // Size 50, softness 1, opacity 0.5, the start-up brush colour, on a
    // transparent paint layer: the alpha is the dab, the colour stays.
    auto brush = MakeBrush(50.0f, 1.0f, 0.5f);
    const SxColorWord colour = SxMakeColorWord(255, 250, 219, 191);
    // The dab origin is 30 - 25 = 5 on both axes, so the 50-pixel dab covers target columns and
    // rows 5..54.
    SxImageRgbaBytes layer(60, 60);
    const SxPoint centre(30.0f, 30.0f);
    SxStampBrushColor(&layer, nullptr, &centre, colour, brush.get());
    const SxImageAlphaByte& dab = *brush->brushImage;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool inDab = x >= 5 && x < 55 && y >= 5 && y < 55;
            const int d = inDab ? dab.GetRow(y - 5)[x - 5] : 0;
            const SxRgbaBytes p = layer.GetRow(y)[x];
            ASSERT_EQ(p.alpha, d) << x << "," << y;
            // Over a transparent pixel each colour is trunc(c * d * (1.0f / d)),
            // which is c - 1 for some d (250 at d = 41 gives 249).
            const auto over = [d](int c) { return uint8_t(int(float(c * d) * (1.0f / float(d)))); };
            if (d > 0) ASSERT_EQ(p, SxRgbaBytes(uint8_t(d), over(250), over(219), over(191))) << x << "," << y;
            else ASSERT_EQ(SxColorWordOf(p), 0u) << x << "," << y;
        }
    // At the peak the coverage is 127, and the colour bytes come back unchanged.
    EXPECT_EQ(layer.GetPixel(30, 30), SxMakeColorWord(127, 250, 219, 191));

    // A second dab on the same spot: k = 127 over alpha 127 gives 64 + 127.
    SxStampBrushColor(&layer, nullptr, &centre, colour, brush.get());
    EXPECT_EQ(layer.GetPixel(30, 30), SxMakeColorWord(191, 250, 219, 191));
}

TEST(DabStamp, HardBrushWritesTheColourWord) {
    // Dab 255, no mask, colour alpha 255: every pixel under the peak becomes
    // exactly the colour word; the rest is untouched.
    auto brush = MakeBrush(9.0f, 0.0f, 1.0f);
    const SxColorWord colour = SxMakeColorWord(255, 1, 2, 3);
    const SxColorWord ground = SxMakeColorWord(77, 9, 9, 9);
    auto target = MakeFilled(9, 9, ground);
    // With centre 4.5 the origin is trunc(4.5 - 4.5) = 0, so the dab lines up with the target
    // pixel for pixel. A hard dab holds only 0 or 255.
    const SxPoint centre(4.5f, 4.5f);
    SxStampBrushColor(target.get(), nullptr, &centre, colour, brush.get());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(target->GetPixel(x, y), brush->brushImage->GetRow(y)[x] == 255 ? colour : ground)
                << x << "," << y;
}

TEST(DabStamp, ColourCompositing) {
    struct Case {
        int dab;
        SxColorWord colour, pixel, expected;
        const char* what;
    };
    // Each case uses a 1 x 1 dab on one pixel, with centre 0.5 giving origin 0. In the first case,
    // a = 128 and the old alpha scales to RoundedDiv255(255 * 127) = 127. Their sum is 255, and
    // red is trunc((200 * 128 + 100 * 127) / 255) = 150. In the last case, dab 1 gives k = 1, and
    // a = RoundedDiv255(1 * 100) = 0, so the pixel is left alone.
    const Case cases[] = {
        {128, SxMakeColorWord(255, 200, 0, 0), SxMakeColorWord(255, 100, 0, 0), SxMakeColorWord(255, 150, 0, 0),
         "dab 128 over opaque"},
        {128, SxMakeColorWord(255, 200, 0, 0), 0u, SxMakeColorWord(128, 200, 0, 0), "dab 128 over transparent"},
        {255, SxMakeColorWord(41, 255, 255, 255), 0u, SxMakeColorWord(41, 254, 254, 254),
         "the single-precision reciprocal: white at 41 gives 254"},
        {255, SxMakeColorWord(128, 255, 255, 255), SxMakeColorWord(255, 0, 0, 0), SxMakeColorWord(255, 128, 128, 128),
         "half white over opaque black"},
        {255, kWhite, SxMakeColorWord(128, 10, 20, 30), kWhite, "erase mode's white over half-transparent"},
        {255, SxMakeColorWord(0, 255, 255, 255), SxMakeColorWord(50, 1, 2, 3), SxMakeColorWord(50, 1, 2, 3),
         "colour alpha 0 changes nothing"},
        {1, SxMakeColorWord(100, 255, 255, 255), SxMakeColorWord(50, 1, 2, 3), SxMakeColorWord(50, 1, 2, 3),
         "coverage rounding to 0 changes nothing"},
    };
    for (const Case& c : cases) {
        FixedDabBrush brush = MakeConstantBrush(1, 1, c.dab);
        auto target = MakeFilled(1, 1, c.pixel);
        const SxPoint centre(0.5f, 0.5f);
        SxStampBrushColor(target.get(), nullptr, &centre, c.colour, &brush);
        EXPECT_EQ(target->GetPixel(0, 0), c.expected) << c.what << ": " << Describe(target->GetPixel(0, 0));
    }
}

TEST(DabStamp, MaskScalesCoverage) {
    // Dab 200 through mask values: k = mask * 200 / 255 rounded; erasing an
    // opaque pixel leaves 255 - k, a zero mask leaves the pixel alone.
    FixedDabBrush brush = MakeConstantBrush(4, 1, 200);
    // With centre 2.0 and width 4, the origin is 0. Mask 100 gives k = RoundedDiv255(20000) = 78,
    // mask 255 gives 200, and mask 1 gives 1, each subtracted from the low alpha byte of white.
    auto mask = MakeGrey(4, 1, {0, 100, 255, 1});
    const SxPoint centre(2.0f, 0.5f);

    auto erased = MakeFilled(4, 1, kWhite);
    SxEraseBrush(erased.get(), mask.get(), &centre, &brush);
    EXPECT_EQ(Words(*erased), (std::vector<SxColorWord>{kWhite, 0xFFFFFFFFu - 78, 0xFFFFFFFFu - 200, 0xFFFFFFFFu - 1}));

    auto painted = MakeFilled(4, 1, SxMakeColorWord(255, 0, 0, 0));
    SxStampBrushColor(painted.get(), mask.get(), &centre, kWhite, &brush);
    EXPECT_EQ(painted->GetPixel(0, 0), SxMakeColorWord(255, 0, 0, 0));
    // White with a = 78 over opaque black keeps alpha 177 + 78 = 255, and each channel becomes 255
    // * 78 / 255 = 78.
    EXPECT_EQ(painted->GetPixel(1, 0), SxMakeColorWord(255, 78, 78, 78));
    EXPECT_EQ(painted->GetPixel(2, 0), SxMakeColorWord(255, 200, 200, 200));

    // A mask of zeros leaves every routine without effect.
    auto zeros = MakeGreyFilled(4, 1, 0);
    auto target = MakeFilled(4, 1, SxMakeColorWord(128, 10, 20, 30));
    auto source = MakeFilled(4, 1, kWhite);
    auto grey = MakeGreyFilled(4, 1, 100);
    const std::vector<SxColorWord> before = Words(*target);
    SxStampBrushColor(target.get(), zeros.get(), &centre, kWhite, &brush);
    SxStampBrushImage(target.get(), source.get(), zeros.get(), &centre, &brush);
    SxEraseBrush(target.get(), zeros.get(), &centre, &brush);
    SxStampBrushGrey(grey.get(), zeros.get(), &centre, 255, &brush);
    // Even an erase amount of 1e30 does nothing where the mask is zero.
    SxEraseBrushGrey(grey.get(), zeros.get(), &centre, &brush, 1e30f);
    EXPECT_EQ(Words(*target), before);
    EXPECT_EQ(Bytes(*grey), (std::vector<int>{100, 100, 100, 100}));
}

TEST(DabStamp, MaskOfAnotherSizeIsNeverReadPastItsEnd) {
    FixedDabBrush brush = MakeConstantBrush(12, 12, 255);
    // The origin is trunc(5 - 6) = -1, so the 12-pixel dab overhangs the 10 x 10 target by one
    // pixel on every side.
    const SxPoint centre(5.0f, 5.0f);  // dab over columns/rows -1..10: covers the whole target
    {
        // A smaller mask (as the sample-sized mask while its sheet is open):
        // only the area it covers is painted.
        auto mask = MakeGreyFilled(4, 3, 255);
        SxImageRgbaBytes target(10, 10);
        SxStampBrushColor(&target, mask.get(), &centre, kWhite, &brush);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) EXPECT_EQ(target.GetPixel(x, y), x < 4 && y < 3 ? kWhite : 0u) << x << "," << y;
    }
    {
        // A wider and taller mask is read at (x, y) with its own row length.
        auto mask = std::make_unique<SxImageAlphaByte>(16, 13);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 16; ++x) mask->GetRow(y)[x] = SxAlphaByte(x * 10 + y);
        auto target = MakeFilled(10, 10, kWhite);
        // A dab of 255 makes k equal to the mask value, for example RoundedDiv255(100 * 255) =
        // 100, so the alpha left is 255 - mask.
        SxEraseBrush(target.get(), mask.get(), &centre, &brush);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) EXPECT_EQ(target->GetRow(y)[x].alpha, 255 - (x * 10 + y)) << x << "," << y;
    }
    {
        // Smaller masks for the grey routines too.
        auto mask = MakeGreyFilled(3, 10, 255);
        auto grey = MakeGreyFilled(10, 10, 255);
        // Only the first three columns are under the mask. Lowering by 255 empties them, and
        // raising with value 255 fills them.
        SxEraseBrushGrey(grey.get(), mask.get(), &centre, &brush, 1.0f);
        auto raised = MakeGreyFilled(10, 10, 0);
        SxStampBrushGrey(raised.get(), mask.get(), &centre, 255, &brush);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                EXPECT_EQ(grey->GetRow(y)[x], x < 3 ? 0 : 255) << x << "," << y;
                EXPECT_EQ(raised->GetRow(y)[x], x < 3 ? 255 : 0) << x << "," << y;
            }
    }
    {
        // A mask image that claims a size but holds no pixels is refused.
        SxImageAlphaByte broken;
        broken.width = 10;
        broken.height = 10;
        auto target = MakeFilled(10, 10, kWhite);
        // The mask reports a size but has no pixel buffer, so the erase leaves the target exactly
        // as it was.
        SxEraseBrush(target.get(), &broken, &centre, &brush);
        EXPECT_EQ(Words(*target), Words(*MakeFilled(10, 10, kWhite)));
    }
}

TEST(DabStamp, ImageStamp) {
    // With centre 2.0 the origin is 0, and a dab of 255 makes the coverage equal to 255 wherever
    // there is no mask.
    FixedDabBrush brush = MakeConstantBrush(4, 1, 255);
    const SxPoint centre(2.0f, 0.5f);
    // Source alpha 0 restores nothing; 255 copies the whole word; otherwise over.
    auto source = MakeImage(4, 1,
                            {SxMakeColorWord(0, 255, 255, 255), SxMakeColorWord(255, 7, 8, 9),
                             SxMakeColorWord(128, 255, 255, 255), SxMakeColorWord(41, 255, 255, 255)});
    auto target = MakeImage(4, 1,
                            {SxMakeColorWord(200, 1, 2, 3), SxMakeColorWord(200, 1, 2, 3),
                             SxMakeColorWord(255, 0, 0, 0), 0u});
    // Results per column: source alpha 0 leaves the target pixel alone; alpha 255 copies the whole
    // word; half-transparent white over opaque black gives grey 128; alpha-41 white over
    // transparent gives 254 through the float reciprocal.
    SxStampBrushImage(target.get(), source.get(), nullptr, &centre, &brush);
    EXPECT_EQ(Words(*target),
              (std::vector<SxColorWord>{SxMakeColorWord(200, 1, 2, 3), SxMakeColorWord(255, 7, 8, 9),
                                        SxMakeColorWord(255, 128, 128, 128), SxMakeColorWord(41, 254, 254, 254)}));

    // Through a mask: k = 128, source alpha 255 gives a = 128.
    auto mask = MakeGreyFilled(4, 1, 128);
    auto opaque = MakeFilled(4, 1, SxMakeColorWord(255, 200, 0, 0));
    auto layer = MakeFilled(4, 1, SxMakeColorWord(255, 100, 0, 0));
    SxStampBrushImage(layer.get(), opaque.get(), mask.get(), &centre, &brush);
    // Mask 128 gives k = 128, and the source alpha 255 keeps a = 128. Over opaque red 100 that
    // gives 150, as in the colour case.
    EXPECT_EQ(layer->GetPixel(3, 0), SxMakeColorWord(255, 150, 0, 0));
}

TEST(DabStamp, SourceOfAnotherSizeIsNeverReadPastItsEnd) {
    FixedDabBrush brush = MakeConstantBrush(12, 12, 255);
    const SxPoint centre(5.0f, 5.0f);
    {
        auto source = MakeFilled(5, 4, SxMakeColorWord(255, 200, 0, 0));
        SxImageRgbaBytes target(10, 10);
        // Only the 5 x 4 area covered by the source is written. The rest of the target stays
        // transparent.
        SxStampBrushImage(&target, source.get(), nullptr, &centre, &brush);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                EXPECT_EQ(target.GetPixel(x, y), x < 5 && y < 4 ? SxMakeColorWord(255, 200, 0, 0) : 0u)
                    << x << "," << y;
    }
    {
        // A larger source is read at (x, y) with its own row length.
        auto source = std::make_unique<SxImageRgbaBytes>(17, 11);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 17; ++x) source->SetPixel(SxMakeColorWord(255, uint8_t(x), uint8_t(y), 0), x, y);
        SxImageRgbaBytes target(10, 10);
        SxStampBrushImage(&target, source.get(), nullptr, &centre, &brush);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                EXPECT_EQ(target.GetPixel(x, y), SxMakeColorWord(255, uint8_t(x), uint8_t(y), 0)) << x << "," << y;
    }
}

TEST(DabStamp, Erase) {
    FixedDabBrush brush = MakeConstantBrush(3, 1, 100);
    auto target = MakeImage(3, 1, {SxMakeColorWord(255, 1, 2, 3), SxMakeColorWord(100, 4, 5, 6),
                                   SxMakeColorWord(60, 7, 8, 9)});
    const SxPoint centre(1.5f, 0.5f);
    // Each alpha drops by the coverage 100 and stops at 0: 255 becomes 155, while 100 and 60 both
    // become 0. The colour bytes are kept.
    SxEraseBrush(target.get(), nullptr, &centre, &brush);
    EXPECT_EQ(Words(*target), (std::vector<SxColorWord>{SxMakeColorWord(155, 1, 2, 3), SxMakeColorWord(0, 4, 5, 6),
                                                         SxMakeColorWord(0, 7, 8, 9)}));
}

TEST(DabStamp, GreyStamps) {
    struct Case {
        int dab, value, before, expected;
    };
    // Raise: s = trunc(k / 255 * v), t + floor(s * (255 - t) / 255).
    for (const Case& c : {Case{255, 255, 0, 255}, Case{128, 255, 100, 177}, Case{255, 100, 0, 100},
                          Case{255, 255, 255, 255}, Case{128, 0, 40, 40}}) {
        FixedDabBrush brush = MakeConstantBrush(1, 1, c.dab);
        auto target = MakeGreyFilled(1, 1, c.before);
        const SxPoint centre(0.5f, 0.5f);
        SxStampBrushGrey(target.get(), nullptr, &centre, SxAlphaByte(c.value), &brush);
        EXPECT_EQ(target->data[0], c.expected) << c.dab << " " << c.value << " " << c.before;
    }
    struct EraseCase {
        int dab;
        float amount;
        int before, expected;
    };
    // Lower: trunc(t - k * amount), kept within 0..255.
    for (const EraseCase& c : {EraseCase{100, 2.0f, 150, 0}, EraseCase{100, 0.5f, 150, 100},
                               EraseCase{100, 0.333f, 150, 116}, EraseCase{100, -2.0f, 200, 255},
                               EraseCase{100, kNaN, 150, 150}, EraseCase{100, 1e30f, 150, 0}}) {
        FixedDabBrush brush = MakeConstantBrush(1, 1, c.dab);
        auto target = MakeGreyFilled(1, 1, c.before);
        const SxPoint centre(0.5f, 0.5f);
        SxEraseBrushGrey(target.get(), nullptr, &centre, &brush, c.amount);
        EXPECT_EQ(target->data[0], c.expected) << c.amount;
    }
}

TEST(DabStamp, BuildsTheDabOnFirstUseThroughTheBrush) {
    // The fixed brush counts its builds. The first stamp must build the dab, and the second must
    // reuse it.
    FixedDabBrush brush = MakeConstantBrush(2, 2, 255);
    SxImageRgbaBytes target(4, 4);
    const SxPoint centre(2.0f, 2.0f);
    SxStampBrushColor(&target, nullptr, &centre, kWhite, &brush);
    EXPECT_EQ(brush.builds, 1);
    SxStampBrushColor(&target, nullptr, &centre, kWhite, &brush);
    EXPECT_EQ(brush.builds, 1);
    // A 2 x 2 dab at centre 2 has origin 1, so it fills target pixels (1..2, 1..2).
    EXPECT_EQ(Words(target), (std::vector<SxColorWord>{0, 0, 0, 0, 0, kWhite, kWhite, 0, 0, kWhite, kWhite, 0, 0, 0,
                                                        0, 0}));
}

TEST(DabStamp, MissingArgumentsChangeNothing) {
    FixedDabBrush brush = MakeConstantBrush(3, 3, 255);
    const SxPoint centre(1.0f, 1.0f);
    auto target = MakeFilled(3, 3, SxMakeColorWord(9, 9, 9, 9));
    auto grey = MakeGreyFilled(3, 3, 9);
    SxImageRgbaBytes empty;
    // Each call lacks one thing: target, centre, brush, source, or pixels. None of them may touch
    // the target or the grey image.
    SxStampBrushColor(nullptr, nullptr, &centre, kWhite, &brush);
    SxStampBrushColor(target.get(), nullptr, nullptr, kWhite, &brush);
    SxStampBrushColor(target.get(), nullptr, &centre, kWhite, nullptr);
    SxStampBrushColor(&empty, nullptr, &centre, kWhite, &brush);
    SxStampBrushImage(target.get(), nullptr, nullptr, &centre, &brush);
    SxStampBrushImage(target.get(), &empty, nullptr, &centre, &brush);
    SxEraseBrush(target.get(), nullptr, &centre, nullptr);
    SxStampBrushGrey(nullptr, nullptr, &centre, 255, &brush);
    SxEraseBrushGrey(grey.get(), nullptr, nullptr, &brush, 1.0f);
    EXPECT_EQ(Words(*target), Words(*MakeFilled(3, 3, SxMakeColorWord(9, 9, 9, 9))));
    EXPECT_EQ(Bytes(*grey), std::vector<int>(9, 9));
}

TEST(DabStamp, PlaceDab) {
    SxDabPlacement p;
    // Centre -10.3 with width 50 gives origin trunc(-35.3) = -35. Only target columns 0..14 are
    // covered, so left is 0 and right is 15, exclusive. With height 10 and y = 5, all rows 0..9
    // are covered.
    ASSERT_TRUE(SxPlaceDab(SxPoint(-10.3f, 5.0f), 50, 10, 100, 100, &p));
    EXPECT_EQ(p.x0, -35);  // trunc(-35.3), toward zero
    EXPECT_EQ(p.y0, 0);
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.right, 15);
    EXPECT_EQ(p.top, 0);
    EXPECT_EQ(p.bottom, 10);
    EXPECT_FALSE(SxPlaceDab(SxPoint(5.0f, 5.0f), 0, 10, 100, 100, &p));
    EXPECT_FALSE(SxPlaceDab(SxPoint(5.0f, 5.0f), 10, 10, 0, 100, &p));
    // Origin -10 with width 10 covers columns -10..-1, so nothing is left inside the target.
    EXPECT_FALSE(SxPlaceDab(SxPoint(-5.0f, 5.0f), 10, 10, 100, 100, &p));  // x0 = -10: ends at column 0
    EXPECT_FALSE(SxPlaceDab(SxPoint(3e9f, 5.0f), 10, 10, 100, 100, &p));
}

namespace {

// The rounded division of a product of two bytes, written as the stamps' rule states it.
uint32_t RoundedDiv255(uint32_t t) { return (t + ((t + 128) >> 8) + 128) >> 8; }

// Over with straight alpha, pixel by pixel, for the reference stamps below.
SxColorWord ReferenceOver(SxColorWord pixel, SxColorWord colour, uint32_t a) {
    // The alpha a has already been scaled by the coverage. At 0 the pixel is kept and at 255 the
    // colour word replaces it. Between those, the old alpha is weighted by 255 - a, and the new
    // alpha is their sum, which is never above 255. Each channel is the weighted sum times the
    // single-precision reciprocal of that sum, truncated.
    if (a == 0) return pixel;
    if (a == 255) return colour;
    const SxRgbaBytes p = SxPixelOf(pixel), c = SxPixelOf(colour);
    const uint32_t da = RoundedDiv255(p.alpha * (255 - a));
    const uint32_t sum = da + a;
    const float f = 1.0f / float(sum);
    const auto channel = [&](uint32_t cc, uint32_t pc) { return uint8_t(int(float(cc * a + pc * da) * f)); };
    return SxColorWordOf(SxRgbaBytes(uint8_t(sum), channel(c.red, p.red), channel(c.green, p.green),
                                     channel(c.blue, p.blue)));
}

}  // namespace

TEST(DabStamp, RandomStampsMatchThePixelRule) {
    // Colour, image and erase stamps with random dabs (with zeros and full
    // values), masks, pixels, colours and sources, against the pixel rule;
    // dab widths leave every remainder of a group of four.
    uint32_t seed = 2024;
    // A linear congruential step. Dropping the low 8 bits leaves the better-mixed upper bits.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const auto randomByte = [&] {
        const uint32_t r = next() % 8;
        // One draw in eight gives 0 and one in eight gives 255, so the skip paths and the
        // full-coverage paths occur often.
        return r == 0 ? 0u : r == 1 ? 255u : next() & 255u;  // extremes often
    };
    constexpr int kW = 23, kH = 9;
    for (int round = 0; round < 40; ++round) {
        // Widths run 1..13 and heights 1..5, so every width remainder modulo four is used.
        const int dw = 1 + round % 13, dh = 1 + round % 5;
        std::vector<int> dabValues(size_t(dw * dh));
        for (int& v : dabValues) v = int(randomByte());
        FixedDabBrush brush(dw, dh, dabValues);
        auto target = std::make_unique<SxImageRgbaBytes>(kW, kH);
        auto source = std::make_unique<SxImageRgbaBytes>(kW, kH);
        auto mask = std::make_unique<SxImageAlphaByte>(kW, kH);
        for (int i = 0; i < kW * kH; ++i) {
            SxStoreWord(target->pixels + i, SxMakeColorWord(uint8_t(randomByte()), uint8_t(next()), uint8_t(next()),
                                                            uint8_t(next())));
            SxStoreWord(source->pixels + i, SxMakeColorWord(uint8_t(randomByte()), uint8_t(next()), uint8_t(next()),
                                                            uint8_t(next())));
            mask->data[i] = SxAlphaByte(randomByte());
        }
        const SxColorWord colour =
            SxMakeColorWord(uint8_t(randomByte()), uint8_t(next()), uint8_t(next()), uint8_t(next()));
        // Centres range over -3.5..25.5 and -2.25..10.75, so dabs overhang every edge of the 23 x
        // 9 target.
        const SxPoint centre(float(int(next() % 30)) - 3.5f, float(int(next() % 14)) - 2.25f);
        const int x0 = int(centre.x - dw / 2.0f), y0 = int(centre.y - dh / 2.0f);
        for (bool withMask : {false, true}) {
            for (int mode = 0; mode < 3; ++mode) {  // colour, image, erase
                const bool image = mode == 1;
                // Every mode and mask setting starts again from the same target, so the results do
                // not build on each other.
                SxImageRgbaBytes expected(*target);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) {
                        const int i = x - x0, j = y - y0;
                        if (i < 0 || i >= dw || j < 0 || j >= dh) continue;
                        const uint32_t d = uint32_t(dabValues[size_t(j * dw + i)]);
                        const uint32_t m = withMask ? mask->GetRow(y)[x] : 255u;
                        // A zero dab or mask value skips the pixel entirely. Without a mask m is
                        // 255, so k equals the dab value.
                        if (d == 0 || m == 0) continue;
                        const uint32_t k = RoundedDiv255(m * d);
                        if (mode == 2) {
                            SxRgbaBytes& p = expected.GetRow(y)[x];
                            // Erasing subtracts k from alpha, stops at 0, and keeps the colour
                            // bytes.
                            p.alpha = uint8_t(p.alpha > k ? p.alpha - k : 0);
                            continue;
                        }
                        const SxColorWord c = image ? source->GetPixel(x, y) : colour;
                        // The effective alpha scales the colour's, or the source pixel's, own
                        // alpha by the coverage.
                        expected.SetPixel(ReferenceOver(expected.GetPixel(x, y), c, RoundedDiv255(k * SxWordAlpha(c))), x,
                                          y);
                    }
                SxImageRgbaBytes got(*target);
                const SxImageAlphaByte* m = withMask ? mask.get() : nullptr;
                if (mode == 0) SxStampBrushColor(&got, m, &centre, colour, &brush);
                if (mode == 1) SxStampBrushImage(&got, source.get(), m, &centre, &brush);
                if (mode == 2) SxEraseBrush(&got, m, &centre, &brush);
                ASSERT_EQ(Words(got), Words(expected))
                    << "round " << round << " mode " << mode << (withMask ? " masked" : "");
            }
        }
    }
}

// The stamps spread a dab's rows over the driver's threads: the bytes must be
// those of one thread, for every routine, with a mask and without, at the
// edges of the target too.
TEST(DabStamp, StampsGiveTheSameBytesOnEveryThreadCount) {
    auto brush = MakeBrush(61.0f, 0.6f, 0.8f);
    const auto base = RandomTestImage(90, 70, 5);
    const auto source = RandomTestImage(90, 70, 6);
    const auto mask = RandomTestGrey(90, 70, 7);
    const auto grey = RandomTestGrey(90, 70, 8);
    // The centres are the middle, near the bottom-left, and near the top-right, so two of the
    // three dabs are clipped by the target.
    const SxPoint centres[] = {{45.0f, 35.0f}, {3.5f, 66.0f}, {88.0f, 1.0f}};
    const SxImageAlphaByte* masks[] = {nullptr, mask.get()};
    for (const SxImageAlphaByte* m : masks) {
        for (const SxPoint& c : centres) {
            SCOPED_TRACE(testing::Message() << (m ? "masked" : "unmasked") << " at " << c.x << "," << c.y);
            ExpectSameBytesOnThreads([&] {
                SxImageRgbaBytes colour(*base), image(*base), erased(*base);
                SxImageAlphaByte stamped(*grey), erasedGrey(*grey);
                // Every routine writes its own copy of the same inputs, so the bytes compared
                // cover all five routines at once.
                SxStampBrushColor(&colour, m, &c, SxMakeColorWord(200, 250, 20, 90), brush.get());
                SxStampBrushImage(&image, source.get(), m, &c, brush.get());
                SxEraseBrush(&erased, m, &c, brush.get());
                SxStampBrushGrey(&stamped, m, &c, 180, brush.get());
                SxEraseBrushGrey(&erasedGrey, m, &c, brush.get(), 0.7f);
                return BytesOf(colour) + BytesOf(image) + BytesOf(erased) + BytesOf(stamped) + BytesOf(erasedGrey);
            });
        }
    }
}

// The colour and image stamps' eight-pixel path gives the bytes of the
// narrower one, over pixels that reach every edge case, with a soft dab
// (every coverage) and a hard one (runs of full and of no coverage).
TEST(DabStamp, StampsGiveTheSameBytesOnEveryVectorLevel) {
    // The soft dab gives every coverage value. The hard dab gives long runs of 0 and 255, which
    // reach the shortcut paths.
    const auto soft = MakeBrush(41.0f, 0.7f, 0.9f);
    const auto hard = MakeBrush(33.0f, 0.0f, 1.0f);
    for (const EdgeSize size : kEdgeSizes) {
        const auto base = EdgeTestImage(size.width, size.height, 19);
        const auto source = EdgeTestImage(size.width, size.height, 0x80u + 11);
        const auto mask = RandomTestGrey(size.width, size.height, 4);
        // The centre is the middle of each edge-case size, so the dab overhangs the narrow images.
        const SxPoint centre{float(size.width) * 0.5f, float(size.height) * 0.5f};
        for (SxBrush* brush : {soft.get(), hard.get()}) {
            const SxImageAlphaByte* masks[] = {nullptr, mask.get()};
            for (const SxImageAlphaByte* m : masks) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << (m ? " masked" : ""));
                ExpectSameBytesOnVectorLevels([&] {
                    SxImageRgbaBytes colour(*base), translucent(*base), image(*base);
                    SxStampBrushColor(&colour, m, &centre, SxMakeColorWord(255, 250, 20, 90), brush);
                    // Colour alpha 131 forces the blend path even under full coverage. Alpha 255
                    // can write the colour word directly.
                    SxStampBrushColor(&translucent, m, &centre, SxMakeColorWord(131, 7, 200, 64), brush);
                    SxStampBrushImage(&image, source.get(), m, &centre, brush);
                    return BytesOf(colour) + BytesOf(translucent) + BytesOf(image);
                });
            }
        }
    }
}
