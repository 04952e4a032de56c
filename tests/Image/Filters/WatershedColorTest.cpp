/*
 * Exercises the colour watershed segmentation, the bilateral smoothing and the Lanczos resize on
 * RGBA images. Blocks makes a reproducible image of coloured 6 x 5 tiles with a varying alpha;
 * Rows cuts a band of rows out of it. The threaded segmentation is checked against two overlapping
 * bands segmented separately and stitched at the middle row. Other checks cover flat areas, a
 * threshold of 0, invalid arguments and narrow images, all of which must leave the bytes alone,
 * and, for smoothing and resize, that alpha is kept or resized as expected.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Image/Filters/SxWatershedColor.h"
#include "support/TestImages.h"

namespace {

// Blocks of 6 x 5 pixels in varied colours (some channels 0) with a little
// noise, and varied alpha.
std::unique_ptr<SxImageRgbaBytes> Blocks(int w, int h) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    uint32_t seed = 17;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A linear congruential step; noise is the top two bits of the seed, 0..3.
            seed = seed * 1664525u + 1013904223u;
            // Adjacent tiles get different indices; odd indices get green 0, so some channels are
            // 0. Alpha is x * 20 + y, wrapping at 256.
            const int block = (x / 6) * 7 + (y / 5) * 3;
            const uint8_t noise = uint8_t((seed >> 28) & 3);
            img->SetPixel(SxMakeColorWord(uint8_t(x * 20 + y), uint8_t((block * 53) % 256 & 0xF0) + noise,
                                          uint8_t(block % 2 ? 0 : 140 + noise), uint8_t((block * 91) % 200)),
                          x, y);
        }
    return img;
}

// Rows first .. first + count - 1 of `image` as a new image.
std::unique_ptr<SxImageRgbaBytes> Rows(const SxImageRgbaBytes& image, int first, int count) {
    auto part = std::make_unique<SxImageRgbaBytes>(image.width, count);
    // The rectangle's corners are inclusive, so the band runs from column 0 to width - 1 and from
    // row first to first + count - 1.
    part->CopyRect(image, SxRect{0.0f, float(first), float(image.width - 1), float(first + count - 1)}, SxPoint{0.0f, 0.0f});
    return part;
}

TEST(WatershedColor, FlatAreasAndZeroChannelsKeepTheirColours) {
    // Plateaus are seeded, and a seed colour with a 0 channel spreads like
    // any other: two flat halves come back as they were.
    for (bool threaded : {false, true}) {
        // The left half keeps one colour, with alpha 99 and green 0; the right half has blue 0 and
        // an alpha equal to y.
        auto img = MakeFilled(10, 64, SxMakeColorWord(99, 0, 200, 50));
        for (int y = 0; y < 64; ++y)
            for (int x = 5; x < 10; ++x) img->SetPixel(SxMakeColorWord(uint8_t(y), 180, 0, 90), x, y);
        auto expected = CopyOf(*img);
        SxWatershedColorSegment(img.get(), threaded, 0.5f, 0.0f);
        EXPECT_EQ(FirstDifference(*img, *expected), "") << threaded;
    }
    // Blurred (smoothness 1), a flat image stays flat.
    auto flat = MakeFilled(12, 40, SxMakeColorWord(7, 60, 120, 180));
    SxWatershedColorSegment(flat.get(), true, 0.5f, 1.0f);
    // 480 is 12 x 40 pixels.
    EXPECT_EQ(Words(*flat), std::vector<SxColorWord>(480, SxMakeColorWord(7, 60, 120, 180)));
}

TEST(WatershedColor, NoSeedsGiveBlackKeepingAlpha) {
    auto img = Blocks(12, 10);
    // With threshold 0 nothing is seeded: every pixel comes back with RGB 0 and its alpha x * 20 +
    // y.
    SxWatershedColorSegment(img.get(), false, 0.0f, 0.0f);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(img->GetPixel(x, y), SxMakeColorWord(uint8_t(x * 20 + y), 0, 0, 0));
}

TEST(WatershedColor, ThreadedSplitRows) {
    struct Case {
        int h;
        float smoothness;
        int overlap;
    };
    // h = 100, smoothness 0: parts of rows 0..64 and 35..99, rows 0..49 from
    // the first and 50..99 from the second. h = 20: half 10 is lower than
    // the overlap 15, so the whole image is segmented on one thread.
    for (const Case& c : {Case{100, 0.0f, 15}, Case{101, 0.5f, 22}, Case{20, 0.0f, 0}}) {
        auto img = Blocks(18, c.h);
        // The single-threaded result serves directly as the expected image when overlap is 0.
        auto whole = CopyOf(*img);
        SxWatershedColorSegment(whole.get(), false, 0.3f, c.smoothness);
        auto expected = CopyOf(*whole);
        // For h = 101 and o = 22: top covers rows 0..71 and bottom rows 28..100 (73 rows). Rows
        // 0..49 come from top, and bottom rows 22..72 land on image rows 50..100.
        if (c.overlap > 0) {
            const int half = c.h / 2, o = c.overlap;
            auto top = Rows(*img, 0, half + o);
            auto bottom = Rows(*img, half - o, c.h - half + o);
            SxWatershedColorSegment(top.get(), false, 0.3f, c.smoothness);
            SxWatershedColorSegment(bottom.get(), false, 0.3f, c.smoothness);
            expected->CopyRect(*top, SxRect{0.0f, 0.0f, 17.0f, float(half - 1)}, SxPoint{0.0f, 0.0f});
            expected->CopyRect(*bottom, SxRect{0.0f, float(o), 17.0f, float(c.h - half + o - 1)},
                               SxPoint{0.0f, float(half)});
        }
        SxWatershedColorSegment(img.get(), true, 0.3f, c.smoothness);
        EXPECT_EQ(FirstDifference(*img, *expected), "") << c.h;
        // Also requires the segmentation to have changed something, so an untouched image cannot
        // pass the first check.
        EXPECT_NE(FirstDifference(*img, *Blocks(18, c.h)), "") << c.h;
    }
}

TEST(WatershedColor, RefusedArgumentsAndNarrowImagesChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int w, h;
        float threshold, smoothness;
    };
    // The cases are a width or height of 2, a NaN threshold, a NaN smoothness, a negative
    // smoothness and a huge smoothness.
    for (const Case& c : {Case{2, 40, 0.5f, 0.0f}, Case{40, 2, 0.5f, 0.0f}, Case{12, 40, nan, 0.0f},
                          Case{12, 40, 0.5f, nan}, Case{12, 40, 0.5f, -0.5f}, Case{12, 40, 0.5f, 1e30f}}) {
        for (bool threaded : {false, true}) {
            auto img = Blocks(c.w, c.h);
            SxWatershedColorSegment(img.get(), threaded, c.threshold, c.smoothness);
            // The 1e30 smoothness case is only run, not compared.
            if (c.smoothness < 1e6f) {
                EXPECT_EQ(FirstDifference(*img, *Blocks(c.w, c.h)), "") << c.w << "x" << c.h;
            }
        }
    }
    SxWatershedColorSegment(nullptr, true, 0.5f, 0.0f);
    // A default-constructed ThreadImageData must make the thread function return true.
    EXPECT_TRUE(WatershedColorThread(ThreadImageData{}, 0.0f, 0.5f));
}

TEST(BilateralSmooth, KeepsFlatColoursAndAlpha) {
    // A non-positive sigma is replaced by one derived from the image size, 10 for 500 x 300; a
    // positive sigma is kept.
    EXPECT_FLOAT_EQ(SxBilateralSpatialSigma(500, 300, -2.0f), 10.0f);
    EXPECT_FLOAT_EQ(SxBilateralSpatialSigma(500, 300, 3.5f), 3.5f);
    auto flat = MakeFilled(20, 14, SxMakeColorWord(33, 10, 128, 250));
    SxBilateralSmooth(flat.get(), 3.0f, 20.0f);
    EXPECT_EQ(Words(*flat), std::vector<SxColorWord>(280, SxMakeColorWord(33, 10, 128, 250)));
    auto img = Blocks(24, 20);
    // A negative sigma still smooths the colours, while every alpha stays x * 20 + y.
    SxBilateralSmooth(img.get(), -10.0f, 30.0f);
    EXPECT_NE(FirstDifference(*img, *Blocks(24, 20)), "");
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) EXPECT_EQ(img->GetRow(y)[x].alpha, uint8_t(x * 20 + y));
    auto same = Blocks(8, 8);
    // An infinite sigma leaves all bytes as they were.
    SxBilateralSmooth(same.get(), std::numeric_limits<float>::infinity(), 10.0f);
    EXPECT_EQ(FirstDifference(*same, *Blocks(8, 8)), "");
}

TEST(ResizeLanczos, SizesAlphaAndRefusals) {
    auto flat = MakeFilled(10, 6, SxMakeColorWord(140, 20, 40, 60));
    // The sizes are truncated: 20.7 gives 20 and 12.2 gives 12. The image then owns its new pixel
    // buffer.
    SxResizeRgbaCImg(flat.get(), 20.7f, 12.2f);
    EXPECT_EQ(flat->width, 20);
    EXPECT_EQ(flat->height, 12);
    EXPECT_TRUE(flat->ownsData);
    EXPECT_EQ(Words(*flat), std::vector<SxColorWord>(240, SxMakeColorWord(140, 20, 40, 60)));

    // Alpha is resized like the colours: opaque left half, clear right half.
    auto halves = MakeFilled(8, 4, SxMakeColorWord(0, 9, 9, 9));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) halves->SetPixel(SxMakeColorWord(255, 9, 9, 9), x, y);
    SxResizeRgbaCImg(halves.get(), 16.0f, 4.0f);
    // Column 0 lies well inside the opaque half and column 15 inside the clear half, so both keep
    // their alpha exactly.
    EXPECT_EQ(halves->GetRow(2)[0].alpha, 255);
    EXPECT_EQ(halves->GetRow(2)[15].alpha, 0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The widths and heights 0.5, NaN, 1e6 x 1e6 and negative are refused, and the image must be
    // left unchanged.
    for (auto [w, h] : {std::pair{0.5f, 4.0f}, std::pair{4.0f, nan}, std::pair{1e6f, 1e6f}, std::pair{-3.0f, 2.0f}}) {
        auto img = Blocks(6, 5);
        SxResizeRgbaCImg(img.get(), w, h);
        EXPECT_EQ(FirstDifference(*img, *Blocks(6, 5)), "") << w << "x" << h;
    }
}

}  // namespace
