// Dab building and the scaled-dab cache of the painting brush.

#include "Image/Strokes/SxBrush.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "Image/Core/SxPixelMath.h"

namespace {

// Converts a non-negative float extent to an int by truncation, at least 1.
// NaN and values below 1 give 1; values past the int range are limited so
// the conversion stays defined (the allocator then refuses the size).
int ExtentFromFloat(float v) {
    if (!(v >= 1.0f)) return 1;
    if (v >= 2147483520.0f) return INT32_MAX;
    return int(v);
}

// Shape sampling index: trunc(i * (shapeExtent - 1) / (dabExtent - 1)) in
// single precision, with a divisor of 0 replaced by 0.0001.
int ShapeIndex(int i, int shapeExtent, int dabExtent) {
    const float divisor = dabExtent - 1 == 0 ? 0.0001f : float(dabExtent - 1);
    const float v = float(i) * float(shapeExtent - 1) / divisor;
    if (!(v > 0.0f)) return 0;
    if (v >= float(shapeExtent - 1)) return shapeExtent - 1;
    return int(v);
}

}  // namespace

SxBrush::~SxBrush() {
    DiscardDabs();
    delete shapeImage;
    shapeImage = nullptr;
}

void SxBrush::DiscardDabs() {
    delete brushImage;
    brushImage = nullptr;
    delete scaledImage;
    scaledImage = nullptr;
}

float SxBrush::SmoothstepFalloff(float t) { return (3.0f - 2.0f * t) * t * t; }

void SxBrush::BuildBrushImage() { BuildDab(&SmoothstepFalloff); }

void SxBrush::BuildDab(Falloff roundFalloff) {
    DiscardDabs();

    // A shape without pixels cannot be sampled; such a brush paints round.
    const SxImageAlphaByte* shape =
        shapeImage && shapeImage->data && shapeImage->width >= 1 && shapeImage->height >= 1 ? shapeImage : nullptr;

    const int w = ExtentFromFloat(size + 0.99f);
    int h = w;
    if (shape) {
        const int64_t scaled = int64_t(shape->height) * w / shape->width;
        h = scaled < 1 ? 1 : scaled > INT32_MAX ? INT32_MAX : int(scaled);
    }
    auto dab = std::make_unique<SxImageAlphaByte>(w, h);

    // The centre is measured in pixel index coordinates, without a half-pixel
    // offset: the peak of an even-width dab lies between its middle pixels.
    const float cx = 0.5f * float(w);
    const float cy = 0.5f * float(h);
    const float radius = 0.5f * size;
    const float feather = softness * radius;
    const float inner = radius - feather;
    const float gain = 1.0f / (radius - inner);

    // Shape sampling positions are the same for every row / column.
    std::unique_ptr<int[]> shapeColumns;
    if (shape) {
        shapeColumns = std::make_unique<int[]>(size_t(w));
        for (int x = 0; x < w; ++x) shapeColumns[x] = ShapeIndex(x, shape->width, w);
    }

    for (int y = 0; y < h; ++y) {
        SxAlphaByte* row = dab->GetRow(y);
        const float dy = float(y) - cy;
        const float dy2 = dy * dy;
        const SxAlphaByte* shapeRow = shape ? shape->GetRow(ShapeIndex(y, shape->height, h)) : nullptr;
        for (int x = 0; x < w; ++x) {
            const float dx = float(x) - cx;
            const float d = std::sqrt(dx * dx + dy2);
            float a;
            if (d < inner) {
                a = opacity;
            } else if (d < radius) {
                const float t = (radius - d) * gain;
                a = (shape ? SmoothstepFalloff(t) : roundFalloff(t)) * opacity;
            } else {
                a = 0.0f;
            }
            row[x] = shapeRow ? SxTruncClampByte(float(shapeRow[shapeColumns[x]]) * a) : SxTruncClampByte(a * 255.0f);
        }
    }
    brushImage = dab.release();
}

SxImageAlphaByte* SxBrush::GetScaledBrushImage(float scale, float /*ignored*/) {
    if (!brushImage) BuildBrushImage();
    if (!brushImage) return nullptr;

    const int bw = brushImage->width;
    const int bh = brushImage->height;
    const int nw = ExtentFromFloat(float(bw) * scale);
    const int nh = ExtentFromFloat(float(bh) * scale);
    // Every build discards the cache, so a cached image always comes from the current dab.
    if (scaledImage && scaledImage->width == nw && scaledImage->height == nh) return scaledImage;

    delete scaledImage;
    scaledImage = nullptr;
    auto scaled = std::make_unique<SxImageAlphaByte>(nw, nh);
    // Whole sizes, which the grey resampler measures exactly: the ratio is bw : nw.
    const SxRect source(0.0f, 0.0f, float(bw), float(bh));
    const SxRect dest(0.0f, 0.0f, float(nw), float(nh));
    scaled->ResampleRect(*brushImage, &source, &dest, SxSampleMode::Bilinear);
    scaledImage = scaled.release();
    return scaledImage;
}

SxAlphaByte SxBrush::GetScaledValue(float x, float y) {
    const SxImageAlphaByte* s = scaledImage;
    if (!s || !s->data) return 0;
    // trunc(x) lies in 0..width-1 exactly when -1 < x < width (NaN fails both tests).
    if (!(x > -1.0f && x < float(s->width) && y > -1.0f && y < float(s->height))) return 0;
    return s->GetRow(int(y))[int(x)];
}
