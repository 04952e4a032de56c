// A paint layer's record and the row actions that change it.

#include "Document/Layer.h"

#include <cstdio>

#include "Document/LayerManager.h"

int32_t Layer::LayerNameCounter = 1;

Layer::Layer(LayerImageRef image) { Init(std::move(image)); }

Layer::Layer(const LayerData& data, bool cloneImage) {
    // Rebuilding a layer never uses up a name number.
    const int32_t counter = LayerNameCounter;
    Init(cloneImage && data.image ? LayerImageRef::Adopt(data.image->Clone()) : data.image);
    LayerNameCounter = counter;
    layerData_.visible = data.visible;
    layerData_.selected = data.selected;
    layerData_.opacity = data.opacity;
    layerData_.mode = data.mode;
    layerData_.layerName = data.layerName;
}

Layer::~Layer() { Reset(); }

void Layer::Init(LayerImageRef image) {
    layerData_.image = std::move(image);
    layerData_.visible = true;
    layerData_.selected = false;
    layerData_.opacity = 1.0f;
    layerData_.mode = LayerModeColorize;
    char name[32];
    std::snprintf(name, sizeof name, "Paint Layer %d", int(LayerNameCounter));
    layerData_.layerName = name;
    ++LayerNameCounter;
}

void Layer::Reset() { layerData_.image.reset(); }

SxImageRgbaBytes* Layer::WritableImage() {
    if (layerData_.image.IsShared()) layerData_.image = LayerImageRef::Adopt(layerData_.image->Clone());
    return layerData_.image.get();
}

int Layer::MenuItemForMode(int32_t mode) {
    switch (mode) {
        case LayerModeColorize: return 0;
        case LayerModeSoftLight: return 1;
        case LayerModeMultiplySoftLight: return 2;
        case LayerModeHalfNormal: return 3;
        case LayerModeNormal: return 4;
        default: return -1;
    }
}

int32_t Layer::ModeForMenuItem(int itemIndex) {
    static constexpr int32_t kModes[] = {LayerModeColorize, LayerModeSoftLight, LayerModeMultiplySoftLight,
                                         LayerModeHalfNormal, LayerModeNormal};
    if (itemIndex < 0 || itemIndex >= 5) return -1;
    return kModes[itemIndex];
}

void Layer::DirtyWholeAndCacheUndo() {
    if (!layerManager) return;
    if (const SxImageRgbaBytes* im = image())
        layerManager->dirtyLayers(SxRect(0.0f, 0.0f, float(im->width - 1), float(im->height - 1)));
    layerManager->cacheUndoData(false, false);
}

void Layer::opacitySliderChanged(float sliderValue) {
    layerData_.opacity = sliderValue / 100.0f;
    DirtyWholeAndCacheUndo();
}

void Layer::visibleCheckboxChanged(int checkboxValue) {
    layerData_.visible = checkboxValue == 1;
    DirtyWholeAndCacheUndo();
}

void Layer::modeMenuChanged(int itemIndex) {
    const int32_t mode = ModeForMenuItem(itemIndex);
    if (mode >= 0) layerData_.mode = mode;
    DirtyWholeAndCacheUndo();
}

void Layer::closeRenameLayerSheet(const std::string& name) {
    layerData_.layerName = name;
    if (layerManager) layerManager->cacheUndoData(false, false);
}

void Layer::dragEnded() { DirtyWholeAndCacheUndo(); }
