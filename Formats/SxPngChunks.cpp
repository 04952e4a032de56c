#include "Formats/SxPngChunks.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Formats/SxDecodeSupport.h"
#include "Foundation/SxFiles.h"

namespace {

constexpr size_t kPieceBytes = size_t(64) << 10;
constexpr uint64_t kMostLength = 0x7FFFFFFF;

}  // namespace

bool SxIsPngChunkType(const unsigned char* type) {
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

SxPngBytes::SxPngBytes(std::string_view head, SxPlatform::FileReader& file)
    : memory_(head), file_(&file), size_(file.size()), piece_(new unsigned char[kPieceBytes]) {}

SxPngBytes::~SxPngBytes() = default;

const unsigned char* SxPngBytes::At(uint64_t at, size_t n, size_t* got) {
    *got = 0;
    if (at >= size_) return nullptr;
    n = size_t(std::min<uint64_t>({n, size_ - at, kPieceBytes}));
    if (at + n <= memory_.size()) {
        *got = n;
        return SxDecode::Bytes(memory_) + at;
    }
    if (!file_) return nullptr;
    if (at < pieceFrom_ || at + n > pieceTo_) {
        const int64_t read = file_->ReadAt(at, reinterpret_cast<char*>(piece_.get()), kPieceBytes);
        pieceFrom_ = at;
        pieceTo_ = at + uint64_t(std::max<int64_t>(read, 0));
    }
    *got = size_t(std::min<uint64_t>(n, pieceTo_ - std::min(pieceTo_, at)));
    return *got > 0 ? piece_.get() + (at - pieceFrom_) : nullptr;
}

bool SxPngChunk::Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }

SxPngWalker::Step SxPngWalker::Next(SxPngChunk* chunk) {
    if (at_ == bytes_.size()) return Step::End;
    size_t got = 0;
    const unsigned char* header = bytes_.At(at_, 8, &got);
    if (got < 8) return Step::Cut;
    const uint64_t length = SxDecode::BigEndian32(header);
    if (length > kMostLength || !SxIsPngChunkType(header + 4)) return Step::Broken;
    SxPngChunk found;
    std::memcpy(found.type, header + 4, 4);
    found.start = at_;
    found.length = length;
    at_ = found.End();
    *chunk = found;
    return Step::Chunk;
}

bool SxPngWalker::ReachesItsEnd(unsigned most) {
    SxPngChunk chunk;
    for (unsigned i = 0; i < most && Next(&chunk) == Step::Chunk; ++i) {
        if (chunk.Is("IEND")) return chunk.End() <= bytes_.size();
    }
    return false;
}
