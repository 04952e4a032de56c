// The one flow that opens a picture file and its one error mapping: the
// user's files (SxOpenPicture) and the resource pictures looked up by name
// (SxLoadImageRgbaBytes, SxLoadImageAlphaByte) both go through Open.

#include "Formats/SxOpenPicture.h"

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "Formats/SxPhotoOrientation.h"
#include "Formats/SxPictureFormats.h"
#include "Image/Core/SxOrient.h"
#include "Foundation/SxFiles.h"

namespace {

template <typename Image>
SxOpened<Image> Failed(SxPictureError code) {
    return {nullptr, SxPictureStatus(code)};
}

// Where a picture comes from: a path as given, or a resource picture (looked
// up by path or name, and unscrambled when its bytes are no picture as they
// stand).
enum class Source { File, Resource };

// A decoder's result: Damaged comes with a picture, every other failure
// without one.
template <typename Image>
SxOpened<Image> Settled(SxOpened<Image> decoded) {
    const SxPictureError reason = decoded.status.code;
    if (!decoded.image) {
        return Failed<Image>(reason == SxPictureError::None || reason == SxPictureError::Damaged
                                 ? SxPictureError::NotAPicture
                                 : reason);
    }
    if (reason != SxPictureError::Damaged) decoded.status = SxStatus<SxPictureError>::Ok();
    return decoded;
}

// Decodes with the installed decoder.
template <typename Image, typename Decode>
SxOpened<Image> DecodeBytes(const SxPictureDecoder& decoder, std::string_view bytes, Decode decode) {
    return Settled(decode(decoder, bytes));
}

// A file that could not be opened or read: one that is not there is not found.
template <typename Image>
SxOpened<Image> ReadFailed(SxPictureError reason, const std::string& path) {
    if (reason == SxPictureError::Unreadable && !SxPlatform::FileExists(path)) reason = SxPictureError::NotFound;
    return Failed<Image>(reason);
}

// A photo file's picture the way up it is meant to be seen: decoded at its
// stored size, then turned by the orientation the file records (a format
// known by its files' names, camera raw, by its entry's reading of both,
// from the open file). A file the decoder reads as it decodes (camera raw, a
// TIFF, one far larger than its picture) is never held whole; every other is
// read whole and its bytes let go before the turn, which holds the stored and
// the turned picture at once: as much of it as can matter to its picture
// (SxPictureExtent).
template <typename Decode>
SxOpenedPicture OpenPhoto(const std::string& path, SxPictureHead& head, Decode decode) {
    SxOpenedPicture opened;
    SxOrientation stored = SxOrientation::Upright;
    const SxPhotoReader named = SxPictureFormatEntryOf(SxPictureFormatOfName(path)).decodePhoto;
    const SxPictureDecoder* decoder = SxGetPictureDecoder();
    if (named) {
        SxOrientedPicture developed = named(*head.file);
        head = SxPictureHead();
        opened = std::move(developed.picture);
        if (!opened.image) return opened;
        SxTurnUpright(*opened.image, developed.stored);  // Damaged stays Damaged
        return opened;
    }
    if (!decoder) return Failed<SxImageRgbaBytes>(SxPictureError::NoDecoder);
    if (std::optional<SxOpenedPicture> streamed = decoder->DecodeRgbaFile(head.head, *head.file)) {
        opened = Settled(std::move(*streamed));
        if (!opened.image) return opened;
        stored = SxPictureOrientationOfFile(head.head, *head.file);
        head = SxPictureHead();
        SxTurnUpright(*opened.image, stored);  // Damaged stays Damaged
        return opened;
    }
    SxPictureBytes read = SxReadPictureRest(*head.file, SxPictureExtent(head.head, *head.file));
    head = SxPictureHead();
    if (!read.status.ok()) return ReadFailed<SxImageRgbaBytes>(read.status.code, path);
    SxPlatform::FileBytes bytes = std::move(read.bytes);
    opened = DecodeBytes<SxImageRgbaBytes>(*decoder, bytes, decode);
    if (!opened.image) return opened;
    stored = SxPictureOrientation(bytes);
    bytes = SxPlatform::FileBytes();
    SxTurnUpright(*opened.image, stored);  // Damaged stays Damaged
    return opened;
}

// The look at a file's first bytes before the rest is read: a user's file of
// a format known by its name by that format's look at its header, everything
// else by the installed decoder, a resource picture also as its scrambled
// form.
SxPictureError CheckHead(std::string_view head, uint64_t fileSize, SxPictureFormat named, Source source) {
    if (named != SxPictureFormat::Unknown) {
        const SxPictureFormatEntry& entry = SxPictureFormatEntryOf(named);
        return entry.headBudget ? entry.headBudget(head, fileSize) : SxPictureError::None;
    }
    const SxPictureDecoder* decoder = SxGetPictureDecoder();
    if (!decoder) return SxPictureError::None;  // refused as such after the read
    const SxPictureError reason = decoder->CheckHead(head, fileSize);
    if (reason == SxPictureError::None || source != Source::Resource) return reason;
    std::string plain(head);
    SxUnscrambleBytes(plain);
    return decoder->CheckHead(plain, fileSize) == SxPictureError::None ? SxPictureError::None : reason;
}

template <typename Image, typename Decode>
SxOpened<Image> OpenWith(std::string_view pathOrName, Source source, Decode decode) {
    const std::string path = source == Source::Resource ? SxFindPicture(pathOrName) : std::string(pathOrName);
    if (path.empty()) return Failed<Image>(SxPictureError::NotFound);
    const SxPictureFormat named = source == Source::File ? SxPictureFormatOfName(path) : SxPictureFormat::Unknown;
    SxPictureHead head = SxReadPictureHead(path, [named, source](std::string_view first, uint64_t fileSize) {
        return CheckHead(first, fileSize, named, source);
    });
    if (!head.file) return ReadFailed<Image>(head.status.code, path);
    if constexpr (std::is_same_v<Image, SxImageRgbaBytes>) {
        if (source == Source::File) return OpenPhoto(path, head, decode);
    }
    // (A scrambled resource picture starts like no format: read whole.)
    SxPictureBytes read = SxReadPictureRest(*head.file, SxPictureExtent(head.head, *head.file));
    head = SxPictureHead();
    if (!read.status.ok()) return ReadFailed<Image>(read.status.code, path);
    const SxPictureDecoder* decoder = SxGetPictureDecoder();
    if (!decoder) return Failed<Image>(SxPictureError::NoDecoder);
    SxOpened<Image> opened = DecodeBytes<Image>(*decoder, read.bytes, decode);
    if (!opened.image && opened.status.code == SxPictureError::NotAPicture && source == Source::Resource) {
        SxUnscrambleBytes(read.bytes.data(), read.bytes.size());
        opened = DecodeBytes<Image>(*decoder, read.bytes, decode);
    }
    return opened;
}

// The one error mapping: running out of memory is a picture too large, and a
// picture without pixels is none.
template <typename Image, typename Decode>
SxOpened<Image> Open(std::string_view pathOrName, Source source, Decode decode) {
    try {
        SxOpened<Image> opened = OpenWith<Image>(pathOrName, source, decode);
        if (opened.image ? !SxHasPixels(opened.image.get()) : opened.status.ok()) {
            return Failed<Image>(SxPictureError::NotAPicture);
        }
        return opened;
    } catch (const std::bad_alloc&) {
        return Failed<Image>(SxPictureError::TooLarge);
    }
}

SxOpenedPicture DecodeRgba(const SxPictureDecoder& decoder, std::string_view bytes) { return decoder.DecodeRgba(bytes); }

SxOpenedGreyPicture DecodeGrey(const SxPictureDecoder& decoder, std::string_view bytes) {
    return decoder.DecodeGrey(bytes);
}

}  // namespace

bool SxIsCameraRawPath(const std::string& path) { return SxPictureFormatOfName(path) == SxPictureFormat::CameraRaw; }

SxOpenedPicture SxOpenPicture(const std::string& path) { return Open<SxImageRgbaBytes>(path, Source::File, DecodeRgba); }

SxOpenedPicture SxLoadImageRgbaBytes(std::string_view pathOrName) {
    return Open<SxImageRgbaBytes>(pathOrName, Source::Resource, DecodeRgba);
}

SxOpenedGreyPicture SxLoadImageAlphaByte(std::string_view pathOrName) {
    return Open<SxImageAlphaByte>(pathOrName, Source::Resource, DecodeGrey);
}
