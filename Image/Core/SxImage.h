#pragma once
// The reference-counted colour image, the grey image and their base.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
struct SxPixelShare;

// Colour pixel buffers of one size kept for reuse, so that work repeated on a
// photo-sized image (a copy made on every stroke or render) writes into
// memory it already has instead of fresh pages the system must first clear.
// Holds at most `capacity` buffers, all of the pixel count of the last one
// given; it frees them when it goes. Not shared between threads.
class SxPixelStock {
public:
    // Room for the capacity is reserved here, so that Give never allocates.
    explicit SxPixelStock(int capacity);
    ~SxPixelStock() { Clear(); }
    SxPixelStock(const SxPixelStock&) = delete;
    SxPixelStock& operator=(const SxPixelStock&) = delete;

    // A kept buffer of exactly `count` pixels, its bytes left from its last
    // use, handed over to the caller (free it with SxFreePixels); null when
    // none is kept.
    SxRgbaBytes* Take(int64_t count);
    // Keeps a buffer of SxAllocPixels of `count` pixels (taking it over).
    // Buffers of another count are freed first; beyond the capacity the
    // oldest kept one is freed.
    void Give(SxRgbaBytes* buffer, int64_t count);
    // Frees every kept buffer.
    void Clear();
    int size() const { return int(buffers_.size()); }
    int64_t pixelCount() const { return count_; }

private:
    int capacity_;
    int64_t count_ = 0;
    std::vector<SxRgbaBytes*> buffers_;
};

// Largest pixel count accepted from outside input (archives, caches, decoded
// pictures): 2^28 pixels (1 GiB of colour pixels), far beyond any photo.
constexpr int64_t kSxMaxImportPixelCount = int64_t(1) << 28;
typedef struct _MagickWand MagickWand;

