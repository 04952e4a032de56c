#pragma once
// The picture formats known by their signature, and the memory budget of each
// checked before a reader allocates anything.

#include <string_view>

#include "Formats/SxDecodeSupport.h"

enum class SxPictureFormat { Unknown, Jpeg, Png, Tiff, Gif, Bmp, Webp, Psd };

// The format the bytes start like; Unknown for none read here or by Qt.
SxPictureFormat SxPictureFormatOf(std::string_view bytes);

// The budget of a picture in its format (none for PSD, whose decoder checks
// its own, and for Unknown).
SxPictureBudget SxPictureBudgetOf(std::string_view bytes, SxPictureFormat format);
