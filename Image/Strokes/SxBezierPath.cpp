/*
 * Evaluates and reshapes paths of cubic Bezier segments. SxGetBezierSegmentCoefficients turns a
 * pair of nodes into the power-basis coefficients that PointAt evaluates. ForEachSample walks
 * every segment through those two and feeds SxSamplePath and SxSamplePathRange. SxSamplePathEvenly
 * ignores the controls and blends four anchors with SxSplineBlend. The remaining functions
 * simplify, smooth, split, centre or transform the nodes directly. Every sampler checks its count
 * with ValidSampleCount before looping, because a zero, negative or NaN step would never end the
 * loop.
 */
#include "Image/Strokes/SxBezierPath.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Image/Core/SxHelpers.h"
#include "Image/Strokes/SxSplineSegment.h"

namespace {

// The upper limit bounds the work at about a million points per segment; a tiny positive k is
// harmless because its huge step leaves the loop after t = 0.
bool ValidSampleCount(float k) { return std::isfinite(k) && k > 0.0f && k <= SxMaxSamplesPerSegment; }

// Calls emit(point) for every t = 0, step, 2 step, ... up to 1 + step / 10
// of every segment in turn.
template <typename Emit>
void ForEachSample(const SxTracedPath& path, float samplesPerSegment, Emit emit) {
    // The end lies a tenth of a step past 1, so the sample at t = 1 is kept even when the summed t
    // lands slightly above 1. For example, k = 3 gives a step of 0.333… and an end of 1.0333, so
    // the fourth t, near 1.0, passes and the fifth, near 1.333, stops the loop.
    const double step = 1.0 / double(samplesPerSegment);
    const double end = 1.0 + 0.1 * step;
    const int count = SxBezierSegmentCount(path);
    for (int i = 0; i < count; ++i) {
        const SxBezierSegment segment = SxGetBezierSegmentCoefficients(path, i);
        // Each segment emits k + 1 points, so a segment's last point and the next segment's first
        // point are the same joint.
        for (double t = 0.0; t <= end; t += step) emit(segment.PointAt(t));
    }
}

}  // namespace

SxPoint SxBezierSegment::PointAt(double t) const {
    // The curve is in power form, p0 + c t + b t² + a t³, so t = 0 gives p0 exactly.
    const double x = double(p0.x) + cx * t + bx * t * t + ax * t * t * t;
    const double y = double(p0.y) + cy * t + by * t * t + ay * t * t * t;
    return SxPoint(float(x), float(y));
}

int SxBezierSegmentCount(const SxTracedPath& path) {
    // The count is built in 64 bits so a huge node count cannot overflow before the clamp. An
    // empty path gives -1 and one open node gives 0, and both are raised to 1. Four nodes on a
    // closed path give 4.
    const int64_t n = int64_t(path.nodes.size()) + (path.closed ? 1 : 0) - 1;
    return int(std::clamp<int64_t>(n, 1, INT32_MAX));
}

SxBezierSegment SxGetBezierSegmentCoefficients(const SxTracedPath& path, int i) {
    SxBezierSegment s;
    const size_t n = path.nodes.size();
    if (n == 0) {
        s.p0 = s.p1 = s.p2 = s.p3 = SxPoint(0, 0);
        return s;
    }
    if (n == 1) {
        const SxBezierNode& node = path.nodes[0];
        s.p0 = s.p2 = s.p3 = node.anchor;
        s.p1 = node.outControl;
    } else {
        // The index wraps to node 0 only when `first` is the final node, which the clamp allows
        // only on a closed path. For three closed nodes, i = 2 joins node 2 to node 0.
        const size_t first = size_t(std::clamp(i, 0, SxBezierSegmentCount(path) - 1));
        const size_t last = first + 1 < n ? first + 1 : 0;
        s.p0 = path.nodes[first].anchor;
        s.p1 = path.nodes[first].outControl;
        s.p2 = path.nodes[last].inControl;
        s.p3 = path.nodes[last].anchor;
    }
    // These convert the Bernstein control points: c = 3(p1 - p0), b = 3(p2 - p1) - c, a = p3 - p0
    // - b - c. Then p0 + c + b + a equals p3 at t = 1.
    s.cx = 3.0 * (double(s.p1.x) - double(s.p0.x));
    s.bx = 3.0 * (double(s.p2.x) - double(s.p1.x)) - s.cx;
    s.ax = (double(s.p3.x) - double(s.p0.x)) - s.bx - s.cx;
    s.cy = 3.0 * (double(s.p1.y) - double(s.p0.y));
    s.by = 3.0 * (double(s.p2.y) - double(s.p1.y)) - s.cy;
    s.ay = (double(s.p3.y) - double(s.p0.y)) - s.by - s.cy;
    return s;
}

