#pragma once
// The reference-counted colour image, the grey image and their base.

#include <cstdint>

#include "Image/Core/SxTypes.h"

// Polymorphic, reference-counted base of the colour and float images. The
// count starts at 1; counting is plain (not atomic): a shared image is used by
// one thread at a time.
class SxSmartPtr {
public:
    virtual ~SxSmartPtr() = default;
    virtual void AddRef() { ++refCount; }
    // Drops one reference; deletes the object when the count reaches exactly 0.
    virtual void Release() {
        if (--refCount == 0) delete this;
    }
    int32_t GetRefCount() const { return refCount; }

protected:
    SxSmartPtr() = default;
    SxSmartPtr(const SxSmartPtr&) : refCount(1) {}
    SxSmartPtr& operator=(const SxSmartPtr&) = delete;

    int32_t refCount = 1;
};

class SxImageAlphaByte;
typedef struct _MagickWand MagickWand;

// A width x height image of packed SxRgbaBytes pixels, rows top-down.
// Alpha is straight by convention; decoded pictures arrive premultiplied.
class SxImageRgbaBytes : public SxSmartPtr {
public:
    SxRgbaBytes* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool ownsData = false;

    SxImageRgbaBytes();
    // New zeroed buffer; a negative size or an overflowing pixel count throws std::bad_alloc.
    SxImageRgbaBytes(int width, int height);
    // Wraps a buffer someone else owns; the wrapper must not outlive it.
    SxImageRgbaBytes(int width, int height, SxRgbaBytes* pixels);
    // Deep copy: own buffer, reference count 1.
    SxImageRgbaBytes(const SxImageRgbaBytes& other);
    // Assignment would share the buffer and free it twice.
    SxImageRgbaBytes& operator=(const SxImageRgbaBytes&) = delete;
    ~SxImageRgbaBytes() override;

    // Heap copy owned by the caller.
    SxImageRgbaBytes* Clone() const;

    // Checked read: 0 outside the image.
    SxColorWord GetPixel(int x, int y) const;
    // Checked read: *out is left unchanged outside the image.
    void GetPixelInto(SxRgbaBytes* out, int x, int y) const;
    // Unchecked write.
    void SetPixel(SxColorWord color, int x, int y) { SxStoreWord(pixels + int64_t(y) * width + x, color); }
    SxRgbaBytes* GetRow(int y) const { return pixels + int64_t(y) * width; }
    int GetBytesPerRow() const { return width * 4; }
    int64_t PixelCount() const { return int64_t(width) * height; }

    void Clear();
    void Fill(SxColorWord color);
    // Rows trunc(top)..trunc(bottom), columns trunc(left)..trunc(right); not clipped.
    void FillRect(const SxRect& rect, SxColorWord color);
    // Rows from trunc(top) while <= bottom, columns likewise; not clipped.
    void ClearRect(const SxRect& rect);

    // ---- Copying ----
    void CopyPixelsFrom(const SxImageRgbaBytes& source);
    void CopyRect(const SxImageRgbaBytes& source, const SxRect& sourceRect, const SxPoint& destPoint);
    void CopyRectSwapped(const SxImageRgbaBytes& source, const SxRect& sourceRect, const SxPoint& destPoint);
    void CopyRectFromAlpha(const SxImageAlphaByte& source, const SxRect& sourceRect, const SxPoint& destPoint);
    void SetFromAlphaImage(const SxImageAlphaByte& source);
    void SwapByteOrder();
    void InvertColors();

    // ---- Compositing (this image is the destination) ----
    void CompositeOver(const SxImageRgbaBytes& source, const SxRect* rect = nullptr);
    void CompositeOverWithOpacity(const SxImageRgbaBytes& source, float opacity);
    void CompositeOverRectWithOpacity(const SxImageRgbaBytes& source, const SxRect* rect, float opacity);
    void CompositeColorWithMask(SxColorWord color, const SxImageAlphaByte& mask, const SxRect* rect = nullptr);
    void CompositeColorWithMaskOffset(SxColorWord color, const SxImageAlphaByte& mask, int dx, int dy,
                                      const SxRect* rect = nullptr);
    void CompositeColorWithInvertedMask(SxColorWord color, const SxImageAlphaByte& mask);
    void CompositeMasked(const SxImageRgbaBytes& source, const SxImageAlphaByte& mask);
    void CompositeMaskedRect(const SxImageRgbaBytes& source, const SxImageAlphaByte& mask, const SxRect* rect);
    void CompositeMaskedWithOpacity(const SxImageRgbaBytes& source, const SxImageAlphaByte& mask, float opacity);

