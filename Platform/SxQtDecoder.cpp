#include "Platform/SxQtDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "Formats/SxPictureFormats.h"
#include "Formats/SxPixelRows.h"
#include "Formats/SxPsdDecoder.h"
#include "Image/Core/SxAlloc.h"
#include "Platform/SxQtImage.h"

using SxDecode::AcceptableSize;
using SxDecode::SizeError;

namespace {

void SetError(SxPictureError* out, SxPictureError error) {
    if (out) *out = error;
}

// The QImageReader format of a picture format (its name in the table); empty
// for Unknown and PSD, which Qt does not read here.
QByteArray QtFormatName(SxPictureFormat format) {
    if (format == SxPictureFormat::Psd) return {};
    return SxPictureFormatEntryOf(format).name;
}

// Whether Qt has a reader for the format. PNG and BMP are read by QtGui
// itself; asking about the others loads every picture format plugin, which
// the pictures of the window, read as the program starts, need not wait for.
bool QtReads(const QByteArray& name) {
#ifndef QT_NO_IMAGEFORMAT_PNG
    if (name == "png") return true;
#endif
#ifndef QT_NO_IMAGEFORMAT_BMP
    if (name == "bmp") return true;
#endif
    return QImageReader::supportedImageFormats().contains(name);
}

void RaiseReaderLimit() {
    static std::once_flag once;
    // A 2^28-pixel picture with 16-bit channels needs 2 GiB while decoding;
    // larger pictures are refused by the size checks before that.
    std::call_once(once, [] { QImageReader::setAllocationLimit(2048); });
}

// A picture decoded straight into a buffer from SxAllocPixels.
struct DirectPixels {
    SxRgbaBytes* pixels = nullptr;
    int width = 0, height = 0;
};

// Reads with Qt. When `direct` is given and the reader produces a 32-bit
// picture, it decodes into a new SxAllocPixels buffer that becomes the
// picture's own (*direct, with a null QImage returned), converted where it lies: no second full-size copy.
// Otherwise the QImage is returned as the reader made it.
QImage DecodeWithQt(std::string_view bytes, SxPictureFormat format, SxPictureError* error, DirectPixels* direct) {
    RaiseReaderLimit();
    const SxPictureBudget budget = SxPictureBudgetOf(bytes, format);
    if (budget.error != SxPictureError::None) {
        SetError(error, budget.error);
        return QImage();
    }
    // Decoded all the same, a file cut short is shown as damaged.
    const SxPictureError outcome = budget.cut ? SxPictureError::Damaged : SxPictureError::None;
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        SetError(error, SxPictureError::Unreadable);
        return QImage();
    }
    QImageReader reader(&buffer, QtFormatName(format));
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && !AcceptableSize(size.width(), size.height())) {
        SetError(error, SizeError(size.width(), size.height()));
        return QImage();
    }
    QImage image;
    SxRgbaBytes* pixels = nullptr;
    const QImage::Format decoded = reader.imageFormat();
    if (direct && size.isValid() && !size.isEmpty() &&
        (decoded == QImage::Format_RGB32 || decoded == QImage::Format_ARGB32 ||
         decoded == QImage::Format_ARGB32_Premultiplied)) {
        pixels = SxAllocPixels<SxRgbaBytes>(size.width(), size.height());
        image = QImage(reinterpret_cast<uchar*>(pixels), size.width(), size.height(), qsizetype(size.width()) * 4,
                       decoded);
    }
    const bool read = reader.read(&image) && !image.isNull();
    if (pixels && (!read || image.constBits() != reinterpret_cast<const uchar*>(pixels) || image.format() != decoded ||
                   image.size() != size)) {
        // The reader made a picture of its own after all: use that one. A
        // read that failed leaves nothing worth a copy.
        image = read ? image.copy() : QImage();
        SxFreePixels(pixels);
        pixels = nullptr;
    }
    if (!read) {
        // A file cut short that the reader cannot finish is damaged beyond opening.
        SetError(error, budget.cut ? SxPictureError::Truncated : SxPictureError::NotAPicture);
        return QImage();
    }
    if (!AcceptableSize(image.width(), image.height())) {
        SxFreePixels(pixels);
        SetError(error, SizeError(image.width(), image.height()));
        return QImage();
    }
    SetError(error, outcome);
    if (pixels) {
        SxArgbToPixels(pixels, pixels, size_t(size.width()) * size_t(size.height()), decoded);
        *direct = {pixels, size.width(), size.height()};
        return QImage();
    }
    return image;
}

