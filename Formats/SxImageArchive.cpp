// The image archive (a keyed archive of the size and the raw pixel bytes) and
// the temporary image cache.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "Formats/SxImageArchive.h"

#include "Foundation/SxFiles.h"
#include "Formats/SxKeyedArchive.h"
#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxParallel.h"

using SxPlatform::PlistValue;

namespace {

constexpr std::string_view kImageDictionaryKey = "ImageDictionaryKey";

bool AcceptableImportSize(int64_t width, int64_t height) {
    const int64_t count = SxCheckedPixelCount(width, height);
    return count >= 0 && count <= kSxMaxImportPixelCount;
}

// A new image of the size with as many pixel bytes copied as `bytes` holds
// (at most the image's size); the rest stays 0.
SxImageRgbaBytes* NewImageFromBytes(int32_t width, int32_t height, std::string_view bytes) {
    auto image = std::make_unique<SxImageRgbaBytes>(width, height);
    const size_t capacity = size_t(image->PixelCount()) * 4;
    const size_t n = std::min(capacity, bytes.size());
    // In bands on the driver's threads: the fresh pages of a photo-sized
    // image are first touched by several threads.
    if (n > 0) SxParallelCopy(static_cast<void*>(image->pixels), bytes.data(), n);
    return image.release();
}

// Reads an integer like the text value of NSString: leading blanks, an
// optional sign, then digits up to the first other character; no digits give
// 0 and a value out of range sticks at the limit.
int64_t LeadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    }
    return negative ? -value : value;
}

std::string CachePath(const std::string& name, const char* extension) {
    const std::string folder = SxPlatform::TemporaryDirectory();
    if (folder.empty()) return {};
    return folder + "/" + name + extension;
}

}  // namespace

