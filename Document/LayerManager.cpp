// The layer list, the paint buffers and the undo snapshots of the layer stack.

#include "Document/LayerManager.h"

#include <algorithm>

#include "Image/Operations/SxLayerBlend.h"

LayerManager::LayerManager() = default;

LayerManager::~LayerManager() {
    background_ = nullptr;  // borrowed
    layers_.clear();
}

void LayerManager::NotifyChanged() {
    if (observer_) observer_->layersChanged();
}

void LayerManager::cacheUndoData(bool copyActive, bool fullCopy) {
    if (delegate_) delegate_->cacheUndoData(copyActive, fullCopy);
}

void LayerManager::dirtyLayers(SxRect rect) {
    if (delegate_) delegate_->dirtyLayers(rect);
}

// ---- Layer list ----

void LayerManager::AppendLayer(std::unique_ptr<Layer> layer) {
    layer->layerManager = this;
    layers_.push_back(std::move(layer));
}

Layer* LayerManager::AddLayer(SxImageRgbaBytes* image) {
    AppendLayer(std::make_unique<Layer>(LayerImageRef::Adopt(image)));
    Layer* layer = layers_.back().get();
    activeLayer_ = int32_t(layers_.size()) - 1;
    selectLayer(layer);
    NotifyChanged();
    return layer;
}

void LayerManager::addLayerButton() {
    if (layers_.size() > 7 || !background_) return;
    AddLayer(new SxImageRgbaBytes(background_->width, background_->height));
    cacheUndoData(true, false);
}

void LayerManager::removeLayerButton() {
    if (activeLayer_ < 0 || activeLayer_ >= int32_t(layers_.size())) return;
    RemoveLayer(layers_[size_t(activeLayer_)].get());
    if (layers_.empty()) addLayerButton();
    activeLayer_ = 0;
    if (!layers_.empty()) selectLayer(layers_.front().get());
    NotifyChanged();
    cacheUndoData(false, false);
    if (background_)
        dirtyLayers(SxRect(0.0f, 0.0f, float(background_->width - 1), float(background_->height - 1)));
}

void LayerManager::RemoveLayer(Layer* layer) {
    auto it = std::find_if(layers_.begin(), layers_.end(), [&](const auto& l) { return l.get() == layer; });
    if (it == layers_.end()) return;
    layers_.erase(it);  // the layer gives its image reference back
    NotifyChanged();
}

void LayerManager::selectLayer(Layer* layer) {
    if (layers_.empty()) return;
    for (size_t i = 0; i < layers_.size(); ++i) {
        const bool isIt = layers_[i].get() == layer;
        layers_[i]->setLayerSelected(isIt);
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

void LayerManager::Reset() {
    layers_.clear();
    activeLayer_ = 0;
    NotifyChanged();
}

void LayerManager::CalculateLayerLocationForDrag(Layer* layer, float containerY, int rowHeight) {
    const int from = IndexOfLayer(layer);
    if (from < 0) return;
    std::unique_ptr<Layer> dragged = std::move(layers_[size_t(from)]);
    layers_.erase(layers_.begin() + from);
    if (layers_.empty()) {
        layers_.push_back(std::move(dragged));
        activeLayer_ = 0;
        NotifyChanged();
        return;
    }
    if (rowHeight <= 0 || containerY != containerY) {  // no rows to measure: leave it where it was
        layers_.insert(layers_.begin() + from, std::move(dragged));
        activeLayer_ = from;
        NotifyChanged();
        return;
    }
    const int n = int(layers_.size());
    const int total = n * rowHeight;  // every row has the same height
    const float y = std::clamp(containerY, -1.0e6f, 1.0e6f);
    const int r = int(y) / rowHeight;
    const int slot = r < 0 ? 0 : std::min(n - 1, r);
    const int to = float(total) > y ? n - slot : 0;
    layers_.insert(layers_.begin() + to, std::move(dragged));
    activeLayer_ = to;
    NotifyChanged();
}

// ---- Paint buffers ----

void LayerManager::setBackgroundLayer(SxImageRgbaBytes* image) {
    background_ = image;
    paintCompositeLayer_.reset();
    paintLayer_.reset();
    if (!image) return;
    paintLayer_ = std::make_unique<SxImageRgbaBytes>(image->width, image->height);  // all transparent
    paintCompositeLayer_.reset(paintLayer_->Clone());
}

void LayerManager::startPainting(float opacity, bool erase) {
    eraser_ = erase;
    isPainting_ = true;
    paintOpacity_ = opacity;
}

void LayerManager::completePainting(SxRect* rect) {
    if (!background_ || !paintLayer_ || !rect) {
        isPainting_ = false;
        return;
    }
    const float w = float(background_->width - 1), h = float(background_->height - 1);
    auto limit = [](float v, float hi) { return !(v >= 0.0f) ? 0.0f : (v > hi ? hi : v); };
    rect->left = limit(rect->left, w);
    rect->right = limit(rect->right, w);
    rect->top = limit(rect->top, h);
    rect->bottom = limit(rect->bottom, h);

    Layer* layer = CurrentLayer();
    SxImageRgbaBytes* image = layer ? layer->image() : nullptr;
    if (image) {
        const SxPixelSpan span = SxRectSpan(*rect, std::min(image->width, paintLayer_->width),
                                            std::min(image->height, paintLayer_->height));
        if (!span.IsEmpty()) {
            // Undo states may share the layer's image: commit into a private copy then.
            image = layer->WritableImage();
            const SxRect r(float(span.x0), float(span.y0), float(span.x1), float(span.y1));
            if (eraser_)
                SxLayerErase(image, paintLayer_.get(), &r, paintOpacity_);
            else
                image->CompositeOverRectWithOpacity(*paintLayer_, &r, paintOpacity_);
        }
    }
    paintLayer_->FillRect(*rect, 0);
    isPainting_ = false;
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
        e.ownsImage = fullCopy || (copyActive && int32_t(i) == activeLayer_);
        if (e.ownsImage && d.image)
            e.image = LayerImageRef::Adopt(d.image->Clone());
        else
            e.image = d.image;
        snapshot.push_back(std::move(e));
    }
    return snapshot;
}

void LayerManager::doUndo(const std::vector<UndoLayerData>& snapshot) {
    layers_.clear();
    activeLayer_ = 0;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        const UndoLayerData& e = snapshot[i];
        LayerData d;
        d.image = e.image;
        d.visible = e.visible;
        d.selected = e.selected;
        d.opacity = e.opacity;
        d.layerName = e.layerName;
        d.mode = e.mode;
        AppendLayer(std::make_unique<Layer>(d, e.ownsImage));
        if (e.selected) activeLayer_ = int32_t(i);
    }
    if (Layer* active = CurrentLayer()) selectLayer(active);
    NotifyChanged();
}
