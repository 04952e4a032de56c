/*
 * Walks PNG chunks by reading only each 8-byte length-and-type header and then jumping over the
 * framed chunk, so chunk data is never read here. Next(chunk) reads the header at the current
 * position and passes it to the header-taking Next, which the decoder also calls with headers it
 * already holds.
 */
#include "Formats/SxPngChunks.h"

#include <cstring>

#include "Formats/SxDecodeSupport.h"
#include "Formats/SxPictureSource.h"

namespace {

constexpr uint64_t kMostLength = 0x7FFFFFFF;

}  // namespace

bool SxIsPngChunkType(const unsigned char* type) {
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

bool SxPngChunk::Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }

SxPngWalker::Step SxPngWalker::Next(SxPngChunk* chunk) {
    unsigned char header[8];
    // At or past the end of the bytes nothing is read. A short read passes null, which gives Cut
    // unless the walk stands exactly at the end.
    return Next(at_ < source_.size() && source_.ReadAt(at_, header, 8) == 8 ? header : nullptr, chunk);
}

SxPngWalker::Step SxPngWalker::Next(const unsigned char* header, SxPngChunk* chunk) {
    if (at_ == source_.size()) return Step::End;
    if (!header) return Step::Cut;
    const uint64_t length = SxDecode::BigEndian32(header);
    if (length > kMostLength || !SxIsPngChunkType(header + 4)) return Step::Broken;
    SxPngChunk found;
    std::memcpy(found.type, header + 4, 4);
    found.start = at_;
    found.length = length;
    // The walk moves past the chunk even when its data runs beyond the bytes. The next step then
    // finds at_ past the size and answers Cut.
    at_ = found.End();
    *chunk = found;
    return Step::Chunk;
}

bool SxPngWalker::ReachesItsEnd(unsigned most) {
    SxPngChunk chunk;
    for (unsigned i = 0; i < most && Next(&chunk) == Step::Chunk; ++i) {
        // An end chunk starting at 100 with length 0 ends at 112, so the bytes must number at
        // least 112 for it to count.
        if (chunk.Is("IEND")) return chunk.End() <= source_.size();
    }
    return false;
}
