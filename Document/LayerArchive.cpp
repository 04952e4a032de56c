// The layer archive and the stack archive: keyed archives in the shapes
// NSKeyedArchiver writes for them (nested archives as mutable data, booleans as
// booleans, the opacity as a real). Data and numbers are read in either shape.

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "Document/LayerManager.h"
#include "Document/ProjectDocument.h"
#include "Formats/SxKeyedArchive.h"
#include "Formats/SxImageArchive.h"

using SxPlatform::PlistValue;

namespace {

constexpr std::string_view kLayerDictionaryKey = "LayerDictionaryKey";
constexpr std::string_view kLayerManagerDictionaryKey = "LayerManagerDictionaryKey";

bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// The entry under key, or null when it is absent or stored as null.
const PlistValue* Entry(const PlistValue& dictionary, std::string_view key) {
    const PlistValue* value = dictionary.Find(key);
    return value && !value->IsNull() ? value : nullptr;
}

// The bytes of an archive blob; empty for none or without the memory.
std::string ArchiveBytes(const std::shared_ptr<const SxPlatform::ArchiveBlob>& blob) {
    if (!blob) return {};
    try {
        return SxPlatform::BlobBytes(*blob);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

// ---- One layer ----

std::shared_ptr<const SxPlatform::ArchiveBlob> Layer::ArchiveBlobForSave() const {
    if (!layerData_.image) return nullptr;
    try {
        std::shared_ptr<const SxPlatform::ArchiveBlob> imageArchive = SxImageArchive::CreateArchiveBlob(*layerData_.image);
        if (!imageArchive) return nullptr;
        PlistValue dictionary = PlistValue::Dictionary();
        dictionary.Set("image", PlistValue::StreamedData(std::move(imageArchive), true));
        dictionary.Set("visible", PlistValue::Boolean(layerData_.visible));
        dictionary.Set("selected", PlistValue::Boolean(layerData_.selected));
        dictionary.Set("opacity", PlistValue::Real(double(layerData_.opacity)));
        dictionary.Set("layerName", PlistValue::String(layerData_.layerName));
        dictionary.Set("mode", PlistValue::Integer(layerData_.mode));
        return SxPlatform::KeyedArchiveBlob(kLayerDictionaryKey, dictionary);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::string Layer::GetDataForSave() const { return ArchiveBytes(ArchiveBlobForSave()); }

bool Layer::ReadLayerData(std::string_view data, int width, int height, LayerData* out, std::string* error) {
    try {
        const std::optional<PlistValue> root = SxPlatform::KeyedUnarchiveRootBorrowing(data, kLayerDictionaryKey);
        if (!root) return Fail(error, "it is not a keyed archive");
        if (root->GetType() != PlistValue::Type::Dictionary) return Fail(error, "it holds no layer dictionary");

        LayerData d;
        const PlistValue* image = Entry(*root, "image");
        if (!image) return Fail(error, "it has no image");
        const std::optional<std::string_view> imageBytes = image->GetData();
        if (!imageBytes) return Fail(error, "its image is not data");
        d.image = LayerImageRef::Adopt(SxImageArchive::CreateFromArchivedData(*imageBytes));
        if (!d.image) return Fail(error, "its image does not decode");
        if (d.image->width != width || d.image->height != height)
            return Fail(error, "its image is " + std::to_string(d.image->width) + " x " +
                                   std::to_string(d.image->height) + " pixels, not the photo's " +
                                   std::to_string(width) + " x " + std::to_string(height));

        for (auto [key, field] : {std::pair<const char*, bool*>{"visible", &d.visible}, {"selected", &d.selected}}) {
            if (const PlistValue* v = Entry(*root, key)) {
                const std::optional<bool> b = v->ToBool();
                if (!b) return Fail(error, std::string("its \"") + key + "\" is not a number");
                *field = *b;
            }
        }
        if (const PlistValue* v = Entry(*root, "opacity")) {
            const std::optional<float> f = v->ToFloat();
            if (!f || !std::isfinite(*f) || *f < 0.0f || *f > 1.0f)
                return Fail(error, "its opacity is not a number from 0 to 1");
            d.opacity = *f;
        }
        if (const PlistValue* v = Entry(*root, "layerName")) {
            const std::string* name = v->GetString();
            if (!name) return Fail(error, "its name is not text");
            // Repaired as it is shown, so that what opens saves again.
            d.layerName = IsArchivableText(*name) ? *name : StorableText(*name, false);
        }
        if (const PlistValue* v = Entry(*root, "mode")) {
            const std::optional<int32_t> mode = v->ToInt32();
            if (!mode) return Fail(error, "its mode is not an integer");
            // A mode the compositor does not know would draw nothing at all.
            if (*mode < LayerModeNormal || *mode > LayerModeColorize) {
                return Fail(error, "its blend mode " + std::to_string(*mode) + " is unknown");
            }
            d.mode = *mode;
        }
        *out = std::move(d);
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(error, "there is not enough memory for it");
    }
}

std::unique_ptr<Layer> Layer::CreateFromSave(std::string_view data, int width, int height, std::string* error) {
    LayerData d;
    if (!ReadLayerData(data, width, height, &d, error)) return nullptr;
    return std::make_unique<Layer>(d, false);  // d's reference goes when d does
}

// ---- The stack ----

std::shared_ptr<const SxPlatform::ArchiveBlob> LayerManager::ArchiveBlobForSave() const {
    try {
        PlistValue dictionary = PlistValue::Dictionary();
        dictionary.Set("activeLayer", PlistValue::Integer(activeLayer_));
        dictionary.Set("layersSize", PlistValue::Integer(int64_t(layers_.size())));
        for (size_t i = 0; i < layers_.size(); ++i) {
            std::shared_ptr<const SxPlatform::ArchiveBlob> layer = layers_[i]->ArchiveBlobForSave();
            if (!layer) return nullptr;
            dictionary.Set(std::to_string(i), PlistValue::StreamedData(std::move(layer), true));
        }
        return SxPlatform::KeyedArchiveBlob(kLayerManagerDictionaryKey, dictionary);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::string LayerManager::GetDataForSave() const { return ArchiveBytes(ArchiveBlobForSave()); }

namespace {

// LayerManager::ReadSave.
bool ReadStack(std::string_view data, int width, int height, LayerStackSave* out, std::string* error,
               const std::function<void(std::string_view)>& layerRead) {
    std::string why;
    auto damaged = [&](const std::string& reason) {
        return Fail(error, "The layers of this document are damaged: " + reason + ".");
    };
    try {
        // The layer archives are read where they are in `data`.
        const std::optional<PlistValue> root = SxPlatform::KeyedUnarchiveRootBorrowing(data, kLayerManagerDictionaryKey);
        if (!root) return damaged("they are not a keyed archive");
        if (root->GetType() != PlistValue::Type::Dictionary) return damaged("they hold no layer list");

        int32_t values[2] = {0, 0};  // "activeLayer", "layersSize"; missing reads as 0
        const char* keys[2] = {"activeLayer", "layersSize"};
        for (int k = 0; k < 2; ++k) {
            if (const PlistValue* v = Entry(*root, keys[k])) {
                const std::optional<int32_t> n = v->ToInt32();
                if (!n) return damaged(std::string("\"") + keys[k] + "\" is not an integer");
                values[k] = *n;
            }
        }
        const int32_t count = values[1];
        if (count < 1 || count > LayerManager::kMaxLayers) return damaged("the layer count " + std::to_string(count) + " is not 1 to 8");
        if (values[0] < 0 || values[0] >= count)
            return damaged("the active layer " + std::to_string(values[0]) + " is not one of the " +
                           std::to_string(count) + " layers");

        LayerStackSave save;
        save.activeLayer = values[0];
        for (int32_t i = 0; i < count; ++i) {
            const std::string key = std::to_string(i);
            const PlistValue* v = Entry(*root, key);
            if (!v) return damaged("layer " + key + " is missing");
            const std::optional<std::string_view> bytes = v->GetData();
            if (!bytes) return damaged("layer " + key + " is not data");
            LayerData d;
            if (!Layer::ReadLayerData(*bytes, width, height, &d, &why)) return damaged("layer " + key + ": " + why);
            save.layers.push_back(std::move(d));
            if (layerRead) layerRead(*bytes);
        }
        *out = std::move(save);
        return true;
    } catch (const std::bad_alloc&) {
        return damaged("there is not enough memory for them");
    }
}

}  // namespace

bool LayerManager::ReadSave(std::string_view data, int width, int height, LayerStackSave* out, std::string* error,
                            const std::function<void(std::string_view)>& layerRead) {
    return ReadStack(data, width, height, out, error, layerRead);
}

void LayerManager::ApplySave(LayerStackSave save) {
    paintCompositeLayer_.reset();
    paintLayer_.reset();
    isPainting_ = false;
    layers_.clear();
    activeLayer_ = save.activeLayer;
    for (size_t i = 0; i < save.layers.size(); ++i) {
        AppendLayer(std::make_unique<Layer>(save.layers[i], false));
        save.layers[i].image.reset();  // the layer holds the image's only reference
        if (layers_.back()->selected()) activeLayer_ = int32_t(i);
    }
    if (Layer* active = CurrentLayer()) selectLayer(active);
    NotifyChanged();
}

bool LayerManager::SetupFromSave(std::string_view data, int width, int height, std::string* error) {
    LayerStackSave save;
    std::string why;
    if (!ReadSave(data, width, height, &save, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        if (error) *error = why;
        return false;
    }
    ApplySave(std::move(save));
    return true;
}
