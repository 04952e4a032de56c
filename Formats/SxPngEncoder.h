#pragma once
// The PNG encoder of the picture export: 8-bit RGBA (colour type 6), straight
// alpha, the resolution as a pHYs chunk, as Qt's writer stores a
// QImage::Format_ARGB32 picture, but encoded on the driver's threads.
//
// The rows go in bands of a fixed number of rows (set by the width alone, so
// the file never depends on the thread count). Each band is filtered (the
// adaptive choice of the five PNG filters by the least sum of absolute
// values) and deflated on its own, primed with the last 32 KiB of the
// filtered rows before it; every band but the last ends on a byte boundary
// with an empty stored block, so the bands joined in order are one zlib
// stream, whose Adler-32 is combined from the bands'. Each band is its own
// IDAT chunk.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Formats/SxPictureWrite.h"
#include "Formats/SxPixelRows.h"
#include "Foundation/SxByteSink.h"

// The deflate level of the export (zlib's 0..9): 4 makes files about a tenth
// larger than 6 (Qt's and libpng's default) in a third of the time.
inline constexpr int kSxPngLevel = 4;

// The resolution stored as a pHYs chunk, in dots per metre (none when both are 0).
struct SxPngDensity {
    int x = 0;
    int y = 0;
};

class SxEncodedPng;

// The encoder's result: the file, or null with the reason (NoPicture for an
// empty picture, EncodeFailed for every other refusal).
struct SxPngEncoding {
    std::unique_ptr<SxEncodedPng> png;
    SxWriteStatus status;
};

// A whole PNG file in memory, as pieces in file order.
class SxEncodedPng {
public:
    // Appends the file to `sink`; false when the sink refused bytes.
    bool WriteTo(SxPlatform::ByteSink& sink) const;
    size_t Size() const;

private:
    friend SxPngEncoding SxEncodePng(const SxPixelRowSource&, SxPngDensity, int);
    std::vector<std::vector<uint8_t>> pieces_;
};

// Encodes rows of straight-alpha pixels, read where they lie (the row source
// of the JPEG encoder too). Null, with the reason ("the picture is too
// wide"), for no rows, an empty or too wide picture, or too little memory.
SxPngEncoding SxEncodePng(const SxPixelRowSource& rows, SxPngDensity density, int level = kSxPngLevel);

// The table's PNG writer (Formats/SxPictureFormats.h): straight-alpha rows
// at the default compression, encoded and appended to the sink.
SxWriteStatus SxWritePng(const SxPictureWrite& picture, SxPlatform::ByteSink& sink);
