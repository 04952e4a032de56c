#pragma once
// JPEG straight into the library's pixels.
//
// Photos are mostly JPEGs. libjpeg-turbo (the library behind Qt's JPEG reader)
// decodes them here straight into the alpha-first pixel order, which saves
// Qt's intermediate image and its two conversions: several times faster on a
// 24-megapixel photo, with the same pixels (the same library with the same
// default settings). JPEGs in CMYK or YCCK are turned into colours here as
// well. libjpeg's own memory is capped.

#include <cstdint>
#include <string_view>

#include "Formats/SxDecodeSupport.h"

// Whether the bytes start like a JPEG.
bool SxIsJpeg(std::string_view bytes);

// The budget of a JPEG (every 8 x 8 block of every component costs at least
// one bit with Huffman coding, 1/8 bit with the arithmetic coder). Truncated
// as well when the file ends inside its header, NotAPicture when the header
// is no JPEG's.
SxPictureError SxJpegBudget(std::string_view bytes);

// The same budget from the first bytes of a file of `fileSize` bytes: None
// when the header runs on past them (the decoder judges it with the whole
// file), NotAPicture when data that is no marker runs from the header to
// the end of them.
SxPictureError SxJpegHeadBudget(std::string_view head, uint64_t fileSize);

// Decodes a JPEG in RGB, YCbCr, grey, CMYK or YCCK: opaque colour pixels, or
// grey levels (a grey JPEG's own levels; a colour one reduced like every
// colour picture). Damaged with the pixels when data was missing or broken;
// Truncated when the file ends inside its header.
SxDecodedPixels<SxRgbaBytes> SxDecodeJpeg(std::string_view bytes);
SxDecodedPixels<SxAlphaByte> SxDecodeJpegGrey(std::string_view bytes);
