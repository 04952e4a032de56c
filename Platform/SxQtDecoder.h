#pragma once
// The platform's picture decoders.
//
// Bitmap pictures are recognised by their signature: JPEG, PNG, TIFF, GIF,
// BMP and WebP go to QImageReader (with the allocation limit raised so that
// large photos load, and no automatic rotation: the stored pixel size is
// kept); PSD goes to the MagickWand from memory with the format forced to PSD.
// The image core's decoder (SxQtPictureDecoder) reads JPEGs in RGB, YCbCr or
// grey with libjpeg-turbo straight into the library's pixels instead (the
// same decoder Qt uses, without Qt's intermediate image), GIFs (the first
// frame on its screen) with its own LZW decoder and still WebPs with libwebp,
// both also straight into the library's pixels.
// Camera raw files go to libraw (Formats/SxCameraRaw.h), chosen by their
// extension in SxOpenPicture. Pictures larger than kSxMaxImportPixelCount
// pixels are refused before their pixels are decoded where the format tells
// the size.
//
// Memory budget: a JPEG, PNG, BMP, PSD, TIFF, GIF or lossy WebP whose header
// claims more pixels than its coding can hold in the file's bytes is refused
// (Truncated) before anything is allocated; libjpeg's own memory is capped;
// 32-bit pictures from Qt's readers are decoded straight into the image's
// buffer. A JPEG, GIF or WebP whose data is cut short or broken decodes with
// Damaged in *error (the missing part filled in), as does a TIFF whose strips
// run past the end of the file when Qt's reader finishes it; a TIFF or PSD
// that cannot be finished is refused as Truncated.

#include <QImage>
#include <QString>

#include <string>
#include <string_view>

#include "Formats/SxCameraRaw.h"
#include "Formats/SxPictureFiles.h"

// Decodes bitmap picture bytes. A null QImage on failure, with the reason in
// *error. The QImage keeps the decoder's own format (straight alpha).
QImage SxDecodeQImage(std::string_view bytes, SxPictureError* error = nullptr);

// The image core's decoder built on the functions above. Install it once at
// start-up (and in tests) with SxInstallQtPictureDecoder.
class SxQtPictureDecoder : public SxPictureDecoder {
public:
    SxImageRgbaBytes* DecodeRgba(std::string_view bytes, SxPictureError* error) const override;
    SxImageAlphaByte* DecodeGrey(std::string_view bytes, SxPictureError* error) const override;
};

// Installs a process-wide SxQtPictureDecoder into the image core.
void SxInstallQtPictureDecoder();

// ImageMagick and Qt's TIFF plugin share libtiff, whose message handlers are
// process-wide. Makes sure they are harmless for Qt; the decoders and writers
// call it before their first picture, and start-up may call it early.
void SxPrepareTiffForQt();
