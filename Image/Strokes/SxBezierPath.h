#pragma once
// Paths of cubic Bezier segments held as nodes (anchor with incoming and
// outgoing control point) and free functions to sample, clean, split and
// place them. Nothing here keeps state between calls.
//
// Sample counts k must be finite, above 0 and at most SxMaxSamplesPerSegment;
// other counts give no output (they would loop forever or without bound).

#include <vector>

#include "Image/Core/SxTypes.h"

struct SxBezierNode {
    SxPoint anchor;
    SxPoint inControl;   // second control of the segment ending here
    SxPoint outControl;  // first control of the segment starting here
};

struct SxTracedPath {
    std::vector<SxBezierNode> nodes;
    bool closed = false;
    bool flag = true;  // set whenever a path is made or copied

    SxTracedPath() = default;
    SxTracedPath(const SxTracedPath& other) : nodes(other.nodes), closed(other.closed), flag(true) {}
    SxTracedPath& operator=(const SxTracedPath& other) {
        nodes = other.nodes;
        closed = other.closed;
        flag = true;
        return *this;
    }
};

struct SxBezierSegment {
    SxPoint p0, p1, p2, p3;
    double ax = 0, bx = 0, cx = 0, ay = 0, by = 0, cy = 0;

    // The point at parameter t, evaluated in double and stored as float.
    SxPoint PointAt(double t) const;
};

constexpr float SxMaxSamplesPerSegment = 1048576.0f;

// Segments of a path of n nodes: max(1, n + closed - 1).
int SxBezierSegmentCount(const SxTracedPath& path);

// Segment i (clamped into 0 .. count - 1); a closed path's last segment joins
// the last node to node 0. One node gives p0 = p2 = p3 = its anchor and
// p1 = its outControl; an empty path gives a segment of zeros.
SxBezierSegment SxGetBezierSegmentCoefficients(const SxTracedPath& path, int i);

// k + 1 points per segment (joints twice); a closed path ends on its first
// point again.
void SxSamplePath(const SxTracedPath& path, std::vector<SxPoint>& out, float samplesPerSegment);

// The sampled path cut into pieces each just longer than maxLength; the tail
// after the last cut is dropped.
void SxSamplePathRange(const SxTracedPath& path, std::vector<std::vector<SxPoint>>& out, float maxLength,
                       float samplesPerSegment);

// A spline through the anchors alone (controls play no part). Paths under two
// nodes give nothing. On a closed path the anchors wrap around, so the
// closing segment runs smoothly from the last node back to node 0.
void SxSamplePathEvenly(const SxTracedPath& path, std::vector<SxPoint>& out, float samplesPerSegment);

// Drops nodes closer than minDistance to the last kept node; the first and
// last nodes stay.
void SxSimplifyPath(SxTracedPath& path, float minDistance);

// Moves each interior node's controls toward the tangent through its
// neighbours by `amount` (0 keeps them, 1 replaces them). A node whose
// neighbours coincide has no tangent and keeps its controls; a NaN or
// infinite amount changes nothing.
void SxSmoothPath(SxTracedPath& path, float amount);

// New open heap paths, cut where the anchor-to-anchor length passes
// maxLength; the caller owns and deletes them.
std::vector<SxTracedPath*> SxSplitPathByLength(const SxTracedPath& path, float maxLength);

// Centre of the box over every anchor, every inControl but the first and
// every outControl but the last; (0, 0) for an empty path.
SxPoint SxGetPathCenter(const SxTracedPath& path);

// Every point rotated by angle (radians, from x toward y) and scaled about
// the centre.
void SxRotateScalePath(SxTracedPath& path, SxPoint center, double angle, float scale);
