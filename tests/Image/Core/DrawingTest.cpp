/*
 * Tests the drawing primitives of the colour and grey image classes: lines, circle outlines and
 * discs, rectangle fills, bounding boxes, rounded rectangles and nine-piece frames. Most checks
 * reduce an image to the set of pixels that differ from the background and compare it with an
 * expected set, so the order of drawing and repeated writes do not matter. Non-finite and huge
 * arguments must draw nothing or stay inside the picture. Where ProcessorSeconds is used, the call
 * must also finish in under a second, which fails any code that steps through a range before
 * clipping it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Image/Core/SxImage.h"
#include "support/ProcessorTime.h"
#include "support/TestImages.h"

namespace {

using Points = std::set<std::pair<int, int>>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A colour pixel counts as written when its word differs from the background, which defaults to 0;
// the ordered set makes EXPECT_EQ independent of drawing order, and a pixel drawn twice counts
// once.
Points Written(const SxImageRgbaBytes& img, SxColorWord background = 0) {
    Points p;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.GetPixel(x, y) != background) p.insert({x, y});
    return p;
}
// The grey form reads the bytes row by row with a stride of width and counts any nonzero byte, so
// drawing with value 0 could not be detected here.
Points Written(const SxImageAlphaByte& img) {
    Points p;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.data[y * img.width + x] != 0) p.insert({x, y});
    return p;
}

// ---- Lines ----

struct LineCase {
    SxPoint a, b;
    Points expected;
};

TEST(DrawLine, IntegerStepsAndClippingInBothClasses) {
    const std::vector<LineCase> cases = {
        {{0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {{4, 2}, {0, 0}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},   // from the other end: truncation toward zero
        {{1, 0}, {2, 5}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}}},
        {{-5, 3}, {5, 3}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {{2.9f, 1.9f}, {2.1f, 1.2f}, {{2, 1}}},                     // both ends in one pixel
        {{-3, -3}, {-1, -9}, {}},                                    // wholly outside
        {{20, 1}, {30, 2}, {}},
    };
    // Each case is drawn in both classes against one expected set, so the colour and grey line
    // code must choose identical pixels.
    for (const LineCase& c : cases) {
        SxImageRgbaBytes rgba(8, 6);
        rgba.DrawLine(c.a, c.b, 0xFFFFFFFFu);
        EXPECT_EQ(Written(rgba), c.expected) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
        SxImageAlphaByte grey(8, 6);
        grey.DrawLine(c.a, c.b, 200);
        EXPECT_EQ(Written(grey), c.expected) << "grey " << c.a.x << "," << c.a.y;
    }
}

TEST(DrawLine, SinglePixelTestUsesUnroundedValuesForColourOnly) {
    SxImageRgbaBytes rgba(4, 4);
    // The colour class tests the unrounded x against 0 before truncating, which rejects -0.5; the
    // grey class truncates first, and -0.5 becomes column 0.
    rgba.DrawLine({-0.5f, 1.0f}, {-0.2f, 1.0f}, 0xFFFFFFFFu);  // trunc is column 0, but x < 0
    EXPECT_TRUE(Written(rgba).empty());
    SxImageAlphaByte grey(4, 4);
    grey.DrawLine({-0.5f, 1.0f}, {-0.2f, 1.0f}, 9);
    EXPECT_EQ(Written(grey), (Points{{0, 1}}));
}

TEST(DrawLine, HostileCoordinatesDrawNothingOrStayInside) {
    SxImageRgbaBytes rgba(5, 5);
    for (auto [a, b] : {std::pair{SxPoint(kNaN, 0), SxPoint(3, 3)}, {SxPoint(0, 0), SxPoint(kInf, 2)}}) {
        rgba.DrawLine(a, b, 0xFFFFFFFFu);
        EXPECT_TRUE(Written(rgba).empty());
    }
    // From -3e9 to 3e9 only the five diagonal pixels of the 5 x 5 image may be written, and within
    // the time limit, so the line must be clipped rather than stepped through.
    const double t = ProcessorSeconds([&] { rgba.DrawLine({-3e9f, -3e9f}, {3e9f, 3e9f}, 0xFFFFFFFFu); });
    EXPECT_EQ(Written(rgba), (Points{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
    EXPECT_LT(t, 1.0);
    // An image with no pixels must accept a draw without touching memory; there is nothing to
    // assert.
    SxImageAlphaByte empty;
    empty.DrawLine({0, 0}, {1, 1}, 1);
}

// ---- Circles ----

TEST(DrawCircle, AxisPointsAndTheMidpointWalk) {
    SxImageRgbaBytes small(6, 6);
    small.DrawCircle({2.5f, 2.5f}, 0xFFFFFFFFu, 0.5f);  // only the four axis points
    EXPECT_EQ(Written(small), (Points{{2, 3}, {2, 2}, {3, 2}}));  // (2.5, 2.0) and (2.0, 2.5) both land on (2, 2)

    SxImageRgbaBytes img(11, 11);
    img.DrawCircle({5, 5}, 0xFFFFFFFFu, 3.0f);
    const Points p = Written(img);
    // The four axis points at distance 3 from (5, 5) must be present whatever the walk adds.
    for (auto q : {std::pair{5, 8}, {5, 2}, {8, 5}, {2, 5}}) EXPECT_TRUE(p.count(q)) << q.first << "," << q.second;
    // r = 3: f = -2; the walk stops after the steps (1, 3) and (2, 2).
    const Points expected = {{5, 8}, {5, 2}, {8, 5}, {2, 5}, {6, 8}, {4, 8}, {6, 2}, {4, 2}, {8, 6}, {2, 6},
                             {8, 4}, {2, 4}, {7, 7}, {3, 7}, {7, 3}, {3, 3}};
    EXPECT_EQ(p, expected);
}

TEST(FillCircle, RadiusZeroIsTheCentreAndDiscsAreSolid) {
    SxImageRgbaBytes one(5, 5);
    one.FillCircle({2, 3}, 0xFFFFFFFFu, 0.0f);
    EXPECT_EQ(Written(one), (Points{{2, 3}}));
    SxImageAlphaByte grey(5, 5);
    // A fractional centre truncates: (2.7, 3.2) lands on (2, 3).
    grey.FillCircle({2.7f, 3.2f}, 50, 0.0f);
    EXPECT_EQ(Written(grey), (Points{{2, 3}}));

    SxImageAlphaByte disc(11, 11);
    disc.FillCircle({5, 5}, 255, 3.0f);
    const Points p = Written(disc);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            const int d2 = (x - 5) * (x - 5) + (y - 5) * (y - 5);
            // r = 3 gives r² = 9; squared distances up to 8 must be filled and above 13 must be
            // clear, while 9 to 13 may go either way so different edge roundings both pass.
            if (d2 <= 8) {
                EXPECT_TRUE(p.count({x, y})) << x << "," << y;
            } else if (d2 > 13) {
                EXPECT_FALSE(p.count({x, y})) << x << "," << y;
            }
        }
    SxImageRgbaBytes colourDisc(11, 11);
    colourDisc.FillCircle({5, 5}, 0xFFFFFFFFu, 3.0f);
    EXPECT_EQ(Written(colourDisc), p);  // the same spans in both classes
}

TEST(Circles, HostileRadiiAndCentresFinishQuickly) {
    SxImageRgbaBytes img(8, 8);
    SxImageAlphaByte grey(8, 8);
    // Each radius only has to return in time; pixels are not checked here, because large radii may
    // legitimately write into the 8 x 8 image.
    for (float r : {kNaN, kInf, -kInf, 1e30f, 3e7f, -5.0f}) {
        const double t = ProcessorSeconds([&] {
            img.DrawCircle({4, 4}, 0xFFFFFFFFu, r);
            img.FillCircle({4, 4}, 0xFFFFFFFFu, r);
            grey.FillCircle({4, 4}, 255, r);
        });
        EXPECT_LT(t, 1.0) << r;
    }
    SxImageRgbaBytes clean(8, 8);
    clean.DrawCircle({kNaN, 4}, 0xFFFFFFFFu, 2.0f);
    clean.FillCircle({4, kInf}, 0xFFFFFFFFu, 2.0f);
    // A radius of -5 around (4, 4) puts the axis points at -1 and 9, both outside the 8 x 8
    // picture.
    clean.DrawCircle({4, 4}, 0xFFFFFFFFu, -5.0f);  // only the four axis points, all outside
    EXPECT_TRUE(Written(clean).empty());
}

// ---- Rectangles and the bounding box ----

TEST(FillRectGrey, InclusiveTruncatedAndClipped) {
    SxImageAlphaByte img(6, 5);
    // Edges truncate and are inclusive: 1.9 to 3.7 gives columns 1 to 3 and 1.2 to 2.9 gives rows
    // 1 to 2, six pixels.
    img.FillRect(SxRect(1.9f, 1.2f, 3.7f, 2.9f), 7);
    EXPECT_EQ(Written(img), (Points{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}));
    SxImageAlphaByte clipped(4, 3);
    // Rows -10 to 1 clip to rows 0 to 1 across all 4 columns, giving 8 pixels.
    clipped.FillRect(SxRect(-10, -10, 100, 1), 1);
    EXPECT_EQ(Written(clipped).size(), 8u);
    // A NaN edge must draw nothing, so the byte written before keeps its 1.
    clipped.FillRect(SxRect(kNaN, 0, 2, 2), 9);
    EXPECT_EQ(clipped.data[0], 1);
}

TEST(BoundingBox, SinglePixelNoneAndThreshold) {
    SxImageAlphaByte img(10, 12);
    // Index 7 * 10 + 3 is (x 3, y 7), and the box is inclusive, so a single pixel gives left =
    // right and top = bottom.
    img.data[7 * 10 + 3] = 200;
    EXPECT_EQ(img.GetBoundingBox(0), SxRect(3, 7, 3, 7));
    // When no byte passes, the result is (width, height, 0, 0), a box whose left lies beyond its
    // right.
    EXPECT_EQ(img.GetBoundingBox(200), SxRect(10, 12, 0, 0));  // strictly above the threshold
    img.data[2 * 10 + 8] = 90;
    // With threshold 50, both pixels count: x runs from 3 to 8 and y from 2 to 7.
    EXPECT_EQ(img.GetBoundingBox(50), SxRect(3, 2, 8, 7));
    SxImageAlphaByte zero(4, 5);
    EXPECT_EQ(zero.GetBoundingBox(0), SxRect(4, 5, 0, 0));
}

// ---- Rounded rectangles ----

TEST(RoundedRect, DrawsTopDownAndTouchesOnlyTheDrawnArea) {
    // A half-transparent background outside the rectangle must keep its bytes.
    auto img = MakeFilled(20, 16, SxMakeColorWord(128, 200, 100, 50));
    // With radius 0 and stroke width 0, only the fill is drawn, into the inclusive rectangle.
    img->DrawRoundedRect(SxRect(2, 1, 9, 4), SxMakeColorWord(255, 0, 0, 255), SxMakeColorWord(255, 0, 255, 0), 0.0f,
                         0.0f);
    // Rows 1..4 (top-down), columns 2..9, opaque blue; everything else untouched.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && x <= 9 && y >= 1 && y <= 4;
            // The background alpha of 128 must survive exactly, which shows that pixels outside
            // the rectangle are neither blended nor cleared.
            EXPECT_EQ(img->GetPixel(x, y), inside ? SxMakeColorWord(255, 0, 0, 255) : SxMakeColorWord(128, 200, 100, 50))
                << x << "," << y;
        }
}

TEST(RoundedRect, CornersAreRoundedAndTheStrokeLiesOnThePath) {
    SxImageRgbaBytes img(30, 30);
    img.DrawRoundedRect(SxRect(5, 5, 24, 24), 0xFFFFFFFFu, SxMakeColorWord(255, 255, 0, 0), 6.0f, 1.5f);
    EXPECT_EQ(img.GetPixel(15, 15), 0xFFFFFFFFu);               // fill in the middle
    // The stroke (rows 4.25 .. 5.75) covers three quarters of row 5 over the fill.
    EXPECT_EQ(img.GetPixel(15, 5), SxMakeColorWord(255, 255, 64, 64));
    EXPECT_EQ(img.GetPixel(5, 15), SxMakeColorWord(255, 255, 64, 64));  // and of column 5
    // The corner radius of 6 cuts (5, 5) and (24, 24) off the path, so neither fill nor stroke
    // reaches them.
    EXPECT_EQ(img.GetPixel(5, 5), 0u);                          // the cut corner stays clear
    EXPECT_EQ(img.GetPixel(24, 24), 0u);
    EXPECT_EQ(img.GetPixel(15, 2), 0u);                         // beyond the stroke
    // Partly covered edge pixels are straight alpha: red, not darkened.
    const SxColorWord edge = img.GetPixel(15, 4);
    EXPECT_GT(SxWordAlpha(edge), 0);
    EXPECT_LT(SxWordAlpha(edge), 255);
    EXPECT_EQ(SxWordRed(edge), 255);
    EXPECT_EQ(SxWordGreen(edge), 0);
}

TEST(RoundedRect, GreyFormAndHostileArguments) {
    SxImageAlphaByte grey(20, 20);
    grey.DrawRoundedRect(SxRect(2, 3, 11, 8), 200, 90, 0.0f, 2.0f);
    // With stroke width 2, the band runs from y 2 to 4 at the top edge 3; the fill overwrites its
    // inner half, rows 3 and 4, and row 2 keeps the stroke value.
    EXPECT_EQ(grey.data[5 * 20 + 6], 200);  // fill drawn over the stroke's inner half
    EXPECT_EQ(grey.data[3 * 20 + 6], 200);
    EXPECT_EQ(grey.data[2 * 20 + 6], 90);   // the stroke's outer half
    // Row 12 is where row 7 of the rectangle would fall if rows were counted from the bottom of
    // the 20-row image.
    EXPECT_EQ(grey.data[12 * 20 + 6], 0);   // top-down: nothing at the mirrored rows
    // A copy is taken so the NaN, infinite and inverted calls below can be shown to change no
    // byte; FirstDifference gives an empty string when the images match.
    auto before = std::make_unique<SxImageAlphaByte>(grey);
    for (float bad : {kNaN, kInf}) {
        grey.DrawRoundedRect(SxRect(bad, 0, 5, 5), 1, 1, 1.0f, 1.0f);
        grey.DrawRoundedRect(SxRect(0, 0, 5, 5), 1, 1, bad, 1.0f);
        grey.DrawRoundedRect(SxRect(0, 0, 5, 5), 1, 1, 1.0f, kNaN);
    }
    grey.DrawRoundedRect(SxRect(9, 9, 2, 2), 1, 1, 1.0f, 0.0f);  // right of left: empty
    EXPECT_EQ(FirstDifference(grey, *before), "");
    const double t =
        ProcessorSeconds([&] { grey.DrawRoundedRect(SxRect(-1e30f, -1e30f, 1e30f, 1e30f), 3, 4, 1e20f, 1e30f); });
    EXPECT_LT(t, 1.0);
    // A frame around a large picture: the inside filled, the path drawn.
    SxImageRgbaBytes large(1500, 1000);
    // On a 1500 x 1000 picture the centre must get the fill, and a point on the top edge of the
    // path must get the stroke word.
    large.DrawRoundedRect(SxRect(10, 10, 1489, 989), 0xFFFFFFFFu, 0xFFu, 40.0f, 6.0f);
    EXPECT_EQ(large.GetPixel(750, 500), 0xFFFFFFFFu);
    EXPECT_EQ(large.GetPixel(750, 10), 0xFFu);
}

// ---- Nine-piece frame ----

TEST(NinePieceFrame, PiecesLandInOrderAndLaterOnesOverwriteSharedEdges) {
    std::vector<std::unique_ptr<SxImageRgbaBytes>> owned;
    const SxImageRgbaBytes* pieces[9];
    for (int i = 0; i < 9; ++i) {
        // Each piece is a solid 10 x 10 image whose red channel is 10 * (i + 1), so the colour
        // read back names the piece that landed there.
        owned.push_back(MakeFilled(10, 10, SxMakeColorWord(255, uint8_t(10 * (i + 1)), 0, 0)));
        pieces[i] = owned.back().get();
    }
    auto colour = [](int i) { return SxMakeColorWord(255, uint8_t(10 * (i + 1)), 0, 0); };
    // The enumerators follow the slot order of pieces, from top-left through to bottom-right.
    enum { TL, T, TR, L, M, R, BL, B, BR };
    SxImageRgbaBytes img(100, 50);
    img.DrawNinePieceFrame(pieces, SxRect(0, 0, 99, 49), 1.0f);
    EXPECT_EQ(img.GetPixel(0, 0), colour(TL));
    EXPECT_EQ(img.GetPixel(9, 9), colour(TL));
    EXPECT_EQ(img.GetPixel(10, 0), colour(T));  // T overwrites TL's last column
    EXPECT_EQ(img.GetPixel(99, 0), colour(TR));
    EXPECT_EQ(img.GetPixel(90, 40), colour(BR));
    // (89, 39) lies where the middle overlaps a corner or edge piece, so it shows that M is drawn
    // after them.
    EXPECT_EQ(img.GetPixel(89, 39), colour(M));  // the middle comes last
    EXPECT_EQ(img.GetPixel(99, 49), colour(BR));
    EXPECT_EQ(img.GetPixel(0, 39), colour(L));  // L is drawn after BL
    EXPECT_EQ(img.GetPixel(0, 45), colour(BL));
    EXPECT_EQ(img.GetPixel(50, 25), colour(M));
    EXPECT_EQ(img.GetPixel(95, 25), colour(R));

    SxImageRgbaBytes noMiddle(100, 50);
    pieces[M] = nullptr;
    // A null middle slot skips that piece and leaves the centre at 0.
    noMiddle.DrawNinePieceFrame(pieces, SxRect(0, 0, 99, 49), 1.0f);
    EXPECT_EQ(noMiddle.GetPixel(50, 25), 0u);
    // A null pieces array and a NaN scale have no assertions; both calls must simply return
    // without crashing.
    noMiddle.DrawNinePieceFrame(nullptr, SxRect(0, 0, 99, 49), 1.0f);
    noMiddle.DrawNinePieceFrame(pieces, SxRect(0, 0, 99, 49), kNaN);
}

}  // namespace
