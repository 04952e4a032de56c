#pragma once
// The photo named on the command line, read while the program starts (Qt,
// the window and its panels take a while) by a background job, and handed to
// the controller when it opens that same, unchanged file: the document's
// PhotoFilePrefetch (Document/PhotoFilePrefetch.h) with the program's paths.
// Another path or a changed file is decoded afresh, as is any later open.

#include <QString>

#include <functional>

#include "Document/PhotoFilePrefetch.h"

class PhotoPrefetch {
public:
    // Reads the photo file at path (Velora_MacAppDelegate::readPhotoFile).
    using Reader = std::function<DocumentPhotoFile(const QString& path)>;

    // Starts reading path in a job; nothing for an empty path.
    // Made on the main thread; the newest one alive is the program's (Take).
    PhotoPrefetch(const QString& path, Reader read);
    // Waits for the job.
    ~PhotoPrefetch();
    PhotoPrefetch(const PhotoPrefetch&) = delete;
    PhotoPrefetch& operator=(const PhotoPrefetch&) = delete;

    // PhotoFilePrefetch::take of path.
    bool take(const QString& path, DocumentPhotoFile* file);

    // take on the program's prefetch; false without one. Main thread only.
    static bool Take(const QString& path, DocumentPhotoFile* file);
    // Whether the program's prefetch reads path and is not used up yet
    // (a Take of path would wait for it rather than read). Main thread only.
    static bool Holds(const QString& path);

private:
    PhotoFilePrefetch prefetch_;
    PhotoPrefetch* previous_ = nullptr;
};
