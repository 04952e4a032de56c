#pragma once
// Conversions between a pixel's colour bytes and the platform's colour,
// QColor, for the views and controls that show or choose colours.
//
// A byte b becomes the component b / 255, which QColor keeps as the 16-bit
// value 257 b; a 16-bit component c comes back as c x 255 / 65535, truncated
// (in integers, so that every byte comes back exactly).

#include <QColor>

#include "Image/Core/SxTypes.h"

// The colour's red, green, blue and alpha bytes as a device RGB colour.
QColor SxQColorFromBytes(SxRgbaBytes color);
// The same with alpha 1, as the swatches show a colour.
QColor SxOpaqueQColorFromBytes(SxRgbaBytes color);

// The bytes of a colour's RGB form (alpha included). False for an invalid
// colour (which has no components), leaving *out as it was.
bool SxBytesFromQColor(const QColor& color, SxRgbaBytes* out);