namespace SxImageArchive {

std::shared_ptr<const SxPlatform::ArchiveBlob> CreateArchiveBlob(const SxImageRgbaBytes& image) {
    if (!image.ownsData) return nullptr;
    const size_t byteCount = image.pixels && image.PixelCount() > 0 ? size_t(image.PixelCount()) * 4 : 0;
    try {
        PlistValue dictionary = PlistValue::Dictionary();
        dictionary.Set("width", PlistValue::Integer(image.width));
        dictionary.Set("height", PlistValue::Integer(image.height));
        dictionary.Set("imageData", PlistValue::StreamedData(std::make_shared<SxPlatform::BorrowedBlob>(std::string_view(
                                                                 reinterpret_cast<const char*>(image.pixels), byteCount)),
                                                             false));
        return SxPlatform::KeyedArchiveBlob(kImageDictionaryKey, dictionary).blob;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::string CreateArchivedData(const SxImageRgbaBytes& image) {
    if (!image.ownsData) return {};
    const std::shared_ptr<const SxPlatform::ArchiveBlob> blob = CreateArchiveBlob(image);
    if (!blob) throw std::bad_alloc();
    return SxPlatform::BlobBytes(*blob);
}

namespace {

ImageArchiveRead Refused(ImageArchiveError code, std::string message) {
    return {nullptr, ImageArchiveStatus::Make(code, std::move(message))};
}
ImageArchiveRead Read(SxImageRgbaBytes* image) { return {std::unique_ptr<SxImageRgbaBytes>(image), ImageArchiveStatus::Ok()}; }
ImageArchiveRead NoMemory() { return Refused(ImageArchiveError::OutOfMemory, "There is not enough memory for the picture."); }
ImageArchiveRead TooLarge(int64_t width, int64_t height) {
    return Refused(ImageArchiveError::TooLarge,
                   "The picture's size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range.");
}

}  // namespace

ImageArchiveRead CreateFromArchivedData(std::string_view bytes) {
    try {
        // The pixels are copied from the archive's bytes straight into the
        // image's own buffer, aligned as every image's is.
        const SxPlatform::KeyedArchiveRead read = SxPlatform::KeyedUnarchiveRootBorrowing(bytes, kImageDictionaryKey);
        if (read.status.code == SxPlatform::KeyedArchiveError::TooLarge) return NoMemory();
        if (!read.status.ok()) return Refused(ImageArchiveError::NotAnArchive, read.status.message);
        const PlistValue* root = &read.value;
        if (root->IsNull()) return Read(new SxImageRgbaBytes(0, 0));
        const auto damaged = [](const std::string& what) {
            return Refused(ImageArchiveError::Damaged, "The image archive's " + what + ".");
        };
        if (root->GetType() != PlistValue::Type::Dictionary) return damaged("root is not a dictionary");

        // A missing entry reads as 0 (or no data); one of another type is damage.
        int32_t size[2] = {0, 0};
        const char* keys[2] = {"width", "height"};
        for (int i = 0; i < 2; ++i) {
            const PlistValue* value = root->Find(keys[i]);
            if (!value || value->IsNull()) continue;
            const std::optional<int32_t> n = value->ToInt32();
            if (!n) return damaged(std::string(keys[i]) + " is not an integer");
            size[i] = *n;
        }
        if (!AcceptableImportSize(size[0], size[1])) return TooLarge(size[0], size[1]);
        std::string_view data;
        if (const PlistValue* value = root->Find("imageData"); value && !value->IsNull()) {
            const std::optional<std::string_view> d = value->GetData();
            if (!d) return damaged("pixels are not data");
            data = *d;
        }
        // The archiver always wrote every pixel: fewer bytes than the size
        // asks for are damage, not a picture padded with zeros.
        const size_t byteCount = size_t(SxCheckedPixelCount(size[0], size[1])) * 4;
        if (data.size() < byteCount) return damaged("pixels are fewer than its size asks for");
        return Read(NewImageFromBytes(size[0], size[1], data));
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
}

ImageArchiveStatus SaveToTempCache(const SxImageRgbaBytes& image, const std::string& name) {
    const std::string pixelPath = SxPlatform::IsPlainFileName(name) ? CachePath(name, ".img") : std::string();
    if (pixelPath.empty())
        return ImageArchiveStatus::Make(ImageArchiveError::BadName, "\"" + name + "\" is not a cache name.");
    const size_t byteCount = image.pixels && image.PixelCount() > 0 ? size_t(image.PixelCount()) * 4 : 0;
    const std::string sizeText = std::to_string(image.width) + "\n" + std::to_string(image.height);
    SxPlatform::FileWriteStatus written = SxPlatform::WriteFileAtomically(
        pixelPath, std::string_view(reinterpret_cast<const char*>(image.pixels), byteCount));
    if (written.ok()) written = SxPlatform::WriteFileAtomically(CachePath(name, ".imt"), sizeText);
    if (!written.ok()) return ImageArchiveStatus::Make(ImageArchiveError::WriteFailed, written.message);
    return ImageArchiveStatus::Ok();
}

ImageArchiveRead CreateFromTempCache(const std::string& name) {
    const std::string sizePath = SxPlatform::IsPlainFileName(name) ? CachePath(name, ".imt") : std::string();
    if (sizePath.empty()) return Refused(ImageArchiveError::BadName, "\"" + name + "\" is not a cache name.");
    try {
        const std::string sizeText = SxPlatform::ReadFile(sizePath, 1024).bytes;
        const size_t newline = sizeText.find('\n');
        const int64_t w = LeadingInteger(std::string_view(sizeText).substr(0, newline));
        const int64_t h = newline == std::string::npos ? 0 : LeadingInteger(std::string_view(sizeText).substr(newline + 1));
        if (w > INT32_MAX || h > INT32_MAX || !AcceptableImportSize(w, h)) return TooLarge(w, h);
        // A longer pixel file is cut to the image's size.
        const std::string pixelBytes = SxPlatform::ReadFile(CachePath(name, ".img")).bytes;
        return Read(NewImageFromBytes(int32_t(w), int32_t(h), pixelBytes));
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
}

}  // namespace SxImageArchive
