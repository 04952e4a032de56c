#include "Formats/SxPhotoOrientation.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "Formats/SxDecodeSupport.h"
#include "Formats/SxJpegSegments.h"
#include "Formats/SxPictureFormats.h"
#include "Formats/SxPictureSource.h"
#include "Formats/SxPngChunks.h"

using SxDecode::BigEndian16;
using SxDecode::BigEndian32;
using SxDecode::Bytes;
using SxDecode::LittleEndian16;
using SxDecode::LittleEndian32;
using SxDecode::StartsWith;

namespace {

using namespace std::string_view_literals;

constexpr uint16_t kOrientationTag = 0x0112;
// The types an orientation is written as: SHORT, as TIFF and EXIF name it,
// and the 32-bit LONG and SLONG some cameras and editors write.
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeSignedLong = 9;

// EXIF data in a JPEG or a WebP may start with this name before its TIFF header.
constexpr std::string_view kExifName = "Exif\0\0"sv;

SxOrientation ExifOrientation(std::string_view exif) {
    if (StartsWith(exif, kExifName)) exif.remove_prefix(kExifName.size());
    return SxTiffOrientation(exif);
}

}  // namespace

namespace {

// A chunk's contents read through the source: none when they run past its
// end, cannot be read, or are more than the budget holds.
SxOrientation ExifOrientationAt(SxPictureSource& source, uint64_t at, uint64_t length) {
    if (length > source.size() || at > source.size() - length) return SxOrientation::Upright;
    SxBudgetBuffer<char> exif = SxTakeBuffer<char>(source.budget(), size_t(length));
    if (!exif || source.ReadAt(at, exif.data(), size_t(length)) != int64_t(length)) return SxOrientation::Upright;
    return ExifOrientation(std::string_view(exif.data(), size_t(length)));
}

}  // namespace

// The segments of a JPEG up to its first scan, as far as its header may run
// (kSxJpegMostHeaderBytes): the first APP1 that holds EXIF. The first bytes
// are walked where they stand (all of them in memory), then the file in
// windows read from where the walk stopped; only the EXIF segment's contents
// are read whole.
SxOrientation SxJpegOrientation(SxPictureSource& source) {
    constexpr size_t kWindow = size_t(128) << 10;  // a segment whole, with room for fill bytes
    std::string_view bytes = source.Memory().value_or(source.head());
    SxBudgetBuffer<char> window;
    uint64_t at = 0;  // where `bytes` start in the source
    SxJpegWalker walk(bytes);
    for (;;) {
        SxJpegSegment segment;
        const SxJpegWalker::Step step = walk.Next(&segment);
        if (step == SxJpegWalker::Step::Segment) {
            if (segment.code == 0xDA || segment.code == 0xD9) break;  // the scan or the end: no EXIF before it
            const std::string_view contents = segment.Contents(bytes);
            if (segment.code == 0xE1 && StartsWith(contents, kExifName)) return ExifOrientation(contents);
            continue;
        }
        if (step == SxJpegWalker::Step::Broken) break;
        // The bytes at hand end (inside a segment, or between two): on into
        // the source from the marker the walk stands at.
        const uint64_t next = at + walk.position();
        if (next <= at && at > 0) break;  // a window that holds no whole segment
        if (next >= source.size() || next >= kSxJpegMostHeaderBytes) break;
        if (!window) window = SxTakeBuffer<char>(source.budget(), kWindow);
        if (!window) break;
        const int64_t got = source.ReadAt(next, window.data(), size_t(std::min<uint64_t>(kWindow, source.size() - next)));
        if (got <= 0) break;
        bytes = std::string_view(window.data(), size_t(got));
        at = next;
        walk = SxJpegWalker(bytes, 0, false);
    }
    return SxOrientation::Upright;
}

// The chunks of a PNG up to its end: the eXIf chunk, whole. Only the chunks'
// lengths and types are read on the way, and no more chunks other than image
// data than the decoder passes over.
SxOrientation SxPngOrientation(SxPictureSource& source) {
    SxPngWalker walk(source);
    SxPngChunk chunk;
    unsigned passed = 0;
    while (walk.Next(&chunk) == SxPngWalker::Step::Chunk && chunk.End() <= source.size()) {
        if (chunk.Is("eXIf")) return ExifOrientationAt(source, chunk.Data(), chunk.length);
        if (chunk.Is("IEND")) break;
        if (!chunk.Is("IDAT") && ++passed > 2 * kSxPngMostPassedOver) break;
    }
    return SxOrientation::Upright;
}

