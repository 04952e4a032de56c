#pragma once
// Pixel operations of the paint-layer blend modes and of the layer eraser.
//
// Every operation walks rows from trunc(top) while the row is not greater than
// bottom, and columns from trunc(left) while not greater than right. The walk
// is limited to the pixels that exist in every image involved, so a rectangle
// reaching outside them touches only the part inside. Target and base may be
// the same image (the compositor passes the target as the base).

#include <cstdint>

#include "Image/Core/SxImage.h"

// Inclusive pixel range of a rectangle within a width x height image.
struct SxPixelSpan {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool IsEmpty() const { return x1 < x0 || y1 < y0; }
};
SxPixelSpan SxRectSpan(const SxRect& rect, int width, int height);

// Soft light of a base byte b with a blend byte l:
// mul(255 - b, mul(b, l)) + mul(b, 255 - mul(255 - b, 255 - l)); never above 255.
constexpr uint32_t SxSoftLightByte(uint32_t b, uint32_t l) {
    return SxMulDiv255(255u - b, SxMulDiv255(b, l)) + SxMulDiv255(b, 255u - SxMulDiv255(255u - b, 255u - l));
}

// Overlay (mode 1). A null rect means the whole base image.
void SxLayerBlendOverlay(SxImageRgbaBytes* target, const SxImageRgbaBytes* base, const SxImageRgbaBytes* layer,
                         const SxRect* rect, float opacity);
// Soft light (mode 2).
void SxLayerBlendSoftLight(SxImageRgbaBytes* target, const SxImageRgbaBytes* base, const SxImageRgbaBytes* layer,
                           const SxRect* rect, float opacity);
// Multiply at 0.75 x opacity (mode 3).
void SxLayerBlendMultiply(SxImageRgbaBytes* target, const SxImageRgbaBytes* base, const SxImageRgbaBytes* layer,
                          const SxRect* rect, float opacity);
// Multiply then soft light (mode 4), in place on the target. A null rect means the whole target.
void SxLayerBlendMultiplySoftLight(SxImageRgbaBytes* target, const SxImageRgbaBytes* layer, const SxRect* rect,
                                   float opacity);
// Colourise (mode 6) of every pixel whose layer alpha is not 0. A null rect means the whole target.
void SxLayerBlendColorize(SxImageRgbaBytes* target, const SxImageRgbaBytes* layer, const SxRect* rect, float opacity);
// Colourise of one pixel: the layer colour shaded by the target's luminance,
// blended over the target through the blend tables; the target's alpha is kept.
// The blend tables are built on first use.
void SxLayerBlendColorizePixel(float opacity, SxRgbaBytes* target, const SxRgbaBytes* layer);

// Lowers the layer's alpha by the paint alpha: alpha = clamp(paint alpha *
// -0.95 * opacity + layer alpha), colours untouched. A null rect means the
// whole paint image.
void SxLayerErase(SxImageRgbaBytes* layer, const SxImageRgbaBytes* paint, const SxRect* rect, float opacity);

// ---- Row kernels behind the operations above (count pixels from the given pointers) ----
void SxLayerBlendOverlayRow(SxRgbaBytes* target, const SxRgbaBytes* base, const SxRgbaBytes* layer, int count,
                            float opacity);
void SxLayerBlendSoftLightRow(SxRgbaBytes* target, const SxRgbaBytes* base, const SxRgbaBytes* layer, int count,
                              float opacity);
void SxLayerBlendMultiplyRow(SxRgbaBytes* target, const SxRgbaBytes* base, const SxRgbaBytes* layer, int count,
                             float opacity);
void SxLayerBlendMultiplySoftLightRow(SxRgbaBytes* target, const SxRgbaBytes* layer, int count, float opacity);
void SxLayerBlendColorizeRow(SxRgbaBytes* target, const SxRgbaBytes* layer, int count, float opacity);
void SxLayerEraseRow(SxRgbaBytes* layer, const SxRgbaBytes* paint, int count, float opacity);
