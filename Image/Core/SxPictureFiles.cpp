// Picture lookup, the scrambled fallback, the decoder hook and the listing of
// resource pictures.

#include "Image/Core/SxPictureFiles.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "Foundation/SxFiles.h"

namespace {

// The decoder that every loader here reads; it stays null until one is installed, and while it is
// null the loaders report NoDecoder.
std::atomic<const SxPictureDecoder*> gDecoder{nullptr};

// Every error out-parameter in this file may be null, in which case only the return value tells
// the outcome.
void SetError(SxPictureError* out, SxPictureError error) {
    if (out) *out = error;
}

}  // namespace

std::optional<std::string> SxReadPictureFile(const std::string& path, SxPictureError* error) {
    SxPlatform::FileError reason = SxPlatform::FileError::None;
    std::optional<std::string> bytes = SxPlatform::ReadFile(path, SxPlatform::kMaxReadFileBytes, &reason);
    if (!bytes) {
        // NotRegular maps to NotAFile, NotFound and TooLarge keep their meaning, and any other
        // platform reason, including None, is reported as Unreadable.
        SetError(error, reason == SxPlatform::FileError::NotRegular ? SxPictureError::NotAFile
                        : reason == SxPlatform::FileError::NotFound ? SxPictureError::NotFound
                        : reason == SxPlatform::FileError::TooLarge ? SxPictureError::TooLarge
                                                                    : SxPictureError::Unreadable);
    }
    return bytes;
}

namespace {

std::optional<std::string> ReadPictureFile(std::string_view pathOrName, SxPictureError* error) {
    const std::string path = SxFindPicture(pathOrName);
    // An empty result from the lookup means no file was found, so nothing is read and NotFound is
    // reported.
    if (path.empty()) {
        SetError(error, SxPictureError::NotFound);
        return std::nullopt;
    }
    return SxReadPictureFile(path, error);
}

// Decodes the bytes, and when the decoder rejects them as no picture, decodes
// their unscrambled form. `decode` is a call of the installed decoder.
template <typename Image, typename Decode>
Image* DecodeWithFallback(std::string& bytes, SxPictureError* error, Decode decode) {
    const SxPictureDecoder* decoder = SxGetPictureDecoder();
    if (!decoder) {
        SetError(error, SxPictureError::NoDecoder);
        return nullptr;
    }
    // The reason starts as NotAPicture so that a decoder that returns null without setting it
    // still counts as a rejection and leads to the unscrambled retry.
    SxPictureError reason = SxPictureError::NotAPicture;
    Image* image = decode(*decoder, bytes, &reason);
    // Only a NotAPicture rejection is retried; other failures such as Truncated are reported as
    // they are. The bytes are unscrambled in place, so the caller's string holds the unscrambled
    // form afterwards.
    if (!image && reason == SxPictureError::NotAPicture) {
        SxUnscrambleBytes(bytes);
        reason = SxPictureError::NotAPicture;
        image = decode(*decoder, bytes, &reason);
    }
    // A null image must never report None or Damaged, which read as a usable picture, so both
    // become NotAPicture.
    if (!image && (reason == SxPictureError::None || reason == SxPictureError::Damaged)) {
        reason = SxPictureError::NotAPicture;
    }
    // With an image, only Damaged is passed on and every other reason becomes None; without one,
    // the reason is reported unchanged.
    SetError(error, image ? (reason == SxPictureError::Damaged ? reason : SxPictureError::None) : reason);
    return image;
}

// Folds ASCII letters only and leaves every other byte as it is, so the ordering does not depend
// on the locale.
uint8_t AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : uint8_t(c); }

bool CaseInsensitiveLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    // The size check comes first so that substr is never asked for a position past the end.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

const char* SxPictureErrorMessage(SxPictureError error) {
    switch (error) {
        case SxPictureError::None:
            return "";
        case SxPictureError::NotFound:
            return "Cannot find this picture.";
        case SxPictureError::Unreadable:
            return "Cannot read this file.";
        case SxPictureError::NotAPicture:
            return "Cannot read this picture.";
        case SxPictureError::TooLarge:
            return "This picture is too large.";
        case SxPictureError::NoDecoder:
            return "Pictures cannot be read yet.";
        case SxPictureError::NotAFile:
            return "This is not a picture file: only regular files can be opened.";
        case SxPictureError::Truncated:
            return "The picture is damaged: part of it is missing, so it cannot be opened.";
        case SxPictureError::Damaged:
            return "The picture is damaged: part of it is missing.";
    }
    // Reached only for values outside the listed enumerators.
    return "Cannot read this picture.";
}

// Returns the decoder it replaces, so a caller can put it back later.
const SxPictureDecoder* SxInstallPictureDecoder(const SxPictureDecoder* decoder) { return gDecoder.exchange(decoder); }

const SxPictureDecoder* SxGetPictureDecoder() { return gDecoder.load(); }

