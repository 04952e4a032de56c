// Scatter, displacement, canvas, emboss light, grey conversion, paper curve,
// fibre paper and the noise fill and erosion. The resource pictures come from
// a scratch resource folder through a small stand-in grey decoder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/SxFiles.h"
#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxImage.h"
#include "Formats/SxPictureFiles.h"
#include "Image/Operations/SxMedian.h"
#include "Image/Operations/SxNoise.h"
#include "Image/Operations/SxTextureOps.h"
#include "support/GreyPictures.h"
#include "support/TestImages.h"

namespace {

// Quiet NaN passed as the unusable number in the tables below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Same linear congruential step as in the relief tests: advances the seed in place and returns its
// upper 24 bits.
uint32_t NextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

std::unique_ptr<SxImageRgbaBytes> RandomColour(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    // The 24-bit draw is multiplied by a 32-bit constant with wrap-around, so all four bytes of
    // the word, alpha included, vary.
    for (int64_t i = 0; i < img->PixelCount(); ++i) SxStoreWord(img->pixels + i, NextRandom(seed) * 2654435761u);
    return img;
}

std::unique_ptr<SxImageAlphaByte> Grey(int w, int h, int value) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    // memset treats the data as PixelCount contiguous bytes.
    std::memset(img->data, value, size_t(img->PixelCount()));
    return img;
}

// ---- Scatter ----

TEST(Scatter, SameSeedSameResultAndTheSequenceIsLeftAfterTheDraws) {
    // Arguments are (source, destination, seed, radius).
    const auto src = RandomColour(23, 17, 1);
    SxImageRgbaBytes a(23, 17), b(23, 17), c(23, 17);
    SxScatterPixels(src.get(), &a, 42, 6.0f);
    // Read from the process-wide sequence immediately after the first scatter, then checked
    // against a replay at the end.
    const float next = SxNextRandom01();
    SxScatterPixels(src.get(), &b, 42, 6.0f);
    SxScatterPixels(src.get(), &c, 43, 6.0f);
    EXPECT_EQ(FirstDifference(a, b), "");
    EXPECT_NE(FirstDifference(a, c), "");
    EXPECT_NE(FirstDifference(a, *src), "");
    auto inPlace = CopyOf(*src);
    // Source and destination may be the same image, with the same result as a separate
    // destination.
    SxScatterPixels(inPlace.get(), inPlace.get(), 42, 6.0f);
    EXPECT_EQ(FirstDifference(*inPlace, a), "");

    // The call reseeded the process-wide sequence and drew two numbers a pixel.
    SxSeedRandom(42);
    for (int i = 0; i < 2 * 23 * 17; ++i) SxNextRandom01();
    EXPECT_EQ(SxNextRandom01(), next);
}

TEST(Scatter, EveryPixelComesFromWithinTheRadius) {
    // Each source pixel is unique (its index in the word), so a destination
    // pixel names where it came from.
    const int w = 30, h = 20;
    SxImageRgbaBytes src(w, h), dst(w, h);
    // Word i marks source pixel i, so fx = from % w and fy = from / w recover its position.
    for (int i = 0; i < w * h; ++i) SxStoreWord(src.pixels + i, uint32_t(i));
    SxScatterPixels(&src, &dst, 7, 5.0f);
    int moved = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int from = int(SxLoadWord(dst.GetRow(y) + x));
            const int fx = from % w, fy = from / w;
            // For radius 5 each axis offset is bounded by 3.
            ASSERT_LE(std::abs(fx - x), 3) << x << ", " << y;
            ASSERT_LE(std::abs(fy - y), 3) << x << ", " << y;
            moved += from != y * w + x;
        }
    }
    // More than half of the 600 pixels must have moved.
    EXPECT_GT(moved, w * h / 2);
}

