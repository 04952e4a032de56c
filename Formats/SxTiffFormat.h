#pragma once
// TIFF: the memory budget of a TIFF, checked before Qt's reader decodes it,
// and libtiff's process-wide message handlers.

#include <string_view>

#include "Formats/SxDecodeSupport.h"

// The budget of the first directory of a classic TIFF.
SxPictureBudget SxTiffBudget(std::string_view bytes);

// ImageMagick and Qt's TIFF plugin share libtiff, whose message handlers are
// process-wide. Makes sure they are harmless for Qt; the decoders and writers
// call it before their first picture, and start-up may call it early.
void SxPrepareTiffForQt();
