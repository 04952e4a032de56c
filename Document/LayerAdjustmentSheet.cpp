/*
 * Gives a hue-shift or saturation sheet its slider behaviour on the current layer. open() clones
 * that layer's image into original_, and each applied value rewrites the layer from the clone.
 * sliderChanged only stores value_ and sets waiting_; posted_ lets a single deferred step through
 * scheduler_ at a time. That step clears posted_, applies the latest value and asks for a
 * recomposition. close() applies what is still waiting, drops the clone and records one undo
 * state. The shared alive_ flag, cleared by the destructor, makes a step that outlives the sheet
 * do nothing.
 */
#include "Document/LayerAdjustmentSheet.h"

#include <cmath>
#include <new>

#include "Image/Operations/SxHsl.h"
#include "Image/Operations/SxHueSaturation.h"

namespace {

constexpr float kHueShiftScale = 1.27f;

}  // namespace

LayerAdjustmentSheet::LayerAdjustmentSheet(LayerAdjustment kind, Document& document, Scheduler& scheduler,
                                           Hooks hooks)
    : kind_(kind), document_(document), scheduler_(scheduler), hooks_(std::move(hooks)) {}

// A posted lambda holds its own reference to the flag, so it can still read false after the sheet
// is gone.
LayerAdjustmentSheet::~LayerAdjustmentSheet() { *alive_ = false; }

bool LayerAdjustmentSheet::CanAdjust(const Document& document) {
    if (!document.hasPhoto()) return false;
    const Layer* layer = document.layerManager().CurrentLayer();
    // An image object alone is not enough; it must also have pixels.
    return layer && layer->image() && layer->image()->pixels;
}

void LayerAdjustmentSheet::Adjust(LayerAdjustment kind, SxImageRgbaBytes* image, float value) {
    switch (kind) {
        // Source and destination are the same image, so the adjustment works in place.
        case LayerAdjustment::HueShift: SxHueShiftCopy(image, image, value * kHueShiftScale); break;
        case LayerAdjustment::Saturation: SxAdjustSaturation(image, image, value); break;
    }
}

DocumentError LayerAdjustmentSheet::open() {
    // A second open keeps the first copy and value rather than copying the already adjusted layer.
    if (isOpen()) return DocumentError::Ok();
    if (!document_.hasPhoto()) return DocumentError::Make(DocumentErrorCode::NoPhoto, "There is no photo.");
    if (!CanAdjust(document_)) return DocumentError::Make(DocumentErrorCode::NoLayer, "There is no layer to change.");
    try {
        // The copy is taken before anything is changed, so running out of memory leaves the layer
        // and the sheet closed.
        original_.reset(document_.layerManager().CurrentLayer()->image()->Clone());
    } catch (const std::bad_alloc&) {
        original_.reset();
        return DocumentError::Make(DocumentErrorCode::OutOfMemory, "There is not enough memory to change the layer.");
    }
    value_ = 0.0f;
    waiting_ = false;
    return DocumentError::Ok();
}

void LayerAdjustmentSheet::sliderChanged(float value) {
    if (!isOpen() || !std::isfinite(value)) return;
    value_ = value;
    waiting_ = true;
    // Moves that arrive while a step is posted only replace value_. Three moves within kDelay give
    // one step that applies the third value.
    if (posted_) return;
    posted_ = true;
    if (hooks_.showProgress) hooks_.showProgress();
    scheduler_.post(kDelay, [this, alive = alive_] {
        if (*alive) Deferred();
    });
}

void LayerAdjustmentSheet::Deferred() {
    // Cleared first, so a slider move made from a hook posts a new step.
    posted_ = false;
    const DocumentError applied = ApplyLatest();
    if (!applied.ok() && hooks_.report) hooks_.report(applied);
    // Runs even when nothing was waiting or applying failed.
    if (hooks_.recomposite) hooks_.recomposite();
}

DocumentError LayerAdjustmentSheet::ApplyLatest() {
    // waiting_ is cleared before the layer checks, so a failed check is not retried by the next
    // step.
    if (!waiting_ || !original_) return DocumentError::Ok();
    waiting_ = false;
    Layer* layer = document_.layerManager().CurrentLayer();
    // The layer the copy came from is the current one while the sheet is
    // open; a layer of another size is never written from it.
    if (!layer || !layer->image() || layer->image()->width != original_->width ||
        layer->image()->height != original_->height) {
        return DocumentError::Make(DocumentErrorCode::NoLayer, "The layer to change is gone.");
    }
    try {
        SxImageRgbaBytes* image = layer->WritableImage();
        // Restoring the copy first keeps values from adding up: 0.2 followed by 0.3 gives the copy
        // adjusted by 0.3, not 0.5.
        image->CopyPixelsFrom(*original_);
        Adjust(kind_, image, value_);
    } catch (const std::bad_alloc&) {
        return DocumentError::Make(DocumentErrorCode::OutOfMemory, "There is not enough memory to change the layer.");
    }
    return DocumentError::Ok();
}

DocumentError LayerAdjustmentSheet::close() {
    if (!isOpen()) return DocumentError::Ok();
    const DocumentError applied = ApplyLatest();
    original_.reset();
    value_ = 0.0f;
    // Records the undo state even when applying failed.
    const DocumentError recorded = document_.cacheUndoData(true, false);
    // An apply error takes precedence over the undo result.
    return applied.ok() ? recorded : applied;
}
