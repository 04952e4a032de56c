#pragma once
// The photo named on the command line, decoded on a worker thread while the
// program starts (Qt, the window and its panels take a while), and handed to
// the controller when it opens that same file: the same path, and the file
// as it was while it was decoded (Foundation/SxFiles.h FileStamp). Another
// path or a changed file is decoded afresh, as is any later open.
//
// The hand-over keeps the decode's outcome as it was: the picture, or the
// reason it failed, or the exception it threw (out of memory), thrown again
// where the controller would have met it.

#include <QString>

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "Foundation/SxFiles.h"
#include "Image/Core/SxPictureFiles.h"

class PhotoPrefetch {
public:
    // Decodes the file at path; the reason of a failure goes to *error.
    using Decoder = std::function<std::unique_ptr<SxImageRgbaBytes>(const QString& path, SxPictureError* error)>;

    // Starts decoding path on a worker thread; nothing for an empty path.
    // Made on the main thread; the newest one alive is the program's (Take).
    PhotoPrefetch(const QString& path, Decoder decode);
    // Waits for the worker.
    ~PhotoPrefetch();
    PhotoPrefetch(const PhotoPrefetch&) = delete;
    PhotoPrefetch& operator=(const PhotoPrefetch&) = delete;

    // When path is the file decoded here and it has not changed: waits for
    // the decode, hands its picture and error over and returns true (or
    // throws what the decode threw). Otherwise false, *photo and *error left
    // alone. Either way the prefetch is used up: only the first open takes it.
    bool take(const QString& path, std::unique_ptr<SxImageRgbaBytes>* photo, SxPictureError* error);

    // take on the program's prefetch; false without one. Main thread only.
    static bool Take(const QString& path, std::unique_ptr<SxImageRgbaBytes>* photo, SxPictureError* error);

private:
    struct Outcome {
        std::optional<SxPlatform::FileStamp> before, after;  // around the decode
        std::unique_ptr<SxImageRgbaBytes> photo;
        SxPictureError error = SxPictureError::None;
        std::exception_ptr thrown;
    };

    QString path_;
    std::future<Outcome> outcome_;
    PhotoPrefetch* previous_ = nullptr;
};
