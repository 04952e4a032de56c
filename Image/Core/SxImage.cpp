// Construction, ownership, pixel access and fills of the image types.

#include "Image/Core/SxImage.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxParallel.h"

// The pixel buffer of an image and its snapshots, with the number of images
// that hold it.
struct SxPixelShare {
    // The single allocation every sharing image points at; freed only when holders drops to zero.
    SxRgbaBytes* buffer = nullptr;
    // Starts at 1 for the image that made the first snapshot and gains 1 per snapshot, so one
    // snapshot makes 2.
    int32_t holders = 0;
};

SxImageRgbaBytes::SxImageRgbaBytes() = default;

SxImageRgbaBytes::SxImageRgbaBytes(int w, int h)
    : pixels(SxAllocPixels<SxRgbaBytes>(w, h)), width(w), height(h), ownsData(true) {}

// Borrows the caller's buffer: ownsData is false, so ReleasePixels drops the pointer without
// freeing it.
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

SxImageRgbaBytes::~SxImageRgbaBytes() { ReleasePixels(); }

// A shared buffer is freed only by its last holder, along with the share; an unshared owned buffer
// is freed directly; a borrowed one is just dropped. Width and height are left as they were.
void SxImageRgbaBytes::ReleasePixels() {
    if (pixelShare_) {
        if (--pixelShare_->holders == 0) {
            SxFreePixels(pixelShare_->buffer);
            delete pixelShare_;
        }
        pixelShare_ = nullptr;
    } else if (ownsData && pixels) {
        SxFreePixels(pixels);
    }
    pixels = nullptr;
}

SxImageRgbaBytes* SxImageRgbaBytes::ShareSnapshot() {
    // A borrowed or empty image has no owned buffer to share, so it gets a full copy instead.
    if (!ownsData || !pixels) return Clone();
    auto snapshot = std::make_unique<SxImageRgbaBytes>();
    if (!pixelShare_) pixelShare_ = new SxPixelShare{pixels, 1};
    ++pixelShare_->holders;
    // From here both images point at the same pixels, so a write through either shows in both
    // until one calls UnsharePixels.
    snapshot->pixels = pixels;
    snapshot->width = width;
    snapshot->height = height;
    snapshot->ownsData = true;
    snapshot->pixelShare_ = pixelShare_;
    return snapshot.release();
}

bool SxImageRgbaBytes::PixelsShared() const { return pixelShare_ && pixelShare_->holders > 1; }

void SxImageRgbaBytes::UnsharePixels() {
    // The copy must be made before ReleasePixels nulls pixels; leaving the share frees nothing
    // while another image still holds it.
    if (!PixelsShared()) return;
    SxRgbaBytes* fresh = SxAllocPixels<SxRgbaBytes>(width, height);
    SxParallelCopy(static_cast<void*>(fresh), pixels, size_t(PixelCount()) * 4);
    ReleasePixels();
    pixels = fresh;
    ownsData = true;
}

void SxImageRgbaBytes::UnsharePixels(SxPixelStock& stock) {
    if (!PixelsShared()) return;
    SxRgbaBytes* kept = stock.Take(PixelCount());
    // Falls back to a fresh allocation when the stock has no buffer of this pixel count.
    if (!kept) return UnsharePixels();
    SxParallelCopy(static_cast<void*>(kept), pixels, size_t(PixelCount()) * 4);
    ReleasePixels();
    pixels = kept;
    ownsData = true;
}

SxImageRgbaBytes* SxImageRgbaBytes::Clone() const { return new SxImageRgbaBytes(*this); }

SxImageRgbaBytes* SxImageRgbaBytes::CloneInto(SxPixelStock& stock) const {
    if (!pixels || PixelCount() <= 0) return Clone();
    auto copy = std::make_unique<SxImageRgbaBytes>();  // may throw before a kept buffer is taken
    SxRgbaBytes* kept = stock.Take(PixelCount());
    // No kept buffer of this size, so the empty image is discarded and a plain copy made.
    if (!kept) return Clone();
    SxParallelCopy(static_cast<void*>(kept), pixels, size_t(PixelCount()) * 4);
    copy->AdoptBuffer(kept, width, height);
    return copy.release();
}

bool SxImageRgbaBytes::GivePixelsTo(SxPixelStock& stock) {
    // Only an owned buffer that no other image shares may go to the stock; on false the image is
    // untouched, on true it is left empty at 0 by 0.
    if (!ownsData || !pixels || PixelsShared() || PixelCount() <= 0) return false;
    const int64_t count = PixelCount();
    SxRgbaBytes* buffer = pixels;
    if (pixelShare_) {
        delete pixelShare_;  // this image is its only holder
        pixelShare_ = nullptr;
    }
    pixels = nullptr;
    width = height = 0;
    stock.Give(buffer, count);
    return true;
}

