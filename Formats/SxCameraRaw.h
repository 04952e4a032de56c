#pragma once
// Camera raw files (NEF, CR2, DNG, ...) developed by libraw at full size with
// the camera's white balance, 8 bits per channel, in the stored orientation
// (no rotation; SxCameraRawOrientation tells how to turn it upright). Pictures larger than kSxMaxImportPixelCount pixels, before
// or after development, are refused before their pixels are developed.

#include <string>
#include <string_view>

#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFormats.h"
#include "Image/Core/SxOrient.h"

// Develops camera raw bytes into an opaque picture (so premultiplied and
// straight agree). NotAPicture for bytes libraw refuses, TooLarge for too
// many pixels or when their memory cannot be had.
SxOpenedPicture SxDecodeCameraRaw(std::string_view bytes);

// The same development with the orientation libraw reads for the stored
// pixels (SxCameraRawOrientation's), from one reading of the file: what a
// photo's open turns upright by. Upright without a picture.
using SxCameraRawPicture = SxOrientedPicture;
SxCameraRawPicture SxDevelopCameraRaw(std::string_view bytes);
// The same read from the open file, only where libraw looks: a raw file is
// never read whole.
SxCameraRawPicture SxDevelopCameraRawFile(SxPlatform::FileReader& file);

// The orientation libraw reads for the raw file's pixels (its flip, from the
// file's orientation tag or the camera's own notes); Upright when libraw
// refuses the bytes or gives no known flip.
SxOrientation SxCameraRawOrientation(std::string_view bytes);
