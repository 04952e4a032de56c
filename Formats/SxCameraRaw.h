#pragma once
// Camera raw files (NEF, CR2, DNG, ...) developed by libraw at full size with
// the camera's white balance, 8 bits per channel, in the stored orientation
// (no rotation; the orientation libraw reads comes with the picture).
// Pictures larger than kSxMaxImportPixelCount pixels, before or after
// development, are refused before their pixels are developed.

#include "Formats/SxDecodeSupport.h"

// Develops a camera raw file, read through its source only where libraw
// looks (never whole), into an opaque picture (so premultiplied and straight
// agree), with the orientation libraw reads for the stored pixels (its flip,
// from the file's orientation tag or the camera's own notes) in `stored`.
// NotAPicture for bytes libraw refuses, TooLarge for too many pixels, raw
// data beyond the budget, or when their memory cannot be had.
SxDecodedPixels<SxRgbaBytes> SxDecodeCameraRaw(SxPictureSource& source);

// Where libraw's reader of a raw file stands after a seek of `offset` bytes
// from the start (whence SEEK_SET), from where it stood (`at`, SEEK_CUR) or
// from the end (SEEK_END) of `size` bytes: kept inside them, as libraw's own
// reader of bytes in memory keeps it, whatever the offset (INT64_MIN and
// INT64_MAX too); -1 for another whence, a seek refused.
int64_t SxCameraRawSeek(uint64_t at, uint64_t size, int64_t offset, int whence);
