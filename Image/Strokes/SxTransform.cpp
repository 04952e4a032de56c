/*
 * Maps points between an image and the (s, t) unit square of a placed shape. SxQuadFrame::Compute
 * reduces four corners to a few numbers, measured from corner 0 along and across the c0 to c2
 * edge. Inverse uses those numbers to go from an image point to (s, t), and SxQuadForward goes
 * back by bilinear interpolation. SxTransform builds its corners from centre, angle and size in
 * Update, while SxQuadTransform takes them as given. Both cache a frame that stays stale until
 * Update runs again.
 */
#include "Image/Strokes/SxTransform.h"

#include <algorithm>
#include <cmath>

namespace {

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

SxPoint Lerp(SxPoint a, SxPoint b, float t) { return SxPoint(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t); }

// Inclusive, so points exactly on an edge count as inside.
bool InsideUnit(float s, float t) { return s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f; }

}  // namespace

// fu and fc are the c1 edge along and across the width edge e = c2 - c0, in units of its length. k
// is c3's reach across e relative to c1's, and a is c3's position along e less the slant fu * k. A
// parallelogram gives k = 1 and a = 1, so both bends are 0.
void SxQuadFrame::Compute(const SxPoint c[4]) {
    const double ex = double(c[2].x) - c[0].x, ey = double(c[2].y) - c[0].y;
    const double fx = double(c[1].x) - c[0].x, fy = double(c[1].y) - c[0].y;
    const double gx = double(c[3].x) - c[0].x, gy = double(c[3].y) - c[0].y;
    const double len = std::sqrt(ex * ex + ey * ey);
    origin = c[0];
    valid = false;
    // Returning here leaves valid false and every other field as it was.
    if (!(len > 0.0) || !std::isfinite(len)) return;
    const double ux = ex / len, uy = ey / len;
    const double dfu = (ux * fx + uy * fy) / len;
    const double dfc = Cross(ux, uy, fx, fy) / len;
    // fc = 0 puts c1 on the width edge's line, so there is no height to measure t against.
    if (dfc == 0.0 || !std::isfinite(dfc)) return;
    const double dk = (Cross(ux, uy, gx, gy) / len) / dfc;
    if (dk == 0.0 || !std::isfinite(dk)) return;
    const double da = (ux * gx + uy * gy) / len - dfu * dk;
    fu = float(dfu);
    fc = float(dfc);
    k = float(dk);
    a = float(da);
    shear = float(-dfu);
    bendS = float((da - 1.0) / dk);
    bendT = float(dk - 1.0);
    invWidth = float(1.0 / len);
    axis = SxPoint(float(ex * (1.0 / len)), float(ey * (1.0 / len)));
    invHeight = float((1.0 / dfc) * (1.0 / len));
    valid = true;
}

// Projects the point onto the width axis, removes the slant, then divides by the bend terms; with
// both bends 0 it exactly inverts SxQuadForward. Example: corners (0, 0), (0, 40), (100, 0), (100,
// 40) give invWidth 0.01 and invHeight 0.025, so (50, 20) maps to (0.5, 0.5).
void SxQuadFrame::Inverse(float* x, float* y) const {
    if (!valid || x == nullptr || y == nullptr) return;
    const float vx = *x - origin.x, vy = *y - origin.y;
    const float s0 = (vx * axis.x + vy * axis.y) * invWidth;
    const float t0 = (axis.x * vy - axis.y * vx) * invHeight;
    const float s1 = s0 + t0 * shear;
    *x = float(double(s1) / (double(t0) * double(bendS) + 1.0));
    *y = float(double(t0) / (double(s1) * double(bendT) + 1.0));
}

// Interpolates along the c0 to c1 and c2 to c3 edges by t, then between those two points by s; (1,
// 0) gives c2.
SxPoint SxQuadForward(const SxPoint c[4], float s, float t) {
    return Lerp(Lerp(c[0], c[1], t), Lerp(c[2], c[3], t), s);
}

// ---- SxTransform ----

void SxTransform::Update() {
    // At angle 0, centre (50, 50) and size (100, 40) this gives c0 (0, 30), c1 (0, 70), c2 (100,
    // 30) and c3 (100, 70), which is the corner order the frame expects.
    const double sn = std::sin(angle), cs = std::cos(angle);
    const double hw = double(size.x) / 2.0, hh = double(size.y) / 2.0;
    const double mx = center.x, my = center.y;
    corners[0] = SxPoint(float(mx + (-hw * cs - hh * sn)), float(my + (hw * sn - hh * cs)));
    corners[1] = SxPoint(float(mx + (-hw * cs + hh * sn)), float(my + (hw * sn + hh * cs)));
    corners[2] = SxPoint(float(mx + (hw * cs - hh * sn)), float(my + (-hw * sn - hh * cs)));
    corners[3] = SxPoint(float(mx + (hw * cs + hh * sn)), float(my + (-hw * sn + hh * cs)));
    frame_.Compute(corners);
}

SxPoint SxTransform::Corner(int index) const { return index >= 0 && index < 4 ? corners[index] : SxPoint(0, 0); }

