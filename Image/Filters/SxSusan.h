#pragma once
// SUSAN edge detection on an 8-bit image: each pixel is compared with its
// neighbourhood through a brightness-similarity table; the edge response is
// the shortfall of similar neighbours below a geometric threshold; edges
// survive a non-maximum suppression along their direction, are thinned, and
// drawn as black lines on white.
//
// Edge marks: one byte per pixel, 100 for none; values below 8 are edges
// (1 first-moment test, 2 second-moment test, 3 moved back into line by the
// thinning, 4 and more added when extending a line end).

#include <cstdint>
#include <vector>

#include "Image/Core/SxImage.h"

// t = 20, form 6, the 3 x 3 mask, thinning; the image becomes white (255)
// with black (0) edges. Images smaller than 5 x 5 get no suppression (and so
// come out white); smaller than 9 x 9 are not thinned.
void SxSusanEdgeDetect(SxImageAlphaByte* image);

// The 513-entry table for differences d = -256..256 at index d + 256:
// trunc(100 * exp(-(d/t)^2)), or trunc(100 * exp(-(d/t)^6)) for form 6.
// A threshold t of 0 or below leaves the table empty.
void SxSusanSetupBrightnessLut(std::vector<uint8_t>* table, int32_t t, int32_t form);

// The stages. `image` is width x height bytes, `response` and `marks` have
// the same size (marks filled with 100 by the caller), `table` is a full
// table from SxSusanSetupBrightnessLut. Sizes of 0 or below do nothing.
// 3 x 3 mask with the geometric threshold 730; the fourth argument is not read.
void SxSusanEdgesSmall(const uint8_t* image, int32_t* response, uint8_t* marks, const std::vector<uint8_t>& table,
                       int32_t unused, int32_t width, int32_t height);
// 37-pixel mask with the geometric threshold maxNo.
void SxSusanEdges(const uint8_t* image, int32_t* response, uint8_t* marks, const std::vector<uint8_t>& table,
                  int32_t maxNo, int32_t width, int32_t height);
// Thins the marks in place.
void SxSusanThin(const int32_t* response, uint8_t* marks, int32_t width, int32_t height);
// Mode 0: the 3 x 3 block around every edge pixel becomes 255 (all blocks
// first); then, in every mode, every edge pixel becomes 0.
void SxSusanEdgeDraw(uint8_t* image, const uint8_t* marks, int32_t width, int32_t height, int32_t mode);
