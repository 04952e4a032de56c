// Picture lookup, scrambling, the messages and the listing
// of resource pictures. The loaders are defined with SxOpenPicture, whose one
// flow they share (SxOpenPicture.cpp).

#include "Formats/SxPictureFiles.h"

#include <algorithm>

#include "Formats/SxPictureFormats.h"
#include "Foundation/SxFiles.h"

namespace {

// Folds a file reader's reason into a picture reason: a file that is not regular, is missing or is
// too large keeps that meaning, and every other reason becomes Unreadable.
SxPictureError PictureErrorOf(SxPlatform::FileError reason) {
    switch (reason) {
        case SxPlatform::FileError::NotRegular: return SxPictureError::NotAFile;
        case SxPlatform::FileError::NotFound: return SxPictureError::NotFound;
        case SxPlatform::FileError::TooLarge: return SxPictureError::TooLarge;
        default: return SxPictureError::Unreadable;
    }
}

}  // namespace

// Reads at most kSxPictureHeadBytes from the file's start and keeps the file open, so that a
// decoder can read on through it. The check sees those bytes and the whole file's size, and can
// end the open before anything more is read. A refusal gives no file and no head, with the check's
// reason.
SxPictureHead SxReadPictureHead(const std::string& path, const SxPictureHeadCheck& check) {
    SxPlatform::FileHeadRead read = SxPlatform::ReadFileHead(path, SxPlatform::kMaxReadFileBytes, kSxPictureHeadBytes);
    if (!read.file) return {nullptr, std::string(), SxPictureStatus(PictureErrorOf(read.status.code))};
    if (check) {
        const SxPictureError refused = check(read.head, read.file->size());
        if (refused != SxPictureError::None) return {nullptr, std::string(), SxPictureStatus(refused)};
    }
    return {std::move(read.file), std::move(read.head), SxStatus<SxPictureError>::Ok()};
}

// Reads through the reader's ReadAll, bounded by `most`. A failure gives empty bytes, with its
// reason mapped as for the head.
SxPictureBytes SxReadPictureRest(SxPlatform::FileReader& file, uint64_t most) {
    SxPlatform::FileBytesRead read = file.ReadAll(most);
    if (!read.status.ok()) return {SxPlatform::FileBytes(), SxPictureStatus(PictureErrorOf(read.status.code))};
    return {std::move(read.bytes), SxStatus<SxPictureError>::Ok()};
}

// Without a check, the file is read whole in one call. With one, the head is read and checked
// first, so a refused header costs only its first bytes.
SxPictureBytes SxReadPictureFile(const std::string& path, const SxPictureHeadCheck& check) {
    if (!check) {
        SxPlatform::FileBytesRead read = SxPlatform::ReadFileBytes(path);
        if (!read.status.ok()) return {SxPlatform::FileBytes(), SxPictureStatus(PictureErrorOf(read.status.code))};
        return {std::move(read.bytes), SxStatus<SxPictureError>::Ok()};
    }
    SxPictureHead head = SxReadPictureHead(path, check);
    if (!head.file) return {SxPlatform::FileBytes(), std::move(head.status)};
    return SxReadPictureRest(*head.file);
}

namespace {

// Lowers ASCII A..Z only, whatever the locale; every other byte, including each byte of a UTF-8
// name, compares as it is.
uint8_t AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : uint8_t(c); }

bool CaseInsensitiveLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// None has an empty message. The switch has no default, so the final return covers a value outside
// the enumerators.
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
        case SxPictureError::NotAFile:
            return "This is not a picture file: only regular files can be opened.";
        case SxPictureError::Truncated:
            return "The picture is damaged: part of it is missing, so it cannot be opened.";
        case SxPictureError::Damaged:
            return "The picture is damaged: part of it is missing.";
    }
    return "Cannot read this picture.";
}

SxStatus<SxPictureError> SxPictureStatus(SxPictureError code) {
    return SxStatus<SxPictureError>::Make(code, SxPictureErrorMessage(code));
}

// Adds kSxScrambleOffset to each byte modulo 256, and SxUnscrambleBytes subtracts it, so each
// undoes the other exactly. For example, with an offset of 2, the byte 0xFF wraps to 0x01 and
// comes back to 0xFF.
void SxScrambleBytes(std::string& bytes) {
    for (char& c : bytes) c = char(uint8_t(uint8_t(c) + kSxScrambleOffset));
}

void SxUnscrambleBytes(std::string& bytes) { SxUnscrambleBytes(bytes.data(), bytes.size()); }

void SxUnscrambleBytes(char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[i] = char(uint8_t(uint8_t(bytes[i]) - kSxScrambleOffset));
}

// Reads the file whole, scrambles it and writes it back in place; it gives false if the read or
// the write fails. A file scrambled twice needs two unscrambles.
bool SxScrambleImageFile(const std::string& path) {
    SxPlatform::FileRead file = SxPlatform::ReadFile(path);
    if (!file.status.ok()) return false;
    SxScrambleBytes(file.bytes);
    return SxPlatform::WriteFileInPlace(path, file.bytes).ok();
}

std::string SxFindPicture(std::string_view pathOrName) { return SxPlatform::FindResourceFile(pathOrName); }

// Rejects an empty name, either path separator, a NUL and any "..", even one inside a name such as
// "a..b".
bool SxIsSafePictureName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Keeps only the extensions written all lower or all upper case, so ".Jpg" is left out. A folder
// that ResourcePath does not resolve gives an empty list.
std::vector<std::string> SxListResourceImages(std::string_view folder) {
    std::vector<std::string> names;
    const std::string directory = SxPlatform::ResourcePath(folder);
    if (directory.empty()) return names;
    for (std::string& name : SxPlatform::ListDirectory(directory + "/")) {
        if (EndsWith(name, ".jpg") || EndsWith(name, ".JPG") || EndsWith(name, ".png") || EndsWith(name, ".PNG")) {
            names.push_back(std::move(name));
        }
    }
    // Sorts without regard to case and breaks ties by plain byte order, so that "A.png" always
    // comes before "a.png".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        if (CaseInsensitiveLess(a, b)) return true;
        if (CaseInsensitiveLess(b, a)) return false;
        return a < b;
    });
    return names;
}
