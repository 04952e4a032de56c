#pragma once
// PNG straight into the library's pixels, with libpng.
//
// The pixels are those Qt's reader gave (which read PNGs before, also on
// libpng, and whose pictures were then converted to ours): gamma and colour
// profiles are not applied; 16-bit samples are rounded to 8 bits (v / 257);
// a palette index beyond the palette is its first colour (beyond a 1-bit
// palette of one colour, transparent); a grey picture's transparent level is
// one its bit depth can hold; then the colours are premultiplied.
//
// libpng is given only the chunks that describe the pixels (the header, the
// palette, its transparency, up to the first image data chunk, and any
// critical chunk it refuses): the others (text, metadata, animation) are
// passed over in the file unread, so a chunk that claims more than the file
// holds costs nothing, and nothing is allocated for what a chunk claims. The
// image data is inflated and its rows unfiltered here, a band of rows at a
// time, each row turned into pixels where it lies (an interlaced pass's
// pixels placed where they belong, so no copy of the picture is held
// beside it); no more of it is read than the rows can plausibly take
// (SxPngPlausibleBytes), and nothing after the last row. Data that does not
// start as a zlib stream is refused before anything is allocated.

#include "Formats/SxDecodeSupport.h"

class SxPictureSource;

// Decodes a PNG from its source (in memory, or its open file read in pieces
// where they are needed, so that a file is never read whole and a long tail,
// or a chunk that covers one, is not read): premultiplied colour pixels,
// the scratch (rows, the inflater's) taken from the source's budget.
// Damaged with the pixels when its data is cut short or broken (the rows
// missing are transparent) or the file ends before its end chunk; Truncated
// when the file ends before its image data; NotAPicture for bytes libpng
// refuses or data that starts no zlib stream; TooLarge when the budget
// cannot give the scratch.
SxDecodedPixels<SxRgbaBytes> SxDecodePng(SxPictureSource& source);
