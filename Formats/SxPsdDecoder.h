#pragma once
// PSD through the MagickWand: the composite image (the file's first image),
// converted to RGB when stored otherwise. The file's sections are checked
// against its header before ImageMagick reads it.

#include <cstdint>
#include <string_view>

#include "Formats/SxDecodeSupport.h"

// The composite picture, premultiplied. Damaged when ImageMagick filled in a
// file cut short; Truncated when a file that ends in its pixels cannot be
// read at all. ImageMagick reads its bytes as one run (in the budget, from a
// file).
SxDecodedPixels<SxRgbaBytes> SxDecodePsd(SxPictureSource& source);

// A PSD's header from a file's first bytes: a size beyond a picture's, no
// channels or more than 56, or a depth other than 1, 8, 16 or 32 bits is
// refused before the rest is read.
SxPictureError SxPsdHeadBudget(std::string_view head, uint64_t fileSize);

// How many bytes of a PSD can matter: its
// three sections (colour-mode data, resources, layers), walked in the file,
// then its composite: the compression, the row counts, and at most 2 bytes for
// each byte of its rows (a PackBits code gives at least one byte from two;
// raw rows are their bytes, deflated ones no more than stored blocks). The
// whole file when a section runs past its end.
uint64_t SxPsdExtent(SxPictureSource& source);