// The chunks of an extended WebP (its first chunk VP8X): the EXIF chunk, whole.
SxOrientation SxWebpOrientation(SxPictureSource& source) {
    const uint64_t size = source.size();
    if (size < 20 || source.head().substr(12, 4) != "VP8X"sv) return SxOrientation::Upright;
    uint64_t pos = 12;
    while (size - std::min(pos, size) >= 8) {
        const unsigned char* chunk = source.At(pos, 8);
        if (!chunk) break;
        const uint64_t length = LittleEndian32(chunk + 4);
        if (length > size - pos - 8) break;
        if (std::string_view(reinterpret_cast<const char*>(chunk), 4) == "EXIF"sv) {
            return ExifOrientationAt(source, pos + 8, length);
        }
        pos += 8 + length + (length & 1);  // chunks are padded to an even length
    }
    return SxOrientation::Upright;
}

SxOrientation SxTiffOrientation(std::string_view tiff) {
    SxPictureSource source(tiff);
    return SxTiffOrientationOf(source);
}

// The first directory read where it lies, entry by entry: a classic TIFF's
// (its offset at byte 4, a 2-byte count, entries of 12 bytes) or a
// BigTIFF's (version 43: its offset at byte 8, an 8-byte count, entries of
// 20 bytes whose counts and values take 8 bytes). Only the entries the bytes
// hold whole are read, however many the directory claims.
SxOrientation SxTiffOrientationOf(SxPictureSource& source) {
    const unsigned char* header = source.At(0, 8);
    if (!header) return SxOrientation::Upright;
    const std::string_view signature(reinterpret_cast<const char*>(header), 4);
    const bool little = signature == "II*\0"sv || signature == "II+\0"sv;
    if (!little && signature != "MM\0*"sv && signature != "MM\0+"sv) return SxOrientation::Upright;
    const bool big = header[2] == '+' || header[3] == '+';
    const auto number = [little](const unsigned char* p, size_t n) -> uint64_t {
        if (n == 2) return little ? LittleEndian16(p) : BigEndian16(p);
        if (n == 4) return little ? LittleEndian32(p) : BigEndian32(p);
        const uint64_t low = little ? LittleEndian32(p) : BigEndian32(p + 4);
        const uint64_t high = little ? LittleEndian32(p + 4) : BigEndian32(p);
        return high << 32 | low;
    };
    const size_t wordBytes = big ? 8 : 4, countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
    const unsigned char* offset = source.At(big ? 8 : 4, wordBytes);
    if (!offset) return SxOrientation::Upright;
    const uint64_t directory = number(offset, wordBytes);
    const unsigned char* claimed = source.At(directory, countBytes);
    if (!claimed) return SxOrientation::Upright;
    // (At has held the count inside the bytes: no sum below overflows.)
    const uint64_t held = (source.size() - directory - countBytes) / entryBytes;
    const uint64_t count = std::min(number(claimed, countBytes), held);
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* entry = source.At(directory + countBytes + i * entryBytes, entryBytes);
        if (!entry) return SxOrientation::Upright;
        if (number(entry, 2) != kOrientationTag) continue;
        if (number(entry + 4, wordBytes) != 1) return SxOrientation::Upright;
        // A single value lies in the entry itself: a SHORT in its first two
        // bytes, a LONG or SLONG in four (a negative SLONG is out of range).
        const unsigned char* value = entry + 4 + wordBytes;
        const uint64_t type = number(entry + 2, 2);
        if (type == kTypeShort) return SxOrientationOf(int(number(value, 2)));
        if (type != kTypeLong && type != kTypeSignedLong) return SxOrientation::Upright;
        const uint64_t v = number(value, 4);
        return v <= 8 ? SxOrientationOf(int(v)) : SxOrientation::Upright;
    }
    return SxOrientation::Upright;
}

SxOrientation SxPictureOrientation(std::string_view bytes) {
    SxPictureSource source(bytes);
    const SxPictureFormatEntry& entry = SxPictureFormatEntryOf(SxPictureFormatOf(source.head()));
    return entry.orientation ? entry.orientation(source) : SxOrientation::Upright;
}
