// Hue-range, colour-distance and hue-list masks.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "Image/Operations/SxHueMask.h"
#include "support/ForcedThreads.h"
#include "support/ForcedVectorLevel.h"
#include "support/RandomImages.h"
#include "support/TestImages.h"

namespace {

// Packs a colour word like the other test helpers, but takes alpha last and makes it opaque by
// default.
constexpr SxColorWord Rgb(int r, int g, int b, int a = 255) {
    return SxMakeColorWord(uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b));
}

// Colours with known SxRgbToHsv hue and saturation.
constexpr SxColorWord kHue355 = Rgb(255, 0, 21);
constexpr SxColorWord kHue350 = Rgb(255, 0, 43);
constexpr SxColorWord kHue5 = Rgb(255, 21, 0);
constexpr SxColorWord kHue9 = Rgb(255, 38, 0);
constexpr SxColorWord kHue10 = Rgb(255, 43, 0);
constexpr SxColorWord kHue120 = Rgb(0, 255, 0);
constexpr SxColorWord kHue240 = Rgb(0, 0, 255);
// kSat51 and kSat50 sit on either side of the saturation cut-off used by the selective mask: at
// hue 0 the first is marked and the second never is.
constexpr SxColorWord kSat51 = Rgb(255, 204, 204);  // hue 0, saturation 51
constexpr SxColorWord kSat50 = Rgb(255, 205, 205);  // hue 0, saturation 50
constexpr SxColorWord kGrey = Rgb(90, 90, 90);      // hue 0, saturation 0
constexpr SxColorWord kWhite = Rgb(255, 255, 255);

struct SelectiveCase {
    const char* name;
    int hue, tolerance;
    // Expected mark (255) or untouched (7) for each pixel of kSelectivePixels.
    std::vector<int> expected;
};

// This is the pixel order of every expected vector below.
const std::vector<SxColorWord> kSelectivePixels = {kHue355, kHue5, kHue10, kHue9, kHue120, kSat51, kSat50, kGrey};

// Distance is taken around the circle and must be strictly below the tolerance: around 0 with
// tolerance 10, hues 355, 5 and 9 are marked, but 10 is not. Tolerance 181 is above the largest
// possible circular distance of 180, so it reaches every hue.
const SelectiveCase kSelectiveCases[] = {
    {"around 0, tolerance 10: 355 and 5 are 5 away, 10 is not below", 0, 10, {255, 255, 7, 255, 7, 255, 7, 7}},
    {"tolerance 0 marks nothing", 0, 0, {7, 7, 7, 7, 7, 7, 7, 7}},
    {"hue 360 is the same as 0", 360, 10, {255, 255, 7, 255, 7, 255, 7, 7}},
    {"around 120, tolerance 1: only exact green", 120, 1, {7, 7, 7, 7, 255, 7, 7, 7}},
    {"around 355 reaches across 0 (5 and 0 are 10 and 5 away, 9 is 14)", 355, 11, {255, 255, 7, 7, 7, 255, 7, 7}},
    {"negative hue -5 is 355", -5, 11, {255, 255, 7, 7, 7, 255, 7, 7}},
    {"whole circle: every saturated pixel", 0, 181, {255, 255, 255, 255, 255, 255, 7, 7}},
    {"extreme arguments do not overflow", INT_MIN, INT_MAX, {255, 255, 255, 255, 255, 255, 7, 7}},
    {"extreme hue with small tolerance marks nothing", INT_MAX, 10, {7, 7, 7, 7, 7, 7, 7, 7}},
};

void PrintTo(const SelectiveCase& c, std::ostream* os) { *os << c.name; }

class SelectiveHueMaskTest : public testing::TestWithParam<SelectiveCase> {};

