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

    // A decoder that counts its calls and gives a picture as wide as the file is long.
    PhotoPrefetch::Decoder Counting() {
        return [this](const QString& path, SxPictureError* error) {
            ++decodes;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                *error = SxPictureError::NotFound;
                return std::unique_ptr<SxImageRgbaBytes>();
            }
            return std::make_unique<SxImageRgbaBytes>(int(file.size()), 1);
        };
    }

    QTemporaryDir temp;
    std::atomic<int> decodes{0};
};

TEST_F(PhotoPrefetchTest, TheSameFileIsTakenOnce) {
    const QString path = Write("photo.jpg", "12345");
    PhotoPrefetch prefetch(path, Counting());
    std::unique_ptr<SxImageRgbaBytes> photo;
    SxPictureError error = SxPictureError::Unreadable;
    ASSERT_TRUE(prefetch.take(path, &photo, &error));
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->width, 5);
    EXPECT_EQ(error, SxPictureError::None);
    // A second open of the same file decodes it again.
    photo.reset();
    EXPECT_FALSE(prefetch.take(path, &photo, &error));
    EXPECT_EQ(photo, nullptr);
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
        std::unique_ptr<SxImageRgbaBytes> photo;
        SxPictureError error = SxPictureError::None;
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
        EXPECT_FALSE(prefetch.take(opened, &photo, &error));
        EXPECT_EQ(photo, nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        EXPECT_FALSE(prefetch.take(path, &photo, &error));  // used up
        decodes = 0;
    }
}

// A failed decode hands over its reason; an exception is thrown where the
// open would have met it.
TEST_F(PhotoPrefetchTest, FailuresArriveAsThePlainDecodeGivesThem) {
    const QString path = Write("photo.jpg", "junk");
    {
        PhotoPrefetch prefetch(path, [](const QString&, SxPictureError* error) {
            *error = SxPictureError::NotAPicture;
            return std::unique_ptr<SxImageRgbaBytes>();
        });
        std::unique_ptr<SxImageRgbaBytes> photo;
        SxPictureError error = SxPictureError::None;
        ASSERT_TRUE(prefetch.take(path, &photo, &error));
        EXPECT_EQ(photo, nullptr);
        EXPECT_EQ(error, SxPictureError::NotAPicture);
    }
    {
        PhotoPrefetch prefetch(path, [](const QString&, SxPictureError*) -> std::unique_ptr<SxImageRgbaBytes> {
            throw std::bad_alloc();
        });
        std::unique_ptr<SxImageRgbaBytes> photo;
        SxPictureError error = SxPictureError::None;
        EXPECT_THROW(prefetch.take(path, &photo, &error), std::bad_alloc);
        EXPECT_FALSE(prefetch.take(path, &photo, &error));
    }
}

// The program's prefetch is the newest one alive; without one nothing is taken.
TEST_F(PhotoPrefetchTest, TheProgramsPrefetch) {
    const QString path = Write("photo.jpg", "123");
    std::unique_ptr<SxImageRgbaBytes> photo;
    SxPictureError error = SxPictureError::None;
    EXPECT_FALSE(PhotoPrefetch::Take(path, &photo, &error));
    {
        PhotoPrefetch prefetch(path, Counting());
        ASSERT_TRUE(PhotoPrefetch::Take(path, &photo, &error));
        ASSERT_NE(photo, nullptr);
        EXPECT_EQ(photo->width, 3);
    }
    {
        // Never taken: it waits for its worker as it goes.
        PhotoPrefetch unused(path, Counting());
        const PhotoPrefetch empty(QString(), Counting());
        EXPECT_FALSE(PhotoPrefetch::Take(path, &photo, &error));
    }
    EXPECT_FALSE(PhotoPrefetch::Take(path, &photo, &error));
    EXPECT_EQ(decodes, 2);
}

}  // namespace
