#pragma once
// BMP: the memory budget of a bitmap, checked before Qt's reader decodes it.

#include <string_view>

#include "Formats/SxPictureFiles.h"

// None when the file can hold the pixels its header claims; Truncated when it
// cannot, TooLarge or NotAPicture for a size that is refused.
SxPictureError SxBmpBudget(std::string_view bytes);
