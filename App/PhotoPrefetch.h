#pragma once
// The photo named on the command line, decoded on a worker thread while the
// program starts (Qt, the window and its panels take a while), and handed to
// the controller when it opens that same file: the same path, and the file
// as it was while it was decoded (Foundation/SxFiles.h FileStamp). Another
// path or a changed file is decoded afresh, as is any later open.
//
// The hand-over keeps the read's outcome as it was: the picture, or the
// reason it failed, or an exception it threw, thrown again where the
// controller would have met it.

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "Foundation/SxFiles.h"
#include "Document/Document.h"

class PhotoPrefetch {
public:
    // Reads the photo file at path (Velora_MacAppDelegate::readPhotoFile).
    using Reader = std::function<DocumentPhotoFile(const QString& path)>;

    // Starts decoding path on a worker thread; nothing for an empty path.
    // Made on the main thread; the newest one alive is the program's (Take).
    PhotoPrefetch(const QString& path, Reader read);
    // Waits for the worker.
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

    // Calls `ready` from the main thread's event loop once the read has
    // ended (queued at once when it has already ended or nothing is read);
    // not at all once context is gone. Main thread only, with the
    // application made; the last call's `ready` is the one called.
    void whenRead(QObject* context, std::function<void()> ready);

private:
    struct Outcome {
        std::optional<SxPlatform::FileStamp> before, after;  // around the read
        DocumentPhotoFile file;
        std::exception_ptr thrown;
    };
    // Whether the read has ended and who is told then; shared with the worker.
    struct Ending {
        std::mutex lock;
        bool ended = false;
        bool waiting = false;  // a `ready` is waiting for the end
        QPointer<QObject> context;  // main thread only
        std::function<void()> ready;  // main thread only
        // Calls `ready` when context is still there; main thread.
        void Deliver();
    };

    QString path_;
    std::shared_ptr<Ending> ending_ = std::make_shared<Ending>();
    std::future<Outcome> outcome_;
    PhotoPrefetch* previous_ = nullptr;
};
