#pragma once
// The orientation a photo file records for its stored pixels: the Orientation
// tag (0x0112) of the first image directory of a TIFF structure, found in a
// TIFF file itself, in the EXIF segment (APP1) of a JPEG, in the eXIf chunk of
// a PNG and in the EXIF chunk of an extended (VP8X) WebP. A reader of hostile
// bytes: every offset and count is checked against the bytes before it is
// followed, and whatever cannot be read is Upright.

#include <string_view>

#include "Formats/SxPictureSource.h"
#include "Image/Core/SxOrient.h"

// The orientation recorded by a picture file's bytes (the format known by its
// signature, read by its entry of Formats/SxPictureFormats.h); Upright when it
// records none, or none that can be read.
SxOrientation SxPictureOrientation(std::string_view bytes);


// The orientation a JPEG's EXIF segment (the first APP1 that holds EXIF,
// before the first scan) records, read through its source.
SxOrientation SxJpegOrientation(SxPictureSource& source);
// The orientation a PNG's eXIf chunk records, read through its source.
SxOrientation SxPngOrientation(SxPictureSource& source);
// The orientation the EXIF chunk of an extended (VP8X) WebP records.
SxOrientation SxWebpOrientation(SxPictureSource& source);

// The Orientation tag of the first directory of a TIFF structure ("II*\0" or
// "MM\0*" and what follows, as EXIF data holds it, or a BigTIFF's "II+\0" or
// "MM\0+"); Upright when there is none, or it is no single SHORT, LONG or
// SLONG value 1..8.
SxOrientation SxTiffOrientation(std::string_view tiff);
// The same of a TIFF file read through its source: its first directory is
// read where it lies (most writers put it after the pixels, past the head).
SxOrientation SxTiffOrientationOf(SxPictureSource& source);
