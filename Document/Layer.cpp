// A paint layer's record.

#include "Document/Layer.h"

Layer::Layer(LayerImageRef image, std::string name) {
    layerData_.image = std::move(image);
    layerData_.visible = true;
    layerData_.selected = false;
    layerData_.opacity = 1.0f;
    layerData_.mode = LayerModeColorize;
    layerData_.layerName = std::move(name);
}

// With cloneImage and an image present, the shared reference is swapped for one adopting a
// snapshot; a record without an image stays without one.
Layer::Layer(const LayerData& data, bool cloneImage) : layerData_(data) {
    if (cloneImage && data.image) layerData_.image = LayerImageRef::Adopt(data.image->ShareSnapshot());
}

Layer::~Layer() { Reset(); }

void Layer::Reset() { layerData_.image.reset(); }

SxImageRgbaBytes* Layer::WritableImage(SxPixelStock* stock) {
    SxImageRgbaBytes* image = layerData_.image.get();
    // A reference held elsewhere gets a fresh copy (into `stock` when given); a sole reference
    // only unshares its pixels; no image gives null.
    if (layerData_.image.IsShared())
        layerData_.image = LayerImageRef::Adopt(stock ? image->CloneInto(*stock) : image->Clone());
    else if (image && stock)
        image->UnsharePixels(*stock);
    else if (image)
        image->UnsharePixels();
    return layerData_.image.get();
}

SxImageRgbaBytes* Layer::ImageToChangeInPlace() {
    SxImageRgbaBytes* image = layerData_.image.get();
    // Unlike WritableImage, the reference's sharing is left alone, so other holders of the image
    // see the change.
    if (image) image->UnsharePixels();
    return image;
}
