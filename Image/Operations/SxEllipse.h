#pragma once
// The soft, optionally rotated ellipse of the vignette and its mask.

#include <cstdint>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// A plain record copied by value. Callers set the first five fields; the
// caches follow `angle` and `radius` and are recomputed by UpdateCache and on
// entry to every drawing operation (the geometry operations read them as they
// are).
//
// Normalised distance of a point p: v = p - center in double; when angle is
// not 0, v turned into the ellipse's axes (vx cos a + vy sin a,
// vy cos a - vx sin a); each axis times its inverse radius; d = |v|. d = 1 is
// the outline. The fall-off parameter is t = (d - inner) / (1 - inner),
// clamped to 0..1.
struct SxEllipse {
    SxPoint center{0.0f, 0.0f};
    SxPoint radius{0.0f, 0.0f};  // half-axes rx, ry before rotation
    double angle = 0.0;         // radians; exactly 0 skips the rotation arithmetic
    double inner = 0.0;         // distance (0 to below 1) where the fall-off starts
    bool flag = false;          // carried along, never read
    double rotation[4] = {1.0, 0.0, 1.0, 0.0};  // cos a, sin a, cos a, sin(-a)
    double invRadius[2] = {0.0, 0.0};           // 1 / rx, 1 / ry

    // Recomputes `rotation` and `invRadius`.
    void UpdateCache();

    double NormalizedDistance(SxPoint p) const;
    // A point of the unit circle to image space, and back.
    void FromUnit(SxPoint& p) const;
    void ToUnit(SxPoint& p) const;
    // Length of (rx cos t, ry sin t).
    double RadiusAtAngle(double t) const;
    // Corners (-rx, -ry), (rx, -ry), (-rx, ry), (rx, ry) for i = 0..3, turned
    // and moved into image space; any other i gives (0, 0).
    SxPoint CornerPoint(int i) const;
    // Ends of the axes: 0 top, 1 right, 2 bottom, 3 left, turned and moved;
    // any other i gives (0, 0).
    SxPoint ControlPoint(unsigned i) const;
    // (rx cos t, ry sin t), turned and moved.
    SxPoint PointAtAngle(double t) const;
    // True strictly inside the outline (d < 1); false on it.
    bool Contains(SxPoint p) const;
    // Moves and scales with the picture from oldSize to newSize: mode 1
    // stretches per axis, 2 scales by the larger ratio, 3 by the smaller, 4 by
    // the smaller and centres; other modes (and an old size that is not
    // positive and finite) change nothing.
    void FitToSize(SxPoint newSize, SxPoint oldSize, int mode);

    // Fills every byte of the mask: 255 * smoothstep(t) plus a dither of
    // 3 * (SxRandom01() - 0.5) (one draw per pixel, row by row), truncated and
    // clamped; with `invert` the mask is 255 inside the inner ellipse and 0
    // outside the outline. Degenerate ellipses: a NaN distance (zero radius at
    // the centre, NaN radius) counts as outside; an `inner` of 1 or more gives
    // a hard edge at the outline; a NaN `inner` counts as 0.
    void RenderMask(SxImageAlphaByte* mask, bool invert);
    // Blends the colour over the picture with the (undithered) mask value
    // times the colour's alpha as alpha.
    void RenderVignette(SxImageRgbaBytes* picture, SxColorWord color, bool invert);

    // Outline as straight chords (from the point at 2 pi - step, one chord
    // per step from angle 0 while below 2 pi), value 0 when dark, else 255;
    // step min(30 / |radius|, 0.5) radians. Image/Operations/SxEllipseOutline.cpp.
    void DrawOutline(SxImageAlphaByte* image, bool dark);
    // The same in all-zero or all-255 colour words, step 5 / |radius|.
    void DrawOutlineRgba(SxImageRgbaBytes* image, bool dark);
    // Editing marks in k = all 255 (all 0 when dark): a cross of half-length
    // `crossHalfLength` through the centre (when above 0); with the centre
    // ring a disc of radius markRadius + 1 (opaque black, all 0 when dark)
    // under a disc of markRadius in k; discs of markRadius in k at the four
    // control points.
    void DrawControls(SxImageRgbaBytes* image, bool dark, int markRadius, int crossHalfLength, bool centerRing);
};
