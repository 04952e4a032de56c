#pragma once
// The chunks of a PNG, walked in one place: the decoder's feed to libpng and
// its image data, the budget's look for the end chunk, how much of a file can
// matter to its picture and the orientation reader all read a PNG's layout
// through this walker.
//
// A PNG is its 8-byte signature, then chunks: the length of the chunk's data
// (4 bytes, big-endian, at most 2^31 - 1), its type (four ASCII letters; a
// lower-case first letter marks a chunk a reader may pass over), its data,
// and a CRC-32 of its type and data.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace SxPlatform {
class FileReader;
}

constexpr uint64_t kSxPngSignatureBytes = 8;
// A chunk's length, type and checksum around its data.
constexpr uint64_t kSxPngChunkFrame = 12;

// Whether four bytes are a chunk's type: ASCII letters only.
bool SxIsPngChunkType(const unsigned char* type);

// The bytes of a PNG: all of them in memory, or an open file whose first
// bytes are in memory and whose rest is read in pieces (64 KiB) where the
// reader looks.
class SxPngBytes {
public:
    explicit SxPngBytes(std::string_view bytes) : memory_(bytes), size_(bytes.size()) {}
    // The piece is taken here (std::bad_alloc when it cannot be).
    SxPngBytes(std::string_view head, SxPlatform::FileReader& file);
    ~SxPngBytes();
    SxPngBytes(const SxPngBytes&) = delete;
    SxPngBytes& operator=(const SxPngBytes&) = delete;

    uint64_t size() const { return size_; }
    // The bytes in memory, when all of them are.
    bool InMemory() const { return file_ == nullptr; }

    // Up to `n` (at most 64 KiB) of the bytes at `at`, *got of them: fewer
    // where the file ends or cannot be read. Valid until the next call.
    const unsigned char* At(uint64_t at, size_t n, size_t* got);

private:
    std::string_view memory_;
    SxPlatform::FileReader* file_ = nullptr;
    uint64_t size_ = 0;
    std::unique_ptr<unsigned char[]> piece_;
    uint64_t pieceFrom_ = 0, pieceTo_ = 0;
};

// One chunk: where it starts and its data's length.
struct SxPngChunk {
    unsigned char type[4] = {};
    uint64_t start = 0;   // where its length stands
    uint64_t length = 0;  // its data's bytes
    uint64_t Data() const { return start + 8; }
    uint64_t End() const { return start + kSxPngChunkFrame + length; }
    bool Is(const char* name) const;
    bool Ancillary() const { return (type[0] & 0x20) != 0; }
};

class SxPngWalker {
public:
    // How a step ended.
    enum class Step {
        Chunk,   // a chunk's length and type (its data may run past the bytes: End() > size)
        End,     // the bytes end where a chunk may start
        Cut,     // the bytes end inside a chunk's length and type, or the chunk before ran past them
        Broken,  // a length beyond 2^31 - 1, or a type that is no chunk's
    };

    // The walk from `at` (after the signature unless told).
    explicit SxPngWalker(SxPngBytes& bytes, uint64_t at = kSxPngSignatureBytes) : bytes_(bytes), at_(at) {}

    // The next chunk; the walk then stands after it. At End, Cut and Broken
    // the walk stays where it stopped.
    Step Next(SxPngChunk* chunk);

    // Walks on to the end chunk, over at most `most` chunks: whether the
    // bytes hold it whole.
    bool ReachesItsEnd(unsigned most);

    // Where the next chunk starts.
    uint64_t position() const { return at_; }

private:
    SxPngBytes& bytes_;
    uint64_t at_;
};
