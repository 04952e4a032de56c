#pragma once
// Further neighbourhood filters: the stack blur of colour images, the box blur
// of 16-bit grey images, a run-length Gaussian blur of 8-bit grey images, a
// motion blur along a direction and the median of red, green and blue.
//
// The colour filters take (source, destination, ...) and accept
// destination == source (they then work from a private copy or an
// intermediate plane). Where a radius is too small to act the source is copied
// into the destination with CopyPixelsFrom. Null or empty images, and
// source and destination of different sizes where the filter needs equal
// ones, leave the destination untouched. A NaN radius counts as one too
// small to act; other out-of-range arguments are limited as each function
// says, so no call hangs or reads outside an image.

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// Stack blur with r = trunc(radius): each pass weights the samples at
// offsets -r..r by r + 1 - |offset| (summing to (r + 1)^2), positions past a
// line's ends taking the end pixel, and truncates the weighted sum divided by
// (r + 1)^2. Rows first, then columns; all four channels alike (alpha is not a
// weight). r < 1 copies. Both images must have the same size. Radii above
// 2^24 count as 2^24.
void SxStackBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius);

// The grey box blur of SxBoxBlurAlpha (same radius rule, 2r x 2r window
// clipped to the image, output rectangle, copy fallback and single-precision
// running sums) on 16-bit values; each output is trunc(sum / count).
void SxBoxBlurAlpha16(const SxImageAlpha16* source, SxImageAlpha16* destination, const SxRect* rect, float radius);

// Gaussian blur in place, first along every column, then along every row.
// Spread e = |radius * 1.35f| + 1, s = e / sqrt(2 ln 255), half-width
// L = ceil(sqrt(2 s^2 ln 255)); taps tap[L +- i] = trunc(255 exp(-i^2 / 2s^2))
// of which taps 0 .. 2L - 1 weigh the offsets -L .. L - 1 (positions past a
// line's ends take the end value); each value becomes trunc(sum / weights) in
// integers. The sum is gathered run by run of equal values, so flat areas cost
// little whatever the radius. A radius that is not above 0 or not finite, or
// whose half-width would exceed 2^20, does nothing.
void SxGaussianBlurAlpha(SxImageAlphaByte* image, double radius);

// Averages each pixel with the pixels on a line of n = trunc(length) samples
// from it in the direction `angle` (radians; Bresenham steps toward
// (trunc(cos(angle) n), trunc(sin(angle) n))), stopping at the image's edge.
// Alpha is the mean alpha; colours are alpha-weighted means; where the mean
// alpha is 0 the destination keeps its colour bytes. n below 1 (or a length or
// angle that is not finite) leaves the destination unchanged. Both images must
// have the same size. Lengths above 2^30 count as 2^30.
void SxMotionBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float length, float angle);

// Median of red, green and blue separately over the (2r + 1) x (2r + 1)
// window (r = the radius rounded half away from zero, edge pixels repeated):
// the smallest v whose count of window values <= v reaches
// ceil((2r + 1)^2 / 2). Alpha is the source pixel's. A radius of 0, a negative
// or NaN radius, or one whose triple exceeds the width or height copies. Both
// images must have the same size.
void SxMedianBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius);
