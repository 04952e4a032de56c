#pragma once
// The picture formats known by their signature, and the memory budget of each
// checked before a reader allocates anything.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Formats/SxDecodeSupport.h"

enum class SxPictureFormat { Unknown, Jpeg, Png, Tiff, Gif, Bmp, Webp, Psd };

// The format the bytes start like; Unknown for none read here or by Qt.
SxPictureFormat SxPictureFormatOf(std::string_view bytes);

// The budget of a picture in its format (none for PSD, whose decoder checks
// its own, and for Unknown).
SxPictureBudget SxPictureBudgetOf(std::string_view bytes, SxPictureFormat format);

// How much of a picture file is looked at before the rest is read: every
// header fits unless its metadata is unusually large.
constexpr size_t kSxPictureHeadBytes = size_t(256) << 10;

// Whether a file of `fileSize` bytes that begins with `head` (its first
// kSxPictureHeadBytes, or all of a shorter file) is worth reading whole:
// None, or the reason to refuse it at once. NotAPicture for bytes of no
// format known here; the budget of a JPEG's or a PNG's header against the
// file's size; the whole budget of any format when the head is the file.
SxPictureError SxCheckPictureHead(std::string_view head, uint64_t fileSize);
