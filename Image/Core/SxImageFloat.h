#pragma once
// The floating-point sibling of SxImageRgbaBytes: same shape, ownership and
// reference counting, with four 32-bit floats per pixel.

#include <cstdint>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// One float pixel, 16 bytes, in the byte pixel's channel order.
struct SxRgbaFloat {
    float alpha = 0.0f;
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;

    constexpr SxRgbaFloat() = default;
    constexpr SxRgbaFloat(float a, float r, float g, float b) : alpha(a), red(r), green(g), blue(b) {}

    bool operator==(const SxRgbaFloat&) const = default;
};
static_assert(sizeof(SxRgbaFloat) == 16, "a float pixel is four packed floats");

class SxImageRgbaFloat : public SxSmartPtr {
public:
    SxRgbaFloat* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool ownsData = false;

    SxImageRgbaFloat();
    // New buffer with every float 0; a negative size or an overflowing pixel
    // count throws std::bad_alloc.
    SxImageRgbaFloat(int width, int height);
    // Deep copy: own buffer, reference count 1.
    SxImageRgbaFloat(const SxImageRgbaFloat& other);
    // Assignment would share the buffer and free it twice.
    SxImageRgbaFloat& operator=(const SxImageRgbaFloat&) = delete;
    ~SxImageRgbaFloat() override;

    // Heap copy owned by the caller.
    SxImageRgbaFloat* Clone() const;

    // One block copy for equal sizes, otherwise the area both images cover.
    void CopyPixelsFrom(const SxImageRgbaFloat& source);

    // Checked read: all zero outside the image.
    SxRgbaFloat GetPixel(int x, int y) const;
    // Checked read: *out is left unchanged outside the image.
    void GetPixelInto(SxRgbaFloat* out, int x, int y) const;
    // Unchecked write; note the position comes first.
    void SetPixel(int x, int y, const SxRgbaFloat& pixel) { pixels[int64_t(y) * width + x] = pixel; }
    SxRgbaFloat* GetRow(int y) const { return pixels + int64_t(y) * width; }
    int64_t PixelCount() const { return int64_t(width) * height; }

    void Clear();

    // Source rows from trunc(top) while <= bottom and columns from trunc(left)
    // while <= right; source (x, y) lands on
    // (trunc(point.x) + x - trunc(left), trunc(y - top + point.y)).
    // Positions outside either image are skipped.
    void CopyRect(const SxImageRgbaFloat& source, const SxRect& sourceRect, const SxPoint& destPoint);
};