void SxScrambleBytes(std::string& bytes) {
    // Byte arithmetic wraps modulo 256, so subtracting the same offset in SxUnscrambleBytes
    // restores every byte exactly.
    for (char& c : bytes) c = char(uint8_t(uint8_t(c) + kSxScrambleOffset));
}

void SxUnscrambleBytes(std::string& bytes) {
    for (char& c : bytes) c = char(uint8_t(uint8_t(c) - kSxScrambleOffset));
}

bool SxScrambleImageFile(const std::string& path) {
    // The whole file is read, scrambled and written back over itself; false means either the read
    // or the write failed.
    std::optional<std::string> bytes = SxPlatform::ReadFile(path);
    if (!bytes) return false;
    SxScrambleBytes(*bytes);
    return SxPlatform::WriteFileInPlace(path, *bytes);
}

std::string SxFindPicture(std::string_view pathOrName) { return SxPlatform::FindResourceFile(pathOrName); }

bool SxIsSafePictureName(std::string_view name) {
    // ".." is rejected anywhere in the name, so "a..b.png" fails as well as "../x".
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

SxImageRgbaBytes* SxLoadImageRgbaBytes(std::string_view pathOrName, SxPictureError* error) {
    try {
        std::optional<std::string> bytes = ReadPictureFile(pathOrName, error);
        if (!bytes) return nullptr;
        return DecodeWithFallback<SxImageRgbaBytes>(
            *bytes, error, [](const SxPictureDecoder& d, std::string_view b, SxPictureError* e) {
                return d.DecodeRgba(b, e);
            });
    } catch (const std::bad_alloc&) {
        // Running out of memory while reading or decoding is reported as TooLarge; any other
        // exception still reaches the caller.
        SetError(error, SxPictureError::TooLarge);
        return nullptr;
    }
}

SxImageAlphaByte* SxLoadImageAlphaByte(std::string_view pathOrName, SxPictureError* error) {
    try {
        std::optional<std::string> bytes = ReadPictureFile(pathOrName, error);
        if (!bytes) return nullptr;
        return DecodeWithFallback<SxImageAlphaByte>(
            *bytes, error, [](const SxPictureDecoder& d, std::string_view b, SxPictureError* e) {
                return d.DecodeGrey(b, e);
            });
    } catch (const std::bad_alloc&) {
        SetError(error, SxPictureError::TooLarge);
        return nullptr;
    }
}

bool SxImageRgbaBytes::LoadFromFile(const std::string& path, SxPictureError* error) {
    // The image is emptied first, so every failure below leaves it with no pixels.
    AdoptBuffer(nullptr, 0, 0);
    const SxPictureDecoder* decoder = SxGetPictureDecoder();
    if (!decoder) {
        SetError(error, SxPictureError::NoDecoder);
        return false;
    }
    try {
        // Unlike the loaders above, this takes the path as given, with no name lookup and no
        // unscrambled retry.
        if (!SxPlatform::FileExists(path)) {
            SetError(error, SxPictureError::NotFound);
            return false;
        }
        const std::optional<std::string> bytes = SxReadPictureFile(path, error);
        if (!bytes) return false;
        SxPictureError reason = SxPictureError::NotAPicture;
        std::unique_ptr<SxImageRgbaBytes> decoded(decoder->DecodeRgba(*bytes, &reason));
        if (!decoded) {
            // Uses the same mapping as DecodeWithFallback, so a null image never reports None or
            // Damaged.
            SetError(error, reason == SxPictureError::None || reason == SxPictureError::Damaged
                                ? SxPictureError::NotAPicture
                                : reason);
            return false;
        }
        // Take the decoded buffer over.
        AdoptBuffer(decoded->pixels, decoded->width, decoded->height);
        // Once the buffer is adopted, the decoded object no longer points to it or owns it, so
        // destroying that object leaves this image's pixels in place.
        decoded->pixels = nullptr;
        decoded->ownsData = false;
        SetError(error, reason == SxPictureError::Damaged ? reason : SxPictureError::None);
        return true;
    } catch (const std::bad_alloc&) {
        SetError(error, SxPictureError::TooLarge);
        return false;
    }
}

std::vector<std::string> SxListResourceImages(std::string_view folder) {
    std::vector<std::string> names;
    const std::string directory = SxPlatform::ResourcePath(folder);
    // Without a resource folder the list is empty.
    if (directory.empty()) return names;
    for (std::string& name : SxPlatform::ListDirectory(directory + "/")) {
        // Only these four exact spellings are kept, so ".Jpg" or ".jpeg" files are not listed.
        if (EndsWith(name, ".jpg") || EndsWith(name, ".JPG") || EndsWith(name, ".png") || EndsWith(name, ".PNG")) {
            names.push_back(std::move(name));
        }
    }
    // Names are ordered case-insensitively, and byte order breaks ties. For example, "B.png" and
    // "b.png" always come out with "B.png" first, because 'B' is 66 and 'b' is 98, so the order is
    // strict and repeatable.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        if (CaseInsensitiveLess(a, b)) return true;
        if (CaseInsensitiveLess(b, a)) return false;
        return a < b;
    });
    return names;
}
