#pragma once
// PNG: the memory budget of a PNG, checked before its decoder
// (Formats/SxPngDecoder.h) allocates anything, and how much of its file can
// matter to its picture.

#include <cstdint>
#include <string_view>

#include "Formats/SxDecodeSupport.h"

class SxPictureSource;

// None when the file can hold the pixels its header claims; Truncated when it
// cannot or ends inside its header chunk, TooLarge or NotAPicture for a size
// that is refused, NotAPicture when the file does not begin with a header
// chunk. `cut` when the file ends before its end chunk.
SxPictureBudget SxPngBudget(std::string_view bytes);

// The same from the first bytes of a file of `fileSize` bytes (never `cut`).
SxPictureBudget SxPngHeadBudget(std::string_view head, uint64_t fileSize);

// The bytes of the filtered rows (a filter byte and the packed samples each)
// of a PNG whose first bytes are `head`, 0 when its header is refused.
uint64_t SxPngRowBytes(std::string_view head);

// The most bytes a PNG file whose first bytes are `head` can plausibly take:
// its rows' bytes, 1/1024 more for deflate's stored blocks, and 1 MiB for
// the other chunks. 0 when its header is refused.
uint64_t SxPngPlausibleBytes(std::string_view head);

// How many bytes of a PNG's source can matter to its reader: all of a file
// no larger than it can plausibly take (SxPngPlausibleBytes); of a larger
// one, up to the end of its end chunk, or of the first chunk whose type is
// no chunk's (the reader refuses the file there), found by walking its
// chunks in the file.
uint64_t SxPngExtent(SxPictureSource& source);
