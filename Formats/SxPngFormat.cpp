#include "Formats/SxPngFormat.h"

#include <cstdint>

#include "Formats/SxDecodeSupport.h"

using SxDecode::AcceptableSize;
using SxDecode::Bytes;
using SxDecode::CanHold;
using SxDecode::SizeError;
using SxDecode::BigEndian32;
using SxDecode::kDeflateMaxRatio;

// PNG: the filtered rows (a filter byte and the packed samples each) pass
// through deflate.
SxPictureError SxPngBudget(std::string_view bytes) {
    if (bytes.size() < 26) return SxPictureError::NotAPicture;
    const unsigned char* b = Bytes(bytes);
    const uint64_t width = BigEndian32(b + 16), height = BigEndian32(b + 20);
    if (!AcceptableSize(int64_t(width), int64_t(height))) return SizeError(int64_t(width), int64_t(height));
    const uint64_t depth = b[24];
    const uint64_t channels = b[25] == 2 ? 3 : b[25] == 4 ? 2 : b[25] == 6 ? 4 : 1;
    const uint64_t rows = height * (1 + (width * channels * depth + 7) / 8);
    return CanHold(bytes.size(), rows, kDeflateMaxRatio) ? SxPictureError::None : SxPictureError::Truncated;
}
