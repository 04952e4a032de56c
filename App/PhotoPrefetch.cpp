/*
 * Wraps PhotoFilePrefetch with QString paths, encoded to file names by QFile::encodeName. Each
 * instance pushes itself onto a stack through previous_ and gCurrent, and the static Take and
 * Holds use the newest one.
 */
#include "App/PhotoPrefetch.h"

#include <QFile>

namespace {

PhotoPrefetch* gCurrent = nullptr;

std::string FileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// The wrapper ignores the encoded name and calls the reader with the original path.
PhotoPrefetch::PhotoPrefetch(const QString& path, Reader read)
    : prefetch_(FileName(path),
                read ? PhotoFilePrefetch::Reader([path, read = std::move(read)](const std::string&) { return read(path); })
                     : PhotoFilePrefetch::Reader()),
      previous_(gCurrent) {
    gCurrent = this;
}

PhotoPrefetch::~PhotoPrefetch() {
    if (gCurrent == this) gCurrent = previous_;
}

bool PhotoPrefetch::take(const QString& path, DocumentPhotoFile* file) { return prefetch_.take(FileName(path), file); }

bool PhotoPrefetch::Take(const QString& path, DocumentPhotoFile* file) {
    return gCurrent && gCurrent->take(path, file);
}

bool PhotoPrefetch::Holds(const QString& path) { return gCurrent && gCurrent->prefetch_.holds(FileName(path)); }
