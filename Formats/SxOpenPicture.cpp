// The one flow that opens a picture file and its one error mapping: the
// user's files (SxOpenPicture) and the resource pictures looked up by name
// (SxLoadImageRgbaBytes, SxLoadImageAlphaByte) both go through Open.

#include "Formats/SxOpenPicture.h"

#include <new>
#include <optional>
#include <type_traits>

#include "Formats/SxCameraRaw.h"
#include "Foundation/SxFiles.h"

namespace {

bool HasExtension(const std::string& path, std::string_view extension) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string_view suffix = std::string_view(path).substr(dot + 1);
    if (suffix.size() != extension.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        const char c = suffix[i] >= 'a' && suffix[i] <= 'z' ? char(suffix[i] - 'a' + 'A') : suffix[i];
        if (c != extension[i]) return false;
    }
    return true;
}

template <typename Image>
struct Opened {
    std::unique_ptr<Image> image;
    SxPictureError code = SxPictureError::None;
};

template <typename Image>
Opened<Image> Failed(SxPictureError code) {
    return {nullptr, code};
}

// Where a picture comes from: a path as given, or a resource picture (looked
// up by path or name, and unscrambled when its bytes are no picture as they
// stand).
enum class Source { File, Resource };

// Decodes with the installed decoder; Damaged comes with a picture, every
// other failure without one.
template <typename Image, typename Decode>
Opened<Image> DecodeBytes(const SxPictureDecoder& decoder, std::string_view bytes, Decode decode) {
    SxPictureError reason = SxPictureError::NotAPicture;
    std::unique_ptr<Image> image(decode(decoder, bytes, &reason));
    if (!image) {
        return Failed<Image>(reason == SxPictureError::None || reason == SxPictureError::Damaged
                                 ? SxPictureError::NotAPicture
                                 : reason);
    }
    return {std::move(image), reason == SxPictureError::Damaged ? reason : SxPictureError::None};
}

template <typename Image, typename Decode>
Opened<Image> OpenWith(std::string_view pathOrName, Source source, Decode decode) {
    const std::string path = source == Source::Resource ? SxFindPicture(pathOrName) : std::string(pathOrName);
    if (path.empty()) return Failed<Image>(SxPictureError::NotFound);
    SxPictureError reason = SxPictureError::None;
    std::optional<std::string> bytes = SxReadPictureFile(path, &reason);
    if (!bytes) {
        if (reason == SxPictureError::Unreadable && !SxPlatform::FileExists(path)) reason = SxPictureError::NotFound;
        return Failed<Image>(reason);
    }
    if constexpr (std::is_same_v<Image, SxImageRgbaBytes>) {
        if (source == Source::File && SxIsCameraRawPath(path)) {
            SxOpenedPicture raw = SxDecodeCameraRaw(*bytes);
            return {std::move(raw.image), raw.status.code};
        }
    }
    const SxPictureDecoder* decoder = SxGetPictureDecoder();
    if (!decoder) return Failed<Image>(SxPictureError::NoDecoder);
    Opened<Image> opened = DecodeBytes<Image>(*decoder, *bytes, decode);
    if (!opened.image && opened.code == SxPictureError::NotAPicture && source == Source::Resource) {
        SxUnscrambleBytes(*bytes);
        opened = DecodeBytes<Image>(*decoder, *bytes, decode);
    }
    return opened;
}

// The one error mapping: running out of memory is a picture too large, and a
// picture without pixels is none.
template <typename Image, typename Decode>
Opened<Image> Open(std::string_view pathOrName, Source source, Decode decode) {
    try {
        Opened<Image> opened = OpenWith<Image>(pathOrName, source, decode);
        if (opened.image ? !SxHasPixels(opened.image.get()) : opened.code == SxPictureError::None) {
            return Failed<Image>(SxPictureError::NotAPicture);
        }
        return opened;
    } catch (const std::bad_alloc&) {
        return Failed<Image>(SxPictureError::TooLarge);
    }
}

SxImageRgbaBytes* DecodeRgba(const SxPictureDecoder& decoder, std::string_view bytes, SxPictureError* error) {
    return decoder.DecodeRgba(bytes, error);
}

SxImageAlphaByte* DecodeGrey(const SxPictureDecoder& decoder, std::string_view bytes, SxPictureError* error) {
    return decoder.DecodeGrey(bytes, error);
}

template <typename Image>
Image* Release(Opened<Image> opened, SxPictureError* error) {
    if (error) *error = opened.code;
    return opened.image.release();
}

}  // namespace

SxStatus<SxPictureError> SxPictureStatus(SxPictureError code) {
    return SxStatus<SxPictureError>::Make(code, SxPictureErrorMessage(code));
}

bool SxIsCameraRawPath(const std::string& path) { return HasExtension(path, "NEF") || HasExtension(path, "CR2"); }

SxOpenedPicture SxOpenPicture(const std::string& path) {
    Opened<SxImageRgbaBytes> opened = Open<SxImageRgbaBytes>(path, Source::File, DecodeRgba);
    return {std::move(opened.image), SxPictureStatus(opened.code)};
}

SxImageRgbaBytes* SxLoadImageRgbaBytes(std::string_view pathOrName, SxPictureError* error) {
    return Release(Open<SxImageRgbaBytes>(pathOrName, Source::Resource, DecodeRgba), error);
}

SxImageAlphaByte* SxLoadImageAlphaByte(std::string_view pathOrName, SxPictureError* error) {
    return Release(Open<SxImageAlphaByte>(pathOrName, Source::Resource, DecodeGrey), error);
}
