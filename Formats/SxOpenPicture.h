#pragma once
// The one way a picture is opened and decoded, and its one error mapping.
// A picture file is opened and its first bytes looked at (a header its
// format refuses ends the open there); the format is chosen by the table of
// picture formats (Formats/SxPictureFormats.h: camera raw by the file's
// extension, everything else by its first bytes); the picture source is made
// over the open file (Formats/SxPictureSource.h) and limited to the bytes
// that can matter to the picture (the entry's extent); the entry's decode
// reads through it with the open's budget; the result is settled once, and a
// photo turned upright by the orientation its file records.

#include <memory>
#include <string>
#include <string_view>

#include "Formats/SxPictureFiles.h"
#include "Foundation/SxStatus.h"
#include "Image/Core/SxImage.h"

// Whether the path names a camera raw file by its extension (NEF or CR2, in
// any case: the extensions of its entry in Formats/SxPictureFormats.h).
bool SxIsCameraRawPath(const std::string& path);

// Opens the picture file at `path` (no resource lookup, no scrambled
// fallback), turned upright by the orientation its file records
// (Formats/SxPhotoOrientation.h, libraw's for camera raw); the resource
// loaders keep pictures as stored. The file is never read whole: its decoder
// reads it through the source, no further than its picture can matter. Only
// regular files are read (a pipe is refused with NotAFile, never waited on);
// running out of memory gives TooLarge. A picture without pixels is never
// returned.
SxOpenedPicture SxOpenPicture(const std::string& path);

// Bytes in memory decoded by the table as a file of them opens (the format
// they start like, the bytes that can matter, its decode, settled), at their
// stored orientation; NotAPicture for bytes of no format. The grey form is
// each pixel's colour laid over black, derived from the colour decode.
SxOpenedPicture SxDecodePictureRgba(std::string_view bytes);
SxOpenedGreyPicture SxDecodePictureGrey(std::string_view bytes);