void SxSamplePath(const SxTracedPath& path, std::vector<SxPoint>& out, float samplesPerSegment) {
    if (path.nodes.empty() || !ValidSampleCount(samplesPerSegment)) return;
    // Samples are appended after whatever `out` already holds; only the points added by this call
    // are checked for closing.
    const size_t start = out.size();
    ForEachSample(path, samplesPerSegment, [&](SxPoint p) { out.push_back(p); });
    if (path.closed && out.size() > start) {
        const SxPoint first = out[start];
        const SxPoint last = out.back();
        // The comparison is exact, so a last point that is off by rounding from the first one
        // still gets the first point added after it.
        if (last.x != first.x || last.y != first.y) out.push_back(first);
    }
}

void SxSamplePathRange(const SxTracedPath& path, std::vector<std::vector<SxPoint>>& out, float maxLength,
                       float samplesPerSegment) {
    // A single open node has no segment to measure, so it gives no pieces.
    if (path.nodes.empty() || (path.nodes.size() == 1 && !path.closed)) return;
    if (!ValidSampleCount(samplesPerSegment)) return;
    std::vector<SxPoint> piece;
    // `previous` starts at the path's start point, so the first sample adds no length; repeated
    // joints add none either.
    SxPoint previous = SxGetBezierSegmentCoefficients(path, 0).PointAt(0.0);
    float length = 0.0f;
    ForEachSample(path, samplesPerSegment, [&](SxPoint p) {
        piece.push_back(p);
        length += SxPointDistance(previous, p);
        if (length > maxLength) {
            out.push_back(piece);
            piece.clear();
            // The cut point ends one piece and begins the next, so neighbouring pieces share it. A
            // NaN maxLength never triggers a cut, and then nothing is output.
            piece.push_back(p);
            length = 0.0f;
        }
        previous = p;
    });
}

void SxSamplePathEvenly(const SxTracedPath& path, std::vector<SxPoint>& out, float samplesPerSegment) {
    // Capping n at INT32_MAX / 2 keeps i + 2 and i - 1 + n inside int.
    const int n = int(std::min<size_t>(path.nodes.size(), INT32_MAX / 2));
    if (n < 2 || !ValidSampleCount(samplesPerSegment)) return;
    const float step = 1.0f / samplesPerSegment;
    // t runs while it is below 1 + step, so rounding in the float sum cannot skip t = 1.
    const float bound = 1.0f + step;
    if (!(bound > 0.0f)) return;
    const int count = SxBezierSegmentCount(path);
    const int closed = path.closed ? 1 : 0;
    auto anchor = [&](int index) { return path.nodes[size_t(index)].anchor; };
    for (int i = 0; i < count; ++i) {
        SxPoint p0, p1, p2, p3;
        if (path.closed) {
            p0 = anchor((i - 1 + n) % n);
            p1 = anchor(i % n);
            p2 = anchor((i + 1) % n);
            p3 = anchor((i + 2) % n);
        } else {
            // On an open path the end anchors are repeated. With three nodes, segment 0 uses a0,
            // a0, a1, a2 and segment 1 uses a0, a1, a2, a2. Here `closed` is 0, so the test is i <
            // n - 2.
            p0 = anchor(i == 0 ? 0 : i - 1);
            p1 = anchor(i);
            p2 = anchor(i + 1);
            p3 = i < n + closed - 2 ? anchor(i + 2) : anchor(i + 1);
        }
        for (float t = 0.0f; t < bound; t += step) out.push_back(SxSplineBlend(p0, p1, p2, p3, t));
    }
}

void SxSimplifyPath(SxTracedPath& path, float minDistance) {
    const size_t n = path.nodes.size();
    if (n < 2) return;
    std::vector<SxBezierNode> kept;
    kept.push_back(path.nodes[0]);
    for (size_t i = 1; i < n; ++i) {
        const SxBezierNode& node = path.nodes[i];
        // Distance is measured to the last kept node, not to the neighbour. The last node stays
        // even when it lies near the kept one. A NaN minDistance keeps only the first and last
        // nodes.
        if (i == n - 1 || SxPointDistance(node.anchor, kept.back().anchor) >= minDistance) kept.push_back(node);
    }
    path.nodes.swap(kept);
}

