#pragma once
// Marking a region in an 8-bit mask: the inside of a polygon, or the pixels
// connected to a seed whose colour is near the seed's.

#include <cstdint>
#include <vector>

#include "Image/Core/SxImage.h"

// Writes 255 inside the polygon (coordinates truncated to whole pixels), by
// a scan-line fill with an active edge list in integer arithmetic: in each
// row the pixels strictly between a pair of crossings. When the last point
// differs from the first, the first point is appended to the caller's
// polygon. An empty polygon, a point that is not finite or a null argument
// does nothing; rows outside the mask are skipped without being scanned
// pixel by pixel.
void SxFillPolygonMask(SxImageAlphaByte* mask, std::vector<SxPoint>* polygon);

// Colour-similarity flood fill from *seed (truncated) into `mask` (the
// image's size): a pixel's value is trunc(255 - 255 * sqrt(sum over the
// channels of ((c - seed c) / tolerance)^2)), a tolerance of 0 counting as
// 0.0001; pixels connected to the seed by accepted pixels take their value
// where it is above the mask's. The fill stops after 99999 span seeds. A
// seed outside the image, a mask of another size or a null argument does
// nothing.
void SxFloodFillSimilar(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, const SxPoint* seed,
                        int32_t toleranceRed, uint32_t toleranceGreen, int32_t toleranceBlue,
                        int32_t toleranceAlpha);
