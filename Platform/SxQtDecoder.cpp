#include "Platform/SxQtDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <mutex>
#include <new>

#include "Formats/SxPictureFormats.h"
#include "Formats/SxPixelRows.h"
#include "Formats/SxPsdDecoder.h"
#include "Formats/SxTiffFormat.h"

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

// Reads with Qt: the QImage as the reader made it.
QImage DecodeWithQt(std::string_view bytes, SxPictureFormat format, SxPictureError* error) {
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
    const bool read = reader.read(&image) && !image.isNull();
    if (!read) {
        // A file cut short that the reader cannot finish is damaged beyond opening.
        SetError(error, budget.cut ? SxPictureError::Truncated : SxPictureError::NotAPicture);
        return QImage();
    }
    if (!AcceptableSize(image.width(), image.height())) {
        SetError(error, SizeError(image.width(), image.height()));
        return QImage();
    }
    SetError(error, outcome);
    return image;
}

// A PSD as a QImage with premultiplied alpha (Format_ARGB32_Premultiplied),
// as its decoder gives it.
QImage PsdQImage(std::string_view bytes, SxPictureError* error) {
    SxPictureSource source(bytes);
    const SxDecodedPixels<SxRgbaBytes> psd = SxDecodePsd(source);
    SetError(error, psd.status.code);
    if (!psd.pixels) return QImage();
    QImage image(psd.width, psd.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        SetError(error, SxPictureError::TooLarge);
        return QImage();
    }
    for (int y = 0; y < psd.height; ++y) {
        SxReverseBytes32(psd.pixels.get() + size_t(y) * size_t(psd.width), image.scanLine(y), size_t(psd.width));
    }
    return image;
}

QImage DecodeBitmap(std::string_view bytes, SxPictureError* error) {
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
        return DecodeWithQt(bytes, format, error);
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
    QImage image = DecodeBitmap(bytes, &reason);
    return SxQtPictureOf(std::move(image), reason);
}

