#pragma once
// Pixel spread: every pixel is copied to a random nearby position of the
// same image, which gives a grainy, dissolved look. Both work in place.
//
// The seed is handed to SxSeedRandom (the process-wide seeded sequence), but
// the offsets are drawn from SxRandom01, which that seed does not touch, so
// every run gives another result whatever the seed.
//
// Walking rows from the top and columns from the left, three draws u1, u2, u3
// per position: angle = float(u1 * 2 pi - pi),
// nx = x + floor(float(2 u2 a - a) * sinf(angle)),
// ny = y + floor(float(2 u3 a - a) * cosf(angle)); when (nx, ny) lies inside
// the image, the value now at (x, y) is written there. The image changes
// while it is walked: a value moved forward can be met again and moved on.
// Null or empty images and an amount that is not finite do nothing.

#include <cstdint>

#include "Image/Core/SxImage.h"

void SxSpreadPixels(SxImageRgbaBytes* image, uint32_t seed, float amount);
void SxSpreadAlpha(SxImageAlphaByte* image, uint32_t seed, float amount);
