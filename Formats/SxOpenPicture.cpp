// The one flow that opens a picture and its one error mapping: the user's
// files (SxOpenPicture), the resource pictures looked up by name
// (SxLoadImageRgbaBytes, SxLoadImageAlphaByte) and bytes in memory
// (SxDecodePictureRgba, SxDecodePictureGrey) are all decoded by Decode.

#include "Formats/SxOpenPicture.h"

#include <new>
#include <type_traits>
#include <utility>

#include "Formats/SxPictureFormats.h"
#include "Formats/SxPictureSource.h"
#include "Formats/SxPixelRows.h"
#include "Foundation/SxFiles.h"
#include "Image/Core/SxOrient.h"

namespace {

template <typename Image>
SxOpened<Image> Failed(SxPictureError code) {
    return {nullptr, SxPictureStatus(code)};
}

// Where a picture file comes from: a user's file as named, or a resource
// picture (looked up by path or name, and unscrambled when its bytes start
// like no format).
enum class Origin { File, Resource };

// A decoder's result, settled: a failure is never None or Damaged (its own
// message kept), a picture comes as an image of its own with None or
// Damaged, and a picture without pixels is none.
SxOpenedPicture Settled(SxDecodedPixels<SxRgbaBytes> decoded) {
    const SxPictureError reason = decoded.status.code;
    if (!decoded.pixels || decoded.width <= 0 || decoded.height <= 0) {
        if (decoded.pixels || reason == SxPictureError::None || reason == SxPictureError::Damaged) {
            return Failed<SxImageRgbaBytes>(SxPictureError::NotAPicture);
        }
        return {nullptr, std::move(decoded.status)};
    }
    std::unique_ptr<SxImageRgbaBytes> image(new (std::nothrow) SxImageRgbaBytes());
    if (!image) return Failed<SxImageRgbaBytes>(SxPictureError::TooLarge);
    image->AdoptBuffer(decoded.pixels.release(), decoded.width, decoded.height);
    if (reason != SxPictureError::Damaged) decoded.status = SxStatus<SxPictureError>::Ok();
    return {std::move(image), std::move(decoded.status)};
}

// The one decode: the source limited to the bytes that can matter to its
// picture, the format's decode through it, the result settled; with
// `stored`, the orientation the file records (the entry's reading of it, or
// the decoder's).
SxOpenedPicture Decode(const SxPictureFormatEntry& entry, SxPictureSource& source, SxOrientation* stored) {
    if (!entry.decode) return Failed<SxImageRgbaBytes>(SxPictureError::NotAPicture);
    if (entry.extent) source.LimitTo(entry.extent(source));
    SxDecodedPixels<SxRgbaBytes> decoded = entry.decode(source);
    if (stored && decoded.pixels) *stored = entry.orientation ? entry.orientation(source) : decoded.stored;
    return Settled(std::move(decoded));
}

// Grey levels: each pixel's colour laid over black, from the colour decode.
SxOpenedGreyPicture Reduced(SxOpenedPicture colour) {
    if (!colour.image) return {nullptr, std::move(colour.status)};
    const int w = colour.image->width, h = colour.image->height;
    auto grey = std::make_unique<SxImageAlphaByte>();
    grey->AdoptBuffer(SxAllocPixels<SxAlphaByte>(w, h), w, h);
    const SxRgbaBytes* pixels = colour.image->pixels;
    SxAlphaByte* levels = grey->data;
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) levels[i] = SxGreyLevel(pixels[i]);
    return {std::move(grey), std::move(colour.status)};
}

template <typename Image>
SxOpened<Image> As(SxOpenedPicture colour) {
    if constexpr (std::is_same_v<Image, SxImageAlphaByte>) {
        return Reduced(std::move(colour));
    } else {
        return colour;
    }
}

// Bytes in memory through the one decode, by the format they start like.
SxOpenedPicture DecodeMemory(std::string_view bytes) {
    SxPictureSource source(bytes);
    return Decode(SxPictureFormatEntryOf(SxPictureFormatOf(source.head())), source, nullptr);
}

// A file that could not be opened or read: one that is not there is not found.
template <typename Image>
SxOpened<Image> ReadFailed(SxPictureError reason, const std::string& path) {
    if (reason == SxPictureError::Unreadable && !SxPlatform::FileExists(path)) reason = SxPictureError::NotFound;
    return Failed<Image>(reason);
}

