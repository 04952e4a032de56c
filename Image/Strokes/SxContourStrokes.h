#pragma once
// Contour and trace stroke generators: a mask is traced into outlines, the
// outlines are cleaned (simplified with distance `simplify`, those no longer
// than `minLength` dropped, smoothed by `smooth`; each step only when its
// setting is not 0) and sampled into strokes coloured from the photo. Strokes
// are appended to the caller's list with opacity 1 and the other fields at
// their defaults. Every outline and work image is released before a call
// returns, also when it throws.
//
// Settings that are not finite numbers, and an empty photo (for the
// generators that filter the photo) or mask make no stroke.
//
// Threading: SxGenerateContourStrokes draws from the process-wide seeded
// random sequence (SxRandomFromSeed, second argument 0) and holds
// SxSeededRandomMutex() while it does, so its result depends only on its
// arguments; other seeded users reseed that sequence: run it and them on one
// thread.

#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Strokes/SxStroke.h"

// The line art of the photo, traced in pieces of up to 2000 pixels, cleaned,
// cut every 200 pixels; each piece is drawn once as it is and 1 to 10 more
// times jittered, like a sketch drawn over and over.
void SxGenerateContourStrokes(const SxImageRgbaBytes* photo, std::vector<SxStroke>& strokes, float simplify,
                              float smooth, float minLength);

// Two line-art masks of the photo (`lineSetting` is the line art's radius),
// traced in pieces of about 20 pixels and cleaned; one stroke per piece.
void SxGenerateTwoPassContourStrokes(const SxImageRgbaBytes* photo, std::vector<SxStroke>& strokes,
                                     float lineSetting, float simplify, float smooth, float minLength);

// The given mask (values 76 and above) traced and cleaned, then cut into
// pieces a little longer than 20 pixels (the shorter tail dropped); one
// stroke per piece, coloured from the photo pixel under its middle point
// (clamped into the photo; an empty photo leaves the stroke's default colour).
void SxGenerateStrokesFromTracedImage(const SxImageRgbaBytes* photo, const SxImageAlphaByte* mask,
                                      std::vector<SxStroke>& strokes, float simplify, float smooth, float minLength);

// The values low..high of the given mask traced, without cleaning; pieces and
// colours as SxGenerateStrokesFromTracedImage.
void SxGenerateStrokesFromTracedBand(const SxImageRgbaBytes* photo, const SxImageAlphaByte* mask, int low, int high,
                                     std::vector<SxStroke>& strokes);
