/*
 * Runs a background job that reads a photo file and records its file stamp before and after the
 * read. It then hands that outcome to the first take asking for the same, unchanged path.
 */
#include "Document/PhotoFilePrefetch.h"

#include "Foundation/SxTrace.h"

PhotoFilePrefetch::PhotoFilePrefetch(const std::string& path, Reader read) : path_(path) {
    if (path_.empty() || !read) return;
    outcome_ = SxValueJob<Outcome>("sx-prefetch", SxJobPriority::Normal, [path, read = std::move(read)] {
        const SxPlatform::TraceSpan trace("prefetch");
        Outcome outcome;
        outcome.before = SxPlatform::StampOf(path);
        // An exception from the reader is kept rather than lost on the job's thread, so take can
        // throw it again on the opening thread.
        try {
            outcome.file = read(path);
        } catch (...) {
            outcome.file = {};
            outcome.thrown = std::current_exception();
        }
        outcome.after = SxPlatform::StampOf(path);
        return outcome;
    });
}

bool PhotoFilePrefetch::take(const std::string& path, DocumentPhotoFile* file) {
    if (!outcome_.Valid()) return false;
    Outcome outcome = outcome_.Take();  // used up from here on
    // A file that was not there, changed while it was read or since is read again.
    if (path != path_ || !outcome.before || outcome.after != outcome.before || SxPlatform::StampOf(path) != outcome.before)
        return false;
    // The stamps are compared first, so a failed read of a file that has since changed is read
    // again instead of being rethrown.
    if (outcome.thrown) std::rethrow_exception(outcome.thrown);
    *file = std::move(outcome.file);
    return true;
}
