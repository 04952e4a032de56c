#pragma once
// The paint-layer stack of the document: the ordered layers (index 0 at the
// bottom, at most eight), the active layer, the paint buffers a stroke is
// stamped into before it is committed, the undo snapshots, the compositor and
// the stack archive. The Layers panel (LayerManagerView) mirrors it; this
// class holds no widgets.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Document/Layer.h"
#include "Document/LayerData.h"
#include "Image/Core/SxImage.h"

// Messages from the stack to the application controller. Every method has an
// empty default body.
class LayerManagerProtocol {
public:
    virtual ~LayerManagerProtocol() = default;
    // Record a new undo state built by RetrieveLayersForUndo with the same flags.
    virtual void cacheUndoData(bool copyActive, bool fullCopy) {
        (void)copyActive;
        (void)fullCopy;
    }
    // Composite the inclusive rectangle again and refresh the document view.
    virtual void dirtyLayers(SxRect rect) { (void)rect; }
};

// Told after every change of the layer list, the order, the selection or a
// record made from code, so that the panel can show the stack again.
class LayerManagerObserver {
public:
    virtual ~LayerManagerObserver() = default;
    virtual void layersChanged() {}
};

// A decoded stack archive, checked and ready to replace the stack.
struct LayerStackSave {
    int32_t activeLayer = 0;
    std::vector<LayerData> layers;
};

class LayerManager {
public:
    static constexpr int kMaxLayers = 8;

    LayerManager();
    ~LayerManager();
    LayerManager(const LayerManager&) = delete;
    LayerManager& operator=(const LayerManager&) = delete;

    void setDelegate(LayerManagerProtocol* delegate) { delegate_ = delegate; }
    LayerManagerProtocol* delegate() const { return delegate_; }
    void setObserver(LayerManagerObserver* observer) { observer_ = observer; }

    // ---- Layer list ----
    // Appends a new layer on the image (taking over the caller's reference) at
    // the top and makes it active. Records no undo state.
    Layer* AddLayer(SxImageRgbaBytes* image);
    // Add button: below eight layers, adds an empty layer of the background's
    // size and records an undo state (copy of the active layer). Nothing
    // without a background.
    void addLayerButton();
    // Remove button: removes the active layer (an empty stack gets a new
    // layer), makes the bottom layer active, records an undo state and asks for
    // the whole picture again.
    void removeLayerButton();
    // Removes and destroys a layer of the stack; nothing for any other pointer.
    void RemoveLayer(Layer* layer);
    // Marks the given layer active and every other one not.
    void selectLayer(Layer* layer);
    // The active layer, or null when the index is outside the list.
    Layer* CurrentLayer() const;
    // Destroys every layer; activeLayer 0. Background and paint buffers stay.
    void Reset();

    int LayerCount() const { return int(layers_.size()); }
    Layer* LayerAt(int index) const;
    int IndexOfLayer(const Layer* layer) const;
    int32_t activeLayer() const { return activeLayer_; }

    // A row drag: moves the layer to the slot under containerY (the pointer's
    // distance from the top of the rows, which all have rowHeight) and keeps it
    // active. Above the first row is the top of the stack, below the last row
    // the bottom.
    void CalculateLayerLocationForDrag(Layer* layer, float containerY, int rowHeight);

    // ---- Paint buffers ----
    // Borrows the rendered effect image as the background (null: none) and
    // rebuilds the paint buffers at its size.
    void setBackgroundLayer(SxImageRgbaBytes* image);
    SxImageRgbaBytes* backgroundLayer() const { return background_; }
    // The buffer the brush dabs of a stroke are stamped into; still owned by the stack.
    SxImageRgbaBytes* getPaintLayer() const { return paintLayer_.get(); }
    void startPainting(float opacity, bool erase);
    // Clamps *rect in place to the background and commits the stroke into the
    // active layer there (erasing or compositing at the stroke opacity), then
    // clears that part of the paint buffer and ends the stroke.
    void completePainting(SxRect* rect);
    bool isPainting() const { return isPainting_; }
    bool eraser() const { return eraser_; }
    float paintOpacity() const { return paintOpacity_; }

    // ---- Undo snapshots ----
    // One entry per layer, bottom first. An entry copies the layer's image
    // when fullCopy is set, or when copyActive is set and it is the active
    // layer; otherwise it shares the image.
    std::vector<UndoLayerData> RetrieveLayersForUndo(bool copyActive, bool fullCopy) const;
    // Replaces every layer by layers built from the snapshot: an entry that
    // owns its image gives the layer a further copy, a shared one another
    // reference, so the snapshot stays intact. The last entry marked selected
    // becomes active (the bottom one when none is).
    void doUndo(const std::vector<UndoLayerData>& snapshot);

    // ---- Compositor (LayerCompositor.cpp) ----
    // Writes into target, inside the inclusive rectangle (limited to the
    // target and the background), the background with every visible layer
    // blended over it in order; while painting, the active layer is shown with
    // the stroke applied.
    void Render(SxImageRgbaBytes* target, const SxRect* rect);

    // ---- Archive (LayerArchive.cpp) ----
    // The stack archive: a keyed archive whose root "LayerManagerDictionaryKey"
    // is a dictionary of "activeLayer" and "layersSize" (integers) and one
    // layer archive per layer (mutable data) under "0", "1", ... bottom first.
    // Empty when a layer cannot be archived.
    std::string GetDataForSave() const;
    // Decodes and checks a stack archive for a photo of width x height: 1 to 8
    // layers, every one present and sound (Layer::ReadLayerData), the stored
    // active index within them. False with the reason in *error when the
    // archive is damaged.
    static bool ReadSave(std::string_view data, int width, int height, LayerStackSave* out, std::string* error);
    // Replaces the stack by a decoded archive; the last layer marked selected
    // becomes active. Frees the paint buffers (the next setBackgroundLayer
    // makes them again).
    void ApplySave(LayerStackSave save);
    // ReadSave then ApplySave. On a damaged archive the stack is left exactly
    // as it was and false is returned with the message in *error.
    bool SetupFromSave(std::string_view data, int width, int height, std::string* error);

    // ---- Forwarded to the delegate ----
    void cacheUndoData(bool copyActive, bool fullCopy);
    void dirtyLayers(SxRect rect);

private:
    void NotifyChanged();
    void AppendLayer(std::unique_ptr<Layer> layer);

    SxImageRgbaBytes* background_ = nullptr;           // borrowed
    std::unique_ptr<SxImageRgbaBytes> paintLayer_;     // the stroke being painted
    std::unique_ptr<SxImageRgbaBytes> paintCompositeLayer_;  // active layer with the stroke applied
    bool isPainting_ = false;
    bool eraser_ = false;
    float paintOpacity_ = 0.0f;
    LayerManagerProtocol* delegate_ = nullptr;
    LayerManagerObserver* observer_ = nullptr;
    std::vector<std::unique_ptr<Layer>> layers_;
    int32_t activeLayer_ = 0;
};
