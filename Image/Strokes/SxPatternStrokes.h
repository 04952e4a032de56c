#pragma once
// The pattern stroke generator: strokes laid over a photo in one of four
// patterns, coloured from the photo (or one colour) and optionally limited by
// a mask.
//
// Threading: every draw reseeds the process-wide seeded random sequence
// (SxRandomFromSeed); the generator holds SxSeededRandomMutex() for the whole
// call, so the same arguments always give the same strokes. Other users of
// that sequence reseed it: run the generator and every other seeded user on
// one thread.

#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Strokes/SxBrush.h"
#include "Image/Strokes/SxStroke.h"

enum SxStrokePattern : int {
    SxStrokePatternGrid = 0,       // straight strokes on a jittered grid, angle from brightness
    SxStrokePatternRandom = 1,     // straight strokes at random places and directions
    SxStrokePatternShapeA = 7,     // a curved template on the grid
    SxStrokePatternShapeB = 9,     // another curved template on the grid
};

// Candidates made by one call at most: a count (or a grid) beyond it makes
// no stroke.
constexpr int64_t kSxMaxPatternCandidates = int64_t(1) << 24;

// Replaces `strokes` by the pattern's strokes (the list is emptied first,
// also when nothing is made). count is the number of strokes asked for (the
// grid patterns derive their grid from it). Lengths lie between
// (1 - J) length and length with J = jitter 0.7 + 0.2; positions jitter by up
// to size J. photoColour takes each colour from the photo (0 outside it),
// else `colour`; strokes whose mask value or colour alpha is 10 or less are
// dropped; maskOpacity takes the opacity from the mask. At the first
// candidate the brush (may be null) gets size, that candidate's opacity and
// softness 1 and is rebuilt. An empty photo, an unknown pattern or a
// setting that is not finite makes nothing; mask reads outside the mask give
// 0.
void SxGeneratePatternStrokes(const SxImageRgbaBytes* photo, const SxImageAlphaByte* mask, int pattern, int count,
                              int seed, SxBrush* brush, float length, float jitter, float size, float angleBase,
                              float angleRange, std::vector<SxStroke>& strokes, bool maskOpacity, bool photoColour,
                              SxColorWord colour);
