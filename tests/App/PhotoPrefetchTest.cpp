// The photo of the command line decoded while the program starts: handed to
// the first open of the same, unchanged file, and only then.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>

#include "App/PhotoPrefetch.h"

namespace {

class PhotoPrefetchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = temp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // A reader that counts its calls and gives a picture as wide as the file is long.
    PhotoPrefetch::Reader Counting() {
        return [this](const QString& path) {
            ++decodes;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return DocumentPhotoFile{nullptr, DocumentError::Make(DocumentErrorCode::ReadFailed, "missing")};
            return DocumentPhotoFile{std::make_unique<SxImageRgbaBytes>(int(file.size()), 1), DocumentError::Ok()};
        };
    }

    QTemporaryDir temp;
    std::atomic<int> decodes{0};
};

TEST_F(PhotoPrefetchTest, TheSameFileIsTakenOnce) {
    const QString path = Write("photo.jpg", "12345");
    PhotoPrefetch prefetch(path, Counting());
    DocumentPhotoFile file{nullptr, DocumentError::Make(DocumentErrorCode::BadPhoto, "before")};
    ASSERT_TRUE(prefetch.take(path, &file));
    ASSERT_NE(file.photo, nullptr);
    EXPECT_EQ(file.photo->width, 5);
    EXPECT_TRUE(file.error.ok());
    // A second open of the same file decodes it again.
    file.photo.reset();
    EXPECT_FALSE(prefetch.take(path, &file));
    EXPECT_EQ(file.photo, nullptr);
    EXPECT_EQ(decodes, 1);
}

// Another path, or the file changed or replaced after (or while) it was
// decoded: nothing is handed over, and the prefetch is used up.
TEST_F(PhotoPrefetchTest, AnotherOrChangedFileIsNotTaken) {
    enum class Change { OtherPath, Rewritten, Replaced, Removed, NeverThere };
    for (Change change : {Change::OtherPath, Change::Rewritten, Change::Replaced, Change::Removed, Change::NeverThere}) {
        SCOPED_TRACE(int(change));
        const QString path = temp.filePath("photo.jpg");
        QFile::remove(path);
        if (change != Change::NeverThere) Write("photo.jpg", "12345");
        PhotoPrefetch prefetch(path, Counting());
        DocumentPhotoFile file;
        QString opened = path;
        // The worker has finished once take has waited for it; a change made
        // meanwhile is seen only then, so wait for the decode first.
        while (decodes == 0) std::this_thread::yield();
        switch (change) {
            case Change::OtherPath: opened = Write("other.jpg", "12345"); break;
            case Change::Rewritten: Write("photo.jpg", "1234567"); break;
            case Change::Replaced:  // the same bytes, renamed over it
                ASSERT_EQ(std::rename(QFile::encodeName(Write("new.jpg", "12345")).constData(),
                                      QFile::encodeName(path).constData()),
                          0);
                break;
            case Change::Removed: ASSERT_TRUE(QFile::remove(path)); break;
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
TEST_F(PhotoPrefetchTest, FailuresArriveAsThePlainDecodeGivesThem) {
    const QString path = Write("photo.jpg", "junk");
    {
        PhotoPrefetch prefetch(path, [](const QString&) {
            return DocumentPhotoFile{nullptr, DocumentError::Make(DocumentErrorCode::BadPhoto, "not a picture")};
        });
        DocumentPhotoFile file;
        ASSERT_TRUE(prefetch.take(path, &file));
        EXPECT_EQ(file.photo, nullptr);
        EXPECT_EQ(file.error.code, DocumentErrorCode::BadPhoto);
        EXPECT_EQ(file.error.message, "not a picture");
    }
    {
        PhotoPrefetch prefetch(path, [](const QString&) -> DocumentPhotoFile { throw std::bad_alloc(); });
        DocumentPhotoFile file;
        EXPECT_THROW(prefetch.take(path, &file), std::bad_alloc);
        EXPECT_FALSE(prefetch.take(path, &file));
    }
}

// The program's prefetch is the newest one alive; without one nothing is taken.
TEST_F(PhotoPrefetchTest, TheProgramsPrefetch) {
    const QString path = Write("photo.jpg", "123");
    DocumentPhotoFile file;
    EXPECT_FALSE(PhotoPrefetch::Take(path, &file));
    {
        PhotoPrefetch prefetch(path, Counting());
        ASSERT_TRUE(PhotoPrefetch::Take(path, &file));
        ASSERT_NE(file.photo, nullptr);
        EXPECT_EQ(file.photo->width, 3);
    }
    {
        // Never taken: it waits for its worker as it goes.
        PhotoPrefetch unused(path, Counting());
        const PhotoPrefetch empty(QString(), Counting());
        EXPECT_FALSE(PhotoPrefetch::Take(path, &file));
    }
    EXPECT_FALSE(PhotoPrefetch::Take(path, &file));
    EXPECT_EQ(decodes, 2);
}

}  // namespace
