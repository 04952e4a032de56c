/*
 * Unit tests for traced cubic Bezier paths: segment coefficients, the three samplers (by count,
 * evenly per segment, and in length-limited pieces), simplifying, smoothing, splitting by length,
 * and centring, rotating and scaling. Most paths are built from corner nodes whose controls sit on
 * their anchors, so segments are straight and expected points can be worked by hand. The samplers
 * are also given zero, negative, NaN, infinite and huge counts, and empty or one-node paths, which
 * must produce no output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Image/Strokes/SxBezierPath.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Both controls equal the anchor, giving a sharp corner and straight segments on either side.
SxBezierNode Corner(float x, float y) { return {SxPoint(x, y), SxPoint(x, y), SxPoint(x, y)}; }

SxTracedPath Straight(std::vector<SxPoint> anchors, bool closed = false) {
    SxTracedPath path;
    for (SxPoint p : anchors) path.nodes.push_back(Corner(p.x, p.y));
    path.closed = closed;
    return path;
}

// Owns the heap paths returned by SxSplitPathByLength and deletes them when the test ends.
struct PathsOwner {
    std::vector<SxTracedPath*> paths;
    ~PathsOwner() {
        for (SxTracedPath* p : paths) delete p;
    }
};

TEST(BezierSegment, CoefficientsAndEnds) {
    SxTracedPath path;
    path.nodes.push_back({SxPoint(0, 0), SxPoint(0, 0), SxPoint(1, 2)});
    path.nodes.push_back({SxPoint(4, 0), SxPoint(3, -2), SxPoint(4, 0)});
    // Segment 0 runs from node 0's anchor through its out control and node 1's in control to node
    // 1's anchor, with c = 3(p1 - p0), b = 3(p2 - p1) - c and a = p3 - p0 - c - b. For x that
    // gives c = 3, b = 3 and a = -2.
    SxBezierSegment s = SxGetBezierSegmentCoefficients(path, 0);
    EXPECT_EQ(s.cx, 3.0);
    EXPECT_EQ(s.bx, 3.0 * 2 - 3.0);
    EXPECT_EQ(s.ax, 4.0 - 3.0 - 3.0);
    EXPECT_EQ(s.cy, 6.0);
    EXPECT_EQ(s.by, -12.0 - 6.0);
    EXPECT_EQ(s.ay, 0.0 + 18.0 - 6.0);
    SxPoint end = s.PointAt(1.0);
    EXPECT_FLOAT_EQ(end.x, 4.0f);
    EXPECT_FLOAT_EQ(end.y, 0.0f);
    // Closed: segment 1 joins the last node to node 0.
    path.closed = true;
    s = SxGetBezierSegmentCoefficients(path, 1);
    EXPECT_EQ(s.p0.x, 4.0f);
    EXPECT_EQ(s.p3.x, 0.0f);
    // One node; out-of-range indices are clamped, an empty path is zeros.
    SxTracedPath one;
    one.nodes.push_back({SxPoint(5, 6), SxPoint(7, 8), SxPoint(9, 10)});
    // With one node, every index reads that node as both ends: p0, p2 and p3 are its anchor 5, and
    // only p1 takes the out control 9.
    for (int i : {-5, 0, 3}) {
        s = SxGetBezierSegmentCoefficients(one, i);
        EXPECT_EQ(s.p0.x, 5.0f);
        EXPECT_EQ(s.p1.x, 9.0f);
        EXPECT_EQ(s.p2.x, 5.0f);
        EXPECT_EQ(s.p3.x, 5.0f);
    }
    s = SxGetBezierSegmentCoefficients(Straight({{0, 0}, {1, 1}}), 99);
    EXPECT_EQ(s.p3.x, 1.0f);
    s = SxGetBezierSegmentCoefficients(SxTracedPath(), 0);
    EXPECT_EQ(s.p0.x, 0.0f);
}

TEST(BezierSample, CountsAndClosing) {
    std::vector<SxPoint> out;
    // A count of 20 gives 21 points per segment, t from 0 to 1 inclusive.
    SxSamplePath(Straight({{0, 0}, {10, 0}}), out, 20.0f);
    ASSERT_EQ(out.size(), 21u);
    EXPECT_EQ(out.front().x, 0.0f);
    EXPECT_FLOAT_EQ(out.back().x, 10.0f);

    out.clear();
    SxSamplePath(Straight({{0, 0}, {10, 0}}, true), out, 20.0f);
    // 42 samples; the first point once more only when the last sample (the
    // accumulated t lands a hair off 1) is not exactly on it.
    EXPECT_TRUE(out.size() == 42u || out.size() == 43u) << out.size();
    EXPECT_EQ(out.back().x, out.front().x);
    EXPECT_EQ(out.back().y, out.front().y);

    out.clear();
    // A single node still yields count + 1 copies of its anchor.
    SxSamplePath(Straight({{3, 4}}), out, 4.0f);
    ASSERT_EQ(out.size(), 5u);
    for (SxPoint p : out) EXPECT_EQ(p.x, 3.0f);

    // Appends to what is there.
    out.assign(2, SxPoint(-1, -1));
    SxSamplePath(Straight({{0, 0}, {1, 0}, {2, 0}}), out, 2.0f);
    EXPECT_EQ(out.size(), 2u + 6u);
}

TEST(BezierSample, HostileCountsGiveNothing) {
    const SxTracedPath path = Straight({{0, 0}, {10, 0}, {20, 5}});
    for (float k : {0.0f, -1.0f, -0.01f, kNaN, kInf, 1e12f}) {
        std::vector<SxPoint> out;
        std::vector<std::vector<SxPoint>> pieces;
        SxSamplePath(path, out, k);
        // All three samplers must reject counts that are not positive, not finite or as large as
        // 1e12, leaving their outputs empty.
        SxSamplePathEvenly(path, out, k);
        SxSamplePathRange(path, pieces, 1.0f, k);
        EXPECT_TRUE(out.empty()) << k;
        EXPECT_TRUE(pieces.empty()) << k;
    }
    std::vector<SxPoint> out;
    SxSamplePath(SxTracedPath(), out, 10.0f);
    EXPECT_TRUE(out.empty());
}

TEST(BezierSampleRange, PiecesJustPassTheLength) {
    std::vector<std::vector<SxPoint>> pieces;
    SxSamplePathRange(Straight({{0, 0}, {5, 0}}), pieces, 10.0f, 10.0f);
    EXPECT_TRUE(pieces.empty());  // shorter than L

    SxSamplePathRange(Straight({{0, 0}}), pieces, 0.0f, 10.0f);
    EXPECT_TRUE(pieces.empty());  // open path of one node

    // Controls at thirds make x = 30 t: samples 1 apart, cuts at 11 and 22
    // (the length must pass 10.5), and the tail 22..30 is dropped.
    SxTracedPath line;
    line.nodes.push_back({SxPoint(0, 0), SxPoint(0, 0), SxPoint(10, 0)});
    line.nodes.push_back({SxPoint(30, 0), SxPoint(20, 0), SxPoint(30, 0)});
    SxSamplePathRange(line, pieces, 10.5f, 30.0f);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].front().x, 0.0f);
    EXPECT_NEAR(pieces[0].back().x, 11.0f, 1e-4f);
    EXPECT_EQ(pieces[1].front().x, pieces[0].back().x);
    EXPECT_NEAR(pieces[1].back().x, 22.0f, 1e-4f);
    // Each piece holds 12 samples, 0 through 11 and then 11 through 22, with the cut sample shared
    // by both.
    EXPECT_EQ(pieces[0].size(), 12u);
    EXPECT_EQ(pieces[1].size(), 12u);
}

TEST(BezierSampleEvenly, ThroughTheAnchorsAndShortPaths) {
    std::vector<SxPoint> out;
    SxSamplePathEvenly(Straight({{0, 0}, {10, 0}, {10, 10}}), out, 4.0f);
    // Two segments of five samples (t = 0 .. 1).
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[0].x, 0.0f);
    EXPECT_FLOAT_EQ(out[4].x, 10.0f);
    EXPECT_FLOAT_EQ(out[5].x, 10.0f);
    EXPECT_FLOAT_EQ(out[9].y, 10.0f);
    // Under two nodes there is no segment to read.
    out.clear();
    SxSamplePathEvenly(Straight({{1, 1}}), out, 4.0f);
    SxSamplePathEvenly(Straight({{1, 1}}, true), out, 4.0f);
    SxSamplePathEvenly(SxTracedPath(), out, 4.0f);
    EXPECT_TRUE(out.empty());
    // Closed: the closing segment ends back on node 0.
    SxSamplePathEvenly(Straight({{0, 0}, {10, 0}, {10, 10}}, true), out, 4.0f);
    ASSERT_EQ(out.size(), 15u);
    EXPECT_FLOAT_EQ(out[14].x, 0.0f);
    EXPECT_FLOAT_EQ(out[14].y, 0.0f);
}

TEST(BezierSimplify, KeepsEndsAndFarNodes) {
    SxTracedPath path = Straight({{0, 0}, {1, 0}, {5, 0}, {6, 0}, {7, 0}});
    // As worked here, 1 and 6 lie only 1 from a kept neighbour and are dropped, while 5 and the
    // end 7 stay.
    SxSimplifyPath(path, 4.0f);
    ASSERT_EQ(path.nodes.size(), 3u);
    EXPECT_EQ(path.nodes[1].anchor.x, 5.0f);
    EXPECT_EQ(path.nodes[2].anchor.x, 7.0f);
    // A huge distance leaves only the two ends.
    SxSimplifyPath(path, 1000.0f);
    ASSERT_EQ(path.nodes.size(), 2u);
    SxTracedPath one = Straight({{2, 2}});
    SxSimplifyPath(one, 10.0f);
    EXPECT_EQ(one.nodes.size(), 1u);
    // A NaN distance must change nothing.
    SxSimplifyPath(path, kNaN);
    EXPECT_EQ(path.nodes.size(), 2u);
}

TEST(BezierSmooth, TangentControlsAndCoincidentNeighbours) {
    SxTracedPath path = Straight({{0, 0}, {10, 0}, {20, 0}});
    SxTracedPath copy = path;
    SxSmoothPath(copy, 0.0f);
    EXPECT_EQ(copy.nodes[1].inControl.x, 10.0f);
    // Strength 1 puts the middle node's controls half way to its neighbours along the tangent, at
    // 5 and 15 for anchors 0, 10 and 20.
    SxSmoothPath(path, 1.0f);
    EXPECT_EQ(path.nodes[1].inControl.x, 5.0f);
    EXPECT_EQ(path.nodes[1].outControl.x, 15.0f);
    EXPECT_EQ(path.nodes[1].inControl.y, 0.0f);
    EXPECT_EQ(path.nodes[0].outControl.x, 0.0f);  // end nodes never change

    // Neighbours at one place: no tangent, the controls stay (no NaN).
    SxTracedPath spike = Straight({{0, 0}, {5, 5}, {0, 0}});
    SxSmoothPath(spike, 1.0f);
    EXPECT_EQ(spike.nodes[1].inControl.x, 5.0f);
    EXPECT_EQ(spike.nodes[1].outControl.y, 5.0f);
    for (float a : {kNaN, kInf}) {
        SxTracedPath p = Straight({{0, 0}, {10, 3}, {20, 0}});
        // NaN and infinite strengths leave the controls on the anchor.
        SxSmoothPath(p, a);
        EXPECT_EQ(p.nodes[1].inControl.x, 10.0f);
    }
}

TEST(BezierSplit, PiecesShareTheirCutNodes) {
    // A closed three-node path shorter than 10 comes back as one open piece of four nodes, with
    // its last two nodes on one anchor and its flag set.
    PathsOwner short3{SxSplitPathByLength(Straight({{0, 0}, {1, 0}, {2, 0}}, true), 10.0f)};
    ASSERT_EQ(short3.paths.size(), 1u);
    const SxTracedPath& p = *short3.paths[0];
    ASSERT_EQ(p.nodes.size(), 4u);
    EXPECT_FALSE(p.closed);
    EXPECT_TRUE(p.flag);
    EXPECT_EQ(p.nodes[2].anchor.x, p.nodes[3].anchor.x);

    // For a length of 18 cut every 10, the first piece ends at the first node past 10 (12), and
    // the second piece starts there.
    PathsOwner cut{SxSplitPathByLength(Straight({{0, 0}, {6, 0}, {12, 0}, {18, 0}}), 10.0f)};
    ASSERT_EQ(cut.paths.size(), 2u);
    EXPECT_EQ(cut.paths[0]->nodes.size(), 3u);
    EXPECT_EQ(cut.paths[1]->nodes.front().anchor.x, 12.0f);
    EXPECT_EQ(cut.paths[1]->nodes.size(), 3u);  // 12, 18, 18

    // Ends exactly on a cut: the one-node remainder is dropped.
    PathsOwner exact{SxSplitPathByLength(Straight({{0, 0}, {11, 0}}), 10.0f)};
    ASSERT_EQ(exact.paths.size(), 1u);
    EXPECT_EQ(exact.paths[0]->nodes.size(), 2u);

    EXPECT_TRUE(SxSplitPathByLength(Straight({{0, 0}}), 1.0f).empty());
    // A NaN length gives one uncut piece.
    PathsOwner nan{SxSplitPathByLength(Straight({{0, 0}, {5, 0}}), kNaN)};
    EXPECT_EQ(nan.paths.size(), 1u);
}

TEST(BezierPlacement, CentreAndRotateScale) {
    SxTracedPath shapeB;
    shapeB.nodes.push_back({SxPoint(704, 158), SxPoint(707, 207), SxPoint(701, 109)});
    shapeB.nodes.push_back({SxPoint(635, 158.27740478515625f), SxPoint(633, 116), SxPoint(638, 200)});
    const SxPoint c = SxGetPathCenter(shapeB);
    EXPECT_EQ(c.x, 668.5f);
    EXPECT_FLOAT_EQ(c.y, 133.6387f);
    EXPECT_EQ(SxGetPathCenter(SxTracedPath()).x, 0.0f);

    SxTracedPath square = Straight({{0, 0}, {8, 0}, {8, 8}, {0, 8}});
    // Scaling by 0.75 about the centre (4, 4) moves corner 0's x to 1 and corner 2's y from 8 to
    // 7.
    SxRotateScalePath(square, SxGetPathCenter(square), 0.0, 0.75f);
    EXPECT_EQ(square.nodes[0].anchor.x, 1.0f);
    EXPECT_EQ(square.nodes[2].anchor.y, 7.0f);
    SxTracedPath line = Straight({{1, 0}});
    // A quarter turn given in radians, with scale 2 about the origin, takes (1, 0) to (0, 2).
    SxRotateScalePath(line, SxPoint(0, 0), M_PI / 2, 2.0f);
    EXPECT_NEAR(line.nodes[0].anchor.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(line.nodes[0].anchor.y, 2.0f);  // toward +y
}

}  // namespace
