/*
 * Checks from the BMP headers alone whether the bytes after the pixel data offset can hold the
 * pixels the header claims. It picks the OS/2 core or Windows layout by header size, refuses sizes
 * through AcceptableSize, then compares the data with the padded rows or the run-length bound.
 */
#include "Formats/SxBmpFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Formats/SxDecodeSupport.h"

using SxDecode::AcceptableSize;
using SxDecode::Bytes;
using SxDecode::CanHold;
using SxDecode::SizeError;
using SxDecode::LittleEndian16;
using SxDecode::LittleEndian32;

// BMP: uncompressed rows are stored in full; a run-length pair (2 bytes) gives
// at most 255 pixels (deltas and an early end-of-picture are taken as damage).
SxPictureError SxBmpBudget(std::string_view bytes) {
    // 26 bytes reach the core header's depth field; the longer headers need 34 to reach the
    // coding.
    if (bytes.size() < 26) return SxPictureError::NotAPicture;
    const unsigned char* b = Bytes(bytes);
    const uint32_t headerSize = LittleEndian32(b + 14);
    uint64_t width, height, bitsPerPixel;
    uint32_t compression = 0;
    if (headerSize == 12) {  // OS/2 core header
        width = LittleEndian16(b + 18);
        height = LittleEndian16(b + 20);
        bitsPerPixel = LittleEndian16(b + 24);
    } else {
        if (bytes.size() < 34) return SxPictureError::NotAPicture;
        // Heights are negative for top-down rows; widening to 64 bits before abs keeps INT32_MIN's
        // magnitude representable.
        width = uint64_t(std::abs(int64_t(int32_t(LittleEndian32(b + 18)))));
        height = uint64_t(std::abs(int64_t(int32_t(LittleEndian32(b + 22)))));
        bitsPerPixel = LittleEndian16(b + 28);
        compression = LittleEndian32(b + 30);
    }
    if (!AcceptableSize(int64_t(width), int64_t(height))) return SizeError(int64_t(width), int64_t(height));
    const uint64_t pixels = width * height;
    // Clamped so an offset past the end leaves zero data bytes instead of wrapping.
    const uint64_t offset = std::min<uint64_t>(LittleEndian32(b + 10), bytes.size());
    const uint64_t data = bytes.size() - offset;
    switch (compression) {
        case 0:  // BI_RGB
        case 3:  // BI_BITFIELDS
        case 6:  // BI_ALPHABITFIELDS
            // Rows pad to 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 = 3 words, 12 bytes a
            // row.
            return data >= ((width * bitsPerPixel + 31) / 32) * 4 * height ? SxPictureError::None
                                                                          : SxPictureError::Truncated;
        case 1:  // BI_RLE8
        case 2:  // BI_RLE4
            // Ratio 128 covers 255 pixels per 2 bytes: 1000 data bytes allow 128000 pixels.
            return CanHold(data, pixels, 128) ? SxPictureError::None : SxPictureError::Truncated;
        default:
            return SxPictureError::None;  // the reader refuses other codings
    }
}
