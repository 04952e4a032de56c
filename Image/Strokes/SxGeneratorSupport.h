#pragma once
// Small helpers shared by the stroke generators.

#include <cmath>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Core/SxTypes.h"

// The photo pixel at the truncated coordinates of p; 0 (transparent black)
// outside the photo, for a coordinate that is not a number, or without a photo.
inline SxColorWord SxPhotoColorAt(const SxImageRgbaBytes* photo, SxPoint p) {
    if (!SxHasPixels(photo) || std::isnan(p.x) || std::isnan(p.y)) return 0;
    return photo->GetPixel(SxTruncCoord(p.x), SxTruncCoord(p.y));
}

// The mask byte at the truncated coordinates of p; 0 outside the mask.
inline SxAlphaByte SxMaskValueAt(const SxImageAlphaByte* mask, SxPoint p) {
    if (!SxHasPixels(mask) || std::isnan(p.x) || std::isnan(p.y)) return 0;
    const int32_t x = SxTruncCoord(p.x), y = SxTruncCoord(p.y);
    if (x < 0 || y < 0 || x >= mask->width || y >= mask->height) return 0;
    return mask->GetRow(y)[x];
}

// True when every argument is a finite number.
template <typename... T>
bool SxAllFinite(T... values) {
    return (std::isfinite(values) && ...);
}

// The line art of `source` (radius, detail 1, threshold) drawn into `work`,
// its grey inverted into `mask` (the size of both) and pushed toward black
// and white (brightness 0.4, contrast 0.95): bright where the lines are.
void SxInvertedLineArtMask(const SxImageRgbaBytes& source, SxImageRgbaBytes& work, float radius, float threshold,
                           SxImageAlphaByte& mask);
