#include "Platform/SxQtWriters.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QFile>
#include <QImageWriter>

#include <memory>
#include <string>

#include "Foundation/SxFiles.h"
#include "Platform/SxPngEncoder.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"

namespace {

SxWriteStatus Fail(SxWriteError code, const QString& reason) { return SxWriteStatus::Make(code, reason.toStdString()); }

// The writer's status for what the file system answered.
SxWriteStatus Written(const SxPlatform::FileWriteStatus& file) {
    if (file.ok()) return SxWriteStatus::Ok();
    return Fail(SxWriteError::WriteFailed, QString::fromLocal8Bit(file.message.c_str()));
}

// A straight-alpha picture at the default compression goes to our own
// encoder, which deflates bands of rows on every thread; its file holds what
// Qt's writer would store (8-bit RGBA and the resolution).
SxWriteStatus WritePng(const QImage& image, const QString& path) {
    const SxPngEncoding encoded = SxEncodePng(image);
    if (!encoded.status.ok()) return encoded.status;
    const SxEncodedPng* png = encoded.png.get();
    return Written(SxPlatform::WriteFileAtomically(QFile::encodeName(path).toStdString(),
                                                   [&](SxPlatform::ByteSink& sink) { return png->WriteTo(sink); }));
}

// The picture is encoded in memory, then written by the one atomic writer:
// every write and the flush are checked, and the old file stays unless the
// whole new one made it to the disk. Qt's JPEG writer maps quality 100 to
// libjpeg's quality 100, whose tables are all 1. Its TIFF writer maps any
// compression other than 0 to LZW.
SxWriteStatus WriteImage(const QImage& image, const QString& path, const char* format, int quality,
                         int compression) {
    if (image.isNull()) return Fail(SxWriteError::NoPicture, QStringLiteral("there is no picture to write"));
    if (path.isEmpty()) return Fail(SxWriteError::BadName, QStringLiteral("the name is not valid"));
    if (qstrcmp(format, "png") == 0 && compression < 0 && image.format() == QImage::Format_ARGB32) {
        return WritePng(image, path);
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

SxWriteStatus SxSavePicture(const QImage& image, const QString& path, const char* format, int quality,
                            int compression) {
    if (!format) return Fail(SxWriteError::UnknownType, QStringLiteral("the picture type is not known"));
    return WriteImage(image, path, format, quality, compression);
}

SxWriteStatus SxSaveCGImageAsJPEG(const QImage& image, const QString& path) {
    return WriteImage(image, path, "jpeg", 100, -1);
}

SxWriteStatus SxSaveCGImageAsPNG(const QImage& image, const QString& path) {
    return WriteImage(image, path, "png", -1, -1);
}

SxWriteStatus SxSaveCGImageAsPNG2(const QImage& image, const QString& path) {
    return SxSaveCGImageAsPNG(image, path);
}

SxWriteStatus SxSaveCGImageAsTIFF(const QImage& image, const QString& path) {
    return WriteImage(image, path, "tiff", -1, 1);
}

SxWriteStatus SxSaveImageByExtension(const SxImageRgbaBytes& image, const QString& path) {
    const QString extension = QFileInfo(path).suffix();
    const auto is = [&](const char* e) { return extension.compare(QLatin1String(e), Qt::CaseInsensitive) == 0; };
    if (!is("jpg") && !is("png") && !is("tiff") && !is("tif")) {
        return Fail(SxWriteError::UnknownType, QStringLiteral("the extension names no picture type that can be written"));
    }
    const QImage platformImage = CreateCGImage(image, false);
    if (is("jpg")) return SxSaveCGImageAsJPEG(platformImage, path);
    if (is("png")) return SxSaveCGImageAsPNG(platformImage, path);
    return SxSaveCGImageAsTIFF(platformImage, path);
}
