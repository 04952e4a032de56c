#pragma once
// Small helpers shared by the picture decoders of this folder: size checks,
// the bound of what a coding can hold, and byte order.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "Formats/SxPictureFiles.h"
#include "Image/Core/SxAlloc.h"

namespace SxDecode {

// Whether a picture of this size may be decoded: some pixels, and no more
// than kSxMaxImportPixelCount.
inline bool AcceptableSize(int64_t width, int64_t height) {
    const int64_t count = SxCheckedPixelCount(width, height);
    return count > 0 && count <= kSxMaxImportPixelCount;
}

// The reason for a size that is not acceptable: none at all is damage, too
// many pixels is a picture too large.
inline SxPictureError SizeError(int64_t width, int64_t height) {
    return width > 0 && height > 0 ? SxPictureError::TooLarge : SxPictureError::NotAPicture;
}

// Whether `available` bytes can hold `needed` bytes coded at up to `ratio`:1.
inline bool CanHold(uint64_t available, uint64_t needed, uint64_t ratio) { return needed <= available * ratio; }

// Deflate turns at most 1032 bytes into one (258-byte matches in 2 bits).
constexpr uint64_t kDeflateMaxRatio = 1032;

inline bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

inline const unsigned char* Bytes(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

inline uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint32_t LittleEndian32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t LittleEndian16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint16_t BigEndian16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

}  // namespace SxDecode
