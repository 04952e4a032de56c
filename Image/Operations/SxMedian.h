#pragma once
// Square median filter of 8-bit planes whose cost per pixel does not grow
// with the radius (Perreault and Hebert, "Median Filtering in Constant Time",
// 2007): one histogram per column, a two-level (16 coarse and 256 fine bins)
// kernel histogram, and vertical stripes sized so that a stripe's column
// histograms stay in the processor cache. Around it: a grey and an RGBA
// wrapper, and two-thread forms that filter the top half of an image on a
// worker thread while the calling thread filters the bottom half.
//
// Window. Output pixel (x, y) is the median of the (2r + 1)^2 samples of rows
// y - r .. y + r and columns x - r .. x + r, the first and last rows and
// columns repeated beyond the border: the value at which the running count of
// the sorted samples first exceeds 2r^2 + 2r. Radius 0 copies.
//
// Limits. Histogram counts are 16 bits wide, so the radius is at most 127.
// A radius outside 0..127, or a plane narrower or lower than 2r + 1, cannot be
// filtered: the destination then receives a plain copy of the source (callers
// rely on every destination byte being written). Null or empty images, images
// of different sizes and zero steps leave the destination untouched.

#include <cstdint>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxThreadData.h"

// Cache budget for one stripe's column histograms: 512 KiB, the value every
// wrapper uses.
constexpr unsigned long kSxMedianMemSize = 0x80000;

// Median of every sample of an interleaved plane of `channels` channels
// (1..4), each channel on its own; rows are `srcStep` and `dstStep` bytes
// apart (negative steps walk upward). `memsize` bounds the column histograms
// of one stripe (544 bytes per column and channel); neighbouring stripes
// overlap by 2r columns and the result does not depend on the striping.
// src and dst are separate planes, or the very same pointer (then filtered
// from a private copy).
void SxMedianFilterPlane(const uint8_t* src, uint8_t* dst, int width, int height, int srcStep, int dstStep,
                         int radius, int channels, unsigned long memsize);

// dst = median of src; dst may be src (filtered from a private copy).
void SxMedianFilterAlpha(const SxImageAlphaByte* src, SxImageAlphaByte* dst, int radius);

// dst's red, green and blue = medians of src's, dst's alpha = src's alpha;
// dst may be src.
void SxMedianFilterColor(const SxImageRgbaBytes* src, SxImageRgbaBytes* dst, int radius);

// The image filtered in place on two threads (SxRunTwoHalves): half =
// height / 2; a copy of rows 0 .. half + r - 1 and a copy of rows
// half - r .. height - 1 are filtered at once, and rows 0 .. half - 1 and
// half .. height - 1 are taken from them. The same bytes as the one-thread
// filter. An image lower than 2r + 2 rows is filtered on the calling thread
// alone. Running out of memory in either half throws std::bad_alloc after
// both have ended, with the image as it was.
void SxMedianFilterAlphaTwoThreads(SxImageAlphaByte* image, int radius);
void SxMedianFilterColorTwoThreads(SxImageRgbaBytes* image, int radius);

// Worker bodies of the two-thread forms: filter the payload's image in place
// at radius trunc(radius) and return true. Running out of memory throws
// std::bad_alloc, with the image as it was.
bool MedianFilterThread(const ThreadAlphaImageData& data, float radius);
bool MedianFilterColorThread(const ThreadImageData& data, float radius);
