#pragma once
// WebP: still WebPs are decoded here with libwebp, straight into the
// picture's buffer (the same decoder and settings as Qt's reader); animated
// ones go to Qt. A lossy one is held to the bound of its coding; a lossless
// one can hold any size in a few bytes, and libwebp reads its codes before it
// allocates anything.

#include <string_view>

#include "Formats/SxDecodeSupport.h"

SxPictureBudget SxWebpBudget(std::string_view bytes);

// Whether the WebP is animated (left to Qt's reader).
bool SxIsAnimatedWebp(std::string_view bytes);

// A still WebP, premultiplied. One whose data ends early keeps the rows
// decoded before the end (the rest transparent, or black when opaque) and is
// Damaged.
SxDecodedPixels<SxRgbaBytes> SxDecodeWebp(std::string_view bytes);
