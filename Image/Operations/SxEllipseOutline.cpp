// Outlines and editing marks of the soft ellipse.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Image/Core/SxHelpers.h"
#include "Image/Operations/SxEllipse.h"

namespace {

// Outlines of more chords than this are drawn with this many: far beyond the
// pixels of any image, and a bound on the time an absurd radius can take.
constexpr double kMaxChords = 1 << 20;

bool Drawable(const SxEllipse& e) {
    return std::isfinite(e.center.x) && std::isfinite(e.center.y) && std::isfinite(e.radius.x) &&
           std::isfinite(e.radius.y) && std::isfinite(e.angle);
}

// Chords from the point at 2 pi - step, one per step from angle 0 while the
// angle is below 2 pi; line(a, b) draws one.
template <typename Line>
void Chords(const SxEllipse& e, double step, Line&& line) {
    const double twoPi = 2.0 * M_PI;
    if (!(step > 0.0)) return;
    if (step < twoPi / kMaxChords) step = twoPi / kMaxChords;
    SxPoint previous = e.PointAtAngle(twoPi - step);
    for (double a = 0.0; a < twoPi; a += step) {
        const SxPoint next = e.PointAtAngle(a);
        line(previous, next);
        previous = next;
    }
}

// |(rx, ry)|, the basis of the angular steps; 0 for an ellipse that cannot be drawn.
double RadiusLength(const SxEllipse& e) {
    return Drawable(e) ? double(SxPointLength(e.radius)) : 0.0;
}

}  // namespace

void SxEllipse::DrawOutline(SxImageAlphaByte* image, bool dark) {
    UpdateCache();
    const double length = RadiusLength(*this);
    if (!image || !image->data || !(length > 0.0)) return;
    const double step = std::min(30.0 / length, 0.5);
    const SxAlphaByte value = dark ? 0 : 255;
    Chords(*this, step, [&](SxPoint a, SxPoint b) { image->DrawLine(a, b, value); });
}

void SxEllipse::DrawOutlineRgba(SxImageRgbaBytes* image, bool dark) {
    UpdateCache();
    const double length = RadiusLength(*this);
    if (!image || !image->pixels || !(length > 0.0)) return;
    const SxColorWord color = dark ? 0u : 0xFFFFFFFFu;
    Chords(*this, 5.0 / length, [&](SxPoint a, SxPoint b) { image->DrawLine(a, b, color); });
}

void SxEllipse::DrawControls(SxImageRgbaBytes* image, bool dark, int markRadius, int crossHalfLength,
                             bool centerRing) {
    UpdateCache();
    if (!image || !image->pixels || !Drawable(*this)) return;
    const SxColorWord k = dark ? 0u : 0xFFFFFFFFu;
    const float r = float(markRadius);
    if (crossHalfLength > 0) {
        const float c = float(crossHalfLength);
        image->DrawLine(SxPoint(center.x, center.y - c), SxPoint(center.x, center.y + c), k);
        image->DrawLine(SxPoint(center.x - c, center.y), SxPoint(center.x + c, center.y), k);
    }
    if (centerRing) {
        image->FillCircle(center, dark ? 0u : 0x000000FFu, r + 1.0f);
        image->FillCircle(center, k, r);
    }
    for (unsigned i = 0; i < 4; ++i) image->FillCircle(ControlPoint(i), k, r);
}