// A PSD as a QImage with straight alpha (Format_ARGB32), as its decoder gives it.
QImage PsdQImage(std::string_view bytes, SxPictureError* error) {
    const SxDecodedPixels<SxRgbaBytes> psd = SxDecodePsd(bytes);
    SetError(error, psd.status.code);
    if (!psd.pixels) return QImage();
    QImage image(psd.width, psd.height, QImage::Format_ARGB32);
    if (image.isNull()) {
        SetError(error, SxPictureError::TooLarge);
        return QImage();
    }
    for (int y = 0; y < psd.height; ++y) {
        SxReverseBytes32(psd.pixels.get() + size_t(y) * size_t(psd.width), image.scanLine(y), size_t(psd.width));
    }
    return image;
}

QImage DecodeBitmap(std::string_view bytes, SxPictureError* error, DirectPixels* direct) {
    SxPrepareTiffForQt();
    try {
        SetError(error, SxPictureError::None);
        if (bytes.size() > size_t(INT32_MAX)) {
            SetError(error, SxPictureError::TooLarge);
            return QImage();
        }
        const SxPictureFormat format = SxPictureFormatOf(bytes);
        if (format == SxPictureFormat::Psd) return PsdQImage(bytes, error);
        const QByteArray name = QtFormatName(format);
        if (name.isEmpty() || !QtReads(name)) {
            SetError(error, SxPictureError::NotAPicture);
            return QImage();
        }
        return DecodeWithQt(bytes, format, error, direct);
    } catch (const std::bad_alloc&) {
        SetError(error, SxPictureError::TooLarge);
        return QImage();
    }
}

}  // namespace

SxQtPicture SxQtPictureOf(QImage image, SxPictureError reason) {
    if (!image.isNull() && reason != SxPictureError::Damaged) reason = SxPictureError::None;
    if (image.isNull() && reason == SxPictureError::None) reason = SxPictureError::NotAPicture;
    return {std::move(image), SxPictureStatus(reason)};
}

SxQtPicture SxDecodeQImage(std::string_view bytes) {
    SxPictureError reason = SxPictureError::None;
    QImage image = DecodeBitmap(bytes, &reason, nullptr);
    return SxQtPictureOf(std::move(image), reason);
}

namespace {

// The pixels of a decoded QImage in our own layout; a conversion that cannot
// allocate them means the picture is too large.
template <typename Image>
SxOpened<Image> FromQImage(const QImage& image, Image* (*convert)(const QImage&), SxPictureError reason) {
    if (image.isNull()) return {nullptr, SxPictureStatus(reason)};
    std::unique_ptr<Image> result(convert(image));
    if (!result) return {nullptr, SxPictureStatus(SxPictureError::TooLarge)};
    return {std::move(result), SxPictureStatus(reason)};
}

// Qt's reader as the table's readers of the formats it still decodes: in
// colour decoded into the image's own buffer where the reader allows it.
SxOpenedPicture QtColour(std::string_view bytes) {
    DirectPixels direct;
    SxPictureError outcome = SxPictureError::None;
    const QImage image = DecodeBitmap(bytes, &outcome, &direct);
    if (direct.pixels) {
        auto* adopted = new (std::nothrow) SxImageRgbaBytes();
        if (!adopted) {
            SxFreePixels(direct.pixels);
            return {nullptr, SxPictureStatus(SxPictureError::TooLarge)};
        }
        adopted->AdoptBuffer(direct.pixels, direct.width, direct.height);
        return {std::unique_ptr<SxImageRgbaBytes>(adopted), SxPictureStatus(outcome)};
    }
    return FromQImage(image, &SxImageRgbaBytesFromQImage, outcome);
}

SxOpenedGreyPicture QtGrey(std::string_view bytes) {
    SxPictureError outcome = SxPictureError::None;
    const QImage image = DecodeBitmap(bytes, &outcome, nullptr);
    return FromQImage(image, &SxImageAlphaByteFromQImage, outcome);
}

}  // namespace

SxOpenedPicture SxQtPictureDecoder::DecodeRgba(std::string_view bytes) const { return SxDecodePictureRgba(bytes); }

SxOpenedGreyPicture SxQtPictureDecoder::DecodeGrey(std::string_view bytes) const { return SxDecodePictureGrey(bytes); }

SxPictureError SxQtPictureDecoder::CheckHead(std::string_view head, uint64_t fileSize) const {
    return SxCheckPictureHead(head, fileSize);
}

std::optional<SxOpenedPicture> SxQtPictureDecoder::DecodeRgbaFile(std::string_view head,
                                                                  SxPlatform::FileReader& file) const {
    return SxDecodePictureFileRgba(head, file);
}

SxQtPictureDecoder::SxQtPictureDecoder() {
    // Whether Qt has a reader for TIFF is asked at the first TIFF, not here:
    // the question loads every picture format plugin.
    SxRegisterPictureReaders(SxPictureFormat::Tiff, QtColour, QtGrey);
}

void SxInstallQtPictureDecoder() {
    SxPrepareTiffForQt();
    static const SxQtPictureDecoder decoder;
    SxInstallPictureDecoder(&decoder);
}
