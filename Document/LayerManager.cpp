// The layer list, the paint buffers and the undo snapshots of the layer stack.

#include "Document/LayerManager.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "Document/UndoHistory.h"
#include "Image/Operations/SxLayerBlend.h"

LayerManager::LayerManager() = default;

LayerManager::~LayerManager() {
    // The background is borrowed and is not deleted here.
    background_ = nullptr;  // borrowed
    layers_.clear();
}

// Without an observer, changes go unannounced.
void LayerManager::NotifyChanged() {
    if (observer_) observer_->layersChanged();
}

// Without a delegate, no undo state is recorded.
void LayerManager::cacheUndoData(bool copyActive, bool fullCopy) {
    if (delegate_) delegate_->cacheUndoData(copyActive, fullCopy);
}

// Without a delegate, the dirty area is dropped.
void LayerManager::dirtyLayers(SxRect rect) {
    if (delegate_) delegate_->dirtyLayers(rect);
}

// ---- Layer list ----

void LayerManager::AppendLayer(std::unique_ptr<Layer> layer) { layers_.push_back(std::move(layer)); }

// The caller's image reference is adopted, not added to.
Layer* LayerManager::AddLayer(SxImageRgbaBytes* image) {
    LayerImageRef ref = LayerImageRef::Adopt(image);
    char name[32];
    // The counter is only ever increased here, so names are not reused after a removal: with a
    // counter of 3 the name is "Paint Layer 3" and the next is "Paint Layer 4".
    std::snprintf(name, sizeof name, "Paint Layer %d", int(layerNameCounter_));
    AppendLayer(std::make_unique<Layer>(std::move(ref), name));
    ++layerNameCounter_;
    Layer* layer = layers_.back().get();
    // The new layer, at the top of the list, becomes the active one.
    activeLayer_ = int32_t(layers_.size()) - 1;
    selectLayer(layer);
    NotifyChanged();
    return layer;
}

void LayerManager::addLayerButton() {
    // Refuses once there are 8 layers, or when there is no background to take the size from.
    if (layers_.size() > 7 || !background_) return;
    try {
        auto image = std::make_unique<SxImageRgbaBytes>(background_->width, background_->height);
        // Any growth that can fail happens while the unique_ptr still owns the image, so a throw
        // frees it.
        layers_.reserve(layers_.size() + 1);
        AddLayer(image.release());
    } catch (const std::bad_alloc&) {
        if (delegate_) {
            delegate_->layerOperationFailed(
                DocumentError::Make(DocumentErrorCode::OutOfMemory, "There is not enough memory for another layer."));
        }
        return;
    }
    // An undo state is recorded only for a layer that was added, with the new active layer's
    // pixels copied.
    cacheUndoData(true, false);
}

void LayerManager::removeLayerButton() {
    if (activeLayer_ < 0 || activeLayer_ >= int32_t(layers_.size())) return;
    RemoveLayer(layers_[size_t(activeLayer_)].get());
    // Removing the only layer adds a blank one in its place.
    if (layers_.empty()) addLayerButton();
    // After a removal, the bottom layer becomes active, not a neighbour of the removed one.
    activeLayer_ = 0;
    if (!layers_.empty()) selectLayer(layers_.front().get());
    NotifyChanged();
    cacheUndoData(false, false);
    // The dirty area covers the whole picture in inclusive coordinates: 640 x 480 gives (0, 0,
    // 639, 479).
    if (background_)
        dirtyLayers(SxRect(0.0f, 0.0f, float(background_->width - 1), float(background_->height - 1)));
}

void LayerManager::RemoveLayer(Layer* layer) {
    auto it = std::find_if(layers_.begin(), layers_.end(), [&](const auto& l) { return l.get() == layer; });
    // A layer that is not in the list is ignored.
    if (it == layers_.end()) return;
    layers_.erase(it);  // the layer gives its image reference back
    NotifyChanged();
}

void LayerManager::selectLayer(Layer* layer) {
    if (layers_.empty()) return;
    // A pointer not in the list clears every selected flag and leaves activeLayer_ as it was.
    for (size_t i = 0; i < layers_.size(); ++i) {
        const bool isIt = layers_[i].get() == layer;
        layers_[i]->setSelected(isIt);
        if (isIt) activeLayer_ = int32_t(i);
    }
    NotifyChanged();
}

Layer* LayerManager::CurrentLayer() const { return LayerAt(activeLayer_); }

Layer* LayerManager::LayerAt(int index) const {
    if (index < 0 || index >= int(layers_.size())) return nullptr;
    return layers_[size_t(index)].get();
}

int LayerManager::IndexOfLayer(const Layer* layer) const {
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].get() == layer) return int(i);
    return -1;
}

