#pragma once
// BMP: decoded here straight into the picture's buffer, with its memory
// budget checked first.
//
// Every header version is read: the OS/2 core header (12 bytes, palette of
// 3-byte entries), the OS/2 2.x header (16 to 64 bytes), the Windows
// headers of 40 bytes (bit masks following it for BI_BITFIELDS and
// BI_ALPHABITFIELDS), 52 and 56 (masks inside, the second with alpha), 108
// and 124. Pixels of 1, 2, 4 and 8 bits index a palette (indices beyond it
// are opaque black), RLE8 and RLE4 run-length codings included (pixels its
// runs skip stay transparent); 16 and 32 bits go through bit masks, each
// channel of any width brought to the full range 0-255 as v * 255 / max,
// rounded (a white RGB565 pixel is 255, 255, 255); 24 bits are B, G, R.
// A 32-bit picture without masks takes its fourth byte as alpha unless every
// pixel's is zero; so does a picture whose alpha mask gives zero everywhere
// (such files are opaque pictures that leave the alpha unset). Rows are stored
// bottom-up, or top-down when the height is negative.

#include <cstdint>
#include <string_view>

#include "Formats/SxDecodeSupport.h"

// None when the file can hold the pixels its header claims (uncompressed rows
// in full; a run-length pair, 2 bytes, gives at most 255 pixels, so deltas
// and an early end of the picture count as damage); Truncated when it cannot,
// TooLarge or NotAPicture for a size that is refused, NotAPicture for a header
// that is broken (an unknown size or coding, masks that are empty, overlap or
// leave the pixel, a palette count beyond the depth, data that starts inside
// the headers).
SxPictureError SxBmpBudget(std::string_view bytes);

// How many bytes of a BMP can matter: up to the end of its rows when they
// are uncompressed; for run-length data, 4 bytes a pixel and 1 MiB after its
// start (its codes give at least one pixel for 2 bytes). All of them when
// the headers cannot be read.
uint64_t SxBmpExtent(SxPictureSource& source);

// The picture, premultiplied: its headers and palette from the source's
// first bytes, its rows read through the source from where they start (in
// bands, or run by run), the gap before them unread. A run-length picture
// whose data ends before its end-of-picture code keeps what was decoded (the
// rest transparent) and is Damaged; pixels its runs put outside the picture
// are dropped.
SxDecodedPixels<SxRgbaBytes> SxDecodeBmp(SxPictureSource& source);