// The look at a file's first bytes before the rest is read: a user's file of
// a format known by its name by that format's look at its header, every
// other by the table's, a resource picture also as its scrambled form.
SxPictureError CheckHead(std::string_view head, uint64_t fileSize, SxPictureFormat named, Origin origin) {
    if (named != SxPictureFormat::Unknown) {
        const SxPictureFormatEntry& entry = SxPictureFormatEntryOf(named);
        return entry.headBudget ? entry.headBudget(head, fileSize) : SxPictureError::None;
    }
    const SxPictureError reason = SxCheckPictureHead(head, fileSize);
    if (reason == SxPictureError::None || origin != Origin::Resource) return reason;
    std::string plain(head);
    SxUnscrambleBytes(plain);
    return SxCheckPictureHead(plain, fileSize) == SxPictureError::None ? SxPictureError::None : reason;
}

// A picture file: opened, its first bytes looked at, its format chosen, the
// source made over the open file, decoded; a user's photo turned upright.
// A resource picture whose bytes start like no format is read whole and
// decoded unscrambled.
template <typename Image>
SxOpened<Image> OpenFile(std::string_view pathOrName, Origin origin) {
    const std::string path = origin == Origin::Resource ? SxFindPicture(pathOrName) : std::string(pathOrName);
    if (path.empty()) return Failed<Image>(SxPictureError::NotFound);
    const SxPictureFormat named = origin == Origin::File ? SxPictureFormatOfName(path) : SxPictureFormat::Unknown;
    SxPictureHead head = SxReadPictureHead(path, [named, origin](std::string_view first, uint64_t fileSize) {
        return CheckHead(first, fileSize, named, origin);
    });
    if (!head.file) return ReadFailed<Image>(head.status.code, path);
    const SxPictureFormat format = named != SxPictureFormat::Unknown ? named : SxPictureFormatOf(head.head);
    if (format == SxPictureFormat::Unknown) {
        SxPictureBytes read = SxReadPictureRest(*head.file);
        head = SxPictureHead();
        if (!read.status.ok()) return ReadFailed<Image>(read.status.code, path);
        SxUnscrambleBytes(read.bytes.data(), read.bytes.size());
        return As<Image>(DecodeMemory(read.bytes));
    }
    SxOrientation stored = SxOrientation::Upright;
    SxOpenedPicture opened;
    {
        SxPictureSource source(*head.file, head.head);
        opened = Decode(SxPictureFormatEntryOf(format), source, origin == Origin::File ? &stored : nullptr);
    }
    head = SxPictureHead();  // the file closed before the turn, which holds the picture twice
    if (opened.image) SxTurnUpright(*opened.image, stored);  // Damaged stays Damaged
    return As<Image>(std::move(opened));
}

// The one error mapping: running out of memory is a picture too large.
template <typename Image, typename Open>
SxOpened<Image> Mapped(Open open) {
    try {
        return open();
    } catch (const std::bad_alloc&) {
        return Failed<Image>(SxPictureError::TooLarge);
    }
}

}  // namespace

bool SxIsCameraRawPath(const std::string& path) { return SxPictureFormatOfName(path) == SxPictureFormat::CameraRaw; }

SxOpenedPicture SxOpenPicture(const std::string& path) {
    return Mapped<SxImageRgbaBytes>([&] { return OpenFile<SxImageRgbaBytes>(path, Origin::File); });
}

SxOpenedPicture SxLoadImageRgbaBytes(std::string_view pathOrName) {
    return Mapped<SxImageRgbaBytes>([&] { return OpenFile<SxImageRgbaBytes>(pathOrName, Origin::Resource); });
}

SxOpenedGreyPicture SxLoadImageAlphaByte(std::string_view pathOrName) {
    return Mapped<SxImageAlphaByte>([&] { return OpenFile<SxImageAlphaByte>(pathOrName, Origin::Resource); });
}

SxOpenedPicture SxDecodePictureRgba(std::string_view bytes) {
    return Mapped<SxImageRgbaBytes>([&] { return DecodeMemory(bytes); });
}

SxOpenedGreyPicture SxDecodePictureGrey(std::string_view bytes) {
    return Mapped<SxImageAlphaByte>([&] { return Reduced(DecodeMemory(bytes)); });
}