TEST(Scatter, RadiusZeroAndHostileRadiiKeepThePicture) {
    const auto src = RandomColour(11, 9, 3);
    // Radius 0, NaN, infinite and huge values of either sign all give an exact copy, both into
    // another image and in place.
    for (float radius : {0.0f, kNaN, std::numeric_limits<float>::infinity(), 1e30f, -1e30f}) {
        SCOPED_TRACE(radius);
        SxImageRgbaBytes dst(11, 9);
        SxScatterPixels(src.get(), &dst, 5, radius);
        EXPECT_EQ(FirstDifference(dst, *src), "");
        auto inPlace = CopyOf(*src);
        SxScatterPixels(inPlace.get(), inPlace.get(), 5, radius);
        EXPECT_EQ(FirstDifference(*inPlace, *src), "");
    }
}

TEST(Scatter, GreyFormMatchesTheColourFormAndDifferentSizesStayInside) {
    // The grey scatter moves pixels exactly as the colour one does.
    const int w = 19, h = 13;
    SxImageRgbaBytes colour(w, h), colourOut(w, h);
    SxImageAlphaByte grey(w, h), greyOut(w, h);
    for (int i = 0; i < w * h; ++i) {
        // Values below 251 fit in a byte, so the grey image holds the same numbers as the colour
        // words.
        SxStoreWord(colour.pixels + i, uint32_t(i % 251));
        grey.data[i] = uint8_t(i % 251);
    }
    SxScatterPixels(&colour, &colourOut, 9, 4.0f);
    SxScatterPixelsAlpha(&grey, &greyOut, 9, 4.0f);
    // Same seed and radius, so each grey byte must equal the colour word at the same index.
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(int(SxLoadWord(colourOut.pixels + i)), greyOut.data[i]) << i;

    // A smaller destination: the common area copied, writes kept inside.
    SxImageAlphaByte small(7, 5);
    // A 7 x 5 destination with radius 40 only has to stay in bounds.
    SxScatterPixelsAlpha(&grey, &small, 9, 40.0f);
    SxImageAlphaByte larger(25, 16);
    std::memset(larger.data, 200, size_t(larger.PixelCount()));
    // With radius 0 the larger destination gets the 19 x 13 common area copied, and pixels beyond
    // it keep 200.
    SxScatterPixelsAlpha(&grey, &larger, 9, 0.0f);
    EXPECT_EQ(larger.GetRow(15)[24], 200);
    EXPECT_EQ(larger.GetRow(2)[3], grey.GetRow(2)[3]);

    // A null source or null destination only has to return.
    SxScatterPixelsAlpha(nullptr, &grey, 1, 1.0f);
    SxScatterPixels(&colour, nullptr, 1, 1.0f);
}

// ---- Displacement ----

// Texture 64 everywhere: t = 64/255, angle about 1.577 rad (sine about 1,
// cosine about -0.007), amount 8 gives r about 2.008: every pixel moves two
// columns right and, from row 1 on, one row up (trunc(y - 0.014)).
TEST(Displace, ConstantTextureMovesEveryPixelTheSameWay) {
    const int w = 9, h = 6;
    const auto src = RandomColour(w, h, 8);
    const auto texture = Grey(4, 4, 64);
    SxImageRgbaBytes dst(w, h);
    // Arguments are (source, destination, texture, scale, amount).
    SxDisplaceByTexture(src.get(), &dst, texture.get(), 1.0f, 8.0f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            SxColorWord expected = src->GetPixel(x, y);  // the copy, where nothing lands
            // The pixel that lands at (x, y) comes from (x - 2, y + 1). Columns 0 and 1 and the
            // last row receive nothing and keep the copy.
            if (x >= 2 && y < h - 1) expected = src->GetPixel(x - 2, y + 1);
            ASSERT_EQ(dst.GetPixel(x, y), expected) << x << ", " << y;
        }
    }
    auto inPlace = CopyOf(*src);
    SxDisplaceByTexture(inPlace.get(), inPlace.get(), texture.get(), 1.0f, 8.0f);
    // Displacing in place must match the separate destination.
    EXPECT_EQ(FirstDifference(*inPlace, dst), "");
}

