#pragma once
// The one allocator behind every pixel buffer. Sizes often come from files, so
// a negative size or a pixel count that overflows is refused with
// std::bad_alloc instead of producing a short buffer.

#include <cstddef>
#include <cstdint>
#include <new>

// Largest pixel count any image may hold (the product must fit a signed 32-bit int).
constexpr int64_t kSxMaxPixelCount = INT32_MAX;

// Pixel count of a width x height image, or -1 when the size is negative or
// the count does not fit a signed 32-bit product.
constexpr int64_t SxCheckedPixelCount(int64_t width, int64_t height) {
    if (width < 0 || height < 0) return -1;
    if (width != 0 && height > kSxMaxPixelCount / width) return -1;
    return width * height;
}

// Allocates count zeroed elements with array new; throws std::bad_alloc for
// a count that is negative or out of range.
template <typename T>
T* SxAllocPixels(int64_t width, int64_t height) {
    const int64_t count = SxCheckedPixelCount(width, height);
    if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return new T[size_t(count)]();
}

template <typename T>
void SxFreePixels(T* p) {
    delete[] p;
}