    // ---- Alpha operations ----
    void MultiplyAlphaByMask(const SxImageAlphaByte& mask);
    void MultiplyAlphaByImageAlpha(const SxImageRgbaBytes& other);
    void CopyAlphaFrom(const SxImageRgbaBytes& other);
    void FadeAlpha(float t);
    void ScaleAlpha(float t);

    // ---- Blends ----
    void BlendTowardColor(SxColorWord color, float t);
    void BlendTowardImage(const SxImageRgbaBytes& other, float t);

    // ---- Sampling and resampling ----
    SxColorWord GetPixelInterpolated(unsigned mode, float x, float y) const;
    void ResampleRect(const SxImageRgbaBytes& source, const SxRect* sourceRect, const SxRect* destRect, unsigned mode);
    void Resize(int newWidth, int newHeight, unsigned mode);

    // Takes over `buffer` (from SxAllocPixels) as this image's own pixels.
    void AdoptBuffer(SxRgbaBytes* buffer, int newWidth, int newHeight);

    // ---- MagickWand round trip (map "ARGB", unsigned bytes) ----
    // A new wand holding this image, owned by the caller; null on failure.
    MagickWand* CreateMagickWand() const;
    // Copies the wand's pixels into this image and destroys the wand (always
    // consumed). False when the wand's image has another size or the export fails.
    bool ReadFromMagickWand(MagickWand* wand);

    // ---- Platform, archive and file conversions (declared below this line) ----
};

// A width x height image of single bytes (grey levels, masks). Not shared:
// its holder owns it outright.
class SxImageAlphaByte {
public:
    SxAlphaByte* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;

    SxImageAlphaByte() = default;
    // New zeroed buffer; the size rules of SxImageRgbaBytes(int, int) apply.
    SxImageAlphaByte(int width, int height);
    SxImageAlphaByte(const SxImageAlphaByte& other);
    // Each byte is (red + green + blue) / 3 of the colour pixel, truncated.
    explicit SxImageAlphaByte(const SxImageRgbaBytes& rgba);
    SxImageAlphaByte& operator=(const SxImageAlphaByte&) = delete;
    ~SxImageAlphaByte();

    // The assigning form of the constructor from a colour image.
    void SetFromRgbaAverage(const SxImageRgbaBytes& rgba);

    SxAlphaByte* GetRow(int y) const { return data + int64_t(y) * width; }
    int64_t PixelCount() const { return int64_t(width) * height; }

    SxAlphaByte GetPixelInterpolated(unsigned mode, float x, float y) const;
    void ResampleRect(const SxImageAlphaByte& source, const SxRect* sourceRect, const SxRect* destRect, unsigned mode);
    void CopyRect(const SxImageAlphaByte& source, const SxRect& sourceRect, const SxPoint& destPoint);
    void Resize(int newWidth, int newHeight, unsigned mode);

    // Takes over `buffer` (from SxAllocPixels) as this image's own bytes.
    void AdoptBuffer(SxAlphaByte* buffer, int newWidth, int newHeight);
};

// ---- Shared pixel arithmetic ----

// a * b / 255 rounded to nearest, by t = a*b + 128, (t + (t >> 8)) >> 8.
constexpr uint32_t SxMulDiv255(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 128u;
    return (t + (t >> 8)) >> 8;
}

// Moves red, green, blue, then alpha toward the colour by t in single
// precision (truncated, clamped); returns the new alpha.
uint8_t SxLerpPixel(SxRgbaBytes* pixel, SxColorWord color, float t);

// Every byte becomes trunc(byte * (1 - f)).
void SxFadeAlpha(SxImageAlphaByte& image, float f);