TEST(Displace, NeutralAndHostileArgumentsLeaveTheCopy) {
    const auto src = RandomColour(10, 8, 4);
    const auto zero = Grey(3, 3, 0);
    const auto texture = Grey(3, 3, 90);
    struct Case {
        const char* name;
        const SxImageAlphaByte* texture;
        float scale, amount;
    } cases[] = {
        {"texture 0: no move", zero.get(), 1.0f, 50.0f},
        {"amount 0", texture.get(), 1.0f, 0.0f},
        {"no texture", nullptr, 1.0f, 5.0f},
        {"scale 0", texture.get(), 0.0f, 5.0f},
        {"scale below one pixel", texture.get(), 0.2f, 5.0f},
        {"scale NaN", texture.get(), kNaN, 5.0f},
        {"scale huge", texture.get(), 1e30f, 5.0f},
        {"amount NaN", texture.get(), 1.0f, kNaN},
        {"amount huge", texture.get(), 1.0f, 1e30f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SxImageRgbaBytes dst(10, 8);
        // Whatever the case, the destination must end up as an exact copy of the source.
        SxDisplaceByTexture(src.get(), &dst, c.texture, c.scale, c.amount);
        EXPECT_EQ(FirstDifference(dst, *src), "");
    }
}

// ---- Canvas ----

TEST_F(ResourcePictures, CanvasDisplacesByTheCanvasPictureThenFilters) {
    SxImageAlphaByte canvas(5, 4);
    for (int i = 0; i < 20; ++i) canvas.data[i] = uint8_t(i * 13);
    // Put stores the 5 x 4 ramp as the canvas resource.
    Put("Canvas.jpg", canvas);
    const auto src = RandomColour(40, 30, 5);
    const float strength = 4.0f;

    SxImageRgbaBytes expected(40, 30);
    // For strength 4 the canvas uses scale 0.15 x 4 + 2 = 2.6 and amount 0.75 x 4 = 3, then a
    // median of 3 applied in place.
    SxDisplaceByTexture(src.get(), &expected, &canvas, 0.15f * strength + 2.0f, 0.75f * strength);
    SxMedianFilterColor(&expected, &expected, 3);

    SxImageRgbaBytes dst(40, 30);
    SxCanvasEffect(src.get(), &dst, strength);
    EXPECT_EQ(FirstDifference(dst, expected), "");
    auto inPlace = CopyOf(*src);
    SxCanvasEffect(inPlace.get(), inPlace.get(), strength);
    EXPECT_EQ(FirstDifference(*inPlace, expected), "");
}

TEST_F(ResourcePictures, CanvasWithoutItsPictureOnlyFilters) {
    const auto src = RandomColour(20, 20, 6);
    SxImageRgbaBytes expected(20, 20);
    // With no canvas picture, strength 2.5 reduces to a median of 2.
    SxMedianFilterColor(src.get(), &expected, 2);
    SxImageRgbaBytes dst(20, 20);
    SxCanvasEffect(src.get(), &dst, 2.5f);
    EXPECT_EQ(FirstDifference(dst, expected), "");

    // A strength without a radius leaves the copy.
    SxImageRgbaBytes copy(20, 20);
    // A NaN strength gives neither displacement nor filtering.
    SxCanvasEffect(src.get(), &copy, kNaN);
    EXPECT_EQ(FirstDifference(copy, *src), "");
}

// ---- Emboss light ----

TEST(EmbossSetup, Table) {
    struct Case {
        float azimuth, elevation, depth;
        int lightX, lightY, lightZ, nz;
    } cases[] = {
        {0, 90, 1, 0, 0, 255, 1530},
        {0, 0, 0.5f, 255, 0, 0, 1530},    // depth below 1: 1530
        {45, 45, 3, 127, 127, 180, 510},  // 1530 / 3
        {180, 30, 2, -220, 0, 127, 765},
        {90, 60, kNaN, 0, 127, 220, 1530},
        {0, 90, 1e9f, 0, 0, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.azimuth) + " " + std::to_string(c.elevation) + " " + std::to_string(c.depth));
        SxEmbossLight light;
        // The table shows lightX = trunc(255 cos az cos el), lightY = trunc(255 sin az cos el) and
        // lightZ = trunc(255 sin el). For example, (180, 30) gives -220.8, truncated toward zero
        // to -220. Nz is 1530 / depth, except that depth below 1 or NaN gives 1530 and depth 1e9
        // gives 0.
        SxEmbossSetup(&light, c.azimuth, c.elevation, c.depth);
        EXPECT_EQ(light.lightX, c.lightX);
        EXPECT_EQ(light.lightY, c.lightY);
        EXPECT_EQ(light.lightZ, c.lightZ);
        EXPECT_EQ(light.nzSquared, c.nz * c.nz);
        EXPECT_EQ(light.nzLightZ, c.nz * c.lightZ);
        EXPECT_DOUBLE_EQ(light.sinElevation, std::sin(double(c.elevation) * M_PI / 180.0));
        // The lookup table is filled as the identity.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(light.table[i], i);
    }
    SxEmbossLight untouched;
    untouched.lightX = 99;
    // A NaN azimuth or infinite elevation leaves the struct as it was, and a null pointer is
    // ignored.
    SxEmbossSetup(&untouched, kNaN, 30, 1);
    SxEmbossSetup(&untouched, 10, std::numeric_limits<float>::infinity(), 1);
    EXPECT_EQ(untouched.lightX, 99);
    SxEmbossSetup(nullptr, 1, 2, 3);
}

