#pragma once
// The paint-layer stack of the document: the ordered layers (index 0 at the
// bottom, at most eight), the active layer, the paint buffers a stroke is
// stamped into before it is committed, the undo snapshots, the compositor and
// the stack archive. Every change of a layer goes through the stack, which
// reports it to its delegate (composite again, record an undo state). The
// Layers panel (LayerManagerView) mirrors it and forwards the user's actions;
// this class holds no widgets.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Document/DocumentError.h"
#include "Document/Layer.h"
#include "Document/LayerData.h"
#include "Image/Core/SxImage.h"

// Messages from the stack to the application controller. Every method has an
// empty default body.
class UndoTiles;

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
    // A change the user asked for could not be made (OutOfMemory: there was
    // not enough memory for it); the stack is as it was before.
    virtual void layerOperationFailed(const DocumentError& error) { (void)error; }
};

// Told after every change of the layer list, the order, the selection or a
// layer's record made through the stack, so that the panel can show the stack
// again (records set directly on a Layer are not seen).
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

// A stack archive read: the layers, or the reason ("The layers of this
// document are damaged: ...") with BadDocument, or OutOfMemory when there is
// not enough memory for them.
struct LayerStackRead {
    LayerStackSave save;
    DocumentError status;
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
    // the top, named "Paint Layer %d" with the stack's name counter (which
    // then advances), and makes it active. Records no undo state.
    Layer* AddLayer(SxImageRgbaBytes* image);
    // Adds a layer (the add button): below eight layers, adds an empty layer
    // of the background's size and records an undo state (copy of the active
    // layer). Nothing without a background; without the memory for the layer,
    // nothing but layerOperationFailed.
    void addLayerButton();
    // Removes the active layer (the remove button): an empty stack gets a new
    // layer, the bottom layer becomes active, an undo state is recorded and
    // the whole picture asked for again.
    void removeLayerButton();
    // Removes and destroys a layer of the stack; nothing for any other pointer.
    void RemoveLayer(Layer* layer);
    // Marks the given layer active and every other one not.
    void selectLayer(Layer* layer);
    // The active layer, or null when the index is outside the list.
    Layer* CurrentLayer() const;
    // Destroys every layer; activeLayer 0. Background, paint buffers and the
    // name counter stay.
    void Reset();

    int LayerCount() const { return int(layers_.size()); }
    Layer* LayerAt(int index) const;
    int IndexOfLayer(const Layer* layer) const;
    int32_t activeLayer() const { return activeLayer_; }

    // Number of the next default layer name; starts at 1 and counts on for as
    // long as the stack lives (new photos included). Rebuilding layers (undo,
    // archives) uses up no number.
    int32_t layerNameCounter() const { return layerNameCounter_; }
    void setLayerNameCounter(int32_t next) { layerNameCounter_ = next; }

    // ---- Layer changes ----
    // Each changes the layer at `index` (nothing for an index outside the
    // stack) and reports it: the layer's whole picture to composite again
    // (dirtyLayers), then an undo state sharing every image
    // (cacheUndoData(false, false)). Values are taken as they are.
    void SetLayerOpacity(int index, float opacity);  // 0..1
    void SetLayerVisible(int index, bool visible);
    void SetLayerMode(int index, int32_t mode);       // LayerBlendMode
    // A new name, also an empty one. Records an undo state but composites
    // nothing.
    void RenameLayer(int index, std::string name);
    // Moves the layer at `from` to index `to` (limited to the stack; the
    // others keep their order), makes it the active layer and reports it.
    void MoveLayer(int from, int to);
    // A move made in steps (a row drag): each step moves as MoveLayer does but
    // reports nothing; FinishLayerMove reports the move once, for the active
    // layer, also when it ended where it began.
    void MoveLayerStep(int from, int to);
    void FinishLayerMove();

