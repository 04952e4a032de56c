#include "Formats/SxPngFormat.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "Formats/SxPictureSource.h"
#include "Formats/SxPngChunks.h"
#include "Foundation/SxFiles.h"

using SxDecode::AcceptableSize;
using SxDecode::Bytes;
using SxDecode::CanHold;
using SxDecode::SizeError;
using SxDecode::BigEndian32;
using SxDecode::kDeflateMaxRatio;

namespace {

// The signature, then the header chunk with 13 bytes of data.
constexpr uint64_t kHeaderEnd = kSxPngSignatureBytes + kSxPngChunkFrame + 13;

// The bytes of the filtered rows of a PNG whose header chunk `b` starts with
// (after the signature).
uint64_t RowBytes(const unsigned char* b) {
    const uint64_t width = BigEndian32(b + 16), height = BigEndian32(b + 20);
    const uint64_t depth = b[24];
    const uint64_t channels = b[25] == 2 ? 3 : b[25] == 4 ? 2 : b[25] == 6 ? 4 : 1;
    return height * (1 + (width * channels * depth + 7) / 8);
}

}  // namespace

// PNG: the filtered rows (a filter byte and the packed samples each) pass
// through deflate. The size is the header chunk's, which comes first.
SxPictureBudget SxPngHeadBudget(std::string_view head, uint64_t fileSize) {
    const unsigned char* b = Bytes(head);
    if (head.size() < kHeaderEnd) {
        // A file that ends inside its header chunk: cut short when what it
        // holds begins like one, else no picture.
        const std::string_view start("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
        const size_t compared = std::min(head.size(), start.size());
        return {head.substr(0, compared) == start.substr(0, compared) ? SxPictureError::Truncated
                                                                      : SxPictureError::NotAPicture};
    }
    if (BigEndian32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) return {SxPictureError::NotAPicture};
    const uint64_t width = BigEndian32(b + 16), height = BigEndian32(b + 20);
    if (!AcceptableSize(int64_t(width), int64_t(height))) return {SizeError(int64_t(width), int64_t(height))};
    const uint64_t rows = RowBytes(b);
    if (!CanHold(fileSize, rows, kDeflateMaxRatio)) return {SxPictureError::Truncated};
    return {};
}

SxPictureBudget SxPngBudget(std::string_view bytes) {
    const SxPictureBudget head = SxPngHeadBudget(bytes, bytes.size());
    if (head.error != SxPictureError::None) return head;
    // The end chunk after the header, walked to (its checksum included).
    SxPictureSource held(bytes);
    SxPngWalker walk(held, kHeaderEnd);
    return {SxPictureError::None, !walk.ReachesItsEnd(UINT_MAX)};
}

uint64_t SxPngRowBytes(std::string_view head) {
    // (Against the largest file read: the file's own size is checked on its first bytes.)
    if (SxPngHeadBudget(head, SxPlatform::kMaxReadFileBytes).error != SxPictureError::None) return 0;
    return RowBytes(Bytes(head));
}

uint64_t SxPngPlausibleBytes(std::string_view head) {
    const uint64_t rows = SxPngRowBytes(head);
    return rows == 0 ? 0 : kHeaderEnd + rows + rows / 1024 + (uint64_t(1) << 20);
}

uint64_t SxPngExtent(SxPictureSource& source) {
    const uint64_t size = source.size();
    if (SxPngHeadBudget(source.head(), size).error != SxPictureError::None) return size;
    if (size <= SxPngPlausibleBytes(source.head())) return size;
    // The chunks' lengths and types, read where they stand in the file, up
    // to the most chunks the decoder passes over (past them it reads nothing).
    SxPngWalker walk(source, kHeaderEnd);
    SxPngChunk chunk;
    for (unsigned passed = 0;;) {
        switch (walk.Next(&chunk)) {
            case SxPngWalker::Step::Chunk:
                if (chunk.Is("IEND")) return chunk.End();
                if (!chunk.Is("IDAT") && ++passed > 2 * kSxPngMostPassedOver) return size;
                break;
            case SxPngWalker::Step::Broken: return walk.position() + 8;
            default: return size;
        }
    }
}
