#pragma once
// Pictures read by path or by name from the resource folder, the scrambled
// form of some resource pictures, and what an open of a picture answers. The
// loaders open a picture file as a user's is opened, through the table of
// picture formats (SxOpenPicture, Formats/SxOpenPicture.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/SxFiles.h"
#include "Foundation/SxStatus.h"
#include "Image/Core/SxImage.h"

// Why a picture could not be loaded.
enum class SxPictureError : int {
    None = 0,
    NotFound,     // no file at the path or in the resource folder
    Unreadable,   // the file exists but cannot be read
    NotAPicture,  // no decoder accepts the bytes
    TooLarge,     // more than kSxMaxImportPixelCount pixels, or more than its file can hold
    NotAFile,     // a folder, a pipe or a device: only regular files are read
    Truncated,    // damaged: its header claims more pixels than the file holds
    // Not a failure: the picture was decoded, but part of its data is missing
    // or broken, so part of what is shown was filled in. Given with a picture.
    Damaged,
};

// A short message for the user ("Cannot read this picture.").
const char* SxPictureErrorMessage(SxPictureError error);

// The status for a code, with its message (none for None).
SxStatus<SxPictureError> SxPictureStatus(SxPictureError code);

// A picture read from outside: the image (owned pixels, reference count 1),
// or null with the reason. A damaged picture comes with its image and the
// status Damaged, for the caller to show its message beside it.
template <typename Image>
struct SxOpened {
    std::unique_ptr<Image> image;    // null on failure; given with Damaged
    SxStatus<SxPictureError> status;  // code and the user's message (SxPictureErrorMessage)
};
using SxOpenedPicture = SxOpened<SxImageRgbaBytes>;
using SxOpenedGreyPicture = SxOpened<SxImageAlphaByte>;

// ---- Scrambled pictures ----

// Every byte of a scrambled picture file is the plain byte plus this
// constant, modulo 256.
constexpr uint8_t kSxScrambleOffset = 0x5A;
void SxScrambleBytes(std::string& bytes);
void SxUnscrambleBytes(std::string& bytes);
void SxUnscrambleBytes(char* bytes, size_t size);
// Rewrites the file in place with every byte scrambled. False on failure.
bool SxScrambleImageFile(const std::string& path);

// ---- Lookup and loaders of resource pictures ----

// The file a picture path or name stands for: an absolute path that exists,
// else "<resource folder>/<pathOrName>" when it exists (the name may hold a
// subfolder). Empty when missing.
std::string SxFindPicture(std::string_view pathOrName);

// Whether a picture name read from a file (a preset, a project document) may
// be looked up: not empty, no "/", no "\", no "..", no NUL. Such a name stays
// inside the folder its caller looks in.
bool SxIsSafePictureName(std::string_view name);

// The bytes of a picture file, or none with the reason.
struct SxPictureBytes {
    SxPlatform::FileBytes bytes;
    SxStatus<SxPictureError> status;
};

// Where a picture file's first bytes are looked at before the rest is read:
// None to read on, or the reason the file is refused.
using SxPictureHeadCheck = std::function<SxPictureError(std::string_view head, uint64_t fileSize)>;

// A picture file opened for a look at its first bytes: the open file and
// its first kSxPictureHeadBytes (Formats/SxPictureFormats.h; all of a shorter
// file), or null with the reason (NotFound, NotAFile, TooLarge, Unreadable,
// or the check's). The rest is then read through the picture source
// (Formats/SxPictureSource.h), or whole (SxReadPictureRest) for a scrambled
// resource picture.
struct SxPictureHead {
    std::unique_ptr<SxPlatform::FileReader> file;
    std::string head;
    SxStatus<SxPictureError> status;
};
SxPictureHead SxReadPictureHead(const std::string& path, const SxPictureHeadCheck& check = {});

// The whole of a picture file opened by SxReadPictureHead, or its first
// `most` bytes (those that can matter to its picture).
SxPictureBytes SxReadPictureRest(SxPlatform::FileReader& file, uint64_t most = UINT64_MAX);

// The bytes of a picture file, read as a regular file only (without waiting on
// a pipe or a device); none with NotFound, NotAFile, TooLarge or Unreadable.
// With `check`, its first bytes are looked at first, and a file it refuses is
// read no further (none, with the check's reason).
SxPictureBytes SxReadPictureFile(const std::string& path, const SxPictureHeadCheck& check = {});

// Finds, reads and decodes a picture; when the decoder rejects the bytes they
// are unscrambled and decoded again. A new image, or null with the reason.
// Only regular files are read (a pipe is refused with NotAFile, never waited
// on). A damaged picture is returned with Damaged. Both loaders share the
// flow and the error mapping of SxOpenPicture (they are defined with it).
SxOpenedPicture SxLoadImageRgbaBytes(std::string_view pathOrName);
// The same lookup and fallback, decoded to grey levels.
SxOpenedGreyPicture SxLoadImageAlphaByte(std::string_view pathOrName);

// ---- Listing ----

// The names of the pictures in the resource subfolder `folder`: entries whose
// names end with exactly ".jpg", ".JPG", ".png" or ".PNG", sorted without
// regard to (ASCII) case; names that differ only in case keep byte order.
// Empty when the folder is missing.
std::vector<std::string> SxListResourceImages(std::string_view folder);
