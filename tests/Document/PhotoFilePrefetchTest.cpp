// A photo file read ahead by a background job: handed to the first open of
// the same, unchanged file and only then, with the read's failure or
// exception as it was; a take while the read runs waits for it, and so does
// a prefetch that goes untaken.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <thread>

#include "Document/PhotoFilePrefetch.h"
#include "support/Fixtures.h"

namespace {

class PhotoFilePrefetchTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        folder.Write(name, bytes);
        return folder.File(name);
    }

    // A reader that counts its calls and gives a picture as wide as the file
    // is long, noting the thread it ran on.
    PhotoFilePrefetch::Reader Counting() {
        return [this](const std::string& path) {
            readOn = std::this_thread::get_id();
            std::ifstream file(path, std::ios::binary | std::ios::ate);
            ++decodes;
            if (!file) return DocumentPhotoFile{nullptr, DocumentError::Make(DocumentErrorCode::ReadFailed, "missing")};
            return DocumentPhotoFile{std::make_unique<SxImageRgbaBytes>(int(file.tellg()), 1), DocumentError::Ok()};
        };
    }

    ScratchFolder folder;
    std::atomic<int> decodes{0};
    std::thread::id readOn;  // the reader's, read after the take
};

// The read runs on another thread while this one goes on; a take made while
// it runs waits for it and gets its picture. A second take reads afresh.
TEST_F(PhotoFilePrefetchTest, TheSameFileIsTakenOnceAfterItsReadOnAnotherThread) {
    const std::string path = Write("photo.jpg", "12345");
    std::atomic<bool> release{false};
    std::atomic<bool> reading{false};
    const PhotoFilePrefetch::Reader count = Counting();
    PhotoFilePrefetch prefetch(path, [&](const std::string& p) {
        reading.store(true);
        while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        return count(p);
    });
    EXPECT_TRUE(prefetch.holds(path));
    EXPECT_FALSE(prefetch.holds(path + "x"));
    while (!reading.load()) std::this_thread::yield();  // the read has begun, and waits
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.store(true);
    });
    DocumentPhotoFile file{nullptr, DocumentError::Make(DocumentErrorCode::BadPhoto, "before")};
    const bool taken = prefetch.take(path, &file);
    releaser.join();
    ASSERT_TRUE(taken);
    EXPECT_NE(readOn, std::this_thread::get_id());
    ASSERT_NE(file.photo, nullptr);
    EXPECT_EQ(file.photo->width, 5);
    EXPECT_TRUE(file.error.ok());
    EXPECT_FALSE(prefetch.holds(path));
    file.photo.reset();
    EXPECT_FALSE(prefetch.take(path, &file));
    EXPECT_EQ(file.photo, nullptr);
    EXPECT_EQ(decodes, 1);
}

// Another path, or the file changed or replaced after (or while) it was
// read: nothing is handed over, and the prefetch is used up.
TEST_F(PhotoFilePrefetchTest, AnotherOrChangedFileIsNotTaken) {
    enum class Change { OtherPath, Rewritten, Replaced, Removed, NeverThere };
    for (Change change : {Change::OtherPath, Change::Rewritten, Change::Replaced, Change::Removed, Change::NeverThere}) {
        SCOPED_TRACE(int(change));
        const std::string path = folder.File("photo.jpg");
        std::remove(path.c_str());
        if (change != Change::NeverThere) Write("photo.jpg", "12345");
        PhotoFilePrefetch prefetch(path, Counting());
        DocumentPhotoFile file;
        std::string opened = path;
        // The job has finished once take has waited for it; a change made
        // meanwhile is seen only then, so wait for the read first.
        while (decodes == 0) std::this_thread::yield();
        switch (change) {
            case Change::OtherPath: opened = Write("other.jpg", "12345"); break;
            case Change::Rewritten: Write("photo.jpg", "1234567"); break;
            case Change::Replaced:  // the same bytes, renamed over it
                ASSERT_EQ(std::rename(Write("new.jpg", "12345").c_str(), path.c_str()), 0);
                break;
            case Change::Removed: ASSERT_EQ(std::remove(path.c_str()), 0); break;
            case Change::NeverThere: break;
        }
        EXPECT_FALSE(prefetch.take(opened, &file));
        EXPECT_EQ(file.photo, nullptr);
        EXPECT_TRUE(file.error.ok());
        EXPECT_FALSE(prefetch.take(path, &file));  // used up
        decodes = 0;
    }
}

// A failed read hands over its reason; an exception is thrown where the
// open would have met it.
TEST_F(PhotoFilePrefetchTest, FailuresArriveAsThePlainReadGivesThem) {
    const std::string path = Write("photo.jpg", "junk");
    {
        PhotoFilePrefetch prefetch(path, [](const std::string&) {
            return DocumentPhotoFile{nullptr, DocumentError::Make(DocumentErrorCode::BadPhoto, "not a picture")};
        });
        DocumentPhotoFile file;
        ASSERT_TRUE(prefetch.take(path, &file));
        EXPECT_EQ(file.photo, nullptr);
        EXPECT_EQ(file.error.code, DocumentErrorCode::BadPhoto);
        EXPECT_EQ(file.error.message, "not a picture");
    }
    {
        PhotoFilePrefetch prefetch(path, [](const std::string&) -> DocumentPhotoFile { throw std::bad_alloc(); });
        DocumentPhotoFile file;
        EXPECT_THROW(prefetch.take(path, &file), std::bad_alloc);
        EXPECT_FALSE(prefetch.take(path, &file));
    }
}

// One never taken waits for its read as it goes (the reader's data stays
// until then); none starts for an empty path or without a reader.
TEST_F(PhotoFilePrefetchTest, AnUntakenPrefetchWaitsForItsReadAsItGoes) {
    const std::string path = Write("photo.jpg", "123");
    auto seen = std::make_unique<int>(0);
    {
        PhotoFilePrefetch prefetch(path, [&seen, count = Counting()](const std::string& p) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            *seen = 1;
            return count(p);
        });
    }
    EXPECT_EQ(*seen, 1);
    seen.reset();
    EXPECT_EQ(decodes, 1);
    PhotoFilePrefetch empty("", Counting());
    PhotoFilePrefetch none(path, nullptr);
    DocumentPhotoFile file;
    EXPECT_FALSE(empty.holds(""));
    EXPECT_FALSE(none.holds(path));
    EXPECT_FALSE(empty.take("", &file));
    EXPECT_FALSE(none.take(path, &file));
    EXPECT_EQ(decodes, 1);
}

}  // namespace
