/*
 * Turns a brush's dab into a cursor picture at the view's zoom, or into an outline diameter when
 * the scaled dab would be larger than kBrushCursorMaxSide on either side. Make measures the dab
 * first, asks the brush for the zoomed dab only when it fits, and keeps one picture that Fill
 * repaints in place.
 */
#include "App/BrushCursor.h"

#include <algorithm>
#include <cmath>

#include "Image/Strokes/SxBrush.h"
#include "Platform/SxQtImage.h"

namespace {
constexpr SxAlphaByte kFaintDab = 25;
constexpr SxAlphaByte kRimGrey = 150;
}  // namespace

void BrushCursorPicture::Fill(const SxImageAlphaByte& dab, SxImageRgbaBytes* picture) {
    for (int y = 0; y < dab.height; ++y) {
        const SxAlphaByte* in = dab.data + int64_t(y) * dab.width;
        SxRgbaBytes* out = picture->GetRow(y);
        for (int x = 0; x < dab.width; ++x) {
            const SxAlphaByte v = in[x];
            // Alpha 25 or less is drawn grey so that the faint rim stays visible; any stronger
            // alpha is drawn white.
            const SxAlphaByte grey = v <= kFaintDab ? kRimGrey : 255;
            out[x] = SxRgbaBytes(v, grey, grey, grey);
        }
    }
}

BrushCursorShape BrushCursorPicture::Make(SxBrush* brush, float zoom) {
    BrushCursorShape shape;
    if (!brush) return shape;
    if (!std::isfinite(zoom) || !(zoom > 0.0f)) zoom = 1.0f;
    // The scaled dab's size, as the brush measures it, before asking for it:
    // a dab too large for a cursor is never made.
    const SxImageAlphaByte* base = brush->brushImage ? brush->brushImage : brush->GetScaledBrushImage(1.0f, 0.0f);
    // The size is capped at 1e9 before the int cast and kept at 1 or more. A 100-pixel dab at zoom
    // 3 gives 300, which is over 256, so only the outline diameter is returned.
    const int w = std::max(int(std::min(float(base->width) * zoom, 1.0e9f)), 1);
    const int h = std::max(int(std::min(float(base->height) * zoom, 1.0e9f)), 1);
    if (w > kBrushCursorMaxSide || h > kBrushCursorMaxSide) {
        shape.outlineDiameter = w;
        return shape;
    }
    const SxImageAlphaByte* dab = brush->GetScaledBrushImage(zoom, 0.0f);
    // The picture is reallocated only when the dab's size changes.
    if (!picture_ || picture_->width != dab->width || picture_->height != dab->height) {
        picture_ = std::make_unique<SxImageRgbaBytes>(dab->width, dab->height);
    }
    Fill(*dab, picture_.get());
    shape.picture = CreateNSImage(*picture_);
    shape.hotSpot = QPoint(picture_->width / 2, picture_->height / 2);
    return shape;
}
