#pragma once
// JPEG straight into the library's pixels.
//
// Photos are mostly JPEGs. libjpeg-turbo (the library behind Qt's JPEG reader)
// decodes them here straight into the alpha-first pixel order, which saves
// Qt's intermediate image and its two conversions: several times faster on a
// 24-megapixel photo, with the same pixels (the same library with the same
// default settings). JPEGs in other colour spaces (CMYK, YCCK) are left to
// Qt's reader. libjpeg's own memory is capped.

#include <string_view>

#include "Formats/SxDecodeSupport.h"

// Whether the bytes start like a JPEG.
bool SxIsJpeg(std::string_view bytes);

// The budget of a JPEG (every 8 x 8 block of every component costs at least
// one bit with Huffman coding, 1/8 bit with the arithmetic coder).
SxPictureError SxJpegBudget(std::string_view bytes);

// Decodes a JPEG in RGB, YCbCr or grey: opaque colour pixels, or grey levels
// (a grey JPEG's own levels; a colour one reduced like every colour picture).
// Damaged with the pixels when data was missing or broken. None without
// pixels: a colour space this decoder leaves to others (CMYK, YCCK).
SxDecodedPixels<SxRgbaBytes> SxDecodeJpeg(std::string_view bytes);
SxDecodedPixels<SxAlphaByte> SxDecodeJpegGrey(std::string_view bytes);