// ---- Grey from RGB ----

TEST(GreyFromRgb, LayoutsTable) {
    // The table is applied to the grey result: identity keeps it, inverse gives 255 - v.
    uint8_t identity[256], inverse[256];
    for (int i = 0; i < 256; ++i) {
        identity[i] = uint8_t(i);
        inverse[i] = uint8_t(255 - i);
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        int count, channels;
        bool alpha;
        const uint8_t* table;
        std::vector<uint8_t> out;
    } cases[] = {
        {"grey", {10, 20, 30}, 3, 1, false, identity, {10, 20, 30}},
        {"grey through the table", {10, 20}, 2, 2, false, inverse, {245, 235}},
        {"grey and alpha", {200, 128, 255, 255, 90, 0}, 3, 1, true, identity, {100, 255, 0}},
        {"rgb", {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, 4, 3, false, identity, {54, 182, 18, 255}},
        {"rgb and alpha", {255, 255, 255, 128, 100, 100, 100, 255}, 2, 3, true, identity, {128, 100}},
        {"four channels read as rgb", {0, 255, 0, 10}, 1, 4, true, inverse, {255 - 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer = c.in;
        // Arguments are (buffer, count, channels, alpha, table); the count results are written in
        // place at the start of the buffer.
        SxGreyFromRgb(buffer.data(), c.count, c.channels, c.alpha, c.table);
        // Traced cases. Grey 200 with alpha 128 gives 200 x 128 / 255 = 100. A single channel
        // count, and 2 without the alpha flag, read one byte per pixel. For four channels with
        // alpha, green alone gives 182, times alpha 10 / 255 is 7, and the inverse table then
        // gives 248.
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.count), c.out);
    }
    std::vector<uint8_t> untouched = {1, 2, 3};
    // Channels of 0 or -2, a count of 0 or -5, a null table or a null buffer must leave the bytes
    // alone.
    for (int channels : {0, -2}) SxGreyFromRgb(untouched.data(), 1, channels, false, identity);
    SxGreyFromRgb(untouched.data(), 0, 3, false, identity);
    SxGreyFromRgb(untouched.data(), -5, 3, false, identity);
    SxGreyFromRgb(untouched.data(), 1, 3, false, nullptr);
    SxGreyFromRgb(nullptr, 1, 3, false, identity);
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
}

// ---- Paper ----

TEST(PaperCurve, Values) {
    const std::vector<int> in = {0, 10, 19, 20, 35, 49, 50, 128, 200, 255};
    auto picture = std::make_unique<SxImageAlphaByte>(int(in.size()), 1);
    for (size_t i = 0; i < in.size(); ++i) picture->data[i] = uint8_t(in[i]);
    // The curve rises from 0 to a peak of 193 at 20, falls back, and holds 128 from 50 upward.
    SxPaperCurve(picture.get());
    EXPECT_EQ(Bytes(*picture), (std::vector<int>{0, 96, 183, 193, 160, 130, 128, 128, 128, 128}));
    SxPaperCurve(nullptr);
}

TEST_F(ResourcePictures, FibresDarkenAndLightenAroundTheMiddle) {
    // A 3 x 3 fibre picture of 200 is stored under the resource name.
    Put("Fibers.jpg", *Grey(3, 3, 200));
    // After the curve: 0 -> 0, 19 -> 183, 49 -> 130, 200 -> 128.
    auto picture = MakeGrey(4, 1, {0, 19, 49, 200});
    // At or above 128 the curve value v becomes 128 + trunc(f x (v - 128) / 128). Below 128 it
    // becomes (f x v) >> 8. The gain is then multiplied in.
    SxFibersPaper(picture.get(), 1.0f);
    // 183: 128 + trunc(200 x 55 / 128) = 213; 130: 128 + 3; 128 stays.
    EXPECT_EQ(Bytes(*picture), (std::vector<int>{0, 213, 131, 128}));

    // Putting the resource again replaces it with fibre value 100.
    Put("Fibers.jpg", *Grey(3, 3, 100));
    picture = MakeGrey(3, 1, {10, 19, 200});
    SxFibersPaper(picture.get(), 0.5f);
    // 10 -> 96 -> (100 x 96) >> 8 = 37 -> 18; 183 -> 128 + 42 = 170 -> 85; 128 -> 64.
    EXPECT_EQ(Bytes(*picture), (std::vector<int>{18, 85, 64}));
}

TEST_F(ResourcePictures, FibresMissingLeaveTheCurveAndTheGain) {
    // No fibre picture is put in this test, so only the curve and the gain apply. Gain 2 takes
    // 183, 130 and 128 above 255, and each clamps to 255.
    auto picture = MakeGrey(3, 1, {19, 49, 200});
    SxFibersPaper(picture.get(), 2.0f);
    EXPECT_EQ(Bytes(*picture), (std::vector<int>{255, 255, 255}));
    // A NaN gain behaves like gain 1 and keeps the curve values.
    for (float gain : {kNaN, 1.0f}) {
        picture = MakeGrey(2, 1, {19, 0});
        SxFibersPaper(picture.get(), gain);
        EXPECT_EQ(Bytes(*picture), (std::vector<int>{183, 0}));
    }
    picture = MakeGrey(1, 1, {19});
    // A negative gain clamps to 0.
    SxFibersPaper(picture.get(), -3.0f);
    EXPECT_EQ(Bytes(*picture), (std::vector<int>{0}));
    SxFibersPaper(nullptr, 1.0f);
}

// ---- Noise ----

TEST(FillWithNoise, WritesEveryPixelOfWidePictures) {
    // No octaves: the noise is 0 everywhere, so every written byte is 0. The
    // picture is wider than a 16-bit counter reaches.
    SxImageAlphaByte wide(70000, 2);
    std::memset(wide.data, 77, size_t(wide.PixelCount()));
    // Arguments are (image, seed, 1.0, period 10, octaves 0, 1.0). Every byte, starting at 77,
    // must become 0.
    SxFillWithNoise(&wide, 3, 1.0f, 10.0f, 0.0f, 1.0f);
    for (int64_t i = 0; i < wide.PixelCount(); ++i) ASSERT_EQ(wide.data[i], 0) << i;

    SxImageAlphaByte a(40, 30), b(40, 30);
    SxFillWithNoise(&a, 12, 2.0f, 8.0f, 4.0f, 1.5f);
    SxFillWithNoise(&b, 12, 2.0f, 8.0f, 4.0f, 1.5f);
    // The same arguments must give the same bytes.
    EXPECT_EQ(Bytes(a), Bytes(b));
    SxNoise noise;
    SxNoiseInit(&noise, 12);
    SxNoiseSetScale(&noise, 3.0f);
    SxNoiseSetPeriod(&noise, 8.0f);
    SxNoiseSetOctaves(&noise, 4.0f);
    // Pixel (23, 17) must equal the fractal noise, times 255 and truncated, from a generator
    // seeded 12 with scale 3, period 8 and four octaves.
    EXPECT_EQ(a.GetRow(17)[23], int(SxFractalNoise2D(&noise, 23.0f, 17.0f) * 255.0f));

    // Settings that are not numbers still give bytes.
    SxFillWithNoise(&a, 1, kNaN, kNaN, kNaN, kNaN);
    SxFillWithNoise(nullptr, 1, 1, 1, 1, 1);
}

// A white square on black.
std::unique_ptr<SxImageAlphaByte> WhiteSquare() {
    // 30 x 24, black apart from the square x 10..19, y 8..15.
    auto img = std::make_unique<SxImageAlphaByte>(30, 24);
    for (int y = 8; y < 16; ++y)
        for (int x = 10; x < 20; ++x) img->GetRow(y)[x] = 255;
    return img;
}

TEST(NoiseEffect, ErodesOnlyTheBordersOfWhiteAreas) {
    const auto src = WhiteSquare();
    SxImageAlphaByte dst(30, 24);
    // Arguments are (source, destination, 3, 7, amount 4).
    SxNoiseEffectAlpha(src.get(), &dst, 3, 7, 4.0);  // runs of at most ceil(4 / 2) = 2
    int eroded = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 30; ++x) {
            const int before = src->GetRow(y)[x], after = dst.GetRow(y)[x];
            if (before == after) continue;
            // Erosion only turns white into black, never the reverse.
            ASSERT_EQ(before, 255);
            ASSERT_EQ(after, 0);
            // The distance inward from the square's nearest edge. It is only computed for changed
            // pixels, which the previous check keeps inside the square.
            const int inward = std::min(std::min(x - 10, 19 - x), std::min(y - 8, 15 - y));
            // Runs of at most 2 reach only the outermost two rings, at inward distance 0 or 1.
            ASSERT_LT(inward, 2) << x << ", " << y;
            ++eroded;
        }
    }
    EXPECT_GT(eroded, 0);

    auto inPlace = CopyOf(*src);
    SxNoiseEffectAlpha(inPlace.get(), inPlace.get(), 3, 7, 4.0);
    // Eroding in place must give the same bytes as a separate destination.
    EXPECT_EQ(Bytes(*inPlace), Bytes(dst));
}

