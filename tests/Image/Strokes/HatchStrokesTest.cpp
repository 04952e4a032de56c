/*
 * Tests the hatch pipeline from mask to strokes. SxIsLineAboveThreshold checks every pixel a line
 * crosses against a threshold. SxFindHatchSegments seeds segments on a grid over a bright mask and
 * grows them. SxHatchStrokesFromSegments picks segments at a stride set by density, joins nearby
 * aligned segments into chains drawn as five jittered pieces, and turns lone segments longer than
 * 10 into two-point strokes. The two generators are checked end to end for determinism, photo
 * colours and hostile input, using the masks, photos and comparisons from GeneratorFixtures.h.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "Image/Strokes/SxHatchStrokes.h"
#include "GeneratorFixtures.h"
#include "support/TestBrushes.h"
#include "support/TestImages.h"

namespace {

// Fed as a coordinate or setting to check that NaN yields false or nothing rather than garbage.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Returns a fresh vector so each call starts empty; the defaults are the settings the grid and
// bound checks below are worked out for.
std::vector<HatchSegment> Find(const SxImageAlphaByte& mask, float l1 = 5, float l2 = 50, float g = 4, float s = 1) {
    std::vector<HatchSegment> segments;
    SxFindHatchSegments(&mask, segments, l1, l2, g, s);
    return segments;
}

// Every byte is 100 except the single 99 at (10, 5), so a case fails at threshold 100 only if its
// line touches that pixel or leaves the mask.
TEST(HatchLineTest, PixelsOnTheLine) {
    auto mask = MaskOf(20, 10, [](int, int) { return 100; });
    mask->GetRow(5)[10] = 99;
    struct Case {
        SxPoint from, to;
        int threshold;
        bool expected;
    };
    const Case cases[] = {
        {{3, 3}, {3, 3}, 100, true},       // one pixel
        {{10, 5}, {10, 5}, 100, false},    // the one pixel is 99
        {{10.9f, 5.9f}, {10, 5}, 100, false},  // ends are truncated
        {{0, 5}, {19, 5}, 100, false},     // crosses the 99
        {{0, 4}, {19, 4}, 100, true},
        {{10, 0}, {10, 9}, 100, false},    // along y through the 99
        {{0, 5}, {19, 5}, 99, true},
        {{0, 5}, {25, 5}, 100, false},     // leaves the mask: outside reads 0
        {{-1, 5}, {3, 5}, 1, false},
        {{-100, -100}, {100, 100}, 0, true},  // threshold 0: every byte passes
        {{kNaN, 0}, {3, 3}, 100, false},
    };
    for (const Case& c : cases) {
        // The message prints both ends and the threshold so a failing row of the table can be
        // found.
        EXPECT_EQ(SxIsLineAboveThreshold(c.from, c.to, c.threshold, mask.get()), c.expected)
            << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y << " @" << c.threshold;
    }
    EXPECT_FALSE(SxIsLineAboveThreshold({0, 0}, {1, 1}, 100, nullptr));
    // A diagonal through the 99 fails; its mirror image passes.
    EXPECT_FALSE(SxIsLineAboveThreshold({5, 0}, {15, 10}, 100, mask.get()));
    // The first diagonal has slope 1 and reaches x = 10 at y = 5, right on the 99; the mirror runs
    // x = 5 + (9 - y), so at y = 5 it crosses (9, 5) and misses it.
    EXPECT_TRUE(SxIsLineAboveThreshold({5, 9}, {14, 0}, 100, mask.get()));
}

// A mask of 100 everywhere counts as having no bright pixels; a default-constructed image and a
// null mask must also give nothing without crashing.
TEST(HatchSegments, NoneWithoutBrightPixels) {
    const auto dark = MaskOf(40, 40, [](int, int) { return 100; });
    EXPECT_TRUE(Find(*dark).empty());
    EXPECT_TRUE(Find(SxImageAlphaByte()).empty());
    std::vector<HatchSegment> none;
    SxFindHatchSegments(nullptr, none, 5, 50, 4, 1);
    EXPECT_TRUE(none.empty());
}

TEST(HatchSegments, UniformMaskSegmentsKeepTheirBounds) {
    const auto bright = MaskOf(80, 60, [](int, int) { return 255; });
    const auto segments = Find(*bright);
    ASSERT_FALSE(segments.empty());
    // Records every segment drawn so far; the seed check must run before its own DrawLine, or each
    // seed would find itself taken.
    SxImageAlphaByte taken(80, 60);
    for (const HatchSegment& s : segments) {
        // Seeds on the 4-pixel grid; ends within 35 on each axis and beyond 3 on one.
        EXPECT_EQ(int(s.start.x) % 4, 0);
        EXPECT_EQ(int(s.start.y) % 4, 0);
        const int dx = std::abs(int(s.end.x - s.start.x)), dy = std::abs(int(s.end.y - s.start.y));
        // With the maximum length 50 the bound is 0.7 * 50 = 35, the same factor HostileSettings
        // uses.
        EXPECT_LT(dx, 35);
        EXPECT_LT(dy, 35);
        EXPECT_TRUE(dx > 3 || dy > 3);
        // No seed lies on an earlier segment's line.
        EXPECT_EQ(taken.GetRow(int(s.start.y))[int(s.start.x)], 0);
        taken.DrawLine(s.start, s.end, 255);
    }
}

TEST(HatchSegments, LinesFollowABrightBand) {
    // A bright horizontal band 3 pixels high: every segment stays inside it.
    const auto band = MaskOf(100, 30, [](int, int y) { return y >= 12 && y < 15 ? 200 : 0; });
    const auto segments = Find(*band, 5, 50, 4, 1);
    ASSERT_FALSE(segments.empty());
    for (const HatchSegment& s : segments) {
        EXPECT_TRUE(SxIsLineAboveThreshold(s.start, s.end, 100, band.get()));
        EXPECT_GE(s.end.y, 12.0f);
        EXPECT_LT(s.end.y, 15.0f);
    }
}

TEST(HatchSegments, HostileSettings) {
    const auto bright = MaskOf(50, 40, [](int, int) { return 255; });
    // Short maximum lengths: the growth reaches more points than L^3.
    for (float l2 : {0.0f, 1.0f, 2.0f, 3.0f, 5.0f, 8.0f}) {
        const auto segments = Find(*bright, 1, l2, 4, 1);
        for (const HatchSegment& s : segments) {
            // For l2 of 0 or 1 the bound is int(0) = 0, which no length can undercut, so those
            // settings must produce no segments; for l2 = 3 the bound is int(2.1) = 2, allowing x
            // spans of at most 1.
            EXPECT_LT(std::abs(int(s.end.x - s.start.x)), int(0.7f * l2));
        }
    }
    // NaN in any length or the grid step, an infinite growth step or a negative maximum length
    // must each give an empty list.
    EXPECT_TRUE(Find(*bright, kNaN).empty());
    EXPECT_TRUE(Find(*bright, 5, kNaN).empty());
    EXPECT_TRUE(Find(*bright, 5, 50, kNaN).empty());
    EXPECT_TRUE(Find(*bright, 5, 50, 4, std::numeric_limits<float>::infinity()).empty());
    EXPECT_TRUE(Find(*bright, 5, -50).empty());
    // Per the test's own comments, a zero or negative third argument still seeds (held at 1),
    // while a zero or sub-pixel fourth argument stops growth; -1 still grows.
    EXPECT_FALSE(Find(*bright, 5, 50, 0.0f).empty());   // grid step held at 1
    EXPECT_FALSE(Find(*bright, 5, 50, -7.0f).empty());
    EXPECT_TRUE(Find(*bright, 5, 50, 4, 0.0f).empty());  // no growth without a step
    EXPECT_FALSE(Find(*bright, 5, 50, 4, -1.0f).empty());
    EXPECT_TRUE(Find(*bright, 5, 50, 4, 0.5f).empty());  // steps inside the seed's own pixel
    // A grid step of 1e9 leaves one seed, and the huge maximum length leaves the mask edge as the
    // only limit.
    EXPECT_FALSE(Find(*bright, 5, 1e9f, 1e9f).empty());  // one seed, growth bounded by the mask
}

// Segments far apart (no chaining), each 12 long, numbered by their row.
std::vector<HatchSegment> Unchained(int n) {
    // Ten to a row, 30 apart in x and 20 in y: segment 23 is (90, 40) to (102, 40). Ends sit 18
    // from the next start, too far to chain, and 12 exceeds the length cut of 10, so each visited
    // segment becomes one two-point stroke.
    std::vector<HatchSegment> segments;
    for (int i = 0; i < n; ++i) {
        const float x = float((i % 10) * 30), y = float((i / 10) * 20);
        segments.push_back({{x, y}, {x + 12, y}});
    }
    return segments;
}

TEST(HatchFromSegments, DensitySetsTheStride) {
    const auto photo = MakeFilled(300, 400, 0xFF102030u);
    const auto segments = Unchained(200);
    struct Case {
        int density;
        size_t stride;
    };
    // The strides follow 666 / density truncated, held at 1 when that drops below 1: 666 / 50 =
    // 13, and INT_MAX or a non-positive density gives 1.
    const Case cases[] = {{100, 6}, {50, 13}, {25, 26}, {10, 66}, {200, 3}, {0, 1}, {-40, 1}, {INT_MAX, 1}, {1, 666}};
    for (const Case& c : cases) {
        std::vector<SxStroke> strokes;
        SxHatchStrokesFromSegments(photo.get(), segments, strokes, c.density, 7, 3.0f);
        // Ceiling division: stride 13 over 200 segments gives (200 + 12) / 13 = 16 strokes,
        // visiting segments 0, 13, ..., 195.
        const size_t expected = (segments.size() + c.stride - 1) / c.stride;
        ASSERT_EQ(strokes.size(), expected) << c.density;
        for (size_t k = 0; k < strokes.size(); ++k) {
            const HatchSegment& visited = segments[k * c.stride];
            ASSERT_EQ(strokes[k].points.size(), 2u);
            EXPECT_TRUE(SamePoint(strokes[k].points[0], visited.start)) << c.density << " " << k;
            EXPECT_TRUE(SamePoint(strokes[k].points[1], visited.end));
            EXPECT_EQ(strokes[k].size, 3.0f);
            EXPECT_EQ(strokes[k].opacity, 1.0f);
            EXPECT_EQ(strokes[k].extra, 1.0f);
        }
    }
}

// Length must exceed 10 strictly. The kept segment is coloured from the pixel at its truncated end
// (15, 20), and an end outside the 40x40 photo reads 0.
TEST(HatchFromSegments, UnchainedSegmentsLongerThanTen) {
    auto photo = MakeFilled(40, 40, 0xFF000000u);
    photo->SetPixel(0xFFAABBCCu, 20, 5);
    photo->SetPixel(0xFF112233u, 15, 20);
    const std::vector<HatchSegment> segments = {
        {{10, 5}, {20, 5}},       // length 10: nothing
        {{4.5f, 20}, {15, 20}},   // length 10.5: coloured from its end
        {{30, 30}, {60, 30}},     // end outside the photo: colour 0
    };
    std::vector<SxStroke> strokes;
    SxHatchStrokesFromSegments(photo.get(), segments, strokes, 0, 1, 2.0f);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].color, 0xFF112233u);
    EXPECT_EQ(strokes[1].color, 0u);
}

TEST(HatchFromSegments, ChainsBecomeFiveJitteredPieces) {
    const auto photo = ShapesPhoto(60, 30);
    // Two segments in a line, the second starting 2 pixels after the first ends.
    const std::vector<HatchSegment> segments = {{{10, 10}, {20, 10}}, {{22, 10}, {32, 10}}};
    std::vector<SxStroke> strokes;
    SxHatchStrokesFromSegments(photo.get(), segments, strokes, 0, 3, 4.0f);
    // Segment 0 chains segment 1 (5 pieces); segment 1, visited too, reaches
    // no start and is only 10 long: nothing.
    ASSERT_EQ(strokes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const SxStroke& s = strokes[i];
        ASSERT_FALSE(s.points.empty());
        for (const SxPoint& p : s.points) {
            // Bounds allow the 2.5 jitter plus 1 pixel of slack beyond the chain's first start and
            // last end.
            EXPECT_GT(p.x, 10.0f - 2.5f - 1.0f);
            EXPECT_LT(p.x, 32.0f + 2.5f + 1.0f);
            EXPECT_NEAR(p.y, 10.0f, 2.6f);
        }
        EXPECT_EQ(s.color, MiddleColour(*photo, s)) << i;
        EXPECT_EQ(s.size, 4.0f);
        if (i > 0) {
            // Consecutive pieces share a boundary point, so the five pieces form one continuous
            // line.
            EXPECT_TRUE(SamePoint(strokes[i - 1].points.back(), s.points.front())) << i;
        }
    }

    // Directions a right angle apart: no chain, two straight strokes.
    const std::vector<HatchSegment> turned = {{{9, 10}, {20, 10}}, {{22, 12}, {22, 23}}};
    std::vector<SxStroke> straight;
    SxHatchStrokesFromSegments(photo.get(), turned, straight, 0, 3, 4.0f);
    // Both segments are 11 long, so each passes the length cut on its own as a straight two-point
    // stroke.
    ASSERT_EQ(straight.size(), 2u);
    EXPECT_TRUE(SamePoint(straight[0].points[0], turned[0].start));
    EXPECT_TRUE(SamePoint(straight[1].points[1], turned[1].end));
}

TEST(HatchFromSegments, SameSeedSameStrokesOtherSeedOtherJitter) {
    const auto photo = ShapesPhoto(60, 30);
    const std::vector<HatchSegment> segments = {{{10, 10}, {20, 10}}, {{22, 10}, {32, 10}}, {{34, 11}, {44, 12}}};
    std::vector<SxStroke> a, b, c;
    SxHatchStrokesFromSegments(photo.get(), segments, a, 0, 11, 4.0f);
    SxHatchStrokesFromSegments(photo.get(), segments, b, 0, 11, 4.0f);
    SxHatchStrokesFromSegments(photo.get(), segments, c, 0, 12, 4.0f);
    ExpectSameStrokes(a, b);
    ASSERT_FALSE(c.empty());
    // The seed changes the jitter, so even the first point of the first stroke moves.
    EXPECT_FALSE(SamePoint(a[0].points[0], c[0].points[0]));
}

TEST(HatchFromSegments, MatchesAScanOfTheWholeList) {
    // Many nearby segments in varied directions: the chains found through the
    // start index must be those of comparing every segment in list order.
    std::vector<HatchSegment> segments;
    uint32_t r = 99;
    // A fixed linear congruential generator keeps the 400 segments identical on every run.
    auto draw = [&]() { return (r = r * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < 400; ++i) {
        const SxPoint s(float(draw() % 120), float(draw() % 90));
        const float a = float(draw() % 628) / 100.0f;
        const float len = 4.0f + float(draw() % 25);
        segments.push_back({s, SxPoint(s.x + len * std::sin(a), s.y + len * std::cos(a))});
    }
    // The chain nodes of segment i by a plain scan.
    auto scanChain = [&](size_t i) {
        std::vector<size_t> nodes;
        SxPoint tip = segments[i].end;
        float angle = float(std::atan2(double(segments[i].end.x - segments[i].start.x),
                                       double(segments[i].end.y - segments[i].start.y)));
        for (int pass = 0; pass < 2; ++pass)
            for (size_t j = 0; j < segments.size(); ++j) {
                const HatchSegment& s = segments[j];
                const float a = float(std::atan2(double(s.end.x - s.start.x), double(s.end.y - s.start.y)));
                // The int truncations make the per-axis test |d| < 9 and the angle test
                // |difference| < 1 radian: a difference of 0.9 truncates to 0 and joins, 1.2
                // truncates to 1 and does not.
                if (std::abs(int(tip.x - s.start.x)) < 8.75 && std::abs(int(tip.y - s.start.y)) < 8.75 &&
                    SxPointDistance(tip, s.start) < 5.0f && std::abs(int(angle - a)) < 0.875) {
                    nodes.push_back(j);
                    tip = s.end;
                    angle = a;
                }
            }
        return nodes;
    };
    const auto photo = ShapesPhoto(120, 90);
    std::vector<SxStroke> strokes;
    SxHatchStrokesFromSegments(photo.get(), segments, strokes, 0, 5, 1.0f);
    // A chain of n nodes samples 6 spline points per span and cuts them into
    // five pieces sharing four boundary points; a long unchained segment
    // gives its two ends.
    size_t next = 0, chains = 0;
    // Strokes are consumed in list order: a chain uses five, a lone segment longer than 10 uses
    // one, a shorter one none.
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto chain = scanChain(i);
        if (!chain.empty()) {
            ++chains;
            ASSERT_LE(next + 5, strokes.size());
            size_t points = 0;
            for (size_t q = 0; q < 5; ++q) points += strokes[next + q].points.size();
            // One joined node gives two spans: 6 * 2 + 4 = 16 points across the five pieces.
            EXPECT_EQ(points, 6 * (chain.size() + 1) + 4) << i;
            next += 5;
        } else if (SxPointDistance(segments[i].start, segments[i].end) > 10.0f) {
            ASSERT_LT(next, strokes.size());
            EXPECT_TRUE(SamePoint(strokes[next].points[0], segments[i].start)) << i;
            ++next;
        }
    }
    // Checks that no strokes are left over after the walk; the count above 20 makes sure the
    // chaining path is really exercised.
    EXPECT_EQ(next, strokes.size());
    EXPECT_GT(chains, 20u);
}

TEST(HatchGenerators, DeterministicAndColouredFromThePhoto) {
    const auto photo = ShapesPhoto();
    const auto brush = MakeBrush(6.0f, 1.0f, 1.0f);
    for (bool edge : {false, true}) {
        std::vector<SxStroke> a, b;
        if (edge) {
            SxGenerateEdgeHatchStrokes(photo.get(), a, 100, 4, brush.get(), 0.5f);
            SxGenerateEdgeHatchStrokes(photo.get(), b, 100, 4, brush.get(), 0.5f);
        } else {
            SxGenerateHatchStrokes(photo.get(), a, 100, 4, brush.get(), 2.0f);
            SxGenerateHatchStrokes(photo.get(), b, 100, 4, brush.get(), 2.0f);
        }
        ASSERT_FALSE(a.empty()) << edge;
        ExpectSameStrokes(a, b);
        // Jitter (2.5) and the spline's overshoot may carry a point a few
        // pixels past the edge.
        ExpectStrokesOnPhoto(*photo, a, 6.0f);
        // Every stroke takes the 6.0 passed to MakeBrush as its size.
        for (const SxStroke& s : a) EXPECT_EQ(s.size, 6.0f);
    }
}

// One vector collects every call, so a single stroke from any of these calls fails the check at
// the end.
TEST(HatchGenerators, HostileArgumentsMakeNothing) {
    const auto photo = ShapesPhoto(40, 30);
    const auto brush = MakeBrush(6.0f, 1.0f, 1.0f);
    std::vector<SxStroke> strokes;
    SxImageRgbaBytes empty;
    SxImageRgbaBytes zeroHigh(10, 0);
    // Null, default-constructed and zero-height photos, each fed to both generators.
    for (const SxImageRgbaBytes* p : {static_cast<const SxImageRgbaBytes*>(nullptr), static_cast<const SxImageRgbaBytes*>(&empty), static_cast<const SxImageRgbaBytes*>(&zeroHigh)}) {
        SxGenerateHatchStrokes(p, strokes, 100, 1, brush.get(), 2.0f);
        SxGenerateEdgeHatchStrokes(p, strokes, 100, 1, brush.get(), 0.5f);
    }
    SxGenerateHatchStrokes(photo.get(), strokes, 100, 1, nullptr, 2.0f);
    SxGenerateHatchStrokes(photo.get(), strokes, 100, 1, brush.get(), kNaN);
    SxGenerateEdgeHatchStrokes(photo.get(), strokes, 100, 1, brush.get(), kNaN);
    EXPECT_TRUE(strokes.empty());
    // Extreme densities and seeds still work.
    SxGenerateHatchStrokes(photo.get(), strokes, INT_MIN, INT_MIN, brush.get(), 2.0f);
    SxGenerateHatchStrokes(photo.get(), strokes, INT_MAX, INT_MAX, brush.get(), 2.0f);
    std::vector<HatchSegment> odd = {{{kNaN, 0}, {5, 5}}, {{1e30f, -1e30f}, {0, 0}}, {{0, 0}, {kNaN, kNaN}}};
    SxHatchStrokesFromSegments(photo.get(), odd, strokes, 100, 0, 1.0f);
    SxHatchStrokesFromSegments(nullptr, odd, strokes, 100, 0, 1.0f);
}

}  // namespace
