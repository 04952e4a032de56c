// The 16-bit grey image.

#include <cstring>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxImage.h"

SxImageAlpha16::SxImageAlpha16(int w, int h) : data(SxAllocPixels<uint16_t>(w, h)), width(w), height(h) {}

SxImageAlpha16::SxImageAlpha16(const SxImageAlpha16& other)
    : data(SxAllocPixels<uint16_t>(other.width, other.height)), width(other.width), height(other.height) {
    // A source with no buffer or no pixels leaves the new buffer as it was allocated, and memcpy
    // is never given a null source.
    if (other.data && PixelCount() > 0) std::memcpy(data, other.data, size_t(PixelCount()) * sizeof(uint16_t));
}

SxImageAlpha16::~SxImageAlpha16() {
    if (data) SxFreePixels(data);
}
