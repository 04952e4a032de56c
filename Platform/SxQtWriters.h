#pragma once
// Picture writers. Each writes with SxPlatform::WriteFileAtomically: a
// temporary file that replaces the target only when the whole picture has
// been written and flushed. The writer is chosen through the table of picture
// formats (Formats/SxPictureFormats.h): a picture of 32-bit words goes to the
// writer its format's entry names for it (JPEG, SxJpegEncoder.h: the colour
// bytes, alpha left out, as Qt's writer took them, and from quality 90 up
// with the chroma at full resolution (4:4:4), which Qt's writer always halved
// (4:2:0); PNG, SxPngEncoder.h: straight alpha at the default compression),
// encoded straight from the picture's rows into that file. Every other
// picture, and every format whose entry names no writer (TIFF), goes to Qt's
// writer of the entry's name, encoded in memory first. On any failure (a full
// disk, a folder that cannot be written, a target that is a link or not a
// regular file) the old file stays as it was, and the writer answers a code
// with the reason, one short phrase, as its message.

#include <QImage>
#include <QString>

#include "Formats/SxPictureFormats.h"
#include "Formats/SxPictureWrite.h"
#include "Image/Core/SxImage.h"

// JPEG at the highest quality: every entry of the quantisation tables is 1,
// the chroma at full resolution.
SxWriteStatus SxSaveCGImageAsJPEG(const QImage& image, const QString& path);
// PNG (straight alpha).
SxWriteStatus SxSaveCGImageAsPNG(const QImage& image, const QString& path);
SxWriteStatus SxSaveCGImageAsPNG2(const QImage& image, const QString& path);  // identical
// TIFF with LZW compression (compression tag value 5), straight alpha.
SxWriteStatus SxSaveCGImageAsTIFF(const QImage& image, const QString& path);

// Writes the image in the picture format `format` (JPEG, PNG, TIFF) with the
// writer's quality (0..100) and compression settings; -1 leaves a setting at
// the writer's default (JPEG: 75, as Qt's; above 100 is 100). Atomic as the
// writers above; UnknownType for a format that is not written.
SxWriteStatus SxSavePicture(const QImage& image, const QString& path, SxPictureFormat format, int quality,
                            int compression);

// Writes the image by the path's extension, compared without regard to case:
// "jpg" JPEG, "png" PNG, "tiff" or "tif" TIFF. Any other extension ("jpeg"
// included) writes nothing and answers UnknownType. JPEG is encoded from the
// image's own rows, without a platform image.
SxWriteStatus SxSaveImageByExtension(const SxImageRgbaBytes& image, const QString& path);
