#pragma once
// Oil paint: every pixel takes the colour of the most common intensities of
// its neighbourhood, weighted strongly toward the most frequent one. In place
// (read from a private copy); red, green and blue change, alpha is kept.
//
// With r = trunc(size) / 2, the window of (x, y) is rows max(0, y - r) ..
// min(H, y + r + 1) - 1 and columns likewise. The intensity of a pixel is
// trunc(0.2126 R + 0.7152 G + 0.0722 B) in double precision. Each neighbour
// that passes the shape test adds to the bin of its intensity (a count and
// the sums of its red, green and blue). With m the largest count (at least
// 1), w_k = (count_k / m)^8 in single precision, each channel is
// sum over k of sum_k * w_k / count_k, divided by 1e-6 + the sum of w_k,
// truncated and clamped to 0..255. A pixel whose window holds one intensity
// comes out one level lower in every channel above 0.
//
// Null or empty images and masks, and sizes that are not finite, negative or
// above kSxOilMaxSize, do nothing.

#include "Image/Core/SxImage.h"
#include "Image/Core/SxThreadData.h"

// Keeps a window's channel sums within 32 bits.
constexpr float kSxOilMaxSize = 2048.0f;

// Circular window: offsets with dx^2 + dy^2 <= r^2.
void SxOilify(SxImageRgbaBytes* image, float size);

// Window shaped by `mask`, resampled (bilinear) into an s x s grey image,
// s = trunc(size), from {0, 0, mask width - 1, mask height - 1} to
// {0, 0, size - 1, size - 1}: a neighbour counts when the resampled byte at
// its position from the clipped window's top-left corner exists and is at
// least 128 (at the image borders the mask stays anchored at that corner).
void SxOilifyWithMask(SxImageRgbaBytes* image, const SxImageAlphaByte* mask, float size);

// SxOilifyWithMask split in two (SxRunTwoHalves): with half = H / 2 and
// s = trunc(size), a copy of rows 0 .. half + s - 1 and a copy of rows
// half - s .. H - 1 are filtered at once; then the top part is copied back
// to rows 0.., and the bottom part from its row s on to rows half... The
// same bytes as SxOilifyWithMask. Runs on the calling thread alone with fewer
// than 2 processors or when half < s (the bottom part would start above the
// image).
void SxOilifyWithMaskThreaded(SxImageRgbaBytes* image, const SxImageAlphaByte* mask, float size);

// Worker body of the threaded form: SxOilifyWithMask on the payload image
// with the payload mask; true.
bool GimpWeightedMaskThread(const ThreadImageData& imageData, const ThreadAlphaImageData& maskData, float maskSize);
