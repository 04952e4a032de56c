#pragma once
// Operations on polylines, the ordered point lists of the stroke machinery.
// "In place" operations replace the caller's list; the others return a new
// list. No operation keeps state between calls.
//
// Arguments are checked: a NaN or non-positive spacing, a NaN factor, or a
// result that would pass SxMaxPolylinePoints gives no output (and leaves the
// caller's list as it was) instead of looping or exhausting memory.

#include <cstdint>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

using SxPolyline = std::vector<SxPoint>;

constexpr int64_t SxMaxPolylinePoints = int64_t(1) << 24;

// In place: a spline through the points, 20 samples per segment from point 1
// on; the stretch from point 0 to point 1 is not sampled and the final point
// is not produced. Under three points only the first point is left.
void SxPolylineCatmullRom(SxPolyline& line);

// In place: each interior point moves toward the mean of its neighbours by
// factor k (the previous point already moved). Ends stay.
void SxPolylineSmooth(SxPolyline& line, float k);

// In place: points closer than d to the last kept point are dropped; the
// first and last points stay.
void SxPolylineMinDistance(SxPolyline& line, float d);

// n points per segment (n - 1 new between each pair). n at most 1 copies the
// line; a result above SxMaxPolylinePoints is empty.
SxPolyline SxPolylineSubdivide(const SxPolyline& line, int64_t n);

// Thins `line` in place at distance s, then returns points about s apart:
// ceil(|b - a| / s) per segment, the last possibly one step past b, and the
// last point once more at the end. s must be finite and above 0, and no
// coordinate may be NaN; otherwise the result is empty and `line` unchanged.
SxPolyline SxPolylineResample(SxPolyline& line, float s);

// In place: removes sharp turns (smoothing the points around them) and points
// closer than 4 to their predecessor.
void SxPolylineCleanup(SxPolyline& line);

// destination becomes a copy of source.
void SxPolylineCopy(SxPolyline& destination, const SxPolyline& source);

// Closes the polygon in place (appending its first point when the last
// differs) and writes `value` (as a byte) into the pixels strictly between
// each pair of edge crossings of every row (SxScanFillPolygon). Crossing
// pixels are not written and pixels outside the target are skipped; an
// unpaired last crossing of a row is ignored. With no points, a non-finite
// coordinate or no target nothing happens (the polygon is left as it was).
void SxFillPolygon(SxPolyline& polygon, SxImageAlphaByte* target, int value);

// Opaque white lines along a copy thinned at 1.0, from point 1 on (the
// segment from point 0 to point 1 is not drawn).
void SxDrawPolyline(const SxPolyline& line, SxImageRgbaBytes* target);
