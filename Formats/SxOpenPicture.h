#pragma once
// The one way a picture file is opened: the decoder is chosen here (camera raw
// by the file's extension, as its entry of the table of picture formats
// says, everything else by its bytes through the installed picture decoder)
// and every failure is mapped here, once, to an SxPictureError with the
// message the user sees.

#include <memory>
#include <string>

#include "Formats/SxPictureFiles.h"
#include "Foundation/SxStatus.h"
#include "Image/Core/SxImage.h"

// Whether the path names a camera raw file by its extension (NEF or CR2, in
// any case: the extensions of its entry in Formats/SxPictureFormats.h).
bool SxIsCameraRawPath(const std::string& path);

// Opens the picture file at `path` (no resource lookup, no scrambled
// fallback): camera raw files through libraw, every other file read as a
// regular file and decoded by the installed picture decoder. Its first bytes
// are looked at before the rest is read; then only as much of it is read as
// can matter to its picture (SxPictureExtent of Formats/SxPictureFormats.h),
// and a JPEG far larger than its frame can take is decoded as it is read in
// pieces (SxDecodeJpegFile), never held whole. The picture is
// turned upright by the orientation its file records (Formats/SxPhotoOrientation.h,
// libraw's for camera raw); the resource loaders keep pictures as stored. Only regular
// files are read (a pipe is refused with NotAFile, never waited on); running
// out of memory gives TooLarge. A picture without pixels is never returned.
SxOpenedPicture SxOpenPicture(const std::string& path);
