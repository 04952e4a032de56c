#pragma once
// The picture formats, in one table: each format's signature (or for camera
// raw its files' extensions), the budget of its header looked at before the
// rest of a file is read, how much of a file can matter to its picture, its
// decode through the picture source (Formats/SxPictureSource.h), the
// orientation its files record, and its writer. The one open of a picture
// (Formats/SxOpenPicture.h) asks this table and nothing else; the platform
// writes a format whose entry names no writer with its own writer of the
// entry's name. A new format, or a new writer, is one entry of the table.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Formats/SxDecodeSupport.h"
#include "Formats/SxPictureSource.h"
#include "Formats/SxPictureWrite.h"
#include "Image/Core/SxOrient.h"

enum class SxPictureFormat { Unknown, Jpeg, Png, Tiff, Gif, Bmp, Webp, Psd, CameraRaw };

// A format's decode: the picture's premultiplied colour pixels, read through
// the source (never past source.size()), with its scratch buffers and as much
// of its library's memory as the library lets it count taken from
// source.budget() (Formats/SxPictureSource.h says which). Null with the
// reason on failure; Damaged with the pixels for a picture whose data is cut
// short or broken. A decoder that reads the orientation as it decodes
// (camera raw) gives it in `stored`.
using SxPictureDecode = SxDecodedPixels<SxRgbaBytes> (*)(SxPictureSource& source);

// One format: what the program knows of it. Entries name their fields.
struct SxPictureFormatEntry {
    SxPictureFormat format = SxPictureFormat::Unknown;
    const char* name = "";  // its name in lower case, as Qt's readers name it ("jpeg")
    // Whether a file's first bytes start like a file of this format; null for
    // a format known by its files' extensions.
    bool (*startsLike)(std::string_view head) = nullptr;
    // For a format known by its files' extensions: those extensions (upper
    // case, each followed by a space: "NEF CR2 "), which take a user's file
    // for this format in any case whatever its bytes. Empty for the others.
    const char* extensions = "";
    // The budget of its header from a file's first bytes against the file's
    // size, before anything more is read (None when the header runs on past
    // them); null when only the signature is looked at.
    SxPictureError (*headBudget)(std::string_view head, uint64_t fileSize) = nullptr;
    // The budget of a picture whose bytes are all in memory (the platform's
    // readers of the program's own pictures are held to it); null when its
    // decoder checks its own.
    SxPictureBudget (*budget)(std::string_view bytes) = nullptr;
    // How many of the source's bytes can matter to its picture, from its
    // first bytes (and where needed pieces further on): the rest is never
    // read. Null when any of them may.
    uint64_t (*extent)(SxPictureSource& source) = nullptr;
    SxPictureDecode decode = nullptr;
    // The orientation its files record for the stored pixels; null when they
    // record none or the decode gives it.
    SxOrientation (*orientation)(SxPictureSource& source) = nullptr;
    // Its writer in this folder, and which pictures it writes (null: any);
    // null when the platform's writer writes its files.
    SxPictureWriter write = nullptr;
    bool (*writes)(const SxPictureWrite& picture) = nullptr;
};

// The format the bytes start like; Unknown for none in the table.
SxPictureFormat SxPictureFormatOf(std::string_view bytes);

// The format a user's file is taken for by its name's extension whatever its
// bytes (camera raw: "a.NEF", "b.cr2"); Unknown when the name says nothing
// and the format is known by the file's bytes.
SxPictureFormat SxPictureFormatOfName(std::string_view path);

// A format's entry (Unknown's holds no functions).
const SxPictureFormatEntry& SxPictureFormatEntryOf(SxPictureFormat format);

// The format's writer of this folder for the picture (SxPictureWrite.h):
// the one its entry names, when it writes such a picture; null when the
// platform's writer of the format's name is to write it.
SxPictureWriter SxPictureWriterFor(SxPictureFormat format, const SxPictureWrite& picture);

// The budget of a picture in its format (none for a format whose decoder
// checks its own, and for Unknown).
SxPictureBudget SxPictureBudgetOf(std::string_view bytes, SxPictureFormat format);

// Whether a file of `fileSize` bytes that begins with `head` (its first
// kSxPictureHeadBytes, or all of a shorter file) is worth reading on:
// None, or the reason to refuse it at once. NotAPicture for bytes of no
// format known here; the budget of the format's header against the file's
// size where the table has one (JPEG, PNG, GIF, PSD); the whole budget of any format
// when the head is the file.
SxPictureError SxCheckPictureHead(std::string_view head, uint64_t fileSize);
