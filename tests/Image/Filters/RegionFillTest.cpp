/*
 * Tests two routines that write 0..255 coverage into a grey mask. SxFillPolygonMask scan-converts
 * a point list and fills the pixels strictly between each row's edge crossings; when needed it
 * closes the list in place by appending the first point. SxFloodFillSimilar grows from a seed
 * pixel across rows and grades each reached pixel by its colour distance from the seed against
 * per-channel tolerances. The flood fill stops at pixels whose value drops to zero or below, or
 * after a fixed number of spans. Bad inputs to either routine leave the mask all zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Image/Filters/SxRegionFill.h"
#include "support/TestImages.h"

namespace {

// Reads column x of a row-major mask from top to bottom.
std::vector<int> Column(const SxImageAlphaByte& m, int x) {
    std::vector<int> v;
    for (int y = 0; y < m.height; ++y) v.push_back(m.data[y * m.width + x]);
    return v;
}

TEST(PolygonFill, SquareFillsTheInsideAndClosesTheCallersList) {
    SxImageAlphaByte mask(10, 10);
    std::vector<SxPoint> square = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    SxFillPolygonMask(&mask, &square);
    // The four-point list is closed by appending a copy of its first point.
    ASSERT_EQ(square.size(), 5u);
    EXPECT_EQ(square.back().x, 2.0f);
    EXPECT_EQ(square.back().y, 2.0f);
    // Rows 2..7 are filled and the bottom edge's row 8 is not; columns 3..7 lie strictly between
    // the crossings at 2 and 8.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(mask.data[y * 10 + x], (y >= 2 && y <= 7 && x >= 3 && x <= 7) ? 255 : 0) << x << "," << y;
    // A closed list is not extended again.
    SxFillPolygonMask(&mask, &square);
    EXPECT_EQ(square.size(), 5u);
}

TEST(PolygonFill, SlantedEdgesStepByTheirSlope) {
    // A triangle with its apex at the top: each row fills strictly inside
    // the two crossings, which step by dx / dy with the error term.
    SxImageAlphaByte mask(12, 8);
    std::vector<SxPoint> triangle = {{6, 0}, {11, 6}, {1, 6}};
    SxFillPolygonMask(&mask, &triangle);
    // Crossings per row: (6, 6), (5, 7), (4, 8), (4, 8), (3, 9), (2, 10); row 6 ends both edges.
    std::vector<int> expected(12 * 8, 0);
    struct Span {
        int row, first, last;
    };
    // Each span lies strictly between that row's crossings. Row 4 crosses at 3 and 9 and fills
    // 4..8, while row 0 crosses twice at 6 and fills nothing.
    for (const Span& s : {Span{1, 6, 6}, Span{2, 5, 7}, Span{3, 5, 7}, Span{4, 4, 8}, Span{5, 3, 9}})
        for (int x = s.first; x <= s.last; ++x) expected[size_t(s.row * 12 + x)] = 255;
    EXPECT_EQ(Bytes(mask), expected);
}

TEST(PolygonFill, PolygonsReachingFarOutsideTheMaskFillOnlyItsPixels) {
    // The same right-angled triangle once inside and once extended far above
    // the mask along its own edges: the rows inside the mask are equal.
    SxImageAlphaByte near(8, 8), far(8, 8);
    std::vector<SxPoint> small = {{0, 0}, {8, 8}, {0, 8}};
    // The large triangle shares the small one's hypotenuse line and bottom edge line; only its
    // left edge moves, to x = -1000000.
    std::vector<SxPoint> huge = {{-1000000, -1000000}, {8, 8}, {-1000000, 8}};
    SxFillPolygonMask(&near, &small);
    SxFillPolygonMask(&far, &huge);
    EXPECT_EQ(Column(far, 7), Column(near, 7));
    for (int x = 1; x < 8; ++x) EXPECT_EQ(Column(far, x), Column(near, x)) << x;
    // Column 0 is a crossing in the small triangle but inside the large one.
    EXPECT_EQ(Column(near, 0), std::vector<int>(8, 0));
    // At row 0 the hypotenuse crosses exactly at x = 0, so that pixel stays empty even in the
    // large triangle.
    EXPECT_EQ(Column(far, 0), (std::vector<int>{0, 255, 255, 255, 255, 255, 255, 255}));
}

TEST(PolygonFill, DegenerateInputsDoNothing) {
    SxImageAlphaByte mask(6, 6);
    std::vector<SxPoint> empty;
    // An empty list is not closed, so it stays empty.
    SxFillPolygonMask(&mask, &empty);
    EXPECT_TRUE(empty.empty());
    // Two points on one row enclose no area.
    std::vector<SxPoint> flat = {{0, 3}, {5, 3}};
    SxFillPolygonMask(&mask, &flat);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<SxPoint> broken = {{nan, 1}, {3, nan}, {5, 5}};
    SxFillPolygonMask(&mask, &broken);
    std::vector<SxPoint> below = {{0, 10}, {5, 10}, {5, 20}};
    // A triangle wholly below the 6-row mask and a null mask must both be ignored.
    SxFillPolygonMask(&mask, &below);
    SxFillPolygonMask(nullptr, &below);
    EXPECT_EQ(Bytes(mask), std::vector<int>(36, 0));
}

// ---- Flood fill ----

TEST(FloodFill, UniformImageFillsEverything) {
    auto img = MakeFilled(7, 5, SxMakeColorWord(255, 10, 20, 30));
    SxImageAlphaByte mask(7, 5);
    const SxPoint seed(3, 2);
    // With tolerances of 10 on each channel, an exact colour match gives full coverage everywhere.
    SxFloodFillSimilar(img.get(), &mask, &seed, 10, 10, 10, 10);
    EXPECT_EQ(Bytes(mask), std::vector<int>(35, 255));
}

TEST(FloodFill, ValuesFallOffWithTheColourDistanceAndStopAtFarColours) {
    // Row: seed colour, red + 5, red + 20 (distance 2: value < 0), seed colour again.
    auto img = MakeImage(4, 1, {SxMakeColorWord(255, 100, 0, 0), SxMakeColorWord(255, 105, 0, 0),
                                SxMakeColorWord(255, 120, 0, 0), SxMakeColorWord(255, 100, 0, 0)});
    SxImageAlphaByte mask(4, 1);
    const SxPoint seed(0, 0);
    SxFloodFillSimilar(img.get(), &mask, &seed, 10, 10, 10, 10);
    // Pixel 1 differs by 5 in red against a tolerance of 10, so the expected value is 255 - 255 *
    // sqrt(0.25) = 127.5, truncated to 127. Pixel 2, 20 away, gets 0 and blocks the fill, so pixel
    // 3 stays 0 even though it matches the seed.
    EXPECT_EQ(Bytes(mask), (std::vector<int>{255, int(255 - 255 * std::sqrt(double(0.25f))), 0, 0}));
}

TEST(FloodFill, ZeroToleranceAcceptsOnlyTheSeedColour) {
    auto img = MakeImage(3, 1, {SxMakeColorWord(255, 100, 0, 0), SxMakeColorWord(255, 100, 0, 0),
                                SxMakeColorWord(255, 101, 0, 0)});
    SxImageAlphaByte mask(3, 1);
    const SxPoint seed(0, 0);
    // With every tolerance at 0, a red difference of 1 already rejects pixel 2, while the two
    // exact matches still get 255.
    SxFloodFillSimilar(img.get(), &mask, &seed, 0, 0, 0, 0);
    EXPECT_EQ(Bytes(mask), (std::vector<int>{255, 255, 0}));
}

TEST(FloodFill, FillsAroundObstaclesThroughRowsAboveAndBelow) {
    // A U-shaped corridor of the seed colour; walls of a far colour.
    const SxColorWord o = SxMakeColorWord(255, 0, 0, 0), X = SxMakeColorWord(255, 255, 255, 255);
    auto img = MakeImage(5, 4, {o, X, o, o, o,  //
                                o, X, o, X, o,  //
                                o, X, o, X, o,  //
                                o, o, o, X, o});
    SxImageAlphaByte mask(5, 4);
    const SxPoint seed(0, 0);
    // The fill reaches column 2 only by going down column 0 and back up through row 3, and reaches
    // column 4 through row 0. It must therefore push spans both above and below each row.
    SxFloodFillSimilar(img.get(), &mask, &seed, 5, 5, 5, 5);
    EXPECT_EQ(Bytes(mask), (std::vector<int>{255, 0, 255, 255, 255,  //
                                             255, 0, 255, 0, 255,    //
                                             255, 0, 255, 0, 255,    //
                                             255, 255, 255, 0, 255}));
}

TEST(FloodFill, SeedOnAFilledPixelStillScansLeft) {
    auto img = MakeFilled(5, 1, SxMakeColorWord(255, 1, 2, 3));
    auto mask = MakeGrey(5, 1, {0, 0, 255, 0, 0});
    const SxPoint seed(2, 0);
    SxFloodFillSimilar(img.get(), mask.get(), &seed, 10, 10, 10, 10);
    // Only pixels 0 and 1, left of the seed, are added; pixels 3 and 4 stay 0.
    EXPECT_EQ(Bytes(*mask), (std::vector<int>{255, 255, 255, 0, 0}));
}

TEST(FloodFill, BadSeedsAndMasksDoNothing) {
    auto img = MakeFilled(4, 4, SxMakeColorWord(255, 1, 2, 3));
    SxImageAlphaByte mask(4, 4), small(3, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Seeds left of, right of, below and above the 4 x 4 image are all refused, as are a NaN seed
    // and one far beyond int range.
    for (SxPoint seed : {SxPoint(-1, 0), SxPoint(4, 0), SxPoint(0, 4), SxPoint(0, -2), SxPoint(nan, 1), SxPoint(1e30f, 1)})
        SxFloodFillSimilar(img.get(), &mask, &seed, 10, 10, 10, 10);
    const SxPoint ok(1, 1);
    // A 3 x 4 mask does not match the 4 x 4 image and must be refused; so must a null seed.
    SxFloodFillSimilar(img.get(), &small, &ok, 10, 10, 10, 10);
    SxFloodFillSimilar(img.get(), &mask, nullptr, 10, 10, 10, 10);
    EXPECT_EQ(Bytes(mask), std::vector<int>(16, 0));
    EXPECT_EQ(Bytes(small), std::vector<int>(12, 0));
}

TEST(FloodFill, StopsAfterTheSpanLimit) {
    // A tall one-column image: every row is its own span seed, so the
    // 99999th pop ends the fill.
    const int h = 100005;
    SxImageRgbaBytes img(1, h);
    img.Fill(SxMakeColorWord(255, 50, 50, 50));
    SxImageAlphaByte mask(1, h);
    const SxPoint seed(0, 0);
    SxFloodFillSimilar(&img, &mask, &seed, 10, 10, 10, 10);
    // With one column, the mask index equals the row. Rows 0..99998 are filled, and row 99999 is
    // the first one left at 0.
    EXPECT_EQ(mask.data[99998], 255);
    EXPECT_EQ(mask.data[99999], 0);
    EXPECT_EQ(mask.data[h - 1], 0);
}

}  // namespace