// The background and the paint buffers are kept.
void LayerManager::Reset() {
    layers_.clear();
    activeLayer_ = 0;
    NotifyChanged();
}

// ---- Layer changes ----

void LayerManager::ReportLayerChange(int index) {
    const Layer* layer = LayerAt(index);
    if (!layer) return;
    // The whole layer is marked dirty, since a record change affects every pixel of it.
    if (const SxImageRgbaBytes* im = layer->image())
        dirtyLayers(SxRect(0.0f, 0.0f, float(im->width - 1), float(im->height - 1)));
    cacheUndoData(false, false);
}

// Each setter call records its own undo state; only a name change skips the recomposition.
void LayerManager::LayerRecordChanged(int index, bool recomposite) {
    NotifyChanged();
    if (recomposite)
        ReportLayerChange(index);
    else
        cacheUndoData(false, false);
}

void LayerManager::SetLayerOpacity(int index, float opacity) {
    if (Layer* layer = LayerAt(index)) {
        layer->setOpacity(opacity);
        LayerRecordChanged(index, true);
    }
}

void LayerManager::SetLayerVisible(int index, bool visible) {
    if (Layer* layer = LayerAt(index)) {
        layer->setVisible(visible);
        LayerRecordChanged(index, true);
    }
}

void LayerManager::SetLayerMode(int index, int32_t mode) {
    if (Layer* layer = LayerAt(index)) {
        layer->setMode(mode);
        LayerRecordChanged(index, true);
    }
}

void LayerManager::RenameLayer(int index, std::string name) {
    if (Layer* layer = LayerAt(index)) {
        layer->setLayerName(std::move(name));
        LayerRecordChanged(index, false);  // the picture does not change
    }
}

void LayerManager::MoveLayerStep(int from, int to) {
    if (!LayerAt(from)) return;
    // The target is clamped: with 3 layers, a target of 5 becomes 2.
    to = std::clamp(to, 0, int(layers_.size()) - 1);
    if (to != from) {
        std::unique_ptr<Layer> moved = std::move(layers_[size_t(from)]);
        layers_.erase(layers_.begin() + from);
        layers_.insert(layers_.begin() + to, std::move(moved));  // no allocation: the size is as before
    }
    // No undo state is recorded here, so a drag made of many steps records one state in
    // FinishLayerMove.
    selectLayer(layers_[size_t(to)].get());
}

void LayerManager::FinishLayerMove() { ReportLayerChange(activeLayer_); }

void LayerManager::MoveLayer(int from, int to) {
    if (!LayerAt(from)) return;
    MoveLayerStep(from, to);
    FinishLayerMove();
}

// ---- Paint buffers ----

void LayerManager::setBackgroundLayer(SxImageRgbaBytes* image) {
    // A background of the size of the last keeps the paint buffers: the
    // stroke buffer is transparent outside a stroke (completePainting and
    // abortPainting clear what the stroke painted), and the scratch buffer
    // is written before it is read.
    if (image && paintLayer_ && paintCompositeLayer_ && paintLayer_->width == image->width &&
        paintLayer_->height == image->height && paintCompositeLayer_->width == image->width &&
        paintCompositeLayer_->height == image->height) {
        // Only a stroke in progress can leave paint in the buffer, so only then is it cleared.
        if (isPainting_) paintLayer_->Clear();
        background_ = image;
        return;
    }
    // Both buffers are allocated before any member changes, so a bad_alloc leaves the old
    // background and buffers in place.
    std::unique_ptr<SxImageRgbaBytes> paint, composite;
    if (image) {
        paint = std::make_unique<SxImageRgbaBytes>(image->width, image->height);  // all transparent
        composite = std::make_unique<SxImageRgbaBytes>(image->width, image->height);
    }
    background_ = image;
    paintLayer_ = std::move(paint);
    paintCompositeLayer_ = std::move(composite);
}

void LayerManager::renewPaintBuffers() {
    // Not during a stroke, whose paint the buffers hold; on bad_alloc the old buffers stay.
    if (isPainting_ || !paintLayer_ || !paintCompositeLayer_) return;
    try {
        auto paint = std::make_unique<SxImageRgbaBytes>(paintLayer_->width, paintLayer_->height);
        auto composite = std::make_unique<SxImageRgbaBytes>(paintCompositeLayer_->width, paintCompositeLayer_->height);
        paintLayer_ = std::move(paint);
        paintCompositeLayer_ = std::move(composite);
    } catch (const std::bad_alloc&) {
    }
}

// Render reads these while isPainting_ is set to show the stroke on the active layer.
void LayerManager::startPainting(float opacity, bool erase) {
    eraser_ = erase;
    isPainting_ = true;
    paintOpacity_ = opacity;
}

