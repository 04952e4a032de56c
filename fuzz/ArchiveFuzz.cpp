// Feeds arbitrary bytes to the keyed-archive reader and the image-archive
// reader. Whatever decodes must also survive being written and read again
// unchanged; nothing may crash, leak or throw.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <set>
#include <unordered_map>
#include <utility>

#include "Image/Core/SxImage.h"
#include "Formats/SxBinaryPlist.h"
#include "Formats/SxKeyedArchive.h"
#include "Formats/SxImageArchive.h"

namespace {

using SxPlatform::PlistValue;

// Every container is known by its items (or entries), which the copies of
// a value share.
const void* ContainerOf(const PlistValue& value) {
    if (value.GetType() == PlistValue::Type::Array) return value.GetItems();
    if (value.GetType() == PlistValue::Type::Dictionary) return value.GetEntries();
    return nullptr;
}

size_t Saturated(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// Touches every value so that the decoded tree is read in full, and counts
// the values the tree holds once written out (saturating). An object the
// archive refers to from several places is decoded once and shared, so a
// container already walked is not walked again (its count is remembered):
// an archive of nested shared references stands for far more values than
// could ever be visited one by one.
size_t Walk(const PlistValue& value, int depth, std::unordered_map<const void*, size_t>* walked) {
    if (depth > 1000) __builtin_trap();  // the reader limits nesting far below this
    const void* container = ContainerOf(value);
    if (container) {
        if (const auto it = walked->find(container); it != walked->end()) return it->second;
    }
    size_t n = 1;
    volatile size_t touched = 0;
    switch (value.GetType()) {
        case PlistValue::Type::Array:
            for (const PlistValue& item : *value.GetItems()) n = Saturated(n, Walk(item, depth + 1, walked));
            break;
        case PlistValue::Type::Dictionary:
            for (const auto& [key, item] : *value.GetEntries()) {
                touched = touched + key.size();
                n = Saturated(n, Walk(item, depth + 1, walked));
            }
            break;
        case PlistValue::Type::Data: {
            const std::string_view bytes = *value.GetData();
            if (!bytes.empty()) touched = touched + uint8_t(bytes.front()) + uint8_t(bytes.back());
            break;
        }
        case PlistValue::Type::String:
            touched = touched + value.GetString()->size();
            break;
        default:
            (void)value.ToInt64();
            (void)value.ToDouble();
            (void)value.ToFloat();
            (void)value.ToBool();
            break;
    }
    if (container) walked->emplace(container, n);
    return n;
}

// Equality of two decoded trees (as PlistValue's ==, but a NaN equals a
// NaN), each pair of shared containers compared once.
bool Same(const PlistValue& a, const PlistValue& b, std::set<std::pair<const void*, const void*>>* same) {
    const void* ca = ContainerOf(a);
    const void* cb = ContainerOf(b);
    if (!ca || !cb || a.GetType() != b.GetType()) {
        const std::optional<double> x = a.GetReal(), y = b.GetReal();
        if (x && y && std::isnan(*x) && std::isnan(*y)) return true;
        return a == b;
    }
    if (same->count({ca, cb})) return true;
    if (a.GetType() == PlistValue::Type::Array) {
        const PlistValue::Items& x = *a.GetItems();
        const PlistValue::Items& y = *b.GetItems();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!Same(x[i], y[i], same)) return false;
    } else {
        const PlistValue::Entries& x = *a.GetEntries();
        const PlistValue::Entries& y = *b.GetEntries();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !Same(i->second, j->second, same)) return false;
    }
    same->insert({ca, cb});
    return true;
}

bool Same(const PlistValue& a, const PlistValue& b) {
    std::set<std::pair<const void*, const void*>> same;
    return Same(a, b, &same);
}

// The writer writes a tree: shared containers are written out once for each
// reference. A tree of more values than this is not written back: each value
// written out takes up to about six nodes of the binary list (its object, its
// keys, its class and the references to them), and the reader refuses a small
// list that expands beyond its allowance of nodes as a bomb.
constexpr size_t kMostWrittenValues = size_t(SxPlatform::PlistDetail::kNodeAllowance / 8);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const SxPlatform::KeyedArchiveRead read = SxPlatform::KeyedUnarchive(bytes);
    if (read.status.ok() != read.status.message.empty()) __builtin_trap();
    if (read.status.ok()) {
        const PlistValue* top = &read.value;
        std::unordered_map<const void*, size_t> walked;
        const size_t values = Walk(*top, 0, &walked);
        // What was read writes back (unless it holds a value the writer
        // refuses, or too many once written out) and reads again as the
        // same tree.
        const std::string again =
            values <= kMostWrittenValues ? SxPlatform::KeyedArchive(*top->GetEntries()).bytes : std::string();
        if (!again.empty()) {
            const SxPlatform::KeyedArchiveRead back = SxPlatform::KeyedUnarchive(again);
            if (!back.status.ok() || !Same(back.value, *top)) __builtin_trap();
        }
        for (const auto& [key, value] : *top->GetEntries()) {
            // Read in place, every entry is the same as read by copying.
            const SxPlatform::KeyedArchiveRead borrowed = SxPlatform::KeyedUnarchiveRootBorrowing(bytes, key);
            if (!borrowed.status.ok() || !Same(borrowed.value, value)) __builtin_trap();
            // Written piece by piece, an archive of one entry holds the same
            // tree. (Its bytes may differ: libplist may or may not share
            // equal inline data objects in the archive written whole.)
            if (top->Count() == 1 && !again.empty()) {
                const auto blob = SxPlatform::KeyedArchiveBlob(key, value).blob;
                if (!blob) __builtin_trap();
                const std::string streamed = SxPlatform::BlobBytes(*blob);
                if (streamed.size() != blob->Size()) __builtin_trap();
                const SxPlatform::KeyedArchiveRead streamedTop = SxPlatform::KeyedUnarchive(streamed);
                if (!streamedTop.status.ok() || !Same(streamedTop.value, *top)) __builtin_trap();
            }
        }
    } else {
        for (const char* key : {"root", "ImageDictionaryKey", "LayerDictionaryKey", "LayerManagerDictionaryKey"}) {
            if (SxPlatform::KeyedUnarchiveRootBorrowing(bytes, key).status.ok()) __builtin_trap();
        }
    }

    const SxImageArchive::ImageArchiveRead picture = SxImageArchive::CreateFromArchivedData(bytes);
    // A picture comes with no reason, a refusal with one and no picture.
    if (bool(picture.image) != picture.status.ok() || picture.status.ok() != picture.status.message.empty()) __builtin_trap();
    if (const SxImageRgbaBytes* image = picture.image.get()) {
        if (image->width < 0 || image->height < 0 || image->PixelCount() > kSxMaxImportPixelCount) __builtin_trap();
        if (image->PixelCount() > 0 && image->GetPixel(image->width - 1, image->height - 1) == 0x12345678u) {
            volatile int touch = 0;
            (void)touch;
        }
        // An image that was read archives again to the same pixels.
        if (image->PixelCount() <= 4096) {
            const std::unique_ptr<SxImageRgbaBytes> back =
                SxImageArchive::CreateFromArchivedData(SxImageArchive::CreateArchivedData(*image)).image;
            if (!back || back->width != image->width || back->height != image->height ||
                (image->PixelCount() > 0 &&
                 std::memcmp(back->pixels, image->pixels, size_t(image->PixelCount()) * 4) != 0)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
