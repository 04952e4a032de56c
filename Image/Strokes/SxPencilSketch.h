#pragma once
// Pencil sketches of a photo: a pencil brush, hatching strokes generated from
// the photo, and the textured stroke renderer painting them onto an image.
//
// Every driver generates all its strokes before it paints, so the source may
// be the destination itself. The brush is a SxPencilBrush of size
// trunc(size), softness 1 and opacity 1.
//
// Arguments: a null or empty photo or destination, a setting that is not a
// finite number, or a size outside 0..kSxMaxPencilSize leaves the destination
// (or the stroke list) as it was. Counts and densities of any value are
// accepted (the generators bound the work they do).
//
// Threading: the stroke generators reseed and draw from the process-wide
// seeded random sequence (SxRandomFromSeed), so the strokes are a function of
// the arguments only while no other thread uses that sequence: run these
// drivers and every other seeded user on one thread. The renderer shuffles
// the strokes with the unseeded SxRandom01, so two paintings of the same
// strokes differ in the order the strokes overlap.

#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"
#include "Image/Strokes/SxStroke.h"

// The largest pencil size the drivers accept (a dab of that many pixels
// across; each dab costs its area at every stroke point).
constexpr float kSxMaxPencilSize = 1024.0f;

// Pattern strokes (grid pattern, `count` strokes asked for, seed 0, the
// length, jitter, size and angle base, angles over 360 degrees, photo
// colours) followed by hatching (density `count`, `seed`, line setting 10)
// of `source`, painted onto `destination` with the texture (may be null),
// resampled, at `gain` and `textureScale`. The pattern generator sets up the
// pencil with `size` (not truncated) before the hatching reads it.
void SxPencilSketchRender(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, int count, int seed,
                          const SxImageAlphaByte* texture, float length, float jitter, float size, float angleBase,
                          float gain, float textureScale);

// Hatching only (density in percent, `seed`, line setting 10) of `source`,
// painted as SxPencilSketchRender paints.
void SxPencilSketchRenderSimple(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, int density, int seed,
                                const SxImageAlphaByte* texture, float size, float gain, float textureScale);

// The size the photo is worked at: w x h fitted into 1500 x 1500 keeping the
// aspect ratio in integer arithmetic (h * 1500 / w at most 1500 gives
// 1500 x h * 1500 / w, else w * 1500 / h x 1500); smaller photos are
// enlarged. False (and 0 x 0) for a side that is not above 0.
bool SxPencilWorkingSize(int w, int h, int* workWidth, int* workHeight);

// Edge hatching of the photo worked at SxPencilWorkingSize (the photo
// resampled bilinearly into an image one pixel larger each way), its points
// mapped back to the photo's size (stretched by photo size / work image size)
// and every new stroke coloured `color`. The new strokes are appended to
// `strokes`; strokes already in the list are left as they are.
void SxPencilGenerateStrokes(const SxImageRgbaBytes* photo, std::vector<SxStroke>* strokes, int density, int seed,
                             SxColorWord color, float size, float strength);

// SxPencilGenerateStrokes of the photo in `color`, painted onto `destination`
// as SxPencilSketchRender paints.
void SxPencilSketchRenderFitted(const SxImageRgbaBytes* photo, SxImageRgbaBytes* destination, int density, int seed,
                                const SxImageAlphaByte* texture, SxColorWord color, float size, float gain,
                                float textureScale, float strength);
