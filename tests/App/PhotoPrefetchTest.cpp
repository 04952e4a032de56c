// The photo of the command line decoded while the program starts: handed to
// the first open of the same, unchanged file, and only then. What a prefetch
// hands over when is tested with the document's PhotoFilePrefetch
// (tests/Document/PhotoFilePrefetchTest.cpp); here the program's paths and
// the program's prefetch.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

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
