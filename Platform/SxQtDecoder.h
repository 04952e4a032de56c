#pragma once
// The platform's picture decoder: the table of picture formats of Formats/
// (SxPictureFormats.h) with Qt's reader registered into it.
//
// JPEGs (libjpeg-turbo), PNGs (libpng), GIFs (the first frame on its
// screen), BMPs, WebPs (libwebp; an animation's first frame on its canvas)
// and PSDs (the MagickWand) go to the decoders of Formats/, straight into the
// library's pixels. TIFF goes to QImageReader
// (with the allocation limit raised so that large photos load, and no
// automatic rotation: the stored pixel size is kept). Camera raw files go to libraw (Formats/SxCameraRaw.h),
// chosen in SxOpenPicture by the extensions of their entry in the table. Pictures larger than
// kSxMaxImportPixelCount pixels are refused before their pixels are decoded
// where the format tells the size.
//
// Memory budget (Formats/SxPictureFormats.h): a JPEG, PNG, BMP, PSD, TIFF,
// GIF or lossy WebP whose header claims more pixels than its coding can hold
// in the file's bytes is refused (Truncated), a WebP animation whose canvas is
// beyond a photo's size and far larger than its frames could cover is
// refused (TooLarge), before anything is allocated;
// libjpeg's own memory is capped; 32-bit pictures from Qt's readers are
// decoded straight into the image's buffer. A JPEG, PNG, GIF, run-length BMP
// or WebP whose data is cut short or broken decodes with Damaged in *error (the
// missing part filled in), as does a TIFF whose strips run past the end of the file when Qt's
// reader finishes it; a TIFF or PSD that cannot be finished is refused as
// Truncated.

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

// Decodes bitmap picture bytes, or gives the reason. The QImage keeps the
// decoder's own format (straight alpha). Only PSD goes to its own decoder
// here; PNG, BMP and WebP are read by Qt's readers, under the same budgets.
SxQtPicture SxDecodeQImage(std::string_view bytes);

// The image core's decoder: the table of picture formats
// (Formats/SxPictureFormats.h), into which it registers Qt's reader for TIFF
// when it is made. Install it once at start-up (and in tests) with
// SxInstallQtPictureDecoder.
class SxQtPictureDecoder : public SxPictureDecoder {
public:
    SxQtPictureDecoder();
    SxOpenedPicture DecodeRgba(std::string_view bytes) const override;
    SxOpenedGreyPicture DecodeGrey(std::string_view bytes) const override;
    // SxCheckPictureHead (Formats/SxPictureFormats.h).
    SxPictureError CheckHead(std::string_view head, uint64_t fileSize) const override;
    // SxDecodePictureFileRgba (Formats/SxPictureFormats.h).
    std::optional<SxOpenedPicture> DecodeRgbaFile(std::string_view head, SxPlatform::FileReader& file) const override;
};

// Installs a process-wide SxQtPictureDecoder into the image core.
void SxInstallQtPictureDecoder();
