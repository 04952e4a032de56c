#include "App/PictureExport.h"

#include <QFileInfo>
#include <QMetaObject>

#include <utility>

#include "Platform/SxQtWriters.h"

const std::vector<ExportType>& ExportTypes() {
    static const std::vector<ExportType> types = {ExportType::Jpeg, ExportType::Png, ExportType::Tiff};
    return types;
}

QString ExportTypeName(ExportType type) {
    switch (type) {
        case ExportType::Jpeg: return QStringLiteral("JPEG");
        case ExportType::Png: return QStringLiteral("PNG");
        case ExportType::Tiff: return QStringLiteral("TIFF");
    }
    return QString();
}

QStringList ExportTypeExtensions(ExportType type) {
    switch (type) {
        case ExportType::Jpeg: return {QStringLiteral("jpg"), QStringLiteral("jpeg")};
        case ExportType::Png: return {QStringLiteral("png")};
        case ExportType::Tiff: return {QStringLiteral("tif"), QStringLiteral("tiff")};
    }
    return {};
}

QString ExportNameFilter(ExportType type) {
    QStringList patterns;
    for (const QString& extension : ExportTypeExtensions(type)) patterns << QStringLiteral("*.") + extension;
    return QStringLiteral("%1 (%2)").arg(ExportTypeName(type), patterns.join(QLatin1Char(' ')));
}

ExportType ExportTypeForNameFilter(const QString& filter) {
    for (ExportType type : ExportTypes()) {
        if (filter == ExportNameFilter(type)) return type;
    }
    return ExportType::Jpeg;
}

ExportType ExportTypeForPath(const QString& path, ExportType selected) {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty()) return selected;
    for (ExportType type : ExportTypes()) {
        if (ExportTypeExtensions(type).contains(suffix, Qt::CaseInsensitive)) return type;
    }
    return selected;
}

QString ExportPathWithExtension(const QString& path, ExportType type) {
    const QString suffix = QFileInfo(path).suffix();
    const QStringList extensions = ExportTypeExtensions(type);
    if (extensions.contains(suffix, Qt::CaseInsensitive)) return path;
    return path + QLatin1Char('.') + extensions.first();
}

SxWriteStatus WriteExportedPicture(const QImage& picture, const QString& path, const ExportOptions& options) {
    switch (options.type) {
        case ExportType::Jpeg:
            return SxSavePicture(picture, path, SxPictureFormat::Jpeg, qBound(0, options.jpegQuality, 100), -1);
        case ExportType::Png: return SxSavePicture(picture, path, SxPictureFormat::Png, -1, -1);
        case ExportType::Tiff:
            return SxSavePicture(picture, path, SxPictureFormat::Tiff, -1,
                                 options.tiffCompression == ExportOptions::TiffNone ? ExportOptions::TiffNone
                                                                                   : ExportOptions::TiffLzw);
    }
    return SxWriteStatus::Make(SxWriteError::UnknownType, "the picture type is not known");
}

// ---- The queue ----

PictureExportQueue::PictureExportQueue(Done done, QObject* parent) : QObject(parent), done_(std::move(done)) {}

PictureExportQueue::~PictureExportQueue() { writes_.Wait(); }

void PictureExportQueue::start(QImage picture, const QString& path, const ExportOptions& options) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++pending_;
    }
    auto finish = [this](ExportResult result) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_.push_back(std::move(result));
            --pending_;
        }
        QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
    };
    if (picture.isNull()) {
        finish(ExportResult{path, SxWriteStatus::Make(SxWriteError::EncodeFailed,
                                                      "there is not enough memory for a copy of the picture")});
        return;
    }
    // One piece at a time: the writes happen in the order they were asked for.
    writes_.Add([picture = std::move(picture), path, options, finish]() mutable {
        ExportResult result{path, WriteExportedPicture(picture, path, options)};
        picture = QImage();  // the copy goes as soon as it is written
        finish(std::move(result));
    });
}

int PictureExportQueue::pending() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

int PictureExportQueue::waitForDone() {
    writes_.Wait();
    return Deliver();
}

int PictureExportQueue::Deliver() {
    std::vector<ExportResult> results;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        results.swap(finished_);
    }
    int failed = 0;
    for (const ExportResult& result : results) {
        if (!result.status.ok()) ++failed;
        if (done_) done_(result);
    }
    return failed;
}
