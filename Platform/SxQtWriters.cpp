#include "Platform/SxQtWriters.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QFile>
#include <QImageWriter>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "Foundation/SxFiles.h"
#include "Formats/SxJpegEncoder.h"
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

// The JFIF density Qt's writer stores for a picture's dots per metre: whole
// dots per inch or per centimetre, whichever rounds the two values with the
// smaller error (measured in inches), per inch when equal.
SxJpegDensity JpegDensity(int dotsPerMeterX, int dotsPerMeterY) {
    const auto roundedAway = [](double v) { return std::abs(v - double(qRound(v))); };
    const double inchX = dotsPerMeterX * 2.54 / 100., inchY = dotsPerMeterY * 2.54 / 100.;
    const double cmX = dotsPerMeterX / 100., cmY = dotsPerMeterY / 100.;
    const double inchError = roundedAway(inchX) + roundedAway(inchY);
    const double cmError = (roundedAway(cmX) + roundedAway(cmY)) * 2.54;
    SxJpegDensity density;
    if (inchError < cmError) {
        density.unit = 1;
        density.x = uint16_t(qRound(inchX));
        density.y = uint16_t(qRound(inchY));
    } else {
        density.unit = 2;
        density.x = uint16_t((dotsPerMeterX + 50) / 100);
        density.y = uint16_t((dotsPerMeterY + 50) / 100);
    }
    return density;
}

// Qt's mapping of the writer's quality: 75 when unset, at most 100.
int JpegQuality(int quality) { return quality < 0 ? 75 : std::min(quality, 100); }

// Encodes the rows with libjpeg straight into the one atomic writer, so the
// compressed file never sits whole in memory; a refused write ends the
// encoding and the system's reason comes back.
SxWriteStatus WriteJpeg(const SxPixelRowSource& rows, const SxJpegSettings& settings, const QString& path) {
    SxJpegStatus encoded;
    const SxPlatform::FileWriteStatus file = SxPlatform::WriteFileAtomically(
        QFile::encodeName(path).toStdString(), [&](SxPlatform::ByteSink& sink) {
            encoded = SxEncodeJpeg(rows, settings, sink);
            return encoded.ok();
        });
    switch (encoded.code) {
        case SxJpegError::None:
        case SxJpegError::NotTaken: return Written(file);
        case SxJpegError::NoPicture: return SxWriteStatus::Make(SxWriteError::NoPicture, encoded.message);
        default: return SxWriteStatus::Make(SxWriteError::EncodeFailed, encoded.message);
    }
}

// A picture of 32-bit words goes to libjpeg from its own rows, with the
// colour bytes Qt's writer takes from them (alpha left out).
SxWriteStatus WriteJpegImage(const QImage& image, const QString& path, int quality) {
    const SxPixelRowSource rows = SxQImageRows(image);
    SxJpegSettings settings;
    settings.quality = JpegQuality(quality);
    settings.density = JpegDensity(image.dotsPerMeterX(), image.dotsPerMeterY());
    return WriteJpeg(rows, settings, path);
}

bool IsWordImage(const QImage& image) {
    const QImage::Format f = image.format();
    return f == QImage::Format_ARGB32 || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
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
    if (qstrcmp(format, "jpeg") == 0 && IsWordImage(image)) return WriteJpegImage(image, path, quality);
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
    if (is("jpg")) {
        // Straight from the image's rows, with the density of the platform
        // image the other writers get.
        if (!image.pixels || image.width <= 0 || image.height <= 0) {
            return Fail(SxWriteError::NoPicture, QStringLiteral("there is no picture to write"));
        }
        if (path.isEmpty()) return Fail(SxWriteError::BadName, QStringLiteral("the name is not valid"));
        const QImage probe(1, 1, QImage::Format_ARGB32);
        SxPixelRowSource rows;
        rows.first = reinterpret_cast<const uint8_t*>(image.pixels);
        rows.stride = size_t(image.width) * sizeof(SxRgbaBytes);
        rows.width = image.width;
        rows.height = image.height;
        rows.layout = SxPixelLayout::Argb;
        SxJpegSettings settings;
        settings.quality = 100;
        settings.density = JpegDensity(probe.dotsPerMeterX(), probe.dotsPerMeterY());
        return WriteJpeg(rows, settings, path);
    }
    const QImage platformImage = CreateCGImage(image, false);
    if (is("png")) return SxSaveCGImageAsPNG(platformImage, path);
    return SxSaveCGImageAsTIFF(platformImage, path);
}
