#pragma once
// The platform's picture decoder: the table of picture formats of Formats/
// (SxPictureFormats.h), whose decoders read every format straight into the
// library's pixels: JPEGs (libjpeg-turbo), PNGs (libpng), TIFFs (libtiff),
// GIFs (the first frame on its screen), BMPs, WebPs (libwebp; an animation's
// first frame on its canvas) and PSDs (the MagickWand). Camera raw files go
// to libraw (Formats/SxCameraRaw.h), chosen in SxOpenPicture by the
// extensions of their entry in the table. Pictures larger than
// kSxMaxImportPixelCount pixels are refused before their pixels are decoded
// where the format tells the size.
//
// Memory budget (Formats/SxPictureFormats.h): a JPEG, PNG, BMP, PSD, TIFF,
// GIF or lossy WebP whose header claims more pixels than its coding can hold
// in the file's bytes is refused (Truncated), a WebP animation whose canvas is
// beyond a photo's size and far larger than its frames could cover is
// refused (TooLarge), before anything is allocated; libjpeg's own memory is
// capped. A JPEG, PNG, GIF, run-length BMP or WebP whose data is cut short or
// broken decodes with Damaged (the missing part filled in), as does a TIFF
// whose strips run past the end of the file when libtiff finishes it; a TIFF
// or PSD that cannot be finished is refused as Truncated.

#include <QImage>
#include <QString>

#include <string>
#include <string_view>

#include "Formats/SxCameraRaw.h"
#include "Formats/SxPictureFiles.h"
#include "Formats/SxTiffFormat.h"

// A platform picture read from outside: the QImage, or a null one with the
// reason. A damaged picture comes with its image and the status Damaged.
struct SxQtPicture {
    QImage image;
    SxStatus<SxPictureError> status;
};

// The result for an image and the reason a reader gave: a null image never
// comes with None, an image only with None or Damaged.
SxQtPicture SxQtPictureOf(QImage image, SxPictureError reason);

// Decodes bitmap picture bytes with Qt's readers (the application's own
// resource pictures; the tests' reference), or gives the reason. The QImage
// keeps the reader's own format (straight alpha). PSD goes to its own
// decoder; the rest to Qt's readers, under the same budgets.
SxQtPicture SxDecodeQImage(std::string_view bytes);

// The image core's decoder: the table of picture formats
// (Formats/SxPictureFormats.h). Install it once at start-up (and in tests)
// with SxInstallQtPictureDecoder.
class SxQtPictureDecoder : public SxPictureDecoder {
public:
    SxOpenedPicture DecodeRgba(std::string_view bytes) const override;
    SxOpenedGreyPicture DecodeGrey(std::string_view bytes) const override;
    // SxCheckPictureHead (Formats/SxPictureFormats.h).
    SxPictureError CheckHead(std::string_view head, uint64_t fileSize) const override;
    // SxDecodePictureFileRgba (Formats/SxPictureFormats.h).
    std::optional<SxOpenedPicture> DecodeRgbaFile(std::string_view head, SxPlatform::FileReader& file) const override;
};

// Installs a process-wide SxQtPictureDecoder into the image core.
void SxInstallQtPictureDecoder();
