#pragma once
// What the picture decoders share: the source they read (SxPictureSource),
// their result (pixels decoded straight into a buffer of the library, or the
// reason there are none), the memory budget of a picture checked before
// anything is allocated, and small helpers for sizes and byte order.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Formats/SxPictureFiles.h"
#include "Formats/SxPictureSource.h"
#include "Foundation/SxStatus.h"
#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxOrient.h"

// Pixels decoded into a buffer from SxAllocPixels, `width` x `height`; null
// with the reason on failure. A picture whose data is cut short or broken
// comes with its pixels and Damaged. `stored`: the orientation the file
// records, from a decoder that reads it as it decodes (camera raw).
template <typename Pixel>
struct SxDecodedPixels {
    SxPixelBuffer<Pixel> pixels;
    int width = 0, height = 0;
    SxStatus<SxPictureError> status;
    SxOrientation stored = SxOrientation::Upright;
};

// The budget of a picture: whether its header claims no more pixels than its
// coding can hold in the file's bytes (None), and whether the file ends
// before the data it points to (such a picture, when it decodes at all, is
// shown as damaged).
struct SxPictureBudget {
    SxPictureError error = SxPictureError::None;
    bool cut = false;
};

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

// ---- Memory budget ----
//
// A picture file cannot hold more pixels than its coding can express with its
// bytes. A header that claims more is refused before anything is allocated:
// such a file is either cut short or built to make the decoder allocate and
// fill gigabytes from a few bytes. Each bound is the format's most compact
// coding, so no complete file is ever refused.

// Whether `available` bytes can hold `needed` bytes coded at up to `ratio`:1.
inline bool CanHold(uint64_t available, uint64_t needed, uint64_t ratio) { return needed <= available * ratio; }

// Deflate turns at most 1032 bytes into one (258-byte matches in 2 bits).
constexpr uint64_t kDeflateMaxRatio = 1032;
// LZW (TIFF, GIF) turns a code of b bits (9 to 12) into at most 2^b bytes:
// at most 4096 bytes from 12 bits.
constexpr uint64_t kLzwMaxRatio = 4096 * 8 / 12;

// A failed result with its reason.
template <typename Pixel>
SxDecodedPixels<Pixel> Failed(SxPictureError code) {
    SxDecodedPixels<Pixel> result;
    result.status = SxStatus<SxPictureError>::Make(code, SxPictureErrorMessage(code));
    return result;
}

// A decoded result: the buffer, its size and the outcome (None or Damaged).
template <typename Pixel>
SxDecodedPixels<Pixel> Decoded(SxPixelBuffer<Pixel> pixels, int width, int height, SxPictureError outcome) {
    SxDecodedPixels<Pixel> result;
    result.pixels = std::move(pixels);
    result.width = width;
    result.height = height;
    result.status = SxStatus<SxPictureError>::Make(outcome, SxPictureErrorMessage(outcome));
    return result;
}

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
