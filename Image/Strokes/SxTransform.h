#pragma once
// Maps between image points and the unit square (s, t) of a placed shape:
// SxTransform is a rectangle given by centre, angle and size, SxQuadTransform
// a free quadrilateral given by its corners c0 (s, t) = (0, 0), c1 (0, 1),
// c2 (1, 0) and c3 (1, 1).
//
// Update must run after every change of the placement. A shape with no area
// along its width edge (zero width or height, coincident corners, non-finite
// values) has no inverse: Update marks it degenerate, InverseMap then leaves
// its point unchanged and Coverage is 0.

#include "Image/Core/SxTypes.h"

// The inverse-map numbers both classes derive from their corners.
struct SxQuadFrame {
    float fu = 0, fc = 0, a = 0, k = 0;
    float shear = 0;  // -fu
    float bendS = 0;  // (a - 1) / k
    float bendT = 0;  // k - 1
    SxPoint origin{0, 0};
    float invWidth = 0;
    SxPoint axis{0, 0};
    float invHeight = 0;
    bool valid = false;

    void Compute(const SxPoint corners[4]);
    // Image point to (s, t); unchanged when the frame is not valid.
    void Inverse(float* x, float* y) const;
};

// The bilinear patch through the corners at (s, t).
SxPoint SxQuadForward(const SxPoint corners[4], float s, float t);

class SxTransform {
public:
    SxPoint center{0, 0};
    double angle = 0.0;
    SxPoint size{100, 100};
    SxPoint corners[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};

    SxTransform() = default;
    SxTransform(SxPoint c, double a, SxPoint s) : center(c), angle(a), size(s) {}
    virtual ~SxTransform() = default;

    virtual void Update();

    // Corner 0..3; (0, 0) for any other index.
    SxPoint Corner(int index) const;
    // Truncated corner extremes; left/top start at 50000, right/bottom at 0.
    SxRect BoundingRect() const;
    // Rescales centre and size from oldSize to newSize: mode 1 stretch, 2 fill,
    // 3 fit, 4 fit and centre, others nothing. A zero or non-finite ratio
    // changes nothing. Update is left to the caller.
    void FitScale(SxPoint newSize, SxPoint oldSize, int mode);
    void InverseMap(float* x, float* y) const;
    void ForwardMap(float* s, float* t) const;
    // 1 or 0 for (x, y); with antialias the inside share of nine samples.
    float Coverage(bool antialias, float x, float y) const;

    const SxQuadFrame& Frame() const { return frame_; }

private:
    SxQuadFrame frame_;
};

class SxQuadTransform {
public:
    SxPoint corners[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    SxPoint outputScale{1.0f, 1.0f};

    SxQuadTransform() = default;
    SxQuadTransform(const SxPoint& c0, const SxPoint& c1, const SxPoint& c2, const SxPoint& c3);
    virtual ~SxQuadTransform() = default;

    virtual void Update();
    virtual SxPoint Center() const;
    // Corner 0..3; (0, 0) for any other index.
    virtual SxPoint Corner(int index) const;
    // Replaces a corner (0..3, others ignored) without updating the cache.
    virtual void SetCorner(int index, SxPoint point);

    // Image point to (s, t) times the output scale.
    void InverseMap(float* x, float* y) const;
    // (s, t) divided by the output scale to an image point.
    void ForwardMap(float* s, float* t) const;
    // Box test of an upright quadrilateral: c0.x <= x <= c2.x, c0.y <= y <= c3.y.
    bool ContainsBounds(const SxPoint* p) const;

    const SxQuadFrame& Frame() const { return frame_; }

private:
    SxQuadFrame frame_;
};

// p becomes (fraction along start..end, signed distance from its line in units
// of its length); unchanged for a segment of zero length.
void SxPointInSegmentFrame(SxPoint* p, SxPoint start, SxPoint end);
