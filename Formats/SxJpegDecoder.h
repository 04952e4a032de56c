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
#include <optional>
#include <string_view>

#include "Formats/SxDecodeSupport.h"

namespace SxPlatform {
class FileReader;
}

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
// colour picture). Damaged with the pixels when data was missing or broken
// (bytes libjpeg refuses after the first scan's header are left out from the
// segment it refused, so a progressive picture followed by other bytes shows
// its scans before them; a progressive picture whose scans end before every
// coefficient is whole is damaged too); Truncated when the file ends inside
// its header.
SxDecodedPixels<SxRgbaBytes> SxDecodeJpeg(std::string_view bytes);
SxDecodedPixels<SxAlphaByte> SxDecodeJpegGrey(std::string_view bytes);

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

// A JPEG read from its open file as it is decoded, when the file is larger
// than its picture can plausibly take (SxJpegPlausibleBytes of `head`, the
// file's first bytes): libjpeg is given the head and then the file in
// pieces, up to that many bytes, so that a long tail after the picture's end
// (or data that never ends it) is not read; a picture still not ended there
// is Damaged, as a cut one. A header that runs on past the head is walked in
// the file first (window by window, no further than 32 MiB, the most a
// header takes: one longer is refused), and a frame it finds over its budget
// refused there. nullopt for a file of a plausible size or one that ends
// inside its header: such a file is read whole and decoded from memory
// (SxDecodeJpeg).
std::optional<SxDecodedPixels<SxRgbaBytes>> SxDecodeJpegFile(std::string_view head, SxPlatform::FileReader& file);
