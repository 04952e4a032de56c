#include "App/PhotoPrefetch.h"

#include <QFile>

#include "Foundation/SxTrace.h"

namespace {

PhotoPrefetch* gCurrent = nullptr;

std::optional<SxPlatform::FileStamp> Stamp(const QString& path) {
    return SxPlatform::StampOf(QFile::encodeName(path).toStdString());
}

}  // namespace

PhotoPrefetch::PhotoPrefetch(const QString& path, Decoder decode) : path_(path), previous_(gCurrent) {
    gCurrent = this;
    if (path_.isEmpty() || !decode) return;
    outcome_ = std::async(std::launch::async, [path, decode = std::move(decode)] {
        const SxPlatform::TraceSpan trace("prefetch");
        Outcome outcome;
        outcome.before = Stamp(path);
        try {
            outcome.photo = decode(path, &outcome.error);
        } catch (...) {
            outcome.photo.reset();
            outcome.thrown = std::current_exception();
        }
        outcome.after = Stamp(path);
        return outcome;
    });
}

PhotoPrefetch::~PhotoPrefetch() {
    if (outcome_.valid()) outcome_.wait();
    if (gCurrent == this) gCurrent = previous_;
}

bool PhotoPrefetch::take(const QString& path, std::unique_ptr<SxImageRgbaBytes>* photo, SxPictureError* error) {
    if (!outcome_.valid()) return false;
    Outcome outcome = outcome_.get();  // used up from here on
    // A file that was not there, changed while it was read or since is read again.
    if (path != path_ || !outcome.before || outcome.after != outcome.before || Stamp(path) != outcome.before)
        return false;
    if (outcome.thrown) std::rethrow_exception(outcome.thrown);
    *photo = std::move(outcome.photo);
    *error = outcome.error;
    return true;
}

bool PhotoPrefetch::Take(const QString& path, std::unique_ptr<SxImageRgbaBytes>* photo, SxPictureError* error) {
    return gCurrent && gCurrent->take(path, photo, error);
}
