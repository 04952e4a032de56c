#pragma once
// Conversions between the library's images and the platform's image, QImage.
//
// The Mac names are kept: CreateCGImage, CreateNSBitmapImageRep and
// CreateNSImage all return a QImage here, and a "bitmap context" is a QImage
// that can be painted on with QPainter.
//
// No QImage format has the library's memory order (alpha, red, green, blue):
// QImage's ARGB32 formats hold one native 32-bit word 0xAARRGGBB per pixel,
// which a little-endian host stores as blue, green, red, alpha. Reversing the
// four bytes of each pixel (SxReverseBytes32) converts either way; every
// conversion here goes through it.
//
// Decoded pictures come out premultiplied, as the library expects of them;
// exported images carry straight alpha (QImage::Format_ARGB32).

#include <QImage>

#include "Formats/SxPixelRows.h"

#include <cstddef>

#include "Formats/SxPixelRows.h"
#include "Image/Core/SxImage.h"

// Turns `count` pixels of a 32-bit QImage row (RGB32, ARGB32 or
// ARGB32_Premultiplied) into premultiplied SxRgbaBytes. Source and destination
// may be the same buffer, so a picture decoded into its final buffer is
// converted where it lies.
void SxArgbToPixels(const void* source, SxRgbaBytes* destination, size_t count, QImage::Format format);

// ---- Bitmap contexts ----
// Failures write their message ("Memory not allocated!", "Context not
// created!") to the standard error stream and return a null QImage.

// A zeroed, paintable premultiplied ARGB32 image of width x height (each
// truncated to an integer). A size that is not finite, negative or beyond
// kSxMaxImportPixelCount pixels cannot be allocated; a zero size gives no context.
QImage SxCreateArgbBitmapContext(double width, double height);
QImage SxCreateArgbBitmapContextForImage(const QImage& image);
// A zeroed 8-bit grey image of the image's size (QImage pads its rows to 4 bytes).
QImage SxCreateGreyBitmapContextForImage(const QImage& image);

// ---- Decoded pixels ----

// The picture's pixels as a packed width x height buffer in SxRgbaBytes
// order, premultiplied, from SxAllocPixels (the caller frees it with
// SxFreePixels). Null for a null image or one beyond kSxMaxImportPixelCount.
SxRgbaBytes* SxCopyCGImagePixels(const QImage& image);
// The same pixels (the context helpers' form is identical here).
SxRgbaBytes* SxCopyImagePixelsArgb(const QImage& image);

// The picture as packed grey bytes (width per row, no padding), from
// SxAllocPixels: grey pictures as they are, colour pictures laid over black
// (premultiplied) and reduced to (77 R + 150 G + 29 B + 128) >> 8.
SxAlphaByte* SxCopyImagePixelsGrey(const QImage& image);
SxAlphaByte* SxCopyImagePixelsGreyB(const QImage& image);  // identical
// The same grey conversion as a new Grayscale8 QImage.
QImage SxMakeGreyImage(const QImage& image);

// The constructors from a platform bitmap: a new image owning its pixels
// (premultiplied), owned by the caller; null for a null or too large image.
SxImageRgbaBytes* SxImageRgbaBytesFromQImage(const QImage& image);

// The rows of a 32-bit QImage where they lie, for the writers: its native
// words 0xAARRGGBB as the row source reads them.
SxPixelRowSource SxQImageRows(const QImage& image);
SxImageAlphaByte* SxImageAlphaByteFromQImage(const QImage& image);

// ---- Export ----

// A new Format_ARGB32 (straight alpha) QImage of the image's pixels. A QImage
// cannot read our pixels in place, so both forms copy: with copy false the
// result is a snapshot that the caller refreshes after changing the image
// with CopyRectToImageRep. Null for an image without pixels.
QImage CreateCGImage(const SxImageRgbaBytes& image, bool copy);
QImage CreateNSBitmapImageRep(const SxImageRgbaBytes& image);
QImage CreateNSImage(const SxImageRgbaBytes& image);

// Copies the pixels of rows trunc(top) while <= bottom, columns trunc(left)
// for trunc((right - left + 1) * 4) / 4 whole pixels, into `rep`, which must
// be a Format_ARGB32 image of the same size. The rectangle is clipped to the
// image. False (nothing copied) when `rep` does not match.
bool CopyRectToImageRep(const SxImageRgbaBytes& image, QImage& rep, const SxRect& rect);

// A new Grayscale8 QImage of the grey image's bytes. Null for an empty image.
QImage CreateCGImage(const SxImageAlphaByte& image);
QImage CreateNSBitmapImageRep(const SxImageAlphaByte& image);
QImage CreateNSImage(const SxImageAlphaByte& image);