TEST_P(SelectiveHueMaskTest, MarksSaturatedHuesInRange) {
    const SelectiveCase& c = GetParam();
    SCOPED_TRACE(c.name);
    auto image = std::make_unique<SxImageRgbaBytes>(int(kSelectivePixels.size()), 1);
    for (size_t i = 0; i < kSelectivePixels.size(); ++i) image->SetPixel(kSelectivePixels[i], int(i), 0);
    SxImageAlphaByte mask(image->width, 1);
    // Filling with 7 separates untouched bytes from bytes written as 0.
    std::fill_n(mask.data, mask.PixelCount(), SxAlphaByte(7));
    // The last argument, 255, is the value written at marked pixels.
    SxSelectiveHueMask(image.get(), &mask, c.hue, c.tolerance, 250, 255);
    EXPECT_EQ(Bytes(mask), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SelectiveHueMaskTest, testing::ValuesIn(kSelectiveCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The second call writes 128 only at hue 240. The first call's 255 and the 99 already on the grey
// pixel remain, so unmatched pixels are never written.
TEST(SelectiveHueMask, CallsAccumulateAndKeepExistingMarks) {
    auto image = MakeImage(4, 1, {kHue5, kHue120, kHue240, kGrey});
    auto mask = MakeGrey(4, 1, {0, 0, 0, 99});
    SxSelectiveHueMask(image.get(), mask.get(), 0, 10, 250, 255);
    SxSelectiveHueMask(image.get(), mask.get(), 240, 10, 250, 128);
    EXPECT_EQ(Bytes(*mask), (std::vector<int>{255, 0, 128, 99}));
}

TEST(SelectiveHueMask, LargerMaskIsIndexedByItsOwnWidth) {
    auto image = MakeImage(2, 2, {kHue5, kGrey, kGrey, kHue355});
    SxImageAlphaByte mask(3, 3);
    // The 3x3 mask is indexed by its own width: image pixel (1,1) lands at index 1*3+1 = 4, and
    // cells outside the image stay 0.
    SxSelectiveHueMask(image.get(), &mask, 0, 10, 0, 200);
    EXPECT_EQ(Bytes(mask), (std::vector<int>{200, 0, 0, 0, 200, 0, 0, 0, 0}));
}

TEST(SelectiveHueMask, SmallerMaskIsNeverWrittenPastItsEnd) {
    auto image = MakeFilled(4, 4, kHue5);
    SxImageAlphaByte mask(2, 3);
    // Only the 2x3 overlap of the 4x4 image is written.
    SxSelectiveHueMask(image.get(), &mask, 0, 10, 0, 255);
    EXPECT_EQ(Bytes(mask), std::vector<int>(6, 255));
    // A null image or a null mask makes the call do nothing.
    SxSelectiveHueMask(nullptr, &mask, 0, 10, 0, 1);
    SxSelectiveHueMask(image.get(), nullptr, 0, 10, 0, 1);
    EXPECT_EQ(Bytes(mask), std::vector<int>(6, 255));
}

// The distance is the largest single-channel difference, since (109,91,100) counts as 9 and not
// 18. It must be strictly below the tolerance. Neither the pixel's nor the target's alpha matters.
TEST(ColorDistanceMask, FillsThenMarksColoursCloserThanTheTolerance) {
    // Differences from (100, 100, 100): 0, 9, 10 (not below), 10 via blue, far.
    auto image = MakeImage(5, 1, {Rgb(100, 100, 100, 0), Rgb(109, 91, 100), Rgb(110, 100, 100), Rgb(100, 100, 90),
                                  Rgb(0, 255, 0)});
    SxImageAlphaByte mask(6, 2);  // larger: filled everywhere, marked where the image is
    SxColorDistanceMask(image.get(), &mask, Rgb(100, 100, 100, 17), 10, 255);
    // The whole mask is first filled with 255 minus the mark, then the mark is written at close
    // pixels. With mark 255 the fill is 0.
    EXPECT_EQ(Bytes(mask), (std::vector<int>{255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    SxColorDistanceMask(image.get(), &mask, Rgb(100, 100, 100), 11, 40);
    // With mark 40 the fill is 215, including the cells beyond the image. Tolerance 11 now admits
    // the differences of 10.
    EXPECT_EQ(Bytes(mask), (std::vector<int>{40, 40, 40, 40, 215, 215, 215, 215, 215, 215, 215, 215}));
}

// The fill is 255-200 = 55. Hue 5 lies within tolerance 6 of red, but hue 350 is 10 away and needs
// tolerance 11. Limit 1 excludes white, limit 2 admits it, limit 0 excludes every pixel, and
// tolerance 0 marks nothing.
TEST(HueListMask, MarksHuesNearAnyListColourWithTheLuminanceTest) {
    // Pixels: hue 5, 120, 240, grey (hue 0, saturation 0), white (hue 0), hue 350.
    auto image = MakeImage(6, 1, {kHue5, kHue120, kHue240, kGrey, kWhite, kHue350});
    const std::vector<SxRgbaBytes> colors = {SxPixelOf(Rgb(255, 0, 0)), SxPixelOf(kHue240)};
    struct Case {
        int tolerance, limit;
        std::vector<int> expected;
    } cases[] = {
        // Saturation is not tested: the grey's hue 0 matches red. White is left out by limit 1.
        {6, 1, {200, 55, 200, 200, 55, 55}},
        {11, 1, {200, 55, 200, 200, 55, 200}},
        {11, 2, {200, 55, 200, 200, 200, 200}},
        {11, 0, {55, 55, 55, 55, 55, 55}},
        {0, 5, {55, 55, 55, 55, 55, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tolerance " + std::to_string(c.tolerance) + " limit " + std::to_string(c.limit));
        SxImageAlphaByte mask(6, 1);
        SxHueListMask(image.get(), &mask, colors, c.tolerance, c.limit, 200);
        EXPECT_EQ(Bytes(mask), c.expected);
    }
    SxImageAlphaByte mask(6, 1);
    SxHueListMask(image.get(), &mask, {}, 50, 1, 200);
    EXPECT_EQ(Bytes(mask), std::vector<int>(6, 55)) << "an empty list only fills";
}

// The masks convert whole rows at a time: on images of awkward sizes (rows
// longer than one chunk of the conversion, single rows and columns) with
// random colours, greys, white and black, the bytes do not depend on the
// vector level or the thread count.
TEST(HueMasks, SameBytesOnEveryVectorLevelAndThreadCount) {
    for (const auto& [w, h] : {std::pair{301, 7}, std::pair{1, 37}, std::pair{613, 1}, std::pair{9, 5}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const auto image = RandomTestImage(w, h, uint32_t(w * 31 + h));
        // Every fifth pixel cycles through an opaque grey, a transparent white and an opaque
        // black, so these special colours fall at varying lane and row positions.
        for (int64_t i = 0; i < image->PixelCount(); i += 5) {
            const uint8_t v = uint8_t(i * 3);
            const SxRgbaBytes grey[] = {{255, v, v, v}, {0, 255, 255, 255}, {255, 0, 0, 0}};
            image->pixels[i] = grey[(i / 5) % 3];
        }
        auto run = [&] {
            SxImageAlphaByte selective(w, h), list(w, h);
            std::memset(selective.data, 7, size_t(selective.PixelCount()));
            SxSelectiveHueMask(image.get(), &selective, 200, 70, 0, 255);
            SxHueListMask(image.get(), &list, {SxRgbaBytes(255, 200, 40, 10), SxRgbaBytes(255, 0, 90, 250)}, 40, 1,
                          255);
            // Concatenating both masks lets one comparison cover both functions.
            return BytesOf(selective) + BytesOf(list);
        };
        // The bytes must be identical for every vector level and for every thread count.
        ExpectSameBytesOnVectorLevels(run);
        ExpectSameBytesOnThreads(run);
    }
}

TEST(LuminanceFlag, OneOnlyForWhite) {
    EXPECT_EQ(SxLuminanceFlag(kWhite), 1.0f);
    // Only red, green and blue are compared with 255; one step below in blue already gives 0.
    EXPECT_EQ(SxLuminanceFlag(Rgb(255, 255, 255, 0)), 1.0f) << "alpha is ignored";
    EXPECT_EQ(SxLuminanceFlag(Rgb(255, 255, 254)), 0.0f);
    EXPECT_EQ(SxLuminanceFlag(Rgb(0, 0, 0)), 0.0f);
}

}  // namespace
