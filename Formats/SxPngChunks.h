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

class SxPictureSource;

constexpr uint64_t kSxPngSignatureBytes = 8;
// A chunk's length, type and checksum around its data.
constexpr uint64_t kSxPngChunkFrame = 12;
// The most chunks other than image data a walk passes over: far more than
// any picture has (text, metadata, an animation's frame controls before its
// first frame). The decoder passes over no more before its rows are whole,
// nor after them on the way to the end chunk; the walks that look for a
// chunk anywhere give up past twice as many.
constexpr unsigned kSxPngMostPassedOver = 1u << 16;

// Whether four bytes are a chunk's type: ASCII letters only.
bool SxIsPngChunkType(const unsigned char* type);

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

    // The walk through a picture's source from `at` (after the signature
    // unless told). Each chunk's length and type are read alone, so a walk
    // past long chunks reads nothing of them.
    explicit SxPngWalker(SxPictureSource& source, uint64_t at = kSxPngSignatureBytes) : source_(source), at_(at) {}

    // The next chunk; the walk then stands after it. At End, Cut and Broken
    // the walk stays where it stopped.
    Step Next(SxPngChunk* chunk);
    // The same from its length and type read already (null where they could
    // not be: the bytes end inside them).
    Step Next(const unsigned char* header, SxPngChunk* chunk);

    // Walks on to the end chunk, over at most `most` chunks: whether the
    // bytes hold it whole.
    bool ReachesItsEnd(unsigned most);

    // Where the next chunk starts.
    uint64_t position() const { return at_; }

private:
    SxPictureSource& source_;
    uint64_t at_;
};
