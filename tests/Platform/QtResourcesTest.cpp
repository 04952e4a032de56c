/*
 * Loads PNG pictures by name from a resource directory and by absolute path, and checks which
 * loaders accept plain or scrambled bytes. The fixture sets the directory before each test and
 * clears it after. Plain-only lookup refuses scrambled files, the OrScrambled loader tries both,
 * and the scrambled loaders try scrambled bytes first.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <string>

#include "Foundation/SxFiles.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtResources.h"
#include "support/Fixtures.h"
#include "support/MagickCodec.h"
#include "support/QtPictureResults.h"
#include "support/TestImages.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// SetUp writes one 2 by 1 PNG as plain and scrambled copies, also in a subfolder, plus a junk
// file, and copies into a second folder for absolute paths.
class QtResources : public ::testing::Test {
protected:
    void SetUp() override {
        SxPlatform::SetResourceDirectory(resources_.Path());
        const auto image = MakeImage(2, 1, {SxMakeColorWord(255, 10, 20, 30), SxMakeColorWord(255, 40, 50, 60)});
        plain_ = MagickEncode(*image, "PNG");
        scrambled_ = plain_;
        // Scrambles the copy in place, leaving plain_ as the original PNG bytes.
        SxScrambleBytes(scrambled_);
        resources_.Write("plain.png", plain_);
        resources_.Write("scrambled.png", scrambled_);
        resources_.Write("Thumbnail_X/thumb.png", plain_);
        resources_.Write("Thumbnail_X/scrambled.png", scrambled_);
        resources_.Write("junk.png", "junk");
        outside_.Write("abs.png", plain_);
        outside_.Write("abs-scrambled.png", scrambled_);
    }
    // Clears the resource directory so no later test resolves names into this scratch folder.
    void TearDown() override { SxPlatform::SetResourceDirectory(""); }

    // Both sample pixels are opaque, so they compare with qRgb.
    static bool IsSample(const QImage& q) {
        return q.size() == QSize(2, 1) && q.pixel(0, 0) == qRgb(10, 20, 30) && q.pixel(1, 0) == qRgb(40, 50, 60);
    }

    ScratchFolder resources_, outside_;
    std::string plain_, scrambled_;
};

}  // namespace

TEST_F(QtResources, NamedImagesAreNeverUnscrambled) {
    EXPECT_TRUE(IsSample(SxLoadNSImageNamed("plain.png").image));
    EXPECT_TRUE(IsSample(SxLoadNSImageNamed("Thumbnail_X/thumb.png").image));
    EXPECT_TRUE(IsSample(SxLoadNSImageNamed(Q(outside_.File("abs.png"))).image));
    // A file that exists but does not decode is NotAPicture, kept apart from a missing file's
    // NotFound.
    EXPECT_EQ(Refusal(SxLoadNSImageNamed("scrambled.png")), SxPictureError::NotAPicture);
    EXPECT_EQ(Refusal(SxLoadNSImageNamed("missing.png")), SxPictureError::NotFound);
    // A name climbing out of the resource directory yields no image.
    EXPECT_TRUE(SxLoadNSImageNamed("../plain.png").image.isNull());
}

TEST_F(QtResources, OrScrambledFallsBackOnTheFileFound) {
    EXPECT_TRUE(IsSample(SxLoadNSImageNamedOrScrambled("plain.png").image));
    EXPECT_TRUE(IsSample(SxLoadNSImageNamedOrScrambled("scrambled.png").image));
    EXPECT_TRUE(IsSample(SxLoadNSImageNamedOrScrambled("Thumbnail_X/scrambled.png").image));
    EXPECT_TRUE(IsSample(SxLoadNSImageNamedOrScrambled(Q(outside_.File("abs-scrambled.png"))).image));
    // Bytes that are neither a plain nor a scrambled picture yield a null image.
    EXPECT_TRUE(SxLoadNSImageNamedOrScrambled("junk.png").image.isNull());
}

TEST_F(QtResources, ScrambledFirstThenPlain) {
    EXPECT_TRUE(IsSample(SxLoadScrambledNSImageNamed("scrambled.png").image));
    EXPECT_TRUE(IsSample(SxLoadScrambledNSImageNamed("plain.png").image));  // the plain file after the scrambled try
    EXPECT_TRUE(IsSample(SxLoadScrambledNSImageNamed(Q(outside_.File("abs-scrambled.png"))).image));
    EXPECT_EQ(Refusal(SxLoadScrambledNSImageNamed("missing.png")), SxPictureError::NotFound);

    EXPECT_TRUE(IsSample(SxLoadScrambledNSImage(Q(resources_.File("scrambled.png"))).image));
    // Loading scrambled by path has no plain fallback, so a plain file is NotAPicture.
    EXPECT_EQ(Refusal(SxLoadScrambledNSImage(Q(resources_.File("plain.png")))), SxPictureError::NotAPicture);
    EXPECT_EQ(Refusal(SxLoadScrambledNSImage(Q(resources_.File("missing.png")))), SxPictureError::NotFound);
}
