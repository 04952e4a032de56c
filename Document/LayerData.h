#pragma once
// The record of one paint layer, its blend modes, the undo record of a layer
// and the shared-image handle both records hold.

#include <cstdint>
#include <string>
#include <utility>

#include "Image/Core/SxImage.h"

// The values of LayerData::mode.
enum LayerBlendMode : int32_t {
    LayerModeNormal = 0,
    LayerModeOverlay = 1,
    LayerModeSoftLight = 2,
    LayerModeMultiply = 3,
    LayerModeMultiplySoftLight = 4,
    LayerModeHalfNormal = 5,
    LayerModeColorize = 6,  // the mode of a new layer
};

// Holds one reference to a reference-counted image: copying adds a
// reference, destruction gives it back. Layer images are shared this way
// between a layer and the undo states that did not copy it.
class LayerImageRef {
public:
    LayerImageRef() = default;
    LayerImageRef(std::nullptr_t) {}
    // Takes over a reference the caller already holds (no add-reference).
    static LayerImageRef Adopt(SxImageRgbaBytes* image) {
        LayerImageRef r;
        r.image_ = image;
        return r;
    }
    // Takes one more reference to an image someone else holds.
    static LayerImageRef Share(SxImageRgbaBytes* image) {
        if (image) image->AddRef();
        return Adopt(image);
    }

    LayerImageRef(const LayerImageRef& other) : image_(other.image_) {
        if (image_) image_->AddRef();
    }
    LayerImageRef(LayerImageRef&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
    LayerImageRef& operator=(const LayerImageRef& other) {
        if (this != &other) {
            LayerImageRef copy(other);
            std::swap(image_, copy.image_);
        }
        return *this;
    }
    LayerImageRef& operator=(LayerImageRef&& other) noexcept {
        if (this != &other) {
            reset();
            image_ = std::exchange(other.image_, nullptr);
        }
        return *this;
    }
    ~LayerImageRef() { reset(); }

    // Gives the reference back (the image is deleted when it was the last one).
    void reset() {
        if (image_) std::exchange(image_, nullptr)->Release();
    }

    SxImageRgbaBytes* get() const { return image_; }
    SxImageRgbaBytes* operator->() const { return image_; }
    SxImageRgbaBytes& operator*() const { return *image_; }
    explicit operator bool() const { return image_ != nullptr; }
    // True when some other holder shares the image.
    bool IsShared() const { return image_ && image_->GetRefCount() > 1; }

private:
    SxImageRgbaBytes* image_ = nullptr;
};

// One paint layer's record.
struct LayerData {
    LayerImageRef image;     // the photo's size, straight alpha; alpha 0 = nothing painted
    bool visible = false;    // takes part in compositing
    bool selected = false;   // the stack's active layer
    float opacity = 0.0f;    // 0..1
    std::string layerName;
    int32_t mode = LayerModeNormal;  // LayerBlendMode
};

// One layer in an undo state: the record plus whether the image is the
// state's own (ownsImage: a snapshot of the layer's pixels, which keeps them
// as they were when the layer changes) or the layer's own image shared by
// reference. Dropping the entry gives its image reference back.
struct UndoLayerData {
    LayerImageRef image;
    bool visible = false;
    bool selected = false;
    float opacity = 0.0f;
    std::string layerName;
    int32_t mode = LayerModeNormal;
    bool ownsImage = false;
};