// ---- Kept buffers ----

SxPixelStock::SxPixelStock(int capacity) : capacity_(capacity) {
    if (capacity_ > 0) buffers_.reserve(size_t(capacity_));
}

SxRgbaBytes* SxPixelStock::Take(int64_t count) {
    // The stock holds buffers of one pixel count only; Take hands out the most recently given one,
    // or null when empty or the count differs.
    if (buffers_.empty() || count != count_) return nullptr;
    SxRgbaBytes* buffer = buffers_.back();
    buffers_.pop_back();
    return buffer;
}

void SxPixelStock::Give(SxRgbaBytes* buffer, int64_t count) {
    if (!buffer) return;
    // A buffer of a new size discards every kept buffer and switches the stock to that size; e.g.
    // 10000-pixel buffers are all freed when a 2500-pixel one arrives.
    if (count != count_) {
        Clear();
        count_ = count;
    }
    // With no capacity the stock keeps nothing, and the buffer is freed at once.
    if (capacity_ <= 0) {
        SxFreePixels(buffer);
        return;
    }
    // When full, the oldest buffer, at the front, is freed to make room.
    if (int(buffers_.size()) >= capacity_) {
        SxFreePixels(buffers_.front());
        buffers_.erase(buffers_.begin());
    }
    buffers_.push_back(buffer);  // within the capacity reserved below
}

void SxPixelStock::Clear() {
    for (SxRgbaBytes* buffer : buffers_) SxFreePixels(buffer);
    buffers_.clear();
}

SxColorWord SxImageRgbaBytes::GetPixel(int x, int y) const {
    // Out-of-range coordinates read as colour word 0; the row offset is computed in 64 bits so y *
    // width cannot overflow int.
    if (x < 0 || x >= width || y < 0 || y >= height) return 0;
    return SxLoadWord(pixels + int64_t(y) * width + x);
}

void SxImageRgbaBytes::GetPixelInto(SxRgbaBytes* out, int x, int y) const {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    *out = pixels[int64_t(y) * width + x];
}

void SxImageRgbaBytes::Clear() {
    if (!pixels || PixelCount() <= 0) return;
    // Rows are cleared in parallel, all four bytes of each pixel set to 0.
    SxParallelEachRow(0, height, width, [&](int y) { std::memset(GetRow(y), 0, size_t(width) * 4); });
}

void SxImageRgbaBytes::Fill(SxColorWord color) {
    const SxRgbaBytes p = SxPixelOf(color);
    SxParallelEachRow(0, height, width, [&](int y) { std::fill_n(GetRow(y), width, p); });
}

void SxImageRgbaBytes::FillRect(const SxRect& rect, SxColorWord color) {
    const SxRgbaBytes p = SxPixelOf(color);
    // Edges are truncated and both ends are inclusive: left 2.7 and right 5.2 fill columns 2 to 5.
    const int x0 = int(rect.left), x1 = int(rect.right);
    const int y0 = int(rect.top), y1 = int(rect.bottom);
    if (x1 < x0) return;
    for (int y = y0; y <= y1; ++y) std::fill_n(GetRow(y) + x0, x1 - x0 + 1, p);
}

void SxImageRgbaBytes::ClearRect(const SxRect& rect) {
    const int x0 = int(rect.left);
    const int y0 = int(rect.top);
    int count = 0;
    // Counts columns by comparing each x with the unrounded right edge: left 2.7, right 5.2 gives
    // x = 2 to 5, a count of 4.
    for (int x = x0; float(x) <= rect.right; ++x) ++count;
    if (count == 0) return;
    for (int y = y0; float(y) <= rect.bottom; ++y) std::memset(GetRow(y) + x0, 0, size_t(count) * 4);
}

void SxImageRgbaBytes::AdoptBuffer(SxRgbaBytes* buffer, int newWidth, int newHeight) {
    ReleasePixels();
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
        // Alpha is ignored and the average truncates: (255, 0, 1) gives 256 / 3 = 85.
        fresh[i] = SxAlphaByte((unsigned(p.red) + p.green + p.blue) / 3);
    }
    AdoptBuffer(fresh, rgba.width, rgba.height);
}

// Frees the current plane, if any, before taking the new buffer as its own.
void SxImageAlphaByte::AdoptBuffer(SxAlphaByte* buffer, int newWidth, int newHeight) {
    if (data) SxFreePixels(data);
    data = buffer;
    width = newWidth;
    height = newHeight;
}