    // ---- Paint buffers ----
    // Borrows the rendered effect image as the background (null: none) and
    // rebuilds the paint buffers at its size. Whoever frees the background
    // sets another one (or null) first. Without the memory for the buffers it
    // throws std::bad_alloc and nothing changes.
    void setBackgroundLayer(SxImageRgbaBytes* image);
    // Outside a stroke, puts new paint buffers of the same size in place of
    // the ones kept (transparent, as those are outside a stroke). When
    // buffers have been made ready (Image/Core/SxReadyPixels.h), the new ones
    // are those, already in memory, so that the first strokes do not map in
    // the buffers' pages while the user waits. Without the memory, nothing
    // changes.
    void renewPaintBuffers();
    SxImageRgbaBytes* backgroundLayer() const { return background_; }
    // The buffer the brush dabs of a stroke are stamped into; still owned by the stack.
    SxImageRgbaBytes* getPaintLayer() const { return paintLayer_.get(); }
    void startPainting(float opacity, bool erase);
    // Clamps *rect in place to the background and commits the stroke into the
    // active layer there (erasing or compositing at the stroke opacity), then
    // clears that part of the paint buffer and ends the stroke.
    // Without `saved`, the commit goes to a private copy of a layer image
    // that others (undo states) share. With it, the commit changes the
    // layer's image in place, after keeping in *saved the tiles it changes
    // as they were (UndoTiles::Save): whoever shares the image is kept right
    // by them (the undo history). Without the memory for the copy or the
    // tiles, it throws std::bad_alloc with the stroke still in progress.
    void completePainting(SxRect* rect, UndoTiles* saved = nullptr);
    // Ends the stroke without committing it: clears the paint buffer within
    // the rectangle (limited to the buffer).
    void abortPainting(const SxRect& rect);
    bool isPainting() const { return isPainting_; }
    bool eraser() const { return eraser_; }
    float paintOpacity() const { return paintOpacity_; }

    // ---- Undo snapshots ----
    // One entry per layer, bottom first. An entry holds an image of its own
    // when fullCopy is set, or when copyActive is set and it is the active
    // layer; otherwise it shares the layer's image. An image of its own is a
    // snapshot of the layer's pixels (ShareSnapshot): nothing is copied until
    // the layer is changed through WritableImage.
    std::vector<UndoLayerData> RetrieveLayersForUndo(bool copyActive, bool fullCopy) const;
    // Replaces every layer by layers built from the snapshot: an entry that
    // owns its image gives the layer a further snapshot of it, a shared one another
    // reference, so the snapshot stays intact. The last entry marked selected
    // becomes active (the bottom one when none is). Without the memory for the
    // copies it throws std::bad_alloc and the stack stays as it was.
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
    // The same archive as a blob that writes every layer's image from the
    // layer itself when it is written; null where GetDataForSave gives nothing.
    std::shared_ptr<const SxPlatform::ArchiveBlob> ArchiveBlobForSave() const;
    // Decodes and checks a stack archive for a photo of width x height: 1 to 8
    // layers, every one present and sound (Layer::ReadLayerData), the stored
    // active index within them; the reason when the archive is damaged.
    // `layerRead`, when given, is handed each layer archive (a part of
    // `data`) once its layer has been read from it.
    static LayerStackRead ReadSave(std::string_view data, int width, int height,
                                   const std::function<void(std::string_view)>& layerRead = {});
    // Replaces the stack by a decoded archive; the last layer marked selected
    // becomes active. Frees the paint buffers (the next setBackgroundLayer
    // makes them again).
    void ApplySave(LayerStackSave save);
    // ReadSave then ApplySave. On a damaged archive the stack is left exactly
    // as it was and ReadSave's reason is returned.
    DocumentError SetupFromSave(std::string_view data, int width, int height);

    // ---- Forwarded to the delegate ----
    void cacheUndoData(bool copyActive, bool fullCopy);
    void dirtyLayers(SxRect rect);

private:
    // Render of the rows of `rect` (whole pixels inside the target and the background).
    void RenderRows(SxImageRgbaBytes* target, const SxRect& rect);
    void NotifyChanged();
    void AppendLayer(std::unique_ptr<Layer> layer);
    // Composite the whole layer again and record an undo state sharing every image.
    void ReportLayerChange(int index);
    // After a record changed: the panel shows it, then the change is reported
    // (without recomposite, only the undo state).
    void LayerRecordChanged(int index, bool recomposite);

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
    int32_t layerNameCounter_ = 1;
};
