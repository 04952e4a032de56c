/*
 * Checks the halftone screen code. It covers the table of spot functions and their ordering
 * compare, and the threshold matrices SxSpotToThreshold derives from them. It also covers
 * SxNewsprint's output for saturated channels, one sample per cell, cell sizes, in-place use and
 * refused arguments. Matrix copies a threshold matrix into a vector, which is empty when no matrix
 * is built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Image/Filters/SxNewsprint.h"
#include "support/TestImages.h"

namespace {

// The returned array holds w * w thresholds; a null result becomes an empty vector so tests can
// check for it.
std::vector<int> Matrix(int spot, int w) {
    auto m = SxSpotToThreshold(spot, w);
    return m ? std::vector<int>(m.get(), m.get() + w * w) : std::vector<int>();
}

TEST(Newsprint, SpotTable) {
    const char* names[] = {"Round", "Line", "Diamond", "PS Square (Euclidean Dot)", "PS Diamond"};
    for (int i = 0; i < kSxSpotCount; ++i) EXPECT_STREQ(SxSpotFunctions[i].name, names[i]);
    // Entry 5, after the named spots, has a null name.
    EXPECT_EQ(SxSpotFunctions[5].name, nullptr);
    EXPECT_TRUE(SxSpotFunctions[2].balanced);
    EXPECT_EQ(SxSpotRound(0.5, 0.5), 0.5);
    EXPECT_EQ(SxSpotDiamond(1.0, 1.0), 1.0);
    EXPECT_EQ(SxSpotPSSquare(1.0, 1.0), -1.0);
    EXPECT_DOUBLE_EQ(SxSpotPSDiamond(0.5, 0.5), 1.0 - 0.5 - 0.38);
    // Only the second field, the spot value, decides the order: these cases show that equal values
    // with different indices compare as 0.
    EXPECT_EQ(SxSpotOrderCompare({0, 1.0}, {1, 2.0}), -1);
    EXPECT_EQ(SxSpotOrderCompare({0, 2.0}, {1, 1.0}), 1);
    EXPECT_EQ(SxSpotOrderCompare({0, 2.0}, {1, 2.0}), 0);
}

TEST(Newsprint, ThresholdMatrices) {
    // Round, 3 x 3: corners (value -1) rank first, the centre (1) last.
    // Ranks: 4 corners, 4 edge centres (0), centre -> 255 * i / 9.
    const std::vector<int> round = Matrix(0, 3);
    // Nine ranks map to 255 * i / 9 with integer division: 0, 28, 56, 85, 113, 141, 170, 198, 226.
    // The centre has rank 8.
    EXPECT_EQ(round[4], 255 * 8 / 9);
    std::vector<int> corners = {round[0], round[2], round[6], round[8]};
    std::sort(corners.begin(), corners.end());
    // Tied cells may take their ranks in any order, so each group is sorted before comparing.
    EXPECT_EQ(corners, (std::vector<int>{0, 28, 56, 85}));
    std::vector<int> edges = {round[1], round[3], round[5], round[7]};
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(edges, (std::vector<int>{113, 141, 170, 198}));
    // Balanced Diamond: trunc(254 * value).
    const std::vector<int> diamond = Matrix(2, 3);
    // Corners have value 1 and get 254, edge centres have 0.5 and get 127, and the centre gets 0.
    EXPECT_EQ(diamond, (std::vector<int>{254, 127, 254, 127, 0, 127, 254, 127, 254}));
    // Line, 2 x 2: every value 1; the ranks are a ramp in some order.
    std::vector<int> line = Matrix(1, 2);
    std::sort(line.begin(), line.end());
    // Four ranks give 255 * i / 4: 0, 63, 127, 191.
    EXPECT_EQ(line, (std::vector<int>{0, 63, 127, 191}));
    // A one-cell screen samples the centre (no 0 / 0).
    EXPECT_EQ(Matrix(0, 1), (std::vector<int>{0}));
    EXPECT_EQ(Matrix(2, 1), (std::vector<int>{0}));
    // Spot indices outside the table and bad sizes give no matrix.
    EXPECT_TRUE(Matrix(5, 3).empty());
    EXPECT_TRUE(Matrix(-1, 3).empty());
    EXPECT_EQ(SxSpotToThreshold(0, 0), nullptr);
}

TEST(Newsprint, ExtremeChannelsAndSingleComparisons) {
    auto src = MakeImage(3, 2, {SxMakeColorWord(17, 0, 255, 0), SxMakeColorWord(200, 255, 0, 255),
                                SxMakeColorWord(255, 0, 0, 0), SxMakeColorWord(1, 255, 255, 255),
                                SxMakeColorWord(0, 0, 255, 0), SxMakeColorWord(9, 255, 0, 255)});
    // Every colour channel is 0 or 255, which no threshold changes. So each mode, spot and
    // oversample must return the source exactly, alpha included.
    for (int mode : {0, 1, 3, 7})
        for (int spot : {0, 1, 3, 4})
            for (int oversample : {1, 2, 3}) {
                SxImageRgbaBytes dst(3, 2);
                SxNewsprint(src.get(), &dst, oversample, mode, spot, 4.0f);
                EXPECT_EQ(Words(dst), Words(*src)) << mode << " " << spot << " " << oversample;
            }
    // Oversample 1: one comparison per channel, so 0 or 255 only.
    auto grey = MakeFilled(8, 8, SxMakeColorWord(255, 128, 128, 128));
    SxImageRgbaBytes dst(8, 8);
    // With oversample 1, each channel of a pixel is compared once against the same threshold cell.
    SxNewsprint(grey.get(), &dst, 1, 0, 0, 4.0f);
    int light = 0;
    for (int i = 0; i < 64; ++i) {
        const SxRgbaBytes p = dst.pixels[i];
        EXPECT_TRUE(p.red == 0 || p.red == 255);
        EXPECT_EQ(p.red, p.green) << "one screen serves all channels";
        EXPECT_EQ(p.red, p.blue);
        light += p.red == 255;
    }
    // A mid grey must light strictly between 16 and 48 of the 64 pixels, roughly half.
    EXPECT_GT(light, 16);
    EXPECT_LT(light, 48);
}

TEST(Newsprint, CellSizeIsAtLeastOneAndItsMagnitudeCounts) {
    auto src = MakeImage(4, 1, {SxMakeColorWord(255, 10, 100, 200), SxMakeColorWord(255, 60, 120, 180),
                                SxMakeColorWord(255, 90, 140, 30), SxMakeColorWord(255, 200, 20, 80)});
    SxImageRgbaBytes a(4, 1), b(4, 1), c(4, 1), d(4, 1);
    // Cell sizes 0 and 0.5 act as 1, and -2.5 acts as 2.5.
    SxNewsprint(src.get(), &a, 3, 1, 0, 0.0f);
    SxNewsprint(src.get(), &b, 3, 1, 0, 0.5f);
    SxNewsprint(src.get(), &c, 3, 1, 0, 1.0f);
    EXPECT_EQ(Words(a), Words(c));
    EXPECT_EQ(Words(b), Words(c));
    SxNewsprint(src.get(), &a, 3, 1, 0, -2.5f);
    SxNewsprint(src.get(), &d, 3, 1, 0, 2.5f);
    EXPECT_EQ(Words(a), Words(d));
    // In place gives the same result.
    auto copy = CopyOf(*src);
    // With one object as both source and destination, the result must still match d.
    SxNewsprint(copy.get(), copy.get(), 3, 1, 0, 2.5f);
    EXPECT_EQ(Words(*copy), Words(d));
}

TEST(Newsprint, ArgumentsThatWouldFaultDoNothing) {
    auto src = MakeFilled(3, 3, SxMakeColorWord(255, 1, 2, 3));
    SxImageRgbaBytes dst(3, 3), other(2, 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SxNewsprint(src.get(), &dst, 2, 1, 5, 4.0f);    // spot outside the table
    SxNewsprint(src.get(), &dst, 2, 1, -1, 4.0f);
    SxNewsprint(src.get(), &dst, 0, 1, 0, 4.0f);    // oversample below 1
    SxNewsprint(src.get(), &dst, -3, 1, 0, 4.0f);
    SxNewsprint(src.get(), &dst, 1000, 1, 0, 4.0f); // far too fine
    SxNewsprint(src.get(), &dst, 2, 1, 0, 1e9f);    // far too large a cell
    SxNewsprint(src.get(), &other, 2, 1, 0, 4.0f);  // sizes differ
    // Each refused call leaves the destinations at their initial zeros.
    EXPECT_EQ(Words(dst), std::vector<SxColorWord>(9, 0u));
    EXPECT_EQ(Words(other), std::vector<SxColorWord>(6, 0u));
    // A NaN cell size is not refused: the call runs, so the opaque source's alpha of 255 reaches
    // the destination.
    SxNewsprint(src.get(), &dst, 2, 1, 0, nan);      // NaN cell counts as 1
    EXPECT_EQ(dst.pixels[0].alpha, 255);
}

}  // namespace
