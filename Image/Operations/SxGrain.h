#pragma once
// Film grain: an 8-bit texture, neutral at 127, whose deviation times an
// amount is added to a picture's colours. Without a texture one is grown from
// fractal value noise.

#include <cstdint>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// Adds grain in place: for each pixel with texture byte g (read with the
// texture's own row length), red, green and blue become
// trunc(c + float(g - 127) * amount) clamped to 0..255; alpha stays.
// Without a texture, one of the picture's size is made with
// SxMakeGrainTexture(seed, a, radius) and blurred with SxFractionalBlurAlpha
// at radius * 1.5. A texture smaller than the picture leaves the picture
// unchanged. A NaN amount adds nothing; amounts beyond +-256 act as +-256
// (every non-neutral byte already saturates there).
void SxAddGrain(SxImageRgbaBytes* picture, const SxImageAlphaByte* grain, unsigned seed, float a, float radius,
                float amount);

// Fills the whole texture with fractal value noise (4 octaves, steps 0.2,
// 0.35, 0.65, 1.25 lattice cells per D pixels, D = 2 radius (a / 15)), each
// row in one pass per octave carrying the left lattice values from cell to
// cell. When D is not a positive number (zero, negative or NaN radius or a)
// the texture is filled with the neutral 127.
void SxMakeGrainTexture(SxImageAlphaByte* grain, unsigned seed, float a, float radius);

// Grain on an 8-bit picture: v = clamp(p + g - 127); with
// k = trunc((1 - amount) * 256), p becomes (p k + v (256 - k) + 127) >> 8.
// k is limited to 0..256 (amount outside 0..1 acts as its nearest end; NaN as
// 0). The texture rules of SxAddGrain apply.
void SxAddGrainAlpha(SxImageAlphaByte* picture, const SxImageAlphaByte* grain, unsigned seed, float a, float radius,
                     float amount);

// One pixel: red, green, blue become clamp(c + g - 127) (alpha kept), then the
// pixel moves back toward its old value by 1 - amount (SxLerpPixel). A NaN
// amount leaves the pixel.
void SxGrainPixel(SxRgbaBytes* pixel, uint8_t grain, float amount);
