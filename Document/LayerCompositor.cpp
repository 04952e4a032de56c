// Composites the background and the visible paint layers into a target image.

#include <algorithm>

#include "Document/LayerManager.h"
#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxLayerBlend.h"

void LayerManager::Render(SxImageRgbaBytes* target, const SxRect* rect) {
    if (!target || !rect || !background_) return;
    const SxPixelSpan span = SxRectSpan(*rect, std::min(target->width, background_->width),
                                        std::min(target->height, background_->height));
    if (span.IsEmpty()) return;
    // Every step works pixel by pixel, so bands of rows go through the whole
    // stack each, on the driver's threads, while their rows are in cache.
    // A band goes through the stack a few rows at a time, so that the target's
    // rows stay in the processor's cache from one layer to the next.
    constexpr int kRowsAtOnce = 8;
    SxParallelRows(span.y0, span.y1 + 1, int64_t(span.x1 - span.x0 + 1) * int64_t(layers_.size() + 1),
                   [&](int y0, int y1) {
                       for (int y = y0; y < y1; y += kRowsAtOnce) {
                           const int last = std::min(y + kRowsAtOnce, y1) - 1;
                           RenderRows(target, SxRect(float(span.x0), float(y), float(span.x1), float(last)));
                       }
                   });
}

void LayerManager::RenderRows(SxImageRgbaBytes* target, const SxRect& r) {
    const SxPixelSpan span = SxRectSpan(r, std::min(target->width, background_->width),
                                        std::min(target->height, background_->height));
    const SxPoint at(r.left, r.top);
    target->CopyRect(*background_, r, at);

    for (size_t i = 0; i < layers_.size(); ++i) {
        const Layer& layer = *layers_[i];
        const float op = layer.opacity();
        if (!layer.visible() || !(op > 0.0f)) continue;
        const SxImageRgbaBytes* source = layer.image();
        if (!source) continue;
        // Limit the rectangle to the layer (layers are the background's size).
        SxRect lr = r;
        if (source->width <= span.x1 || source->height <= span.y1) {
            const SxPixelSpan ls = SxRectSpan(r, source->width, source->height);
            if (ls.IsEmpty()) continue;
            lr = SxRect(float(ls.x0), float(ls.y0), float(ls.x1), float(ls.y1));
        }

        if (isPainting_ && int32_t(i) == activeLayer_ && paintLayer_ && paintCompositeLayer_) {
            // Show the active layer with the stroke applied, leaving the layer itself alone.
            paintCompositeLayer_->CopyRect(*source, lr, SxPoint(lr.left, lr.top));
            if (eraser_)
                SxLayerErase(paintCompositeLayer_.get(), paintLayer_.get(), &lr, paintOpacity_);
            else
                paintCompositeLayer_->CompositeOverRectWithOpacity(*paintLayer_, &lr, paintOpacity_);
            source = paintCompositeLayer_.get();
        }

        switch (layer.mode()) {
            case LayerModeNormal: target->CompositeOverRectWithOpacity(*source, &lr, op); break;
            case LayerModeOverlay: SxLayerBlendOverlay(target, target, source, &lr, op); break;
            case LayerModeSoftLight: SxLayerBlendSoftLight(target, target, source, &lr, op); break;
            case LayerModeMultiply: SxLayerBlendMultiply(target, target, source, &lr, op); break;
            case LayerModeMultiplySoftLight: SxLayerBlendMultiplySoftLight(target, source, &lr, op); break;
            case LayerModeHalfNormal: target->CompositeOverRectWithOpacity(*source, &lr, op * 0.5f); break;
            case LayerModeColorize: SxLayerBlendColorize(target, source, &lr, op); break;
            default: break;  // an unknown mode shows nothing
        }
    }
}
