#pragma once
// Wet-paint rendering: strokes painted with a brush that carries paint. Each
// stroke starts with a brush loaded with its colour; at every dab the brush
// first picks up some of the colour under it, then deposits its load through
// the dab, so strokes drag and mix the colours they cross. The compositing
// runs through three 256 x 256 byte tables instead of divisions.
//
// Threading: SxRenderWetStrokes reseeds the process-wide seeded random
// sequence (SxRandomFromSeed) once per stroke; its output is a function of
// its arguments, but keep it and every other seeded user on one thread. The
// tables are built once per process, on first use, safely from any thread.

#include <cstdint>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"
#include "Image/Strokes/SxBrush.h"
#include "Image/Strokes/SxStroke.h"
#include "Image/Strokes/SxStrokeRender.h"

// The dab blend tables, indexed [i][j]:
//   multiply M[i][j] = roundf(j / 255 * i), single precision;
//   divide   D[i][j] = round(i / j * 255) limited to 255, double precision, D[i][0] = 0;
//   over     O[i][j] = trunc(j * (255 - i) / 255 + i), single precision: the
//            alpha of a layer of alpha j laid over alpha i.
struct SxDabBlendTables {
    uint8_t multiply[256][256];
    uint8_t divide[256][256];
    uint8_t over[256][256];
};

// Builds the tables if they are not built yet (once per process).
void SxInitDabBlendTables();
// The tables, built on first use; never changed afterwards.
const SxDabBlendTables& SxGetDabBlendTables();

// One wet dab at `centre`. The dab is the table's entry for the angle
// (SxDabDegreeIndex), or without a table the brush's dab at scale 1.0; it is
// placed and clipped with SxPlaceDab, and dab pixel (i, j) meets paint-buffer
// pixel (i, j) (pixels past the buffer's edge are not stamped). With
// u = trunc(pickup * 255) and w = trunc(deposit * 255), each limited to
// 0..255, every pixel P under a dab byte d that is not 0, with the buffer
// pixel Q:
//   pick-up: when P alpha and u are not 0, k = (P alpha * u) >> 8 lays P over
//            Q at alpha k (Q becomes P at k = 255);
//   deposit: when Q alpha and d * w are not 0, k = (Q alpha * d * w) >> 16
//            lays Q over P at alpha k.
// Laying X over Y at alpha k: nA = O[Y alpha][k]; when nA is not 0, Y alpha
// becomes nA and each colour M[X][wt] + M[Y][255 - wt] with wt = D[k][nA].
void SxStampWetDab(SxImageRgbaBytes* target, SxImageRgbaBytes* buffer, const SxPoint* centre, SxBrush* brush,
                   const SxRotatedDabTable* table, float deposit, float angle, float pickup);

// Paints every stroke in order with a paint buffer of trunc(size + 1) pixels
// square and the rotated-dab table of the brush (SxBuildRotatedDabTable).
// With `resample` each stroke's points are respaced at
// max(4.5 * (size - 3) / 16, 0.25). For stroke i, r = SxRandomFromSeed(i, seed)
// is drawn even when the stroke is skipped; a stroke with points refills the
// buffer with its colour, and one of six points or more is stamped point by
// point with SxStampWetDab at deposit = stroke opacity * depositFactor * 0.6,
// the call's pickup and the angle atan2(dx, dy) + (k + 1) * delta of the step
// from the point before (point -1 is 2 p0 - p1), where
// delta = (2r - 1) * 0.0775f in double precision. A brush size that is not
// a number from 0 to 16384 paints nothing.
void SxRenderWetStrokes(SxImageRgbaBytes* target, std::vector<SxStroke>* strokes, SxBrush* brush, int seed,
                        bool resample, float depositFactor, float pickup);
