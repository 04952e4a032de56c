// The layer archive and the stack archive: keyed archives in the shapes
// NSKeyedArchiver writes for them (nested archives as mutable data, booleans as
// booleans, the opacity as a real). Data and numbers are read in either shape.

#include <cmath>
#include <memory>
#include <new>
#include <optional>

#include "Document/LayerManager.h"
#include "Document/ProjectDocument.h"
#include "Formats/SxKeyedArchive.h"
#include "Formats/SxImageArchive.h"

using SxPlatform::PlistValue;

namespace {

// The root keys that the layer archive and the stack archive are stored under.
constexpr std::string_view kLayerDictionaryKey = "LayerDictionaryKey";
constexpr std::string_view kLayerManagerDictionaryKey = "LayerManagerDictionaryKey";

// The reason is a clause, not a sentence; ReadSave prefixes it with "layer N: " and wraps it in
// its own sentence.
LayerRead Damaged(std::string reason) { return {LayerData(), DocumentError::Make(DocumentErrorCode::BadDocument, std::move(reason))}; }

// The entry under key, or null when it is absent or stored as null.
const PlistValue* Entry(const PlistValue& dictionary, std::string_view key) {
    // An entry stored as null counts as absent, so optional keys keep the defaults of LayerData.
    const PlistValue* value = dictionary.Find(key);
    return value && !value->IsNull() ? value : nullptr;
}

// The bytes of an archive blob; empty for none or without the memory.
std::string ArchiveBytes(const std::shared_ptr<const SxPlatform::ArchiveBlob>& blob) {
    // Both failure cases give an empty string, so an empty result stands for no data.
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
    // A layer without an image has no archive, and that in turn makes the stack's
    // ArchiveBlobForSave give null.
    if (!layerData_.image) return nullptr;
    try {
        std::shared_ptr<const SxPlatform::ArchiveBlob> imageArchive = SxImageArchive::CreateArchiveBlob(*layerData_.image);
        if (!imageArchive) return nullptr;
        PlistValue dictionary = PlistValue::Dictionary();
        dictionary.Set("image", PlistValue::StreamedData(std::move(imageArchive), true));
        dictionary.Set("visible", PlistValue::Boolean(layerData_.visible));
        dictionary.Set("selected", PlistValue::Boolean(layerData_.selected));
        // Widened to double, since the archive stores the opacity as a real.
        dictionary.Set("opacity", PlistValue::Real(double(layerData_.opacity)));
        dictionary.Set("layerName", PlistValue::String(layerData_.layerName));
        dictionary.Set("mode", PlistValue::Integer(layerData_.mode));
        return SxPlatform::KeyedArchiveBlob(kLayerDictionaryKey, dictionary).blob;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::string Layer::GetDataForSave() const { return ArchiveBytes(ArchiveBlobForSave()); }

LayerRead Layer::ReadLayerData(std::string_view data, int width, int height) {
    try {
        // The parsed values may refer into `data`, so `data` has to stay valid while they are
        // used.
        const SxPlatform::KeyedArchiveRead read = SxPlatform::KeyedUnarchiveRootBorrowing(data, kLayerDictionaryKey);
        // Too large an archive becomes bad_alloc, so the catch below reports OutOfMemory instead
        // of a damaged document.
        if (read.status.code == SxPlatform::KeyedArchiveError::TooLarge) throw std::bad_alloc();
        if (!read.status.ok()) return Damaged("it is not a keyed archive");
        const PlistValue& root = read.value;
        if (root.GetType() != PlistValue::Type::Dictionary) return Damaged("it holds no layer dictionary");

        // The defaults stand for every absent optional key: invisible, unselected, opacity 0,
        // empty name and mode Normal.
        LayerData d;
        const PlistValue* image = Entry(root, "image");
        // The image is the only required key.
        if (!image) return Damaged("it has no image");
        const std::optional<std::string_view> imageBytes = image->GetData();
        if (!imageBytes) return Damaged("its image is not data");
        SxImageArchive::ImageArchiveRead picture = SxImageArchive::CreateFromArchivedData(*imageBytes);
        // A decoder memory failure is routed the same way, to OutOfMemory.
        if (picture.status.code == SxImageArchive::ImageArchiveError::OutOfMemory) throw std::bad_alloc();
        if (!picture.status.ok()) return Damaged("its image does not decode");
        // The released reference is adopted without adding one, so d.image holds the only
        // reference.
        d.image = LayerImageRef::Adopt(picture.image.release());
        // A layer must match the photo exactly. A 100 x 80 image in a 120 x 80 photo gives "its
        // image is 100 x 80 pixels, not the photo's 120 x 80".
        if (d.image->width != width || d.image->height != height)
            return Damaged("its image is " + std::to_string(d.image->width) + " x " + std::to_string(d.image->height) +
                           " pixels, not the photo's " + std::to_string(width) + " x " + std::to_string(height));

        // visible and selected go through one loop; ToBool takes a boolean or a number, as the
        // file's header describes.
        for (auto [key, field] : {std::pair<const char*, bool*>{"visible", &d.visible}, {"selected", &d.selected}}) {
            if (const PlistValue* v = Entry(root, key)) {
                const std::optional<bool> b = v->ToBool();
                if (!b) return Damaged(std::string("its \"") + key + "\" is not a number");
                *field = *b;
            }
        }
        if (const PlistValue* v = Entry(root, "opacity")) {
            const std::optional<float> f = v->ToFloat();
            // NaN fails isfinite, and the range includes both ends: 1.0 is accepted and 1.01 is
            // rejected.
            if (!f || !std::isfinite(*f) || *f < 0.0f || *f > 1.0f) return Damaged("its opacity is not a number from 0 to 1");
            d.opacity = *f;
        }
        if (const PlistValue* v = Entry(root, "layerName")) {
            const std::string* name = v->GetString();
            if (!name) return Damaged("its name is not text");
            // Repaired as it is shown, so that what opens saves again.
            d.layerName = IsArchivableText(*name) ? *name : StorableText(*name, false);
        }
        if (const PlistValue* v = Entry(root, "mode")) {
            const std::optional<int32_t> mode = v->ToInt32();
            if (!mode) return Damaged("its mode is not an integer");
            // A mode the compositor does not know would draw nothing at all.
            if (*mode < LayerModeNormal || *mode > LayerModeColorize) {
                return Damaged("its blend mode " + std::to_string(*mode) + " is unknown");
            }
            d.mode = *mode;
        }
        return {std::move(d), DocumentError::Ok()};
    } catch (const std::bad_alloc&) {
        // A failed read always comes with an empty LayerData.
        return {LayerData(), DocumentError::Make(DocumentErrorCode::OutOfMemory, "there is not enough memory for it")};
    }
}

LayerFromSave Layer::CreateFromSave(std::string_view data, int width, int height) {
    LayerRead read = ReadLayerData(data, width, height);
    // On failure there is no layer, and the reason is passed on unchanged.
    if (!read.status.ok()) return {nullptr, std::move(read.status)};
    return {std::make_unique<Layer>(read.layer, false), DocumentError::Ok()};  // the record's reference goes with it
}

// ---- The stack ----

std::shared_ptr<const SxPlatform::ArchiveBlob> LayerManager::ArchiveBlobForSave() const {
    try {
        PlistValue dictionary = PlistValue::Dictionary();
        // The index is stored, but each layer's own "selected" flag is saved too, and ApplySave
        // gives that flag priority.
        dictionary.Set("activeLayer", PlistValue::Integer(activeLayer_));
        dictionary.Set("layersSize", PlistValue::Integer(int64_t(layers_.size())));
        // The layers are stored under the keys "0", "1", … in stack order.
        for (size_t i = 0; i < layers_.size(); ++i) {
            std::shared_ptr<const SxPlatform::ArchiveBlob> layer = layers_[i]->ArchiveBlobForSave();
            // One layer that cannot be archived drops the whole stack archive.
            if (!layer) return nullptr;
            dictionary.Set(std::to_string(i), PlistValue::StreamedData(std::move(layer), true));
        }
        return SxPlatform::KeyedArchiveBlob(kLayerManagerDictionaryKey, dictionary).blob;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::string LayerManager::GetDataForSave() const { return ArchiveBytes(ArchiveBlobForSave()); }

LayerStackRead LayerManager::ReadSave(std::string_view data, int width, int height,
                                      const std::function<void(std::string_view)>& layerRead) {
    // For example, the reason "layer 2 is missing" becomes "The layers of this document are
    // damaged: layer 2 is missing."
    const auto failed = [](DocumentErrorCode code, const std::string& reason) {
        return LayerStackRead{LayerStackSave(), DocumentError::Make(code, "The layers of this document are damaged: " + reason + ".")};
    };
    const auto damaged = [&failed](const std::string& reason) { return failed(DocumentErrorCode::BadDocument, reason); };
    const auto noMemory = [&failed] { return failed(DocumentErrorCode::OutOfMemory, "there is not enough memory for them"); };
    try {
        // The layer archives are read where they are in `data`.
        const SxPlatform::KeyedArchiveRead read = SxPlatform::KeyedUnarchiveRootBorrowing(data, kLayerManagerDictionaryKey);
        // Here TooLarge is reported directly as no memory, without throwing.
        if (read.status.code == SxPlatform::KeyedArchiveError::TooLarge) return noMemory();
        if (!read.status.ok()) return damaged("they are not a keyed archive");
        const PlistValue& root = read.value;
        if (root.GetType() != PlistValue::Type::Dictionary) return damaged("they hold no layer list");

        int32_t values[2] = {0, 0};  // "activeLayer", "layersSize"; missing reads as 0
        const char* keys[2] = {"activeLayer", "layersSize"};
        for (int k = 0; k < 2; ++k) {
            if (const PlistValue* v = Entry(root, keys[k])) {
                const std::optional<int32_t> n = v->ToInt32();
                if (!n) return damaged(std::string("\"") + keys[k] + "\" is not an integer");
                values[k] = *n;
            }
        }
        const int32_t count = values[1];
        // A missing "layersSize" reads as 0 and is rejected here, as is any count above
        // kMaxLayers.
        if (count < 1 || count > LayerManager::kMaxLayers) return damaged("the layer count " + std::to_string(count) + " is not 1 to 8");
        // With a count of 3, only 0, 1 and 2 are accepted.
        if (values[0] < 0 || values[0] >= count)
            return damaged("the active layer " + std::to_string(values[0]) + " is not one of the " +
                           std::to_string(count) + " layers");

        LayerStackSave save;
        save.activeLayer = values[0];
        // Only keys below the count are read; any further numbered entries are ignored.
        for (int32_t i = 0; i < count; ++i) {
            const std::string key = std::to_string(i);
            const PlistValue* v = Entry(root, key);
            if (!v) return damaged("layer " + key + " is missing");
            const std::optional<std::string_view> bytes = v->GetData();
            if (!bytes) return damaged("layer " + key + " is not data");
            LayerRead layer = Layer::ReadLayerData(*bytes, width, height);
            // The layer's own code is kept, so OutOfMemory stays OutOfMemory, and its clause is
            // prefixed, e.g. "layer 1: its opacity is not a number from 0 to 1".
            if (!layer.status.ok()) return failed(layer.status.code, "layer " + key + ": " + layer.status.message);
            save.layers.push_back(std::move(layer.layer));
            // Called after each layer reads correctly, with that layer's own archive bytes.
            if (layerRead) layerRead(*bytes);
        }
        return {std::move(save), DocumentError::Ok()};
    } catch (const std::bad_alloc&) {
        return noMemory();
    }
}


void LayerManager::ApplySave(LayerStackSave save) {
    // Dropping the paint buffers makes the next setBackgroundLayer allocate new ones, and painting
    // ends.
    paintCompositeLayer_.reset();
    paintLayer_.reset();
    isPainting_ = false;
    layers_.clear();
    // This is only the starting value: the last layer with its selected flag set replaces it. With
    // an activeLayer of 0 and layers 1 and 2 selected, 2 ends up active.
    activeLayer_ = save.activeLayer;
    for (size_t i = 0; i < save.layers.size(); ++i) {
        AppendLayer(std::make_unique<Layer>(save.layers[i], false));
        save.layers[i].image.reset();  // the layer holds the image's only reference
        if (layers_.back()->selected()) activeLayer_ = int32_t(i);
    }
    // selectLayer then leaves only the active layer marked as selected.
    if (Layer* active = CurrentLayer()) selectLayer(active);
    NotifyChanged();
}

DocumentError LayerManager::SetupFromSave(std::string_view data, int width, int height) {
    LayerStackRead read = ReadSave(data, width, height);
    // The stack is replaced only on success, so a damaged archive leaves the current layers alone.
    if (read.status.ok()) ApplySave(std::move(read.save));
    return std::move(read.status);
}
