#pragma once
// One paint layer of the layer stack: its record and the row actions that
// change it. The Layers panel mirrors a Layer in a row widget and forwards the
// user's actions here; this class holds no widgets.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Document/LayerData.h"

class LayerManager;

class Layer {
public:
    // A new layer on the image, taking over the reference the caller holds:
    // visible, not selected, opacity 1, colourise mode, named "Paint Layer %d"
    // with the current LayerNameCounter, which then advances.
    explicit Layer(LayerImageRef image);
    // A layer rebuilt from a record (undo, archives): with cloneImage the layer
    // owns a copy of the record's image, otherwise it shares it. The name
    // counter is left where it was.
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
    // Reads a layer archive for a photo of width x height into a new layer
    // that holds the only reference to the decoded image; the name counter is
    // left as it is. Null with the reason in *error when the archive is
    // damaged (see ReadLayerData).
    static std::unique_ptr<Layer> CreateFromSave(std::string_view data, int width, int height, std::string* error);
    // Decodes a layer archive into a record. Missing entries read as false, 0,
    // 0.0 and "". Damage: bytes that are not a keyed archive, a value of
    // another type, an image that does not decode or is not exactly
    // width x height, an opacity that is not finite or outside 0..1.
    static bool ReadLayerData(std::string_view data, int width, int height, LayerData* out, std::string* error);

    // ---- The record ----
    SxImageRgbaBytes* image() const { return layerData_.image.get(); }
    bool visible() const { return layerData_.visible; }
    bool selected() const { return layerData_.selected; }
    float opacity() const { return layerData_.opacity; }
    const std::string& layerName() const { return layerData_.layerName; }
    int32_t mode() const { return layerData_.mode; }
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
    // (an undo state, a copied record) still holds the same image, the layer
    // first takes a private copy, so the other holders keep what they had.
    SxImageRgbaBytes* WritableImage();

    // Gives the image reference back.
    void Reset();

    // The owning stack, set by the stack; not owned.
    LayerManager* layerManager = nullptr;

    // ---- Row actions (the panel calls them for the user's changes) ----
    // Opacity slider released at value (0..100).
    void opacitySliderChanged(float sliderValue);
    // Visibility check box clicked; its integer state (1 = checked).
    void visibleCheckboxChanged(int checkboxValue);
    // A mode menu item chosen: 0 colourise, 1 soft light, 2 multiply then soft
    // light, 3 half normal, 4 normal; other indices leave the mode.
    void modeMenuChanged(int itemIndex);
    // The rename sheet closed with its text (taken as it is, also when empty).
    void closeRenameLayerSheet(const std::string& name);
    // A row drag ended (the stack has already reordered).
    void dragEnded();
    // The stack marks the layer active or not.
    void setLayerSelected(bool selected) { layerData_.selected = selected; }

    // The mode menu item that shows a mode, or -1 for the modes the menu does
    // not list (overlay and multiply).
    static int MenuItemForMode(int32_t mode);
    // The mode a menu item chooses, or -1 for an index outside the menu.
    static int32_t ModeForMenuItem(int itemIndex);

    // Number of the next default name; starts at 1.
    static int32_t LayerNameCounter;

private:
    void Init(LayerImageRef image);
    // Composite the whole layer again and record an undo state sharing every image.
    void DirtyWholeAndCacheUndo();

    LayerData layerData_;
};
