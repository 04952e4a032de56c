#pragma once
// The photo named on the command line, decoded by a background job
// (Foundation/SxJobs.h) while the
// program starts (Qt, the window and its panels take a while), and handed to
// the controller when it opens that same file: the same path, and the file
// as it was while it was decoded (Foundation/SxFiles.h FileStamp). Another
// path or a changed file is decoded afresh, as is any later open.
//
// The hand-over keeps the read's outcome as it was: the picture, or the
// reason it failed, or an exception it threw, thrown again where the
// controller would have met it.

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "Foundation/SxFiles.h"
#include "Foundation/SxJobs.h"
#include "Document/Document.h"

class PhotoPrefetch {
public:
    // Reads the photo file at path (Velora_MacAppDelegate::readPhotoFile).
    using Reader = std::function<DocumentPhotoFile(const QString& path)>;

    // Starts decoding path in a job; nothing for an empty path.
    // Made on the main thread; the newest one alive is the program's (Take).
    PhotoPrefetch(const QString& path, Reader read);
    // Waits for the job.
    ~PhotoPrefetch();
    PhotoPrefetch(const PhotoPrefetch&) = delete;
    PhotoPrefetch& operator=(const PhotoPrefetch&) = delete;

    // When path is the file read here and it has not changed: waits for the
    // read, hands its outcome over and returns true (or throws what the read
    // threw). Otherwise false, *file left alone. Either way the prefetch is
    // used up: only the first open takes it.
    bool take(const QString& path, DocumentPhotoFile* file);

    // take on the program's prefetch; false without one. Main thread only.
    static bool Take(const QString& path, DocumentPhotoFile* file);
    // Whether the program's prefetch reads path and is not used up yet
    // (a Take of path would wait for it rather than read). Main thread only.
    static bool Holds(const QString& path);

private:
    struct Outcome {
        std::optional<SxPlatform::FileStamp> before, after;  // around the read
        DocumentPhotoFile file;
        std::exception_ptr thrown;
    };

    QString path_;
    SxValueJob<Outcome> outcome_;
    PhotoPrefetch* previous_ = nullptr;
};
