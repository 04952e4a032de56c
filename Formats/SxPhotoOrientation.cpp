#include "Formats/SxPhotoOrientation.h"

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

// The segments of a JPEG up to its first scan: the first APP1 that holds EXIF.
SxOrientation SxJpegOrientation(std::string_view bytes) {
    SxJpegWalker walk(bytes);
    SxJpegSegment segment;
    while (walk.Next(&segment) == SxJpegWalker::Step::Segment) {
        if (segment.code == 0xDA || segment.code == 0xD9) break;  // the scan or the end: no EXIF before it
        const std::string_view contents = segment.Contents(bytes);
        if (segment.code == 0xE1 && StartsWith(contents, kExifName)) return ExifOrientation(contents);
    }
    return SxOrientation::Upright;
}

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

// The chunks of a PNG up to its end: the eXIf chunk, whole. Only the chunks'
// lengths and types are read on the way.
SxOrientation SxPngOrientation(SxPictureSource& source) {
    SxPngWalker walk(source);
    SxPngChunk chunk;
    while (walk.Next(&chunk) == SxPngWalker::Step::Chunk && chunk.End() <= source.size()) {
        if (chunk.Is("eXIf")) return ExifOrientationAt(source, chunk.Data(), chunk.length);
        if (chunk.Is("IEND")) break;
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
    const bool little = StartsWith(tiff, "II*\0"sv);
    if (!little && !StartsWith(tiff, "MM\0*"sv)) return SxOrientation::Upright;
    if (tiff.size() < 8) return SxOrientation::Upright;
    const unsigned char* b = Bytes(tiff);
    const size_t size = tiff.size();
    auto read16 = [&](size_t at) { return little ? LittleEndian16(b + at) : BigEndian16(b + at); };
    auto read32 = [&](size_t at) { return little ? LittleEndian32(b + at) : BigEndian32(b + at); };
    const size_t directory = read32(4);
    if (directory > size || size - directory < 2) return SxOrientation::Upright;
    // The entries the bytes hold whole, however many the directory claims.
    const size_t claimed = read16(directory);
    const size_t held = (size - directory - 2) / 12;
    const size_t count = claimed < held ? claimed : held;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = directory + 2 + i * 12;
        if (read16(entry) != kOrientationTag) continue;
        if (read32(entry + 4) != 1) return SxOrientation::Upright;
        // A single value lies in the entry itself: a SHORT in its first two
        // bytes, a LONG or SLONG in all four (a negative SLONG is out of range).
        const uint16_t type = read16(entry + 2);
        if (type == kTypeShort) return SxOrientationOf(read16(entry + 8));
        if (type != kTypeLong && type != kTypeSignedLong) return SxOrientation::Upright;
        const uint32_t value = read32(entry + 8);
        return value <= 8 ? SxOrientationOf(int(value)) : SxOrientation::Upright;
    }
    return SxOrientation::Upright;
}

SxOrientation SxTiffOrientationOf(SxPictureSource& source) {
    const std::string_view head = source.head();
    if (head.size() < 8) return SxOrientation::Upright;
    const bool little = StartsWith(head, "II"sv);
    const unsigned char* b = Bytes(head);
    const uint64_t directory = little ? LittleEndian32(b + 4) : BigEndian32(b + 4);
    // The directory alone behind a header that points at it: the tag's value
    // stands in its entry.
    unsigned char count[2];
    if (source.ReadAt(directory, count, 2) != 2) return SxOrientation::Upright;
    const size_t entries = little ? LittleEndian16(count) : BigEndian16(count);
    std::string tiff(head.substr(0, 4));
    tiff += little ? std::string("\x08\0\0\0", 4) : std::string("\0\0\0\x08", 4);
    tiff.append(reinterpret_cast<const char*>(count), 2);
    tiff.resize(10 + entries * 12);
    const int64_t got = source.ReadAt(directory + 2, tiff.data() + 10, entries * 12);
    if (got < 0) return SxOrientation::Upright;
    tiff.resize(10 + size_t(got));
    return SxTiffOrientation(tiff);
}

SxOrientation SxPictureOrientation(std::string_view bytes) {
    SxPictureSource source(bytes);
    const SxPictureFormatEntry& entry = SxPictureFormatEntryOf(SxPictureFormatOf(source.head()));
    return entry.orientation ? entry.orientation(source) : SxOrientation::Upright;
}
