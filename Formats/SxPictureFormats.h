#pragma once
// The picture formats, in one table: each format's signature, the memory
// budget checked before a reader allocates anything (of the whole file and of
// its first bytes), the orientation its files record and its decoders. The
// open of a picture file, the orientation reader and the installed decoder
// all go through this table, and every format's pixels are decoded by its
// entry's decoders. A format without a signature of its own (camera
// raw: NEF and CR2 are TIFF structures) is known by its files' extensions,
// also in its entry. Each format written here names its writer in its entry
// (SxPictureWriterFor); the platform writes a format without one with its
// own writer of the entry's name. A new format, or a new writer, is one
// entry of the table.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Formats/SxDecodeSupport.h"
#include "Formats/SxPictureSource.h"
#include "Formats/SxPictureWrite.h"
#include "Image/Core/SxOrient.h"

enum class SxPictureFormat { Unknown, Jpeg, Png, Tiff, Gif, Bmp, Webp, Psd, CameraRaw };

// A format's decoders: a picture's premultiplied colour pixels, and its grey
// levels (each pixel's colour laid over black). Null with the reason on
// failure (never None then); a damaged picture comes with Damaged.
using SxColourReader = SxOpenedPicture (*)(std::string_view bytes);
using SxGreyReader = SxOpenedGreyPicture (*)(std::string_view bytes);
// A decoder that reads a picture's file as it decodes, after its first bytes
// `head`, when the file is larger than its picture can plausibly take (so
// that a long tail after the picture is not read); nullopt when the file is
// to be read whole and decoded from memory instead.
// A photo decoded together with the orientation its file records, from one
// reading of the file (camera raw: libraw's); Upright without a picture.
struct SxOrientedPicture {
    SxOpenedPicture picture;
    SxOrientation stored = SxOrientation::Upright;
};
using SxPhotoReader = SxOrientedPicture (*)(SxPlatform::FileReader& file);
using SxColourFileReader = std::optional<SxOpenedPicture> (*)(std::string_view head, SxPlatform::FileReader& file);

// One format: what the program knows of it.
struct SxPictureFormatEntry {
    SxPictureFormat format = SxPictureFormat::Unknown;
    const char* name = "";  // its name in lower case, as Qt's readers name it ("jpeg")
    // Whether the bytes start like a file of this format; null for a format
    // known by its files' extensions.
    bool (*startsLike)(std::string_view bytes) = nullptr;
    // Its budget (SxPictureBudget); null when its decoder checks its own.
    SxPictureBudget (*budget)(std::string_view bytes) = nullptr;
    // The budget of its header from a file's first bytes against the file's
    // size (None when the header runs on past them); null when only the
    // signature is looked at before the whole file is read.
    SxPictureError (*headBudget)(std::string_view head, uint64_t fileSize) = nullptr;
    // The orientation its files record; null when they record none.
    SxOrientation (*orientation)(std::string_view bytes) = nullptr;
    // Its decoders in this folder; null when a platform reader is registered
    // for it.
    SxColourReader decode = nullptr;
    SxGreyReader decodeGrey = nullptr;
    // Its decoder from an open file; null when its files are always read whole.
    SxColourFileReader decodeFile = nullptr;
    // How many of a file's bytes can matter to its picture, from its first
    // bytes (and where needed more of the file): the rest is not read. Null
    // when any of them may.
    uint64_t (*extent)(std::string_view head, SxPlatform::FileReader& file) = nullptr;
    // For a format known by its files' extensions: those extensions (upper
    // case, each followed by a space: "NEF CR2 "), which take a user's file
    // for this format in any case whatever its bytes; and its decoder of such
    // a photo with its orientation, from its open file (read where the
    // decoder looks, never whole), turned upright by it.
    // Empty and null for the formats known by their signature.
    const char* extensions = "";
    SxPhotoReader decodePhoto = nullptr;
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

// Decodes by the table: the format the bytes start like, through its own
// decoder or the one registered for it; NotAPicture for bytes of no format
// with a decoder.
SxOpenedPicture SxDecodePictureRgba(std::string_view bytes);
SxOpenedGreyPicture SxDecodePictureGrey(std::string_view bytes);
// Decodes from an open file whose first bytes are `head` (the first
// kSxPictureHeadBytes) by the table's decoder from a file of the format the
// head starts like; nullopt when it has none or the file is to be read whole.
std::optional<SxOpenedPicture> SxDecodePictureFileRgba(std::string_view head, SxPlatform::FileReader& file);

// The budget of a picture in its format (none for a format whose decoder
// checks its own, and for Unknown).
SxPictureBudget SxPictureBudgetOf(std::string_view bytes, SxPictureFormat format);

// How many bytes of an open picture file that begins with `head` can matter
// to its picture, by its format's entry: a WebP's up to the end of its
// picture's chunks (SxWebpExtent); a PSD's up to the most its composite can
// take after its sections (SxPsdExtent); an uncompressed BMP's up to the end of its rows, a run-length BMP's
// 4 bytes a pixel and 1 MiB past its start (its codes give at least one
// pixel for 2 bytes; a picture whose data runs on past them is shown as
// damaged); a PNG's larger than its rows can plausibly take, up to the end
// of its end chunk (SxPngExtent; a user's PNG is decoded from the open file
// instead, SxDecodePngFile); a GIF's larger than its screen can
// plausibly take, up to the end of its first frame (SxGifExtent). The whole
// file for the other formats: JPEG reads its own (SxDecodeJpegFile), as do
// TIFF (SxDecodeTiffFile, whose data may lie anywhere in it), a BMP whose
// rows start past its head (SxDecodeBmpFile) and camera raw.
uint64_t SxPictureExtent(std::string_view head, SxPlatform::FileReader& file);

// Whether a file of `fileSize` bytes that begins with `head` (its first
// kSxPictureHeadBytes, or all of a shorter file) is worth reading whole:
// None, or the reason to refuse it at once. NotAPicture for bytes of no
// format known here; the budget of the format's header against the file's
// size where the table has one (JPEG, PNG, GIF, PSD); the whole budget of any format
// when the head is the file.
SxPictureError SxCheckPictureHead(std::string_view head, uint64_t fileSize);