SxRect SxTransform::BoundingRect() const {
    SxRect r(50000.0f, 50000.0f, 0.0f, 0.0f);
    for (const SxPoint& c : corners) {
        const float x = std::trunc(c.x), y = std::trunc(c.y);
        if (x < r.left) r.left = x;
        if (y < r.top) r.top = y;
        if (x > r.right) r.right = x;
        if (y > r.bottom) r.bottom = y;
    }
    return r;
}

void SxTransform::FitScale(SxPoint newSize, SxPoint oldSize, int mode) {
    const float rx = newSize.x / oldSize.x, ry = newSize.y / oldSize.y;
    // A zero old size makes a ratio infinite or NaN, so nothing changes.
    if (!std::isfinite(rx) || !std::isfinite(ry) || rx == 0.0f || ry == 0.0f) return;
    switch (mode) {
    case 1:
        center = SxPoint(center.x * rx, center.y * ry);
        size = SxPoint(size.x * rx, size.y * ry);
        break;
    case 2:
    case 3: {
        const float k = mode == 2 ? std::max(rx, ry) : std::min(rx, ry);
        center = SxPoint(center.x * k, center.y * k);
        size = SxPoint(size.x * k, size.y * k);
        break;
    }
    // Example: old (200, 100) and new (100, 100) give k = 0.5, no x shift and a y shift of (100 -
    // 50) / 2 = 25.
    case 4: {
        const float k = std::min(rx, ry);
        size = SxPoint(size.x * k, size.y * k);
        center = SxPoint(float(double(center.x * k) + (double(newSize.x) - double(oldSize.x * k)) / 2.0),
                         float(double(center.y * k) + (double(newSize.y) - double(oldSize.y * k)) / 2.0));
        break;
    }
    default:
        break;
    }
}

void SxTransform::InverseMap(float* x, float* y) const { frame_.Inverse(x, y); }

void SxTransform::ForwardMap(float* s, float* t) const {
    if (s == nullptr || t == nullptr) return;
    const SxPoint p = SxQuadForward(corners, *s, *t);
    *s = p.x;
    *t = p.y;
}

float SxTransform::Coverage(bool antialias, float x, float y) const {
    // Checked here because an invalid frame leaves points unchanged, and image points within 0..1
    // would then count as inside.
    if (!frame_.valid) return 0.0f;
    auto inside = [&](float px, float py) {
        frame_.Inverse(&px, &py);
        return InsideUnit(px, py) ? 1 : 0;
    };
    if (!antialias) return float(inside(x, y));
    // The samples form a cross, not a grid: the point itself plus offsets of 0.8 and 1.6 to each
    // side. A point on the left edge of a wide rectangle loses its two left samples and gets 7 /
    // 9.
    static const float kOffsets[9][2] = {{0, 0},     {-1.6f, 0}, {0, -1.6f}, {1.6f, 0}, {0, 1.6f},
                                         {-0.8f, 0}, {0, -0.8f}, {0.8f, 0},  {0, 0.8f}};
    int count = 0;
    for (const auto& o : kOffsets) count += inside(x + o[0], y + o[1]);
    return float(count) / 9.0f;
}

// ---- SxQuadTransform ----

SxQuadTransform::SxQuadTransform(const SxPoint& c0, const SxPoint& c1, const SxPoint& c2, const SxPoint& c3)
    : corners{c0, c1, c2, c3} {
    // Qualified so this class's own Update runs.
    SxQuadTransform::Update();
}

void SxQuadTransform::Update() { frame_.Compute(corners); }

SxPoint SxQuadTransform::Center() const {
    return SxPoint((corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4.0f,
                   (corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4.0f);
}

SxPoint SxQuadTransform::Corner(int index) const {
    return index >= 0 && index < 4 ? corners[index] : SxPoint(0, 0);
}

void SxQuadTransform::SetCorner(int index, SxPoint point) {
    if (index >= 0 && index < 4) corners[index] = point;
}

void SxQuadTransform::InverseMap(float* x, float* y) const {
    // Returns before scaling, so an invalid frame leaves the point fully unchanged.
    if (!frame_.valid || x == nullptr || y == nullptr) return;
    frame_.Inverse(x, y);
    *x *= outputScale.x;
    *y *= outputScale.y;
}

void SxQuadTransform::ForwardMap(float* s, float* t) const {
    if (s == nullptr || t == nullptr) return;
    // Divides first, so ForwardMap undoes InverseMap's scaling.
    const SxPoint p = SxQuadForward(corners, *s / outputScale.x, *t / outputScale.y);
    *s = p.x;
    *t = p.y;
}

bool SxQuadTransform::ContainsBounds(const SxPoint* p) const {
    if (p == nullptr) return false;
    return corners[0].x <= p->x && p->x <= corners[2].x && corners[0].y <= p->y && p->y <= corners[3].y;
}

// Example: start (0, 0), end (10, 0) and p (5, 2) give (0.5, 0.2).
void SxPointInSegmentFrame(SxPoint* p, SxPoint start, SxPoint end) {
    if (p == nullptr) return;
    const double dx = double(end.x) - start.x, dy = double(end.y) - start.y;
    const double vx = double(p->x) - start.x, vy = double(p->y) - start.y;
    const double len2 = dx * dx + dy * dy;
    if (!(len2 > 0.0) || !std::isfinite(len2)) return;
    *p = SxPoint(float((dx * vx + dy * vy) / len2), float(Cross(dx, dy, vx, vy) / len2));
}
