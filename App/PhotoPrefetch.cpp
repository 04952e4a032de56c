#include "App/PhotoPrefetch.h"

#include <QFile>

#include "Foundation/SxTrace.h"

namespace {

PhotoPrefetch* gCurrent = nullptr;

std::optional<SxPlatform::FileStamp> Stamp(const QString& path) {
    return SxPlatform::StampOf(QFile::encodeName(path).toStdString());
}

}  // namespace

PhotoPrefetch::PhotoPrefetch(const QString& path, Reader read) : path_(path), previous_(gCurrent) {
    gCurrent = this;
    if (path_.isEmpty() || !read) return;
    outcome_ = SxValueJob<Outcome>("sx-prefetch", SxJobPriority::Normal, [path, read = std::move(read)] {
        const SxPlatform::TraceSpan trace("prefetch");
        Outcome outcome;
        outcome.before = Stamp(path);
        try {
            outcome.file = read(path);
        } catch (...) {
            outcome.file = {};
            outcome.thrown = std::current_exception();
        }
        outcome.after = Stamp(path);
        return outcome;
    });
}

PhotoPrefetch::~PhotoPrefetch() {
    outcome_.Wait();
    if (gCurrent == this) gCurrent = previous_;
}

bool PhotoPrefetch::take(const QString& path, DocumentPhotoFile* file) {
    if (!outcome_.Valid()) return false;
    Outcome outcome = outcome_.Take();  // used up from here on
    // A file that was not there, changed while it was read or since is read again.
    if (path != path_ || !outcome.before || outcome.after != outcome.before || Stamp(path) != outcome.before)
        return false;
    if (outcome.thrown) std::rethrow_exception(outcome.thrown);
    *file = std::move(outcome.file);
    return true;
}

bool PhotoPrefetch::Take(const QString& path, DocumentPhotoFile* file) {
    return gCurrent && gCurrent->take(path, file);
}

bool PhotoPrefetch::Holds(const QString& path) {
    return gCurrent && gCurrent->outcome_.Valid() && gCurrent->path_ == path;
}
