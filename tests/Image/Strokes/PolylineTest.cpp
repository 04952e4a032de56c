/*
 * Tests for the polyline helpers: resampling at a spacing, subdivision, thinning, smoothing,
 * copying, Catmull-Rom sampling, cleanup, polygon fill and polyline drawing. Text turns a polyline
 * into a string of rounded points and Rows turns an alpha image into a grid of '#' and '.', so
 * each expectation is one readable literal. Resampling and cleanup change the list they are given,
 * so each case is run on a copy or on its own element, and the length of that list is checked
 * afterwards. Several cases feed NaN, infinite or huge values to check that the helpers stop
 * instead of looping or writing outside the image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Strokes/SxPolyline.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each coordinate is rounded with lround, so the resampled points compare as whole numbers.
std::string Text(const SxPolyline& line) {
    std::string s;
    // Appended piece by piece: the scalar build's compiler warns on the sums.
    for (SxPoint p : line) {
        s += "(";
        s += std::to_string(int(std::lround(p.x)));
        s += ",";
        s += std::to_string(int(std::lround(p.y)));
        s += ")";
    }
    return s;
}

// The expected strings follow k = segment length / spacing: points at 0, 1, …, ceil(k) spacings,
// then the end point. For example, 10 / 4 = 2.5 gives 0, 4, 8, 12 and then 10, while 10 / 5 = 2
// gives 0, 5, 10 and then 10 again. A single point is given twice.
TEST(PolylineResample, WorkedSpacings) {
    struct Case {
        SxPolyline in;
        float spacing;
        const char* expect;
    } cases[] = {
        {{{0, 0}, {10, 0}}, 4.0f, "(0,0)(4,0)(8,0)(12,0)(10,0)"},
        {{{0, 0}, {10, 0}}, 5.0f, "(0,0)(5,0)(10,0)(10,0)"},
        {{{3, 3}}, 2.0f, "(3,3)(3,3)"},
        {{{0, 0}, {1, 0}, {0, 3}}, 2.0f, "(0,0)(0,2)(0,4)(0,3)"},  // (1, 0) thinned; k = 1.5: two steps
    };
    for (Case& c : cases) {
        // The case is copied because resampling thins the list it is given.
        SxPolyline in = c.in;
        EXPECT_EQ(Text(SxPolylineResample(in, c.spacing)), c.expect) << c.spacing;
    }
    // The caller's list is thinned.
    SxPolyline line{{0, 0}, {1, 0}, {9, 0}};
    // (1, 0) lies 1 from (0, 0), under the spacing 3, so it is dropped from the caller's list.
    SxPolylineResample(line, 3.0f);
    EXPECT_EQ(Text(line), "(0,0)(9,0)");
}

// Zero, negative or non-finite spacings, non-finite points, a point count past the budget and an
// empty list each give an empty result. The input keeps its length.
TEST(PolylineResample, HostileArgumentsGiveNothing) {
    struct Case {
        SxPolyline in;
        float spacing;
    } cases[] = {
        {{{0, 0}, {10, 0}}, 0.0f},   {{{0, 0}, {10, 0}}, -1.0f}, {{{0, 0}, {10, 0}}, kNaN},
        {{{0, 0}, {10, 0}}, kInf},   {{{0, 0}, {kNaN, 0}}, 1.0f}, {{{0, 0}, {kInf, 0}}, 1.0f},
        {{{0, 0}, {1e9f, 0}}, 1e-3f},  // far beyond the point budget (and any 16-bit count)
        {{}, 1.0f},
    };
    for (Case& c : cases) {
        SxPolyline in = c.in;
        EXPECT_TRUE(SxPolylineResample(in, c.spacing).empty()) << c.spacing;
        EXPECT_EQ(in.size(), c.in.size());
    }
    // More than 32767 spacings in one segment still works.
    SxPolyline long_line{{0, 0}, {40000, 0}};
    // k = 40000 gives 40001 steps plus the repeated end point.
    EXPECT_EQ(SxPolylineResample(long_line, 1.0f).size(), 40002u);
}

// A count of n gives n + 1 points per segment. Counts below 1 act as 1, and 2^40 is refused with
// an empty result. The count is a 64-bit integer.
TEST(PolylineSubdivide, CountsAndLimits) {
    const SxPolyline line{{0, 0}, {4, 0}};
    EXPECT_EQ(Text(SxPolylineSubdivide(line, 4)), "(0,0)(1,0)(2,0)(3,0)(4,0)");
    EXPECT_EQ(Text(SxPolylineSubdivide(line, 1)), "(0,0)(4,0)");
    EXPECT_EQ(Text(SxPolylineSubdivide(line, -7)), "(0,0)(4,0)");
    EXPECT_TRUE(SxPolylineSubdivide({}, 5).empty());
    EXPECT_EQ(SxPolylineSubdivide(line, 40000).size(), 40001u);  // past a 16-bit count
    EXPECT_TRUE(SxPolylineSubdivide(line, int64_t(1) << 40).empty());
}

TEST(PolylineThinSmoothCopy, Basics) {
    SxPolyline line{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // Every inner point lies within 100 of the kept (0, 0), but the end point stays.
    SxPolylineMinDistance(line, 100.0f);
    EXPECT_EQ(Text(line), "(0,0)(3,0)");
    SxPolyline empty;
    SxPolylineMinDistance(empty, 1.0f);
    EXPECT_TRUE(empty.empty());

    SxPolyline bump{{0, 0}, {2, 8}, {4, 0}};
    // The middle point moves halfway to its neighbours' mean: 8 + 0.5 × (0 − 8) = 4. The end
    // points are not smoothed.
    SxPolylineSmooth(bump, 0.5f);
    EXPECT_EQ(bump[1].y, 4.0f);
    EXPECT_EQ(bump[0].y, 0.0f);
    // Each point uses the already smoothed previous one.
    SxPolyline chain{{0, 0}, {0, 4}, {0, 4}, {0, 0}};
    // With factor 1, point 1 becomes (0 + 4) / 2 = 2, and point 2 becomes (2 + 0) / 2 = 1, using
    // the new point 1.
    SxPolylineSmooth(chain, 1.0f);
    EXPECT_EQ(chain[1].y, 2.0f);
    EXPECT_EQ(chain[2].y, 1.0f);
    // A NaN factor leaves the points as they were.
    SxPolylineSmooth(chain, kNaN);
    EXPECT_EQ(chain[2].y, 1.0f);

    SxPolyline dest{{9, 9}};
    // The destination's old point is replaced, not kept.
    SxPolylineCopy(dest, line);
    EXPECT_EQ(Text(dest), "(0,0)(3,0)");
    SxPolylineCopy(dest, dest);
    EXPECT_EQ(dest.size(), 2u);
}

// Lists of three or more points give 1 + 20 × (points − 2) samples. Lists of one or two points
// give one sample.
TEST(PolylineCatmullRom, SampleCountsAndEnds) {
    struct Case {
        size_t points;
        size_t expect;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 21}, {4, 41}};
    for (const Case& c : cases) {
        SxPolyline line;
        for (size_t i = 0; i < c.points; ++i) line.push_back(SxPoint(float(i) * 10.0f, float(i % 2)));
        SxPolylineCatmullRom(line);
        EXPECT_EQ(line.size(), c.expect) << c.points;
    }
    SxPolyline line{{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    SxPolylineCatmullRom(line);
    EXPECT_EQ(line[0].x, 0.0f);
    // Each segment's 20 samples start at its first control point, so segment 2 begins at index 21.
    EXPECT_EQ(line[1].x, 10.0f);   // t = 0 of segment 1 is point 1
    EXPECT_EQ(line[21].x, 20.0f);  // and of segment 2 point 2
}

// A point that turns straight back is removed, and so is one closer than 4 to its neighbour. Lists
// of two points are left alone.
TEST(PolylineCleanup, TurnsAndShortSteps) {
    struct Case {
        SxPolyline in;
        const char* expect;
    } cases[] = {
        {{{0, 0}, {10, 0}, {0, 0}}, "(0,0)(0,0)"},                  // reversal removed
        {{{0, 0}, {5, 0}, {10, 0}, {15, 0}}, "(0,0)(5,0)(10,0)(15,0)"},  // straight run kept
        {{{0, 0}, {2, 0}, {10, 0}}, "(0,0)(10,0)"},                 // closer than 4
        {{{0, 0}, {3, 3}}, "(0,0)(3,3)"},                           // too short to change
    };
    for (Case& c : cases) {
        SxPolylineCleanup(c.in);
        EXPECT_EQ(Text(c.in), c.expect);
    }
}

// Any nonzero byte shows as '#', so the grid shows coverage but not the value written.
std::string Rows(const SxImageAlphaByte& image) {
    std::string s;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) s += image.GetRow(y)[x] ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(PolygonFill, SquareWritesTheInsideOnly) {
    SxImageAlphaByte image(10, 10);
    SxPolyline square{{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    // The fill appends the first point to close the ring, which is why the size becomes 5.
    SxFillPolygon(square, &image, 200);
    ASSERT_EQ(square.size(), 5u);
    EXPECT_EQ(square.back().x, 2.0f);
    // Rows 2 to 7 and columns 3 to 7 are filled: the top edge row is included but the left edge
    // column is not.
    EXPECT_EQ(Rows(image),
              "..........\n"
              "..........\n"
              "...#####..\n"
              "...#####..\n"
              "...#####..\n"
              "...#####..\n"
              "...#####..\n"
              "...#####..\n"
              "..........\n"
              "..........\n");
    EXPECT_EQ(image.GetRow(4)[4], 200);
}

TEST(PolygonFill, ClippedAndHostile) {
    // A triangle hanging off every side writes only inside the image.
    SxImageAlphaByte image(6, 6);
    // The vertices lie far outside a 6 × 6 image, yet pixel (0, 0) inside the triangle still gets
    // the value.
    SxPolyline big{{-50, -50}, {60, -10}, {0, 80}};
    SxFillPolygon(big, &image, 1);
    EXPECT_EQ(image.GetRow(0)[0], 1);

    struct Case {
        SxPolyline in;
        const char* rows;
    } cases[] = {
        {{}, "......\n......\n......\n......\n......\n......\n"},
        {{{1, 1}}, "......\n......\n......\n......\n......\n......\n"},
        {{{kNaN, 1}, {4, 4}, {1, 4}}, "......\n......\n......\n......\n......\n......\n"},
        // A far corner is clamped: in rows 2 and 3 the slanted edge has left
        // the image, so the run reaches the right edge.
        {{{1, 1}, {1e30f, 4}, {1, 4}}, "......\n......\n..####\n..####\n......\n......\n"},
        // Concave: from the notch's row on, two runs per row.
        {{{0, 0}, {5, 0}, {5, 5}, {3, 2}, {0, 5}}, ".####.\n.####.\n.##.#.\n.#....\n......\n......\n"},
    };
    for (Case& c : cases) {
        SxImageAlphaByte target(6, 6);
        SxFillPolygon(c.in, &target, 255);
        EXPECT_EQ(Rows(target), c.rows);
    }
    SxPolyline square{{2, 2}, {8, 2}, {8, 8}};
    // A null or empty target must return without writing.
    SxFillPolygon(square, nullptr, 1);
    SxImageAlphaByte empty;
    SxFillPolygon(square, &empty, 1);
}

TEST(PolylineDraw, SkipsTheFirstSegment) {
    SxImageRgbaBytes image(8, 8);
    // A single segment is skipped entirely, so row 0 stays 0.
    SxDrawPolyline({{0, 0}, {7, 0}}, &image);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(image.GetPixel(x, 0), 0u);
    // The first segment, (0, 7) to (0, 3), is skipped and the second is drawn in white.
    SxDrawPolyline({{0, 7}, {0, 3}, {7, 3}}, &image);
    EXPECT_EQ(image.GetPixel(0, 7), 0u);
    EXPECT_EQ(image.GetPixel(4, 3), 0xFFFFFFFFu);
    // A NaN point and a null image must only return, without writing.
    SxDrawPolyline({{0, 0}, {1, 1}, {kNaN, 2}, {5, 5}}, &image);
    SxDrawPolyline({{0, 0}, {1, 1}, {2, 2}}, nullptr);
}

}  // namespace
