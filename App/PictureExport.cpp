#include "App/PictureExport.h"

#include <QFileInfo>
#include <QMetaObject>

#include <new>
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
    // The failure of a write that runs out of memory, made before the write.
    SxWriteStatus outOfMemory = SxWriteStatus::Make(SxWriteError::EncodeFailed, "there is not enough memory");
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Room for every result still to come, made here: a piece that has
        // run out of memory still has a place for its own.
        finished_.reserve(finished_.size() + size_t(pending_) + 1);
        ++pending_;
    }
    // Ends a write without throwing: the result goes into the room made for
    // it, and a report that cannot be posted is left for the next delivery
    // (the next result's, or waitForDone).
    auto finish = [this](ExportResult result) noexcept {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_.push_back(std::move(result));
            --pending_;
        }
        try {
            QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
        } catch (const std::bad_alloc&) {
        }
    };
    if (picture.isNull()) {
        finish(ExportResult{path, SxWriteStatus::Make(SxWriteError::EncodeFailed,
                                                      "there is not enough memory for a copy of the picture")});
        return;
    }
    // One piece at a time: the writes happen in the order they were asked
    // for. A piece must not throw: a write that runs out of memory (an
    // encoder's buffer) is this export's failure, and the program goes on.
    try {
        writes_.Add([picture = std::move(picture), path, options, outOfMemory, finish]() mutable {
            ExportResult result{path, std::move(outOfMemory)};
            try {
                result.status = WriteExportedPicture(picture, path, options);
            } catch (const std::bad_alloc&) {  // the file stays as it was (written atomically)
            }
            picture = QImage();  // the copy goes as soon as it is written
            finish(std::move(result));
        });
    } catch (const std::bad_alloc&) {  // no memory to queue it
        finish(ExportResult{path, std::move(outOfMemory)});
    }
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
    // One result at a time, in order: the room made for the results still
    // to come stays.
    int failed = 0;
    for (;;) {
        ExportResult result;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (finished_.empty()) break;
            result = std::move(finished_.front());
            finished_.erase(finished_.begin());
        }
        if (!result.status.ok()) ++failed;
        if (done_) done_(result);
    }
    return failed;
}