// How sampling and resampling read the source. The values are those stored
// and passed around as numbers; what each does depends on the operation (see
// GetPixelInterpolated, ResampleRect and Resize of each image type). A value
// outside the list (from outside input) is passed on as it is and keeps its
// documented effect, such as drawing nothing.
enum class SxSampleMode : unsigned {
    Nearest = 0,
    Bilinear = 1,
    Bicubic = 2,
    Box = 3,
    Automatic = 4,
};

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
    // Rectangles are inclusive; positions outside either image are skipped.
    // "In step" operations walk a second image with this image's row length
    // (as far as both buffers reach); "at (x, y)" ones read it at the same position.
    // One block for equal sizes, otherwise the area both images cover.
    void CopyPixelsFrom(const SxImageRgbaBytes& source);
    // The source rectangle's top-left lands on trunc(destPoint); clipped to both images.
    void CopyRect(const SxImageRgbaBytes& source, const SxRect& sourceRect, const SxPoint& destPoint);
    // As CopyRect pixel by pixel, each pixel's four bytes reversed; the
    // destination row is trunc(row - top + destPoint.y).
    void CopyRectSwapped(const SxImageRgbaBytes& source, const SxRect& sourceRect, const SxPoint& destPoint);
    // As CopyRectSwapped, grey g becoming the pixel (g, g, g, g).
    void CopyRectFromAlpha(const SxImageAlphaByte& source, const SxRect& sourceRect, const SxPoint& destPoint);
    // Alpha 255, red = green = blue = grey, where both images cover.
    void SetFromAlphaImage(const SxImageAlphaByte& source);
    void SwapByteOrder();
    void InvertColors();

    // ---- Compositing (this image is the destination) ----
    // The "over" rule with effective alpha a: nothing at 0, a copy at 255,
    // otherwise k = dA * (255 - a) / 255 and colour
    // trunc(float(dX * k + cX * a) * (1.0f / float(k + a))).
    // Effective alpha: source alpha; rectangle (null: whole image); source at (x, y).
    void CompositeOver(const SxImageRgbaBytes& source, const SxRect* rect = nullptr);
    // Effective alpha: source alpha * o / 255 with o = trunc(opacity * 255); source in step.
    void CompositeOverWithOpacity(const SxImageRgbaBytes& source, float opacity);
    // As the previous within `rect` (required: null draws nothing); source at (x, y).
    void CompositeOverRectWithOpacity(const SxImageRgbaBytes& source, const SxRect* rect, float opacity);
    // Effective alpha trunc(mask * (colour alpha / 255)); at 255 alpha 255 and the colour.
    void CompositeColorWithMask(SxColorWord color, const SxImageAlphaByte& mask, const SxRect* rect = nullptr);
    // Mask (x, y) onto (x + dx, y + dy); `rect` is in mask coordinates.
    void CompositeColorWithMaskOffset(SxColorWord color, const SxImageAlphaByte& mask, int dx, int dy,
                                      const SxRect* rect = nullptr);
    void CompositeColorWithInvertedMask(SxColorWord color, const SxImageAlphaByte& mask);
    // Double-precision over without shortcuts, a = mask * source alpha / 255.
    void CompositeMasked(const SxImageRgbaBytes& source, const SxImageAlphaByte& mask);
    void CompositeMaskedRect(const SxImageRgbaBytes& source, const SxImageAlphaByte& mask, const SxRect* rect);
    void CompositeMaskedWithOpacity(const SxImageRgbaBytes& source, const SxImageAlphaByte& mask, float opacity);

    // ---- Alpha operations (colours are kept) ----
    void MultiplyAlphaByMask(const SxImageAlphaByte& mask);
    void MultiplyAlphaByImageAlpha(const SxImageRgbaBytes& other);
    void CopyAlphaFrom(const SxImageRgbaBytes& other);
    // alpha = trunc(alpha * (1 - t)).
    void FadeAlpha(float t);
    // alpha = trunc(alpha * t), t within 0..1.
    void ScaleAlpha(float t);

    // ---- Blends (SxLerpPixel on every pixel) ----
    void BlendTowardColor(SxColorWord color, float t);
    void BlendTowardImage(const SxImageRgbaBytes& other, float t);

    // ---- Sampling and resampling ----
    // Nearest (0 outside), Bilinear (both steps truncate), Bicubic (Keys,
    // a = -0.5); any other value (Box, Automatic, ...) the smooth four-point blend.
    SxColorWord GetPixelInterpolated(SxSampleMode mode, float x, float y) const;
    // Resamples the source rectangle into the destination rectangle (null:
    // the whole image). A rectangle's extent is trunc(right - left + 1), so
    // {0, 0, w-1, h-1} is a whole w x h image. Equal extents copy; Nearest;
    // Bilinear, Bicubic and the value 5 bilinear; Box the box average;
    // Automatic bilinear when the destination is wider than the source and
    // box otherwise; above 5 nothing.
    void ResampleRect(const SxImageRgbaBytes& source, const SxRect* sourceRect, const SxRect* destRect,
                      SxSampleMode mode);
    // Resamples into a new buffer of the new size. Automatic shrinking in
    // width is bilinear, enlarging box; equal widths leave it to ResampleRect.
    // A size that cannot be had throws std::bad_alloc and leaves the image as it was.
    void Resize(int newWidth, int newHeight, SxSampleMode mode);

    // Takes over `buffer` (from SxAllocPixels) as this image's own pixels.
    void AdoptBuffer(SxRgbaBytes* buffer, int newWidth, int newHeight);

    // ---- Snapshots: one pixel buffer, copied only on write ----
    // A new image (reference count 1, owned by the caller) of the same size
    // reading this image's very pixel buffer; both count as owning it, and it
    // is freed with the last of them. Nothing is copied: whichever of the two
    // is to be changed first calls UnsharePixels. An image that borrows its
    // pixels, or has none, gives a plain copy (Clone).
    SxImageRgbaBytes* ShareSnapshot();
    // True while another image reads the same pixel buffer.
    bool PixelsShared() const;
    // Gives this image a private copy of its pixels when they are shared (the
    // other holders keep the old buffer); nothing otherwise. Out of memory
    // throws std::bad_alloc and leaves the image as it was.
    void UnsharePixels();
    // As UnsharePixels, the copy written into a buffer of the stock when it
    // keeps one of this image's size.
    void UnsharePixels(SxPixelStock& stock);
    // A copy (reference count 1, owned by the caller) written into a buffer
    // of the stock when it keeps one of this image's size; otherwise as Clone.
    SxImageRgbaBytes* CloneInto(SxPixelStock& stock) const;
    // Hands this image's pixel buffer to the stock when the image owns it
    // alone (not borrowed, no snapshot reads it); the image is then left
    // without pixels (0 x 0). False, and nothing changed, otherwise.
    bool GivePixelsTo(SxPixelStock& stock);

    // ---- Drawing (pixels are replaced, not blended, except the rounded
    // rectangle); Image/Core/SxDrawing.cpp ----
    // Integer line from trunc(start) to trunc(end), clipped to the image.
    void DrawLine(SxPoint start, SxPoint end, SxColorWord color);
    // Midpoint circle outline and filled disc of radius R about `center`.
    void DrawCircle(SxPoint center, SxColorWord color, float radius);
    void FillCircle(SxPoint center, SxColorWord color, float radius);
    // Rounded rectangle, filled then stroked (corner radius <= 0: stroked
    // then filled), anti-aliased, composited over the pixels.
    void DrawRoundedRect(const SxRect& rect, SxColorWord fill, SxColorWord stroke, float cornerRadius,
                         float lineWidth);
    // Nine pieces TL, T, TR, L, M (may be null), R, BL, B, BR resampled
    // into the frame rectangle at `scale`.
    void DrawNinePieceFrame(const SxImageRgbaBytes* const* pieces, const SxRect& frame, float scale);

    // ---- MagickWand round trip (map "ARGB", unsigned bytes) ----
    // A new wand holding this image, owned by the caller; null on failure.
    MagickWand* CreateMagickWand() const;
    // Copies the wand's pixels into this image and destroys the wand (always
    // consumed). False when the wand's image has another size or the export fails.
    bool ReadFromMagickWand(MagickWand* wand);

    // Converting to and from the platform's images (QImage) is done by the
    // free functions of Platform/SxQtImage.h, the image archive and the
    // temporary image cache by those of Formats/SxImageArchive.h.

