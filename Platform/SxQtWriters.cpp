#include "Platform/SxQtWriters.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QFile>
#include <QImageWriter>
#include <QSysInfo>

#include <algorithm>
#include <memory>
#include <string>

#include "Foundation/SxFiles.h"
#include "Formats/SxTiffFormat.h"
#include "Platform/SxQtImage.h"

namespace {

SxWriteStatus Fail(SxWriteError code, const QString& reason) { return SxWriteStatus::Make(code, reason.toStdString()); }

// The writer's status for what the file system answered.
SxWriteStatus Written(const SxPlatform::FileWriteStatus& file) {
    if (file.ok()) return SxWriteStatus::Ok();
    return Fail(SxWriteError::WriteFailed, QString::fromLocal8Bit(file.message.c_str()));
}

// The rows of a picture of 32-bit words where they lie, with what its alpha
// means, the writer's settings and its resolution.
SxPictureWrite WordPicture(const QImage& image, int quality, int compression) {
    SxPictureWrite picture;
    picture.rows = SxQImageRows(image);
    picture.alpha = image.format() == QImage::Format_RGB32    ? SxArgbWords::Opaque
                    : image.format() == QImage::Format_ARGB32 ? SxArgbWords::Straight
                                                              : SxArgbWords::Premultiplied;
    picture.quality = quality;
    picture.compression = compression;
    picture.dotsPerMeterX = image.dotsPerMeterX();
    picture.dotsPerMeterY = image.dotsPerMeterY();
    return picture;
}

// Encodes with a writer of Formats straight into the one atomic writer, so
// the file never sits whole in memory twice; a refused write ends the
// encoding and the system's reason comes back.
SxWriteStatus WriteRows(SxPictureWriter write, const SxPictureWrite& picture, const QString& path) {
    SxWriteStatus encoded = SxWriteStatus::Ok();
    const SxPlatform::FileWriteStatus file = SxPlatform::WriteFileAtomically(
        QFile::encodeName(path).toStdString(), [&](SxPlatform::ByteSink& sink) {
            encoded = write(picture, sink);
            return encoded.ok();
        });
    if (!encoded.ok() && encoded.code != SxWriteError::WriteFailed) return encoded;
    return Written(file);
}

bool IsWordImage(const QImage& image) {
    const QImage::Format f = image.format();
    return f == QImage::Format_ARGB32 || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// A picture of 32-bit words goes to the writer of Formats its format's entry
// names for it. Any other is encoded in memory by Qt's writer of the entry's
// name, then written by the one atomic writer: every write and the flush are
// checked, and the old file stays unless the whole new one made it to the
// disk. Qt's JPEG writer maps quality 100 to libjpeg's quality 100, whose
// tables are all 1. Its TIFF writer maps any compression other than 0 to LZW.
SxWriteStatus WriteImage(const QImage& image, const QString& path, SxPictureFormat type, int quality,
                         int compression) {
    if (image.isNull()) return Fail(SxWriteError::NoPicture, QStringLiteral("there is no picture to write"));
    if (path.isEmpty()) return Fail(SxWriteError::BadName, QStringLiteral("the name is not valid"));
    const char* const format = SxPictureFormatEntryOf(type).name;
    if (!*format) return Fail(SxWriteError::UnknownType, QStringLiteral("the picture type is not known"));
    if (IsWordImage(image)) {
        const SxPictureWrite picture = WordPicture(image, quality, compression);
        if (const SxPictureWriter write = SxPictureWriterFor(type, picture)) return WriteRows(write, picture, path);
    }
    SxPrepareTiffForQt();
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        if (!buffer.open(QIODevice::WriteOnly)) {
            return Fail(SxWriteError::EncodeFailed, QStringLiteral("there is not enough memory"));
        }
        QImageWriter writer(&buffer, format);
        if (quality >= 0) writer.setQuality(quality);
        if (compression >= 0) writer.setCompression(compression);
        if (!writer.write(image)) return Fail(SxWriteError::EncodeFailed, writer.errorString());
    }
    return Written(SxPlatform::WriteFileAtomically(QFile::encodeName(path).toStdString(),
                                                   std::string_view(encoded.constData(), size_t(encoded.size()))));
}

}  // namespace

SxWriteStatus SxSavePicture(const QImage& image, const QString& path, SxPictureFormat format, int quality,
                            int compression) {
    return WriteImage(image, path, format, quality, compression);
}

SxWriteStatus SxSaveCGImageAsJPEG(const QImage& image, const QString& path) {
    return WriteImage(image, path, SxPictureFormat::Jpeg, 100, -1);
}

SxWriteStatus SxSaveCGImageAsPNG(const QImage& image, const QString& path) {
    return WriteImage(image, path, SxPictureFormat::Png, -1, -1);
}

SxWriteStatus SxSaveCGImageAsPNG2(const QImage& image, const QString& path) {
    return SxSaveCGImageAsPNG(image, path);
}

SxWriteStatus SxSaveCGImageAsTIFF(const QImage& image, const QString& path) {
    return WriteImage(image, path, SxPictureFormat::Tiff, -1, 1);
}

SxWriteStatus SxSaveImageByExtension(const SxImageRgbaBytes& image, const QString& path) {
    const QString extension = QFileInfo(path).suffix();
    const auto is = [&](const char* e) { return extension.compare(QLatin1String(e), Qt::CaseInsensitive) == 0; };
    if (!is("jpg") && !is("png") && !is("tiff") && !is("tif")) {
        return Fail(SxWriteError::UnknownType, QStringLiteral("the extension names no picture type that can be written"));
    }
    if (is("jpg")) {
        // Straight from the image's rows, with the density of the platform
        // image the other writers get.
        if (!image.pixels || image.width <= 0 || image.height <= 0) {
            return Fail(SxWriteError::NoPicture, QStringLiteral("there is no picture to write"));
        }
        if (path.isEmpty()) return Fail(SxWriteError::BadName, QStringLiteral("the name is not valid"));
        const QImage probe(1, 1, QImage::Format_ARGB32);
        SxPictureWrite picture;
        picture.rows.first = reinterpret_cast<const uint8_t*>(image.pixels);
        picture.rows.stride = size_t(image.width) * sizeof(SxRgbaBytes);
        picture.rows.width = image.width;
        picture.rows.height = image.height;
        picture.rows.layout = SxPixelLayout::Argb;
        picture.alpha = SxArgbWords::Premultiplied;
        picture.quality = 100;
        picture.dotsPerMeterX = probe.dotsPerMeterX();
        picture.dotsPerMeterY = probe.dotsPerMeterY();
        return WriteRows(SxPictureWriterFor(SxPictureFormat::Jpeg, picture), picture, path);
    }
    const QImage platformImage = CreateCGImage(image, false);
    if (is("png")) return SxSaveCGImageAsPNG(platformImage, path);
    return SxSaveCGImageAsTIFF(platformImage, path);
}
