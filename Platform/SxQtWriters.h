#pragma once
// Picture writers. Each writes the platform image to the path through a
// temporary file that replaces the target only when the whole picture has
// been written, and says whether it succeeded.

#include <QImage>
#include <QString>

#include "Image/Core/SxImage.h"

// JPEG at the highest quality: every entry of the quantisation tables is 1.
bool SxSaveCGImageAsJPEG(const QImage& image, const QString& path);
// PNG (straight alpha).
bool SxSaveCGImageAsPNG(const QImage& image, const QString& path);
bool SxSaveCGImageAsPNG2(const QImage& image, const QString& path);  // identical
// TIFF with LZW compression (compression tag value 5), straight alpha.
bool SxSaveCGImageAsTIFF(const QImage& image, const QString& path);

// Writes the image by the path's extension, compared without regard to case:
// "jpg" JPEG, "png" PNG, "tiff" or "tif" TIFF. Any other extension ("jpeg"
// included) writes nothing and returns false, as does a failed write.
bool SxSaveImageByExtension(const SxImageRgbaBytes& image, const QString& path);
