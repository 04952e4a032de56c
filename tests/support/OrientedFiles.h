#pragma once
// Photo files that record an orientation, made in memory: the EXIF data (a
// TIFF structure whose first directory holds the Orientation tag) and the
// places each format keeps it: a JPEG's APP1 segment, a PNG's eXIf chunk, an
// extended WebP's EXIF chunk. Qt-free, so that the readers' own tests and
// the tests of the real decoders share them.

#include <cstdint>
#include <string>
#include <vector>

namespace oriented {

inline void Put16(std::string& s, uint16_t v, bool little) {
    s += little ? std::string{char(v), char(v >> 8)} : std::string{char(v >> 8), char(v)};
}
inline void Put32(std::string& s, uint32_t v, bool little) {
    if (little) {
        s += std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    } else {
        s += std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    }
}

struct Entry {
    uint16_t tag, type;
    uint32_t count, value;  // a SHORT value lies in the first two bytes, any other in all four
};

// The TIFF types of an entry's values.
constexpr uint16_t kByte = 1, kShort = 3, kLong = 4, kRational = 5, kSignedLong = 9;

// A TIFF structure whose first directory holds `entries` as given.
inline std::string Tiff(const std::vector<Entry>& entries, bool little = true) {
    std::string out = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
    Put32(out, 8, little);
    Put16(out, uint16_t(entries.size()), little);
    for (const Entry& e : entries) {
        Put16(out, e.tag, little);
        Put16(out, e.type, little);
        Put32(out, e.count, little);
        if (e.type == kShort) {
            Put16(out, uint16_t(e.value), little);
            Put16(out, 0, little);
        } else {
            Put32(out, e.value, little);
        }
    }
    Put32(out, 0, little);  // no further directory
    return out;
}

// EXIF data with a few ordinary tags and the Orientation tag (0x0112) of
// `value`, as cameras write it: a SHORT, or of another `type`.
inline std::string Exif(uint32_t value, bool little = true, uint16_t type = kShort) {
    return Tiff({{0x010F, 2, 4, 0x00414243}, {0x0110, 2, 4, 0x00444546}, {0x0112, type, 1, value}, {0x011A, 5, 1, 8}},
                little);
}

// The JPEG with an APP1 segment of the EXIF data right after its start.
inline std::string JpegWithExif(const std::string& jpeg, const std::string& exif) {
    const std::string payload = std::string("Exif\0\0", 6) + exif;
    std::string segment = "\xFF\xE1";
    Put16(segment, uint16_t(payload.size() + 2), false);
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

inline uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
    std::string chunk;
    Put32(chunk, uint32_t(data.size()), false);
    const std::string body = type + data;
    chunk += body;
    Put32(chunk, Crc32(body), false);
    return chunk;
}

// The PNG with an eXIf chunk of the EXIF data right after its header chunk.
inline std::string PngWithExif(const std::string& png, const std::string& exif) {
    const size_t afterHeader = 8 + 8 + 13 + 4;
    return png.substr(0, afterHeader) + PngChunk("eXIf", exif) + png.substr(afterHeader);
}

inline std::string RiffChunk(const std::string& fourcc, const std::string& data) {
    std::string chunk = fourcc;
    Put32(chunk, uint32_t(data.size()), true);
    chunk += data;
    if (data.size() % 2) chunk += '\0';
    return chunk;
}

// The simple WebP (one VP8 or VP8L chunk) of a width x height picture as an
// extended one: a VP8X chunk that announces EXIF, the picture's chunk, and an
// EXIF chunk of the data (with `prefix` before its TIFF header).
inline std::string WebpWithExif(const std::string& simple, int width, int height, const std::string& exif,
                                const std::string& prefix = {}) {
    std::string vp8x = {char(0x08), 0, 0, 0};
    for (int side : {width - 1, height - 1}) vp8x += std::string{char(side), char(side >> 8), char(side >> 16)};
    const std::string body =
        "WEBP" + RiffChunk("VP8X", vp8x) + simple.substr(12) + RiffChunk("EXIF", prefix + exif);
    std::string out = "RIFF";
    Put32(out, uint32_t(body.size()), true);
    return out + body;
}

}  // namespace oriented
