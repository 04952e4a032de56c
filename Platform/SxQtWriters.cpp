#include "Platform/SxQtWriters.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"

namespace {

// Qt's JPEG writer maps quality 100 to libjpeg's quality 100, whose tables
// are all 1. Its TIFF writer maps any compression other than 0 to LZW.
bool WriteImage(const QImage& image, const QString& path, const char* format, int quality, int compression) {
    if (image.isNull() || path.isEmpty()) return false;
    SxPrepareTiffForQt();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, format);
    if (quality >= 0) writer.setQuality(quality);
    if (compression >= 0) writer.setCompression(compression);
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

bool SxSaveCGImageAsJPEG(const QImage& image, const QString& path) { return WriteImage(image, path, "jpeg", 100, -1); }

bool SxSaveCGImageAsPNG(const QImage& image, const QString& path) { return WriteImage(image, path, "png", -1, -1); }

bool SxSaveCGImageAsPNG2(const QImage& image, const QString& path) { return SxSaveCGImageAsPNG(image, path); }

bool SxSaveCGImageAsTIFF(const QImage& image, const QString& path) { return WriteImage(image, path, "tiff", -1, 1); }

bool SxSaveImageByExtension(const SxImageRgbaBytes& image, const QString& path) {
    const QString extension = QFileInfo(path).suffix();
    const auto is = [&](const char* e) { return extension.compare(QLatin1String(e), Qt::CaseInsensitive) == 0; };
    if (!is("jpg") && !is("png") && !is("tiff") && !is("tif")) return false;
    const QImage platformImage = CreateCGImage(image, false);
    if (is("jpg")) return SxSaveCGImageAsJPEG(platformImage, path);
    if (is("png")) return SxSaveCGImageAsPNG(platformImage, path);
    return SxSaveCGImageAsTIFF(platformImage, path);
}
