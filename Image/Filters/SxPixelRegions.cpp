/*
 * Copies pixel data between images and caller buffers with memcpy, so bytes land in the image
 * type's own memory order. Setters and row functions check nulls and bounds before touching
 * memory, while single-pixel and column reads pass coordinates straight to GetPixel. No state is
 * shared between calls.
 */
#include "Image/Filters/SxPixelRegions.h"

#include <cstring>

namespace {

// Both coordinates must lie in 0..size-1. Only the single-pixel setter uses it; the column setters
// check x themselves, and their loops keep y in range.
bool InsideRgba(const SxImageRgbaBytes* image, int x, int y) {
    return x >= 0 && y >= 0 && x < image->width && y < image->height;
}

}  // namespace

void SxPixelRgnGetPixel(const SxImageRgbaBytes* image, uint8_t* buffer, int x, int y) {
    if (!image || !buffer) return;
    // The coordinate goes to GetPixel unchecked, and the 4-byte word is copied out as it sits in
    // memory.
    const SxColorWord w = image->GetPixel(x, y);
    std::memcpy(buffer, &w, 4);
}

void SxPixelRgnSetPixel(SxImageRgbaBytes* image, const uint8_t* buffer, int x, int y) {
    if (!image || !buffer || !InsideRgba(image, x, y)) return;
    SxColorWord w;
    std::memcpy(&w, buffer, 4);
    image->SetPixel(w, x, y);
}

void SxPixelRgnSetRow(SxImageRgbaBytes* image, const uint8_t* buffer, int y) {
    if (!image || !buffer || y < 0 || y >= image->height) return;
    // One memcpy of width * 4 bytes, so the buffer must hold a whole row; nothing here knows the
    // buffer's length.
    std::memcpy(static_cast<void*>(image->GetRow(y)), buffer, size_t(image->width) * 4);
}

void SxPixelRgnGetRow(const SxImageRgbaBytes* image, uint8_t* buffer, int y) {
    if (!image || !buffer || y < 0 || y >= image->height) return;
    std::memcpy(buffer, image->GetRow(y), size_t(image->width) * 4);
}

void SxPixelRgnAlphaSetRow(SxImageAlphaByte* image, const uint8_t* buffer, int y) {
    if (!image || !buffer || y < 0 || y >= image->height) return;
    std::memcpy(image->GetRow(y), buffer, size_t(image->width));
}

void SxPixelRgnAlphaGetRow(const SxImageAlphaByte* image, uint8_t* buffer, int y) {
    if (!image || !buffer || y < 0 || y >= image->height) return;
    std::memcpy(buffer, image->GetRow(y), size_t(image->width));
}

void SxPixelRgnGetCol(const SxImageRgbaBytes* image, uint8_t* buffer, int x) {
    if (!image || !buffer) return;
    // y runs over the whole height, so the buffer must hold height pixels of 4 bytes each.
    for (int y = 0; y < image->height; ++y) {
        const SxColorWord w = image->GetPixel(x, y);
        std::memcpy(buffer + size_t(y) * 4, &w, 4);
    }
}

void SxPixelRgnSetCol(SxImageRgbaBytes* image, const uint8_t* buffer, int x) {
    if (!image || !buffer || x < 0 || x >= image->width) return;
    for (int y = 0; y < image->height; ++y) {
        SxColorWord w;
        std::memcpy(&w, buffer + size_t(y) * 4, 4);
        image->SetPixel(w, x, y);
    }
}

void SxPixelRgnGetColWords(const SxImageRgbaBytes* image, SxColorWord* buffer, int x) {
    if (!image || !buffer) return;
    for (int y = 0; y < image->height; ++y) buffer[y] = image->GetPixel(x, y);
}

void SxPixelRgnSetColWords(SxImageRgbaBytes* image, const SxColorWord* buffer, int x) {
    if (!image || !buffer || x < 0 || x >= image->width) return;
    for (int y = 0; y < image->height; ++y) image->SetPixel(buffer[y], x, y);
}
