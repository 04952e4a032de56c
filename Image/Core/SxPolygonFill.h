#pragma once
// Scan-line polygon fill with an active edge list in integer arithmetic.

#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// Writes `value` inside the polygon (coordinates truncated to whole pixels):
// in each row the pixels strictly between a pair of crossings, the crossing
// pixels themselves not written; an unpaired last crossing is ignored. Edges
// are active from their upper row to the row before their lower end; a new
// edge goes before one with the same x and an equal or steeper slope. When
// the last point differs from the first, the first point is appended to the
// caller's polygon. An empty polygon, a point that is not finite or a null
// argument does nothing; rows outside the target are skipped without being
// scanned pixel by pixel.
void SxScanFillPolygon(SxImageAlphaByte* target, std::vector<SxPoint>* polygon, SxAlphaByte value);
