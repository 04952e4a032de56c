#pragma once
// Picture writers. Each writes with SxPlatform::WriteFileAtomically: a
// temporary file that replaces the target only when the whole picture has
// been written and flushed. JPEG is encoded by libjpeg-turbo straight from
// the picture's rows into that file (Formats/SxJpegEncoder.h): the colour
// bytes of 32-bit pixels, alpha left out, as Qt's writer took them, and from
// quality 90 up with the chroma at full resolution (4:4:4), which Qt's writer
// always halved (4:2:0). Pictures of other formats go to Qt's writers,
// encoded in memory first. On any
// failure (a full disk, a folder that cannot be written, a target that is a
// link or not a regular file) the old file stays as it was, and the writer
// answers a code with the reason, one short phrase, as its message.

#include <QImage>
#include <QString>

#include "Foundation/SxStatus.h"
#include "Image/Core/SxImage.h"

// Why a picture was not written.
enum class SxWriteError {
    None,
    NoPicture,     // the picture is empty
    BadName,       // the path is empty
    UnknownType,   // no picture type of that name or extension can be written
    EncodeFailed,  // the picture could not be encoded (or no memory for it)
    WriteFailed,   // the file could not be written; the old file stays
};

// The one result shape (Foundation/SxStatus.h) of the writers.
using SxWriteStatus = SxStatus<SxWriteError>;

// JPEG at the highest quality: every entry of the quantisation tables is 1,
// the chroma at full resolution.
SxWriteStatus SxSaveCGImageAsJPEG(const QImage& image, const QString& path);
// PNG (straight alpha).
SxWriteStatus SxSaveCGImageAsPNG(const QImage& image, const QString& path);
SxWriteStatus SxSaveCGImageAsPNG2(const QImage& image, const QString& path);  // identical
// TIFF with LZW compression (compression tag value 5), straight alpha.
SxWriteStatus SxSaveCGImageAsTIFF(const QImage& image, const QString& path);

// Writes the image in the Qt image format `format` ("jpeg", "png", "tiff")
// with the writer's quality (0..100) and compression settings; -1 leaves a
// setting at the writer's default (JPEG: 75, as Qt's; above 100 is 100).
// Atomic as the writers above.
SxWriteStatus SxSavePicture(const QImage& image, const QString& path, const char* format, int quality,
                            int compression);

// Writes the image by the path's extension, compared without regard to case:
// "jpg" JPEG, "png" PNG, "tiff" or "tif" TIFF. Any other extension ("jpeg"
// included) writes nothing and answers UnknownType. JPEG is encoded from the
// image's own rows, without a platform image.
SxWriteStatus SxSaveImageByExtension(const SxImageRgbaBytes& image, const QString& path);