private:
    // Gives back this image's hold on its pixels: frees them unless a
    // snapshot still reads them.
    void ReleasePixels();

    SxPixelShare* pixelShare_ = nullptr;  // set while the buffer may be shared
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

    // Nearest: the byte at linear index trunc(width * y + x) (0 outside the
    // buffer); Bilinear in 8.8 fixed point; any other value bicubic.
    SxAlphaByte GetPixelInterpolated(SxSampleMode mode, float x, float y) const;
    // As the colour resampler, but a rectangle's extent is right - left, so
    // whole sizes {0, 0, w, h} measure exactly; Nearest, Bilinear, Bicubic,
    // Box, Automatic (bilinear when wider, else box); above Automatic nothing
    // is drawn.
    void ResampleRect(const SxImageAlphaByte& source, const SxRect* sourceRect, const SxRect* destRect,
                      SxSampleMode mode);
    // As the colour CopyRect, one byte per pixel.
    void CopyRect(const SxImageAlphaByte& source, const SxRect& sourceRect, const SxPoint& destPoint);
    // As the colour Resize, with the rectangles {0, 0, w, h}.
    void Resize(int newWidth, int newHeight, SxSampleMode mode);

    // Takes over `buffer` (from SxAllocPixels) as this image's own bytes.
    void AdoptBuffer(SxAlphaByte* buffer, int newWidth, int newHeight);

    // ---- Drawing (Image/Core/SxDrawing.cpp) ----
    void DrawLine(SxPoint start, SxPoint end, SxAlphaByte value);
    void FillCircle(SxPoint center, SxAlphaByte value, float radius);
    // Rows trunc(top)..trunc(bottom), columns trunc(left)..trunc(right), clipped.
    void FillRect(const SxRect& rect, SxAlphaByte value);
    void DrawRoundedRect(const SxRect& rect, SxAlphaByte fill, SxAlphaByte stroke, float cornerRadius,
                         float lineWidth);
    // {min column, min row, max column, max row} of the bytes above the
    // threshold; {width, height, 0, 0} when there are none.
    SxRect GetBoundingBox(SxAlphaByte threshold) const;
};

// True for an image that holds at least one pixel (not null, a buffer, both
// sides above 0). The operations of the image library do nothing with any
// other image.
inline bool SxHasPixels(const SxImageRgbaBytes* image) {
    return image && image->pixels && image->width > 0 && image->height > 0;
}
inline bool SxHasPixels(const SxImageAlphaByte* image) {
    return image && image->data && image->width > 0 && image->height > 0;
}
inline bool SxHasPixels(const SxImageRgbaBytes& image) { return SxHasPixels(&image); }
inline bool SxHasPixels(const SxImageAlphaByte& image) { return SxHasPixels(&image); }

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

// A width x height image of unsigned 16-bit grey values (height maps, deep
// masks), laid out like SxImageAlphaByte. Not shared: its holder owns it.
class SxImageAlpha16 {
public:
    uint16_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;

    SxImageAlpha16() = default;
    // New zeroed buffer; the size rules of SxImageRgbaBytes(int, int) apply.
    SxImageAlpha16(int width, int height);
    SxImageAlpha16(const SxImageAlpha16& other);
    SxImageAlpha16& operator=(const SxImageAlpha16&) = delete;
    ~SxImageAlpha16();

    uint16_t* GetRow(int y) const { return data + int64_t(y) * width; }
    int64_t PixelCount() const { return int64_t(width) * height; }
};

inline bool SxHasPixels(const SxImageAlpha16* image) {
    return image && image->data && image->width > 0 && image->height > 0;
}
