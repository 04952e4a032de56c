// Feeds arbitrary bytes to the keyed-archive reader and the image-archive
// reader. Whatever decodes must also survive being written and read again
// unchanged; nothing may crash, leak or throw.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "Image/Core/SxImage.h"
#include "Formats/SxKeyedArchive.h"
#include "Formats/SxImageArchive.h"

namespace {

using SxPlatform::PlistValue;

// Touches every value so that the decoded tree is read in full.
size_t Walk(const PlistValue& value, int depth) {
    size_t n = 1;
    if (depth > 1000) __builtin_trap();  // the reader limits nesting far below this
    switch (value.GetType()) {
        case PlistValue::Type::Array:
            for (const PlistValue& item : *value.GetItems()) n += Walk(item, depth + 1);
            break;
        case PlistValue::Type::Dictionary:
            for (const auto& [key, item] : *value.GetEntries()) n += key.size() + Walk(item, depth + 1);
            break;
        case PlistValue::Type::Data: {
            const std::string_view bytes = *value.GetData();
            if (!bytes.empty()) n += uint8_t(bytes.front()) + uint8_t(bytes.back());
            break;
        }
        case PlistValue::Type::String:
            n += value.GetString()->size();
            break;
        default:
            (void)value.ToInt64();
            (void)value.ToDouble();
            (void)value.ToFloat();
            (void)value.ToBool();
            break;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const SxPlatform::KeyedArchiveRead read = SxPlatform::KeyedUnarchive(bytes);
    if (read.status.ok() != read.status.message.empty()) __builtin_trap();
    if (read.status.ok()) {
        const PlistValue* top = &read.value;
        volatile size_t sink = Walk(*top, 0);
        (void)sink;
        // What was read writes back (unless it holds a value the writer
        // refuses) and reads again as the same tree.
        const std::string again = SxPlatform::KeyedArchive(*top->GetEntries()).bytes;
        if (!again.empty()) {
            const SxPlatform::KeyedArchiveRead back = SxPlatform::KeyedUnarchive(again);
            if (!back.status.ok() || !(back.value == *top)) __builtin_trap();
        }
        for (const auto& [key, value] : *top->GetEntries()) {
            // Read in place, every entry is the same as read by copying.
            // (A tree the writer refuses may hold a NaN, which equals nothing.)
            const SxPlatform::KeyedArchiveRead borrowed = SxPlatform::KeyedUnarchiveRootBorrowing(bytes, key);
            if (!borrowed.status.ok() || (!again.empty() && !(borrowed.value == value))) __builtin_trap();
            // Written piece by piece, an archive of one entry holds the same
            // tree. (Its bytes may differ: libplist may or may not share
            // equal inline data objects in the archive written whole.)
            if (top->Count() == 1 && !again.empty()) {
                const auto blob = SxPlatform::KeyedArchiveBlob(key, value).blob;
                if (!blob) __builtin_trap();
                const std::string streamed = SxPlatform::BlobBytes(*blob);
                if (streamed.size() != blob->Size()) __builtin_trap();
                const SxPlatform::KeyedArchiveRead streamedTop = SxPlatform::KeyedUnarchive(streamed);
                if (!streamedTop.status.ok() || !(streamedTop.value == *top)) __builtin_trap();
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
