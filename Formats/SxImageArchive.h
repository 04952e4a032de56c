#pragma once
// The image archive and the temporary image cache: an image's pixels stored
// as they are in memory (bytes alpha, red, green, blue), with its size.

#include <memory>
#include <string>
#include <string_view>

#include "Formats/SxPlistValue.h"
#include "Foundation/SxStatus.h"
#include "Image/Core/SxImage.h"

namespace SxImageArchive {

// Why an image archive or a cached image could not be read or written.
enum class ImageArchiveError {
    None = 0,
    NotAnArchive,  // the bytes are no keyed archive
    Damaged,       // a value of the wrong type, or fewer pixel bytes than the size asks for
    TooLarge,      // a size that is negative, overflows or exceeds kSxMaxImportPixelCount
    OutOfMemory,   // not enough memory for the picture
    BadName,       // a cache name that is not a plain file name
    WriteFailed,   // a cache file could not be written (the message says why)
};
using ImageArchiveStatus = SxStatus<ImageArchiveError>;

// What the readers give: the picture (owned pixels, reference count 1), or
// null with the reason.
struct ImageArchiveRead {
    std::unique_ptr<SxImageRgbaBytes> image;
    ImageArchiveStatus status;
};

// Image archive: a keyed archive whose root entry "ImageDictionaryKey" is
// a dictionary of "width" and "height" (integers) and "imageData" (the
// width x height x 4 pixel bytes as they are in memory, no conversion).
// The archive's bytes; empty for an image that borrows its pixels.
// Out of memory throws std::bad_alloc (never a short or empty archive).
std::string CreateArchivedData(const SxImageRgbaBytes& image);
// The same archive as a blob that writes the pixels straight from the
// image, which must stay alive and unchanged until the blob is written.
// Null for an image that borrows its pixels or without the memory.
std::shared_ptr<const SxPlatform::ArchiveBlob> CreateArchiveBlob(const SxImageRgbaBytes& image);
// Reads an image archive into a new image. A missing dictionary or size
// reads as 0 (a 0 x 0 image); longer pixel data is cut. Refused: bytes that
// are not a keyed archive, a value of the wrong type, pixel data shorter
// than the size (missing data included), a size out of range.
ImageArchiveRead CreateFromArchivedData(std::string_view bytes);

// Temporary image cache in the user's temporary folder: "<name>.img"
// holds the pixel bytes as in memory, "<name>.imt" the text "<w>\n<h>".
// `name` is a plain file name (no "/", not "." or "..").
ImageArchiveStatus SaveToTempCache(const SxImageRgbaBytes& image, const std::string& name);
// Reads a cached image. Missing cache files give a 0 x 0 image and a short
// pixel file leaves the remaining pixels 0. Refused: a name that is not a
// plain file name, a size out of range.
ImageArchiveRead CreateFromTempCache(const std::string& name);

}  // namespace SxImageArchive