void SxSmoothPath(SxTracedPath& path, float amount) {
    const size_t n = path.nodes.size();
    if (n < 3 || !std::isfinite(amount)) return;
    for (size_t i = 1; i + 1 < n; ++i) {
        const SxPoint prev = path.nodes[i - 1].anchor;
        const SxPoint next = path.nodes[i + 1].anchor;
        SxBezierNode& node = path.nodes[i];
        const SxPoint a = node.anchor;
        const SxPoint diff(next.x - prev.x, next.y - prev.y);
        const float len = SxPointLength(diff);
        if (!(len > 0.0f) || !std::isfinite(len)) continue;  // no tangent: keep the controls
        // The tangent u points from prev to next. The new in control sits back along u by half the
        // distance to prev, and the new out control sits forward along u by half the distance to
        // next. For prev (0,0), anchor (10,0) and next (20,0), the controls become (5,0) and
        // (15,0).
        const SxPoint u(diff.x / len, diff.y / len);
        const float dPrev = SxPointDistance(a, prev);
        const float dNext = SxPointDistance(next, a);
        const SxPoint in(a.x - u.x * dPrev / 2.0f, a.y - u.y * dPrev / 2.0f);
        const SxPoint out(a.x + u.x * dNext / 2.0f, a.y + u.y * dNext / 2.0f);
        // This is a linear blend, so an amount outside 0..1 extrapolates past the old or the new
        // controls.
        const float keep = 1.0f - amount;
        node.inControl = SxPoint(node.inControl.x * keep + in.x * amount, node.inControl.y * keep + in.y * amount);
        node.outControl =
            SxPoint(node.outControl.x * keep + out.x * amount, node.outControl.y * keep + out.y * amount);
    }
}

std::vector<SxTracedPath*> SxSplitPathByLength(const SxTracedPath& path, float maxLength) {
    // The pieces stay in unique_ptr until the end, so a throw partway through frees them; they are
    // released to the caller only on return.
    std::vector<std::unique_ptr<SxTracedPath>> pieces;
    const size_t n = path.nodes.size();
    if (n < 2) return {};
    auto current = std::make_unique<SxTracedPath>();
    current->nodes.push_back(path.nodes[0]);
    SxPoint previous = path.nodes[0].anchor;
    float length = 0.0f;
    for (size_t i = 1; i < n; ++i) {
        const SxBezierNode& node = path.nodes[i];
        length += SxPointDistance(node.anchor, previous);
        current->nodes.push_back(node);
        // The node that passes maxLength ends this piece and starts the next one.
        if (length > maxLength) {
            pieces.push_back(std::move(current));
            current = std::make_unique<SxTracedPath>();
            current->nodes.push_back(node);
            length = 0.0f;
        }
        previous = node.anchor;
    }
    // A tail of zero length is dropped. This includes a lone node left by a cut at the last node.
    // A kept tail gets the last node appended again, so it ends on that node twice.
    if (length != 0.0f) {
        current->nodes.push_back(path.nodes[n - 1]);
        pieces.push_back(std::move(current));
    }
    std::vector<SxTracedPath*> out;
    out.reserve(pieces.size());
    for (auto& piece : pieces) out.push_back(piece.release());
    return out;
}

SxPoint SxGetPathCenter(const SxTracedPath& path) {
    const size_t n = path.nodes.size();
    if (n == 0) return SxPoint(0, 0);
    SxRect box;
    bool first = true;
    auto add = [&](SxPoint p) {
        if (first) {
            box = SxRect(p.x, p.y, p.x, p.y);
            first = false;
            return;
        }
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    };
    for (size_t i = 0; i < n; ++i) {
        const SxBezierNode& node = path.nodes[i];
        add(node.anchor);
        // The first node's inControl and the last node's outControl are left out of the box. The
        // result is the centre of the box, not the mean of the points.
        if (i > 0) add(node.inControl);
        if (i + 1 < n) add(node.outControl);
    }
    return SxPoint((box.left + box.right) / 2.0f, (box.top + box.bottom) / 2.0f);
}

void SxRotateScalePath(SxTracedPath& path, SxPoint center, double angle, float scale) {
    const double sn = std::sin(angle);
    const double cs = std::cos(angle);
    auto turn = [&](SxPoint& p) {
        // The offsets are taken in float and the rotation is done in double. Every node's controls
        // are turned too, including those that no segment uses.
        const float dx = p.x - center.x;
        const float dy = p.y - center.y;
        p = SxPoint(float(double(center.x) + double(scale) * (double(dx) * cs - double(dy) * sn)),
                    float(double(center.y) + double(scale) * (double(dx) * sn + double(dy) * cs)));
    };
    for (SxBezierNode& node : path.nodes) {
        turn(node.anchor);
        turn(node.inControl);
        turn(node.outControl);
    }
}
