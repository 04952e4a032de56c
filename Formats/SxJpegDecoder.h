#pragma once
// JPEG straight into the library's pixels.
//
// Photos are mostly JPEGs. libjpeg-turbo (the library behind Qt's JPEG reader)
// decodes them here straight into the alpha-first pixel order, which saves
// Qt's intermediate image and its two conversions: several times faster on a
// 24-megapixel photo, with the same pixels (the same library with the same
// default settings). JPEGs in CMYK or YCCK are turned into colours here as
// well. libjpeg reads through the picture source and its arrays come from
// the open's budget.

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

// The most bytes a JPEG file whose first bytes are `head` can plausibly take:
// its header (its segments up to its first scan's header, whole in `head`),
// kJpegPlausibleBlockBytes for each 8 x 8 block of each component, and
// kJpegPlausibleSegmentBytes for the tables and other segments between its
// scans and after them. 0 when the header is not whole in `head` or is
// refused. The allowance per block is 4 bytes a sample: random noise, the
// costliest picture there is to code, takes 1.4 bytes a sample at quality
// 100 (4:4:4 and 4:2:0 alike, baseline, progressive or optimised), real
// photos far less.
constexpr uint64_t kJpegPlausibleBlockBytes = 64 * 4;
constexpr uint64_t kJpegPlausibleSegmentBytes = uint64_t(1) << 20;
uint64_t SxJpegPlausibleBytes(std::string_view head);

// How many bytes of a JPEG can matter (the table's extent): no more than it
// can plausibly take (SxJpegPlausibleBytes; a header that runs on past the
// head is walked through the source to its frame, no further than 32 MiB,
// the most a header takes), so that a long tail after the picture's end (or
// data that never ends it) is not read; all of them when its header is not
// whole or is refused (the decoder judges it).
uint64_t SxJpegExtent(SxPictureSource& source);

// Decodes a JPEG in RGB, YCbCr, grey, CMYK or YCCK through its source, in
// pieces as libjpeg asks for them: opaque colour pixels. Damaged with the
// pixels when data was missing or broken (bytes libjpeg refuses after the
// first scan's header are left out from the segment it refused, so a
// progressive picture followed by other bytes shows its scans before them;
// a progressive picture whose scans end before every coefficient is whole
// is damaged too; a picture not ended where the source ends is damaged as a
// cut one, the bytes after a single scan's data passed over to the next
// marker at the speed of a search, not a byte at a time); Truncated when the
// source ends inside its header, NotAPicture for a header longer than the
// most a header takes. libjpeg's arrays (a progressive picture's
// coefficients, its rows) are taken from the budget.
SxDecodedPixels<SxRgbaBytes> SxDecodeJpeg(SxPictureSource& source);
