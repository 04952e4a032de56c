#pragma once
// The sliding-histogram median shared by SxMedianBlur and
// SxHistogramMedianFilter.

#include <cstdint>

#include "Image/Core/SxImage.h"

// For every pixel of dst (same size as src, another buffer): red, green and
// blue become the smallest value v whose count of values <= v in the
// (2r + 1) x (2r + 1) window of src centred on the pixel reaches `target`
// (coordinates clamped to the image, so edge pixels repeat); 0 when none
// does. Alpha becomes src's alpha when alphaFromSource, else stays dst's.
// One 3 x 256 histogram of 32-bit counts slides along each row; r >= 0 and
// 2r + 1 <= 46341 (so the counts fit).
void SxMedianWindowFilter(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int r, uint32_t target,
                          bool alphaFromSource);
