#pragma once
// Pixel, point and rectangle value types shared by the whole image library.

#include <cstdint>
#include <cstring>

// One pixel: the bytes alpha, red, green, blue, in that memory order.
struct SxRgbaBytes {
    uint8_t alpha = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    constexpr SxRgbaBytes() = default;
    constexpr SxRgbaBytes(uint8_t a, uint8_t r, uint8_t g, uint8_t b) : alpha(a), red(r), green(g), blue(b) {}

    bool operator==(const SxRgbaBytes&) const = default;
};
static_assert(sizeof(SxRgbaBytes) == 4, "a pixel is four packed bytes");

// The colour word: the four pixel bytes read as a little-endian 32-bit word,
// alpha in bits 0-7, red 8-15, green 16-23, blue 24-31. Opaque white is
// 0xFFFFFFFF, opaque black 0x000000FF. Not Qt's QRgb.
using SxColorWord = uint32_t;

constexpr SxColorWord SxMakeColorWord(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(a) | (uint32_t(r) << 8) | (uint32_t(g) << 16) | (uint32_t(b) << 24);
}
constexpr SxColorWord SxColorWordOf(SxRgbaBytes p) { return SxMakeColorWord(p.alpha, p.red, p.green, p.blue); }
constexpr SxRgbaBytes SxPixelOf(SxColorWord w) {
    return SxRgbaBytes(uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24));
}
constexpr uint8_t SxWordAlpha(SxColorWord w) { return uint8_t(w); }
constexpr uint8_t SxWordRed(SxColorWord w) { return uint8_t(w >> 8); }
constexpr uint8_t SxWordGreen(SxColorWord w) { return uint8_t(w >> 16); }
constexpr uint8_t SxWordBlue(SxColorWord w) { return uint8_t(w >> 24); }

// Reads and writes a pixel in memory as its colour word (the host is little-endian).
inline SxColorWord SxLoadWord(const SxRgbaBytes* p) {
    SxColorWord w;
    std::memcpy(&w, p, 4);
    return w;
}
inline void SxStoreWord(SxRgbaBytes* p, SxColorWord w) { std::memcpy(static_cast<void*>(p), &w, 4); }

// One grey level or mask value.
using SxAlphaByte = uint8_t;

struct SxPoint {
    float x;
    float y;
    SxPoint() {}  // left unset on purpose, like the plain struct it stands for
    constexpr SxPoint(float px, float py) : x(px), y(py) {}
};

// Inclusive pixel rectangle; the whole image is {0, 0, w-1, h-1}. The default
// value is the empty sentinel, which grows by union.
struct SxRect {
    float left = 50000.0f;
    float top = 50000.0f;
    float right = -50000.0f;
    float bottom = -50000.0f;

    constexpr SxRect() = default;
    constexpr SxRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

    bool IsEmpty() const {
        return left == 50000.0f && top == 50000.0f && right == -50000.0f && bottom == -50000.0f;
    }
    // Grows this rectangle to cover `other`; an empty rectangle becomes `other`.
    void Union(const SxRect& other) {
        if (IsEmpty()) {
            *this = other;
            return;
        }
        if (other.left < left) left = other.left;
        if (other.top < top) top = other.top;
        if (other.right > right) right = other.right;
        if (other.bottom > bottom) bottom = other.bottom;
    }
    bool operator==(const SxRect&) const = default;
};
