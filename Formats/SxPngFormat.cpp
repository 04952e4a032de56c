#include "Formats/SxPngFormat.h"

#include <cstdint>
#include <cstring>

using SxDecode::AcceptableSize;
using SxDecode::Bytes;
using SxDecode::CanHold;
using SxDecode::SizeError;
using SxDecode::BigEndian32;
using SxDecode::kDeflateMaxRatio;

namespace {

// A chunk is its data's length, its type, its data and a checksum.
constexpr uint64_t kChunkFrame = 12;
// The signature, then the header chunk with 13 bytes of data.
constexpr uint64_t kHeaderEnd = 8 + kChunkFrame + 13;

// Whether the chunks after the header end before the end chunk does.
bool EndsBeforeItsEnd(std::string_view bytes) {
    const unsigned char* b = Bytes(bytes);
    const uint64_t size = bytes.size();
    uint64_t at = kHeaderEnd;
    while (size - at >= kChunkFrame) {
        const uint64_t length = BigEndian32(b + at);
        if (std::memcmp(b + at + 4, "IEND", 4) == 0) return false;
        if (length > size - at - kChunkFrame) return true;
        at += kChunkFrame + length;
    }
    return true;
}

}  // namespace

// PNG: the filtered rows (a filter byte and the packed samples each) pass
// through deflate. The size is the header chunk's, which comes first.
SxPictureBudget SxPngBudget(std::string_view bytes) {
    // A file that ends inside its header holds no picture at all.
    const unsigned char* b = Bytes(bytes);
    if (bytes.size() < kHeaderEnd || BigEndian32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) {
        return {SxPictureError::NotAPicture};
    }
    const uint64_t width = BigEndian32(b + 16), height = BigEndian32(b + 20);
    if (!AcceptableSize(int64_t(width), int64_t(height))) return {SizeError(int64_t(width), int64_t(height))};
    const uint64_t depth = b[24];
    const uint64_t channels = b[25] == 2 ? 3 : b[25] == 4 ? 2 : b[25] == 6 ? 4 : 1;
    const uint64_t rows = height * (1 + (width * channels * depth + 7) / 8);
    if (!CanHold(bytes.size(), rows, kDeflateMaxRatio)) return {SxPictureError::Truncated};
    return {SxPictureError::None, EndsBeforeItsEnd(bytes)};
}
