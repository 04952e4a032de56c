#pragma once
// PNG: the memory budget of a PNG, checked before Qt's reader decodes it.

#include <cstdint>
#include <string_view>

#include "Formats/SxDecodeSupport.h"

// None when the file can hold the pixels its header claims; Truncated when it
// cannot or ends inside its header chunk, TooLarge or NotAPicture for a size
// that is refused, NotAPicture when the file does not begin with a header
// chunk. `cut` when the file ends before its end chunk.
SxPictureBudget SxPngBudget(std::string_view bytes);

// The same from the first bytes of a file of `fileSize` bytes (never `cut`).
SxPictureBudget SxPngHeadBudget(std::string_view head, uint64_t fileSize);
