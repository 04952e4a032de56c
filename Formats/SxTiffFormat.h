#pragma once
// TIFF: decoded here through libtiff, from its bytes or from its open file
// (TIFFClientOpen over the file: only the directory and the strips or tiles
// it points to are read), with its memory budget checked first; and
// libtiff's process-wide message handlers.
//
// The pixels are those Qt's TIFF reader gave: 1-bit and 8-bit grey, 8-bit
// palettes, 16-bit grey and 16-bit RGB and RGBA are read row by row (16 bits
// brought to 8 rounded, a colour map's entries by their high bytes); every
// other layout (8-bit RGB and RGBA, YCbCr, CMYK, ...) through libtiff's RGBA
// reader, its alpha taken as premultiplied when the file says which alpha it
// holds and as straight when it does not. Floating-point samples are not read.

#include <optional>
#include <string_view>

#include "Formats/SxDecodeSupport.h"

// The budget of the first directory of a classic TIFF.
SxPictureBudget SxTiffBudget(std::string_view bytes);

// The first directory's picture, premultiplied, in its stored orientation.
// Damaged when a strip or tile runs past the end of the file but the picture
// decodes; Truncated when such a picture cannot be decoded.
SxDecodedPixels<SxRgbaBytes> SxDecodeTiff(std::string_view bytes);

// The same read from the open file whose first bytes are `head` (never
// nullopt: a TIFF's data may lie anywhere in its file, so it is always read
// where libtiff asks, never whole).
std::optional<SxDecodedPixels<SxRgbaBytes>> SxDecodeTiffFile(std::string_view head, SxPlatform::FileReader& file);

// ImageMagick and Qt's TIFF plugin share libtiff, whose message handlers are
// process-wide. Makes sure they are harmless for Qt; the decoders and writers
// call it before their first picture, and start-up may call it early.
void SxPrepareTiffForQt();