TEST(NoiseEffect, LongRunsStopAtTheBorderAndBadArgumentsDoNothing) {
    const auto src = WhiteSquare();
    SxImageAlphaByte gone(30, 24);
    // A huge amount lets every run reach the border, so the whole square turns black.
    SxNoiseEffectAlpha(src.get(), &gone, 1, 2, 1e12);  // every run reaches the border
    EXPECT_EQ(Bytes(gone), std::vector<int>(30 * 24, 0));

    // Amounts of 0, below 0 or NaN copy the source unchanged.
    for (double amount : {0.0, -5.0, double(kNaN)}) {
        SxImageAlphaByte dst(30, 24);
        SxNoiseEffectAlpha(src.get(), &dst, 2, 2, amount);
        EXPECT_EQ(Bytes(dst), Bytes(*src));
    }
    // Scales of 0 or -4 leave the destination all zero, so not even the copy is made.
    for (int scale : {0, -4}) {
        SxImageAlphaByte dst(30, 24);
        SxNoiseEffectAlpha(src.get(), &dst, scale, 2, 4.0);
        EXPECT_EQ(Bytes(dst), std::vector<int>(30 * 24, 0));
    }
    // Null images only have to return.
    SxNoiseEffectAlpha(nullptr, nullptr, 1, 1, 1.0);
}

}  // namespace
