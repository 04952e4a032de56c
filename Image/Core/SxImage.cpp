// Construction, ownership, pixel access and fills of the image types.

#include "Image/Core/SxImage.h"

#include <algorithm>
#include <cstring>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxParallel.h"

SxImageRgbaBytes::SxImageRgbaBytes() = default;

SxImageRgbaBytes::SxImageRgbaBytes(int w, int h)
    : pixels(SxAllocPixels<SxRgbaBytes>(w, h)), width(w), height(h), ownsData(true) {}

SxImageRgbaBytes::SxImageRgbaBytes(int w, int h, SxRgbaBytes* buffer)
    : pixels(buffer), width(w), height(h), ownsData(false) {}

SxImageRgbaBytes::SxImageRgbaBytes(const SxImageRgbaBytes& other)
    : SxSmartPtr(other),
      pixels(SxAllocPixels<SxRgbaBytes>(other.width, other.height)),
      width(other.width),
      height(other.height),
      ownsData(true) {
    if (other.pixels && PixelCount() > 0) SxParallelCopy(pixels, other.pixels, size_t(PixelCount()) * 4);
}

SxImageRgbaBytes::~SxImageRgbaBytes() {
    if (ownsData && pixels) SxFreePixels(pixels);
    pixels = nullptr;
}

SxImageRgbaBytes* SxImageRgbaBytes::Clone() const { return new SxImageRgbaBytes(*this); }

SxColorWord SxImageRgbaBytes::GetPixel(int x, int y) const {
    if (x < 0 || x >= width || y < 0 || y >= height) return 0;
    return SxLoadWord(pixels + int64_t(y) * width + x);
}

void SxImageRgbaBytes::GetPixelInto(SxRgbaBytes* out, int x, int y) const {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    *out = pixels[int64_t(y) * width + x];
}

void SxImageRgbaBytes::Clear() {
    if (!pixels || PixelCount() <= 0) return;
    SxParallelEachRow(0, height, width, [&](int y) { std::memset(GetRow(y), 0, size_t(width) * 4); });
}

void SxImageRgbaBytes::Fill(SxColorWord color) {
    const SxRgbaBytes p = SxPixelOf(color);
    SxParallelEachRow(0, height, width, [&](int y) { std::fill_n(GetRow(y), width, p); });
}

void SxImageRgbaBytes::FillRect(const SxRect& rect, SxColorWord color) {
    const SxRgbaBytes p = SxPixelOf(color);
    const int x0 = int(rect.left), x1 = int(rect.right);
    const int y0 = int(rect.top), y1 = int(rect.bottom);
    if (x1 < x0) return;
    for (int y = y0; y <= y1; ++y) std::fill_n(GetRow(y) + x0, x1 - x0 + 1, p);
}

void SxImageRgbaBytes::ClearRect(const SxRect& rect) {
    const int x0 = int(rect.left);
    const int y0 = int(rect.top);
    int count = 0;
    for (int x = x0; float(x) <= rect.right; ++x) ++count;
    if (count == 0) return;
    for (int y = y0; float(y) <= rect.bottom; ++y) std::memset(GetRow(y) + x0, 0, size_t(count) * 4);
}

void SxImageRgbaBytes::AdoptBuffer(SxRgbaBytes* buffer, int newWidth, int newHeight) {
    if (ownsData && pixels) SxFreePixels(pixels);
    pixels = buffer;
    width = newWidth;
    height = newHeight;
    ownsData = true;
}

// ---- Grey image ----

SxImageAlphaByte::SxImageAlphaByte(int w, int h) : data(SxAllocPixels<SxAlphaByte>(w, h)), width(w), height(h) {}

SxImageAlphaByte::SxImageAlphaByte(const SxImageAlphaByte& other)
    : data(SxAllocPixels<SxAlphaByte>(other.width, other.height)), width(other.width), height(other.height) {
    if (other.data && PixelCount() > 0) SxParallelCopy(data, other.data, size_t(PixelCount()));
}

SxImageAlphaByte::SxImageAlphaByte(const SxImageRgbaBytes& rgba) { SetFromRgbaAverage(rgba); }

SxImageAlphaByte::~SxImageAlphaByte() {
    if (data) SxFreePixels(data);
}

void SxImageAlphaByte::SetFromRgbaAverage(const SxImageRgbaBytes& rgba) {
    SxAlphaByte* fresh = SxAllocPixels<SxAlphaByte>(rgba.width, rgba.height);
    const int64_t n = rgba.PixelCount();
    for (int64_t i = 0; i < n; ++i) {
        const SxRgbaBytes& p = rgba.pixels[i];
        fresh[i] = SxAlphaByte((unsigned(p.red) + p.green + p.blue) / 3);
    }
    AdoptBuffer(fresh, rgba.width, rgba.height);
}

void SxImageAlphaByte::AdoptBuffer(SxAlphaByte* buffer, int newWidth, int newHeight) {
    if (data) SxFreePixels(data);
    data = buffer;
    width = newWidth;
    height = newHeight;
}
