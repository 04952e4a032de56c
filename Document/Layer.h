#pragma once
// One paint layer of the layer stack: its record (image, visibility,
// selection, opacity, name, blend mode). The stack changes layers through its
// own operations, which report every change; the Layers panel mirrors the
// records and holds the widgets.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Document/DocumentError.h"
#include "Document/LayerData.h"
#include "Formats/SxPlistValue.h"

class Layer;

// A layer archive read: the record, or the reason the archive is damaged
// (BadDocument) or cannot be held (OutOfMemory). The message is a phrase
// ("its opacity is not a number from 0 to 1") that the stack's own message
// takes in.
struct LayerRead {
    LayerData layer;
    DocumentError status;
};

// A layer made from its archive, or null with LayerRead's reason.
struct LayerFromSave {
    std::unique_ptr<Layer> layer;
    DocumentError status;
};

class Layer {
public:
    // A new layer on the image, taking over the reference the caller holds:
    // visible, not selected, opacity 1, colourise mode, with the given name
    // (the stack gives new layers their numbered default names).
    Layer(LayerImageRef image, std::string name);
    // A layer rebuilt from a record (undo, archives): with cloneImage the layer
    // owns an image of its own holding the record's pixels (a snapshot: the
    // pixels are copied when the layer is first changed), otherwise it shares
    // the record's image.
    Layer(const LayerData& data, bool cloneImage);
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // ---- Archive (see LayerArchive.cpp) ----
    // The layer archive: a keyed archive whose root "LayerDictionaryKey" is a
    // dictionary of "image" (the image archive, as mutable data), "visible"
    // and "selected" (booleans), "opacity" (a real), "layerName" (a string)
    // and "mode" (an integer). Empty when the image cannot be archived.
    std::string GetDataForSave() const;
    // The same archive as a blob that writes the image from the layer itself
    // (see SxImageArchive::CreateArchiveBlob); null where GetDataForSave
    // gives nothing.
    std::shared_ptr<const SxPlatform::ArchiveBlob> ArchiveBlobForSave() const;
    // Reads a layer archive for a photo of width x height into a new layer
    // that holds the only reference to the decoded image. Null with the reason
    // when the archive is damaged (see ReadLayerData).
    static LayerFromSave CreateFromSave(std::string_view data, int width, int height);
    // Decodes a layer archive into a record. Missing entries read as false, 0,
    // 0.0 and "". Damage: bytes that are not a keyed archive, a value of
    // another type, an image that does not decode or is not exactly
    // width x height, an opacity that is not finite or outside 0..1.
    static LayerRead ReadLayerData(std::string_view data, int width, int height);

    // ---- The record ----
    // The layer's pixels, read only: a change in place goes through
    // WritableImage, so that undo states sharing the image keep theirs.
    const SxImageRgbaBytes* image() const { return layerData_.image.get(); }
    bool visible() const { return layerData_.visible; }
    bool selected() const { return layerData_.selected; }
    float opacity() const { return layerData_.opacity; }
    const std::string& layerName() const { return layerData_.layerName; }
    int32_t mode() const { return layerData_.mode; }
    // The fields set as they are, reporting nothing (building, restoring,
    // tests); the stack's SetLayer... operations change a layer of the open
    // document and report the change.
    void setImage(LayerImageRef image) { layerData_.image = std::move(image); }
    void setVisible(bool v) { layerData_.visible = v; }
    void setSelected(bool v) { layerData_.selected = v; }
    void setOpacity(float v) { layerData_.opacity = v; }
    void setLayerName(const std::string& v) { layerData_.layerName = v; }
    void setMode(int32_t v) { layerData_.mode = v; }
    const LayerData& layerData() const { return layerData_; }
    void setLayerData(const LayerData& data) { layerData_ = data; }
    // A copy of the record; the copy shares the image.
    LayerData cloneLayerData() const { return layerData_; }

    // The layer's image, ready to be changed in place: when anything else
    // (an undo state, a copied record, a snapshot of its pixels) still holds
    // the same image or pixels, the layer first takes a private copy, so the
    // other holders keep what they had. The copy is written into a buffer of
    // `stock` when it keeps one of the layer's size.
    SxImageRgbaBytes* WritableImage(SxPixelStock* stock = nullptr);
    // The layer's image, to be changed in place although other holders share
    // it: they see the change (the undo history, which keeps what a stroke
    // changed as tiles). Only pixels a snapshot shares are copied first; out
    // of memory for that throws std::bad_alloc and changes nothing.
    SxImageRgbaBytes* ImageToChangeInPlace();

    // Gives the image reference back.
    void Reset();

private:
    LayerData layerData_;
};
