#pragma once
// Hatch stroke generators: a photo is filtered into 8-bit masks in which the
// parts to hatch are bright; straight segments that run inside the bright
// parts are found, segments that continue one another are chained, and each
// chain is sampled into a smooth curve and cut into short strokes coloured
// from the photo.
//
// Threading: the generators draw their jitter from the process-wide seeded
// random sequence (SxRandomFromSeed) and hold SxSeededRandomMutex() while they
// draw, so their output is a function of their arguments. Other users of that
// sequence reseed it: run the generators and every other seeded user on one
// thread.

#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Strokes/SxBrush.h"
#include "Image/Strokes/SxStroke.h"

struct HatchSegment {
    SxPoint start;  // the seed pixel the segment grew from
    SxPoint end;    // the farthest point reached
};

// True when every pixel of the digital line from `from` to `to` (ends
// truncated, both included, walked along the major axis from `from`) is at
// least `threshold`. Pixels outside the mask read 0.
bool SxIsLineAboveThreshold(SxPoint from, SxPoint to, int threshold, const SxImageAlphaByte* mask);

// Appends the segments found in the mask: from each grid point (step
// max(trunc(gridStep), 1)) of value 101 or more not on an earlier segment, a
// growth over the connected pixels of 101 or more (neighbours growStep away)
// picks the clear line (every pixel 100 or more) of largest dx + dy, more
// than trunc(0.7 minLength) away on one axis and less than
// trunc(0.7 maxLength) on both. Arguments that are not finite numbers find
// nothing.
void SxFindHatchSegments(const SxImageAlphaByte* mask, std::vector<HatchSegment>& segments, float minLength,
                         float maxLength, float gridStep, float growStep);

// The strokes of a segment list (appended): every stride-th segment, the
// stride set by the density (percent; 0 or below visits every segment), is
// chained with the segments that continue it; a chain becomes up to five
// jittered strokes along a spline through its nodes, an unchained segment
// longer than 10 one straight stroke. Colours come from the photo (0 outside
// it); every stroke gets `brushSize`. Seeded by `seed`.
void SxHatchStrokesFromSegments(const SxImageRgbaBytes* photo, const std::vector<HatchSegment>& segments,
                                std::vector<SxStroke>& strokes, int density, int seed, float brushSize);

// Hatching from two line-art masks of the photo (`lineSetting` is the line
// art's radius). The brush supplies only its size. Strokes are appended; an
// empty photo, a null brush or a setting that is not finite makes none.
void SxGenerateHatchStrokes(const SxImageRgbaBytes* photo, std::vector<SxStroke>& strokes, int density, int seed,
                            const SxBrush* brush, float lineSetting);

// Hatching from one pencil-sketch mask of the photo (`strength` is the
// sketch's smoothing).
void SxGenerateEdgeHatchStrokes(const SxImageRgbaBytes* photo, std::vector<SxStroke>& strokes, int density,
                                int seed, const SxBrush* brush, float strength);
