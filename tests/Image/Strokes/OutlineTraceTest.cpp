/*
 * Runs the outline tracer on small synthetic alpha masks and checks how many paths come back,
 * whether they close, where their anchors lie and how long they run. The helpers turn a traced
 * path into the box around its anchors, or into the summed distance between successive anchors, so
 * results can be compared with the mask's pixel edges. SxTraceMaskToClosedPaths and
 * SxTraceMaskToStrokes both add their paths to the vector held by a TracedPaths. The strokes
 * variant also takes a length limit ahead of the turdsize and the low/high pair. The cases cover
 * columns that cross bitmap words, curved discs, rings, threshold and band rules, speckle removal,
 * invalid masks, and passing path ownership between SxOwnedPaths and raw vectors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Image/Strokes/SxOutlineTrace.h"
#include "GeneratorFixtures.h"

namespace {

// The box starts inverted, with left and top huge and right and bottom tiny, so the first anchor
// folded in sets all four sides. An empty path keeps these sentinels.
struct Bounds {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
};

// Only anchors are read and control points are ignored, so a curve whose handles bulge outward
// still reports the box of its anchors alone.
Bounds AnchorBounds(const SxTracedPath& path) {
    Bounds b;
    for (const SxBezierNode& n : path.nodes) {
        b.left = std::min(b.left, n.anchor.x);
        b.top = std::min(b.top, n.anchor.y);
        b.right = std::max(b.right, n.anchor.x);
        b.bottom = std::max(b.bottom, n.anchor.y);
    }
    return b;
}

// EXPECT_FLOAT_EQ allows only a few ULPs of difference, so anchors must land exactly on integer
// pixel edges, not merely near them.
void ExpectBounds(const SxTracedPath& path, float left, float top, float right, float bottom) {
    const Bounds b = AnchorBounds(path);
    EXPECT_FLOAT_EQ(b.left, left);
    EXPECT_FLOAT_EQ(b.top, top);
    EXPECT_FLOAT_EQ(b.right, right);
    EXPECT_FLOAT_EQ(b.bottom, bottom);
}

// Sums straight chords between consecutive anchors rather than curve arc length. That is exact for
// the square: four sides of 20 give 80.
float AnchorLength(const SxTracedPath& path) {
    float length = 0.0f;
    for (size_t i = 1; i < path.nodes.size(); ++i) length += SxPointDistance(path.nodes[i - 1].anchor, path.nodes[i].anchor);
    return length;
}

// Uses a fresh TracedPaths, so the count covers only this call's paths.
size_t ClosedCount(const SxImageAlphaByte& mask, int turdsize, int low, int high) {
    TracedPaths out;
    SxTraceMaskToClosedPaths(out.paths, &mask, turdsize, low, high);
    return out.paths.size();
}

// The square covers pixels 10..29 on both axes, so its outer edges lie at 10 and 30.
TEST(OutlineTrace, SquareGivesOneClosedOutlineOnItsEdges) {
    const auto mask = SquareMask(40, 40, 10, 10, 30, 30);
    TracedPaths out;
    SxTraceMaskToClosedPaths(out.paths, mask.get(), 0, -1, -1);
    ASSERT_EQ(out.paths.size(), 1u);
    const SxTracedPath& path = *out.paths[0];
    EXPECT_TRUE(path.closed);
    EXPECT_TRUE(path.flag);
    // Four corners plus a repeated closing anchor need at least five nodes. The first and last
    // anchors coincide.
    ASSERT_GE(path.nodes.size(), 5u);
    EXPECT_TRUE(SamePoint(path.nodes.front().anchor, path.nodes.back().anchor));
    // Pixel coordinates: the outline runs along the square's outer edges.
    ExpectBounds(path, 10, 10, 30, 30);
}

TEST(OutlineTrace, SquareAcrossWordBoundariesKeepsItsColumns) {
    // Columns 60..69 straddle the first and second bitmap words, and the
    // mask's last word is only partly used.
    const auto mask = SquareMask(150, 20, 60, 5, 70, 15);
    TracedPaths out;
    SxTraceMaskToClosedPaths(out.paths, mask.get(), 0, -1, -1);
    ASSERT_EQ(out.paths.size(), 1u);
    ExpectBounds(*out.paths[0], 60, 5, 70, 15);

    const auto edge = SquareMask(130, 10, 120, 2, 130, 8);  // touching the right edge
    TracedPaths atEdge;
    SxTraceMaskToClosedPaths(atEdge.paths, edge.get(), 0, -1, -1);
    ASSERT_EQ(atEdge.paths.size(), 1u);
    // The right side ends exactly at 130, the mask width, so the last column is neither dropped
    // nor shifted.
    ExpectBounds(*atEdge.paths[0], 120, 2, 130, 8);
}

TEST(OutlineTrace, StrokesCutByRunningLength) {
    const auto mask = SquareMask(40, 40, 10, 10, 30, 30);  // perimeter 80
    TracedPaths whole;
    // A limit of 1000 exceeds the 80-pixel perimeter, so the outline comes back as one piece. It
    // is marked open even though its ends meet.
    SxTraceMaskToStrokes(whole.paths, mask.get(), 1000, 0, -1, -1);
    ASSERT_EQ(whole.paths.size(), 1u);
    EXPECT_FALSE(whole.paths[0]->closed);
    EXPECT_TRUE(SamePoint(whole.paths[0]->nodes.front().anchor, whole.paths[0]->nodes.back().anchor));
    EXPECT_NEAR(AnchorLength(*whole.paths[0]), 80.0f, 0.01f);

    TracedPaths cut;
    // With a limit of 20, each piece except the last must run past 20 before it is cut. On a
    // perimeter of 80 that allows at most three such pieces plus a remainder.
    SxTraceMaskToStrokes(cut.paths, mask.get(), 20, 0, -1, -1);
    ASSERT_GE(cut.paths.size(), 3u);
    for (size_t i = 0; i < cut.paths.size(); ++i) {
        const SxTracedPath& piece = *cut.paths[i];
        EXPECT_FALSE(piece.closed);
        if (i + 1 < cut.paths.size()) {
            // Each piece but the last passed the limit; the next starts where it ended.
            EXPECT_GT(AnchorLength(piece), 20.0f) << i;
            EXPECT_TRUE(SamePoint(piece.nodes.back().anchor, cut.paths[i + 1]->nodes.front().anchor)) << i;
        }
    }
    // The pieces chain back to the start, so together they still go round the whole outline.
    EXPECT_TRUE(SamePoint(cut.paths.front()->nodes.front().anchor, cut.paths.back()->nodes.back().anchor));
}

TEST(OutlineTrace, DiscIsCurvedAndRingHasTwoOutlines) {
    const auto disc = RingMask(64, 64, 32, 32, 0, 15);
    TracedPaths one;
    SxTraceMaskToClosedPaths(one.paths, disc.get(), 0, -1, -1);
    ASSERT_EQ(one.paths.size(), 1u);
    bool curved = false;
    for (const SxBezierNode& n : one.paths[0]->nodes) {
        // Each anchor must lie within 1 pixel of radius 15 about (32,32). One node whose inControl
        // differs from its anchor is enough to show that curves were fitted rather than straight
        // segments.
        EXPECT_NEAR(SxPointDistance(n.anchor, SxPoint(32, 32)), 15.0f, 1.0f);
        if (!SamePoint(n.inControl, n.anchor)) curved = true;
    }
    EXPECT_TRUE(curved);

    const auto ring = RingMask(64, 64, 32, 32, 10, 20);
    TracedPaths two;
    SxTraceMaskToClosedPaths(two.paths, ring.get(), 0, -1, -1);
    // An inner radius of 10 and an outer radius of 20 give two outlines. The mean anchor radius of
    // each is sorted, so the order in which the tracer returns them does not matter.
    ASSERT_EQ(two.paths.size(), 2u);
    std::vector<float> radii;
    for (const SxTracedPath* p : two.paths) {
        float sum = 0.0f;
        for (const SxBezierNode& n : p->nodes) sum += SxPointDistance(n.anchor, SxPoint(32, 32));
        radii.push_back(sum / float(p->nodes.size()));
    }
    std::sort(radii.begin(), radii.end());
    EXPECT_NEAR(radii[0], 10.0f, 1.0f);
    EXPECT_NEAR(radii[1], 20.0f, 1.0f);
}

TEST(OutlineTrace, EmptyAndFullMasks) {
    const auto empty = MaskOf(30, 20, [](int, int) { return 0; });
    EXPECT_EQ(ClosedCount(*empty, 0, -1, -1), 0u);
    const auto full = MaskOf(30, 20, [](int, int) { return 255; });
    TracedPaths out;
    SxTraceMaskToClosedPaths(out.paths, full.get(), 0, -1, -1);
    ASSERT_EQ(out.paths.size(), 1u);
    // With every pixel set, the outline runs along the image border from 0,0 to 30,20.
    ExpectBounds(*out.paths[0], 0, 0, 30, 20);
}

TEST(OutlineTrace, ThresholdAndBandRules) {
    struct Case {
        int value, low, high;
        size_t outlines;
    };
    const Case cases[] = {
        {75, -1, -1, 0},  {76, -1, -1, 1},  {255, -1, -1, 1}, {200, -1, 0, 1},  // high ignored by the threshold rule
        {99, 100, 150, 0}, {100, 100, 150, 1}, {150, 100, 150, 1}, {151, 100, 150, 0},
        {0, 0, 0, 1},  // a band of 0 on an all-zero mask sets every pixel
    };
    for (const Case& c : cases) {
        // The square's pixels take c.value and the rest stay 0. That is why a 0..0 band on value 0
        // selects the whole mask.
        const auto mask = SquareMask(32, 32, 8, 8, 24, 24, c.value);
        EXPECT_EQ(ClosedCount(*mask, 0, c.low, c.high), c.outlines) << c.value << " " << c.low << ".." << c.high;
    }
}

TEST(OutlineTrace, TurdsizeDropsSpecklesAndPathsAreAppended) {
    const auto mask = SquareMask(40, 40, 10, 10, 20, 20);  // area 100
    // The area is 100: a turdsize of 99 keeps the square and 100 drops it, so a region survives
    // only when its area exceeds the turdsize.
    EXPECT_EQ(ClosedCount(*mask, 99, -1, -1), 1u);
    EXPECT_EQ(ClosedCount(*mask, 100, -1, -1), 0u);

    TracedPaths out;
    // The empty path put in first is still at index 0 afterwards, so the strokes call appends
    // rather than clearing the list.
    out.paths.push_back(new SxTracedPath());
    SxTraceMaskToStrokes(out.paths, mask.get(), 1000, 0, -1, -1);
    ASSERT_EQ(out.paths.size(), 2u);
    EXPECT_TRUE(out.paths[0]->nodes.empty());
}

TEST(OutlineTrace, HostileMasksTraceNothing) {
    TracedPaths out;
    // A null mask, a default-constructed mask and a zero-width mask each add nothing, for both
    // tracing variants.
    SxTraceMaskToClosedPaths(out.paths, nullptr, 0, -1, -1);
    SxTraceMaskToStrokes(out.paths, nullptr, 20, 0, -1, -1);
    SxImageAlphaByte empty;
    SxTraceMaskToStrokes(out.paths, &empty, 20, 0, -1, -1);
    SxImageAlphaByte zeroWide(0, 10);
    SxTraceMaskToClosedPaths(out.paths, &zeroWide, 0, -1, -1);
    EXPECT_TRUE(out.paths.empty());

    // Extreme limits: every segment cut, or a band that sets nothing.
    const auto mask = RingMask(40, 40, 20, 20, 0, 12);
    TracedPaths cut;
    // A negative length cuts the outline after every segment, giving more than four pieces. A
    // turdsize of -3 keeps the disc.
    SxTraceMaskToStrokes(cut.paths, mask.get(), -5, -3, -1, -1);
    EXPECT_GT(cut.paths.size(), 4u);
    // A low of 300 is above any byte value, and a band with low above high is empty, so neither
    // sets a pixel.
    EXPECT_EQ(ClosedCount(*mask, 0, 300, 400), 0u);
    EXPECT_EQ(ClosedCount(*mask, 0, 200, 100), 0u);
}

TEST(OutlineTrace, OwnedListsHandOverTheirPaths) {
    SxOwnedPaths owned;
    std::vector<SxTracedPath*> raw = {new SxTracedPath(), new SxTracedPath()};
    // Adopting empties the raw vector into owned, and releasing empties owned back into a plain
    // list. Each path ends up in exactly one list, and the count of two is kept.
    SxAdoptPaths(owned, raw);
    EXPECT_TRUE(raw.empty());
    ASSERT_EQ(owned.size(), 2u);
    TracedPaths back;
    SxReleasePaths(back.paths, owned);
    EXPECT_TRUE(owned.empty());
    EXPECT_EQ(back.paths.size(), 2u);
}

}  // namespace
