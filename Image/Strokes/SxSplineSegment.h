#pragma once
// The cubic blend through four consecutive points shared by the path and
// polyline splines: the curve leaves p1 at t = 0 and reaches p2 at t = 1.
// Single precision throughout, in the order written.

#include "Image/Core/SxTypes.h"

inline float SxSplineBlendAxis(float p0, float p1, float p2, float p3, float t) {
    const float u = p1 - (p0 + p2) / 2.0f;
    const float v = p2 - (p1 + p3) / 2.0f;
    const float w = p2 - p0;
    const float z = p3 - p1;
    const float f = p0 + w * (t + 1.0f) / 2.0f + u * (1.0f - t * t * t);
    const float r = 1.0f - t;
    const float g = p1 + z * t / 2.0f + v * (1.0f - r * r * r);
    const float s = (3.0f - 2.0f * t) * t * t;
    return g * s + f * (1.0f - s);
}

inline SxPoint SxSplineBlend(SxPoint p0, SxPoint p1, SxPoint p2, SxPoint p3, float t) {
    return SxPoint(SxSplineBlendAxis(p0.x, p1.x, p2.x, p3.x, t), SxSplineBlendAxis(p0.y, p1.y, p2.y, p3.y, t));
}
