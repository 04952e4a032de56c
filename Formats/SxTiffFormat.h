#pragma once
// TIFF (classic and BigTIFF): decoded here through libtiff over the
// picture's source (libtiff's client procedures read it where libtiff asks:
// only the directory and the strips or tiles it points to), with its
// directory's budget checked first; and libtiff's process-wide message
// handlers.
//
// Grey, palette, RGB and CMYK pictures, with or without alpha, of 1-bit and
// 8-bit grey, 8-bit palettes and 8-, 16- and floating-point (16- and 32-bit)
// samples, contiguous or in planes, are read row by row straight into the
// picture: strips of contiguous samples a band of scanlines at a time (each
// band turned into pixels by the row driver while libtiff decodes the next),
// or, deflated samples of 8 bits or 1 whose strips lie whole in the file,
// each strip decoded whole into the end of the picture's memory and turned
// into pixels where it lies; strips in planes a scanline at a time, tiles a
// tile at a time and only as far as the picture's rows go. 16 bits are brought to 8 rounded, a colour
// map's entries by their high bytes, floating-point samples as ImageMagick
// reads them (0 to 1 on its 16-bit scale, rounded and clamped); 8-bit CMYK
// as libtiff's RGBA reader turns it to RGB, deeper CMYK as ImageMagick does.
// Associated alpha is taken as premultiplied, any other as straight. Every
// other layout (subsampled YCbCr, palettes and grey of 2 and 4 bits, ...)
// is read by libtiff's RGBA reader, its alpha taken as premultiplied when the
// file says which alpha it holds and as straight when it does not. The
// decoder's buffers beside the picture (its rows, strips and tiles, and the
// strip or tile of libtiff's RGBA reader) come from the source's budget: a
// picture that needs more is refused as too large. libtiff's own buffers
// (its strip and codec buffers) are not taken from the budget; each single
// allocation of libtiff's is held to what the budget has left when the file
// is opened.

#include <string_view>

#include "Formats/SxDecodeSupport.h"
#include "Formats/SxPictureSource.h"

// The budget of the first directory of a classic TIFF or a BigTIFF.
SxPictureBudget SxTiffBudget(std::string_view bytes);

// The first directory's picture from the source, premultiplied, in its
// stored orientation. Damaged when a strip or tile runs past the end of the
// file but the picture decodes; Truncated when such a picture cannot be
// decoded; TooLarge when it needs more than the source's budget.
SxDecodedPixels<SxRgbaBytes> SxDecodeTiff(SxPictureSource& source);

// ImageMagick and Qt's TIFF plugin share libtiff, whose message handlers are
// process-wide. Makes sure they are harmless for Qt; the decoders and writers
// call it before their first picture, and start-up may call it early.
void SxPrepareTiffForQt();
