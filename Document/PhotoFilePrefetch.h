#pragma once
// A photo file read by a background job (Foundation/SxJobs.h) ahead of the
// open that will want it, and handed to that open when it opens that same
// file: the same path, and the file as it was while it was read
// (Foundation/SxFiles.h FileStamp). Another path or a changed file is read
// afresh. The shell's PhotoPrefetch (App/PhotoPrefetch.h) reads the photo of
// the command line through it while the program starts.
//
// The hand-over keeps the read's outcome as it was: the picture, or the
// reason it failed, or an exception it threw, thrown again where the open
// would have met it. One thread uses a prefetch; its read runs on another.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "Document/Document.h"
#include "Foundation/SxFiles.h"
#include "Foundation/SxJobs.h"

class PhotoFilePrefetch {
public:
    // Reads the photo file at a path; called on the job's thread.
    using Reader = std::function<DocumentPhotoFile(const std::string& path)>;

    // Starts reading path; nothing for an empty path or no reader.
    PhotoFilePrefetch(const std::string& path, Reader read);
    // Waits for the read.
    ~PhotoFilePrefetch() = default;
    PhotoFilePrefetch(const PhotoFilePrefetch&) = delete;
    PhotoFilePrefetch& operator=(const PhotoFilePrefetch&) = delete;

    // When path is the file read here and it has not changed: waits for the
    // read, hands its outcome over and returns true (or throws what the read
    // threw). Otherwise false, *file left alone. Either way the prefetch is
    // used up: only the first open takes it.
    bool take(const std::string& path, DocumentPhotoFile* file);
    // Whether it reads path and is not used up yet (a take of path would
    // wait for it rather than read).
    bool holds(const std::string& path) const { return outcome_.Valid() && path_ == path; }

private:
    struct Outcome {
        std::optional<SxPlatform::FileStamp> before, after;  // around the read
        DocumentPhotoFile file;
        std::exception_ptr thrown;
    };

    std::string path_;
    SxValueJob<Outcome> outcome_;
};