void LayerManager::completePainting(SxRect* rect, UndoTiles* saved) {
    // Without buffers or a rectangle, painting simply ends.
    if (!background_ || !paintLayer_ || !rect) {
        isPainting_ = false;
        return;
    }
    const float w = float(background_->width - 1), h = float(background_->height - 1);
    // Clamps into 0..hi, and NaN becomes 0 because !(NaN >= 0) is true. With w at 639, a left of
    // -3 becomes 0 and a right of 700 becomes 639.
    auto limit = [](float v, float hi) { return !(v >= 0.0f) ? 0.0f : (v > hi ? hi : v); };
    rect->left = limit(rect->left, w);
    rect->right = limit(rect->right, w);
    rect->top = limit(rect->top, h);
    rect->bottom = limit(rect->bottom, h);

    Layer* layer = CurrentLayer();
    if (const SxImageRgbaBytes* current = layer ? layer->image() : nullptr) {
        const SxPixelSpan span = SxRectSpan(*rect, std::min(current->width, paintLayer_->width),
                                            std::min(current->height, paintLayer_->height));
        if (!span.IsEmpty()) {
            // Undo states may share the layer's image: commit into a private
            // copy then, or in place with the changed tiles kept for them.
            SxImageRgbaBytes* image = saved ? layer->ImageToChangeInPlace() : layer->WritableImage();
            // The tiles are saved before the stroke is committed, so they hold the previous
            // pixels.
            if (saved) saved->Save(image, span, *paintLayer_);
            const SxRect r(float(span.x0), float(span.y0), float(span.x1), float(span.y1));
            if (eraser_)
                SxLayerErase(image, paintLayer_.get(), &r, paintOpacity_);
            else
                image->CompositeOverRectWithOpacity(*paintLayer_, &r, paintOpacity_);
        }
    }
    // Clearing the stroke area keeps the buffer transparent, which setBackgroundLayer counts on
    // when it reuses the buffers.
    paintLayer_->FillRect(*rect, 0);
    isPainting_ = false;
}

void LayerManager::abortPainting(const SxRect& rect) {
    isPainting_ = false;
    if (!paintLayer_) return;
    // The rectangle is clipped to the buffer first.
    const SxPixelSpan span = SxRectSpan(rect, paintLayer_->width, paintLayer_->height);
    if (!span.IsEmpty()) paintLayer_->FillRect(SxRect(float(span.x0), float(span.y0), float(span.x1), float(span.y1)), 0);
}

// ---- Undo snapshots ----

std::vector<UndoLayerData> LayerManager::RetrieveLayersForUndo(bool copyActive, bool fullCopy) const {
    std::vector<UndoLayerData> snapshot;
    snapshot.reserve(layers_.size());
    for (size_t i = 0; i < layers_.size(); ++i) {
        const LayerData& d = layers_[i]->layerData();
        UndoLayerData e;
        e.visible = d.visible;
        e.selected = d.selected;
        e.opacity = d.opacity;
        e.layerName = d.layerName;
        e.mode = d.mode;
        // With copyActive set and layer 1 of 3 active, only entry 1 gets its own snapshot; with
        // fullCopy, every entry does.
        e.ownsImage = fullCopy || (copyActive && int32_t(i) == activeLayer_);
        if (e.ownsImage && d.image)
            e.image = LayerImageRef::Adopt(d.image->ShareSnapshot());
        else
            e.image = d.image;
        snapshot.push_back(std::move(e));
    }
    return snapshot;
}

void LayerManager::doUndo(const std::vector<UndoLayerData>& snapshot) {
    // Build the new layers first, so that running out of memory leaves the stack alone.
    std::vector<std::unique_ptr<Layer>> rebuilt;
    rebuilt.reserve(snapshot.size());
    int32_t active = 0;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        const UndoLayerData& e = snapshot[i];
        LayerData d;
        // Copying adds a reference, so the snapshot keeps its own reference to the image.
        d.image = e.image;
        d.visible = e.visible;
        d.selected = e.selected;
        d.opacity = e.opacity;
        d.layerName = e.layerName;
        d.mode = e.mode;
        rebuilt.push_back(std::make_unique<Layer>(d, e.ownsImage));
        // The last selected entry wins, and the active index is 0 when none is selected.
        if (e.selected) active = int32_t(i);
    }
    layers_.swap(rebuilt);
    // Clearing the swapped-out old layers gives their image references back.
    rebuilt.clear();
    activeLayer_ = active;
    if (Layer* layer = CurrentLayer()) selectLayer(layer);
    NotifyChanged();
}
