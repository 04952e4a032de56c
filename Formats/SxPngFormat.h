#pragma once
// PNG: the memory budget of a PNG, checked before Qt's reader decodes it.

#include <string_view>

#include "Formats/SxDecodeSupport.h"

// None when the file can hold the pixels its header claims; Truncated when it
// cannot, TooLarge or NotAPicture for a size that is refused, NotAPicture when
// the file does not begin with a whole header chunk. `cut` when the file ends
// before its end chunk.
SxPictureBudget SxPngBudget(std::string_view bytes);
