#pragma once
// Picture writers. Each encodes the platform image in memory and writes it
// with SxPlatform::WriteFileAtomically: a temporary file that replaces the
// target only when the whole picture has been written and flushed. On any
// failure (a full disk, a folder that cannot be written, a target that is a
// link or not a regular file) the old file stays as it was, the writer
// returns false and the reason, one short phrase, goes to *error.

#include <QImage>
#include <QString>

#include "Image/Core/SxImage.h"

// JPEG at the highest quality: every entry of the quantisation tables is 1.
bool SxSaveCGImageAsJPEG(const QImage& image, const QString& path, QString* error = nullptr);
// PNG (straight alpha).
bool SxSaveCGImageAsPNG(const QImage& image, const QString& path, QString* error = nullptr);
bool SxSaveCGImageAsPNG2(const QImage& image, const QString& path, QString* error = nullptr);  // identical
// TIFF with LZW compression (compression tag value 5), straight alpha.
bool SxSaveCGImageAsTIFF(const QImage& image, const QString& path, QString* error = nullptr);

// Writes the image in the Qt image format `format` ("jpeg", "png", "tiff")
// with the writer's quality (0..100) and compression settings; -1 leaves a
// setting at the writer's default. Atomic as the writers above.
bool SxSavePicture(const QImage& image, const QString& path, const char* format, int quality, int compression,
                   QString* error = nullptr);

// Writes the image by the path's extension, compared without regard to case:
// "jpg" JPEG, "png" PNG, "tiff" or "tif" TIFF. Any other extension ("jpeg"
// included) writes nothing and returns false, as does a failed write.
bool SxSaveImageByExtension(const SxImageRgbaBytes& image, const QString& path, QString* error = nullptr);
