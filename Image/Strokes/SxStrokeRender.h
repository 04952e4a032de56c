#pragma once
// Stroke rendering: paints lists of strokes onto an image with a brush, one
// dab per point, on a private canvas that is composited over the image at the
// end; beside it two operations that modulate alpha by a tiled texture and a
// one-call sketch layer.
//
// The renderers shuffle the caller's list with the unseeded SxRandom01, so
// two runs paint the strokes in different orders; resampling replaces each
// stroke's points. Every dab is placed and clipped with SxPlaceDab, like the
// stamps of SxDabStamp.h. Null or empty images, a null list or a null brush
// change nothing.

#include <memory>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"
#include "Image/Strokes/SxBrush.h"
#include "Image/Strokes/SxStroke.h"

// One dab per whole degree of direction, entry g for g degrees (360 entries).
// Entries may share one image: the brushes of this library ignore the
// direction, so their entries are all the same dab. A missing or empty entry
// stamps nothing.
using SxRotatedDabTable = std::vector<std::shared_ptr<const SxImageAlphaByte>>;

// The table entry for a direction in radians: trunc(angle / (2 pi) * 360) in
// double precision, one wrap by 360 either way, then limited to 0..359
// (NaN gives 0). -0.1 gives 355, 7.0 gives 41, 2 pi gives 0.
int SxDabDegreeIndex(float angle);

// The dab a stamp in the direction `angle` uses: the table's entry
// (SxDabDegreeIndex), or without a table the brush's dab at scale 1.0. Null
// when there is none (no brush, an entry missing or past the table's end).
const SxImageAlphaByte* SxDirectionDab(const SxRotatedDabTable* table, SxBrush* brush, float angle);

// Builds the table for a brush: entry g is the brush's dab at scale 1.0
// requested with the direction g degrees, copied into an s x s image with
// s = ceil(brush size) (dab bytes beyond s are left out, pixels the dab does
// not reach are 0); the brush's cached scaled dab is discarded after each
// request. An entry equal to the one before shares its image. Empty when the
// size is not a number from 0 to 16384 or there is no brush (s = 0 gives
// 360 empty entries, which stamp nothing).
SxRotatedDabTable SxBuildRotatedDabTable(SxBrush* brush);

// Paints the strokes onto `source` (`destination` is not used; callers pass
// the same image): the canvas starts as a copy of the source; the list is
// shuffled (two strokes or more); with `resample` each stroke's points are
// respaced at 0.135 x brush size (a spacing that is not above 0 leaves the
// stroke's points and paints nothing of it); each stroke is stamped with
// SxStampTexturedDab (no texture, the call's gain) at its opacity, faded after
// its middle point by (1 - (k - half) / (n - half))^2 with half = n / 2; a
// point equal to the one before it is not stamped (point 0 of a stroke of two
// or more counts as a repeat of itself). Then, with a texture,
// SxApplyTextureToAlpha(canvas, canvas, texture, true, textureScale,
// gain * 0.75, 1.0), and the canvas is composited over the source.
void SxRenderStrokes(SxImageRgbaBytes* destination, SxImageRgbaBytes* source, std::vector<SxStroke>* strokes,
                     SxBrush* brush, const SxImageAlphaByte* texture, bool resample, float ignored, float gain,
                     float textureScale);

// As SxRenderStrokes without texture and without fade: every stamped point
// gets SxStampRotatedDab at angle 0, opacity 1.0, no table, in the stroke's
// colour (its opacity is not used).
void SxRenderStrokesPlain(SxImageRgbaBytes* destination, SxImageRgbaBytes* source, std::vector<SxStroke>* strokes,
                          SxBrush* brush, bool resample);

// One dab of `color` (a colour word) with the brush's dab at scale 1.0.
// Texture value tv = 255, or with a texture trunc(t * (gain + 0.15)) limited
// to 0..255, t the texture byte at (x mod tw, y mod th) of the target pixel.
// Coverage a = trunc(float(double(tv * d) * f) * colour alpha) with
// f = opacity * (1 / 65025) in single precision, limited to 255 (an opacity
// above 1 saturates instead of wrapping); a <= 0 (or NaN) leaves the pixel;
// a = 255 writes the colour at alpha 255; otherwise the over rule.
void SxStampTexturedDab(SxImageRgbaBytes* target, const SxPoint* centre, SxColorWord color, SxBrush* brush,
                        const SxImageAlphaByte* texture, float opacity, float gain);

// One dab of *color: the table's entry for the angle (SxDabDegreeIndex), or
// without a table the brush's dab at scale 1.0. Coverage
// a = trunc(colour alpha * ((d * opacity) / 255)) in single precision, then as
// SxStampTexturedDab.
void SxStampRotatedDab(SxImageRgbaBytes* target, const SxPoint* centre, const SxColorWord* color, SxBrush* brush,
                       const SxRotatedDabTable* table, float angle, float opacity);

// Each destination pixel becomes the source pixel at (x, y) (0 outside the
// source) with its alpha moved toward alpha * v / 255 by `amount`:
// trunc(a * (1 - amount) + (v / 255) * a * amount), limited to 0..255.
// v comes from the texture resized by `scale` (bilinear; at least 1 x 1),
// tiled: with `mode` trunc(t * (gain + 0.25)) limited to 0..255; without it
// the brightness / contrast curve (-0.15, 0) then (0, 0.45) of t / 255, times
// 255. `destination` may be `source`.
void SxApplyTextureToAlpha(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination,
                           const SxImageAlphaByte* texture, bool mode, float scale, float gain, float amount);

// The same on a grey image in place, its own value standing for the alpha.
void SxApplyTextureToAlphaImage(SxImageAlphaByte* image, const SxImageAlphaByte* texture, bool mode, float scale,
                                float gain, float amount);

// Paints the line art of `source` into `target` in one colour: line art with
// the radius, the detail and the threshold 0.65 * lineThreshold + 0.35,
// inverted, brightness 0.4 / contrast 0.95, blurred at blurRadius, scaled by
// the mask (trunc(m / 255 * v)), then the colour composited through it.
// Source, target and mask (when given) must have one size; otherwise nothing
// happens.
void SxRenderSketchLayer(const SxImageRgbaBytes* source, SxImageRgbaBytes* target, const SxImageAlphaByte* mask,
                         SxColorWord color, float lineRadius, float lineDetail, float lineThreshold,
                         float blurRadius);
