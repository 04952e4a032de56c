#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <string>

#include "Foundation/SxFiles.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtResources.h"
#include "support/Fixtures.h"
#include "support/MagickCodec.h"
#include "support/TestImages.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

class QtResources : public ::testing::Test {
protected:
    void SetUp() override {
        SxPlatform::SetResourceDirectory(resources_.Path());
        const auto image = MakeImage(2, 1, {SxMakeColorWord(255, 10, 20, 30), SxMakeColorWord(255, 40, 50, 60)});
        plain_ = MagickEncode(*image, "PNG");
        scrambled_ = plain_;
        SxScrambleBytes(scrambled_);
        resources_.Write("plain.png", plain_);
        resources_.Write("scrambled.png", scrambled_);
        resources_.Write("Thumbnail_X/thumb.png", plain_);
        resources_.Write("Thumbnail_X/scrambled.png", scrambled_);
        resources_.Write("junk.png", "junk");
        outside_.Write("abs.png", plain_);
        outside_.Write("abs-scrambled.png", scrambled_);
    }
    void TearDown() override { SxPlatform::SetResourceDirectory(""); }

    static bool IsSample(const QImage& q) {
        return q.size() == QSize(2, 1) && q.pixel(0, 0) == qRgb(10, 20, 30) && q.pixel(1, 0) == qRgb(40, 50, 60);
    }

    ScratchFolder resources_, outside_;
    std::string plain_, scrambled_;
};

}  // namespace

TEST_F(QtResources, NamedImagesAreNeverUnscrambled) {
    EXPECT_TRUE(IsSample(SxLoadNSImageNamed("plain.png")));
    EXPECT_TRUE(IsSample(SxLoadNSImageNamed("Thumbnail_X/thumb.png")));
    EXPECT_TRUE(IsSample(SxLoadNSImageNamed(Q(outside_.File("abs.png")))));
    SxPictureError error = SxPictureError::None;
    EXPECT_TRUE(SxLoadNSImageNamed("scrambled.png", &error).isNull());
    EXPECT_EQ(error, SxPictureError::NotAPicture);
    EXPECT_TRUE(SxLoadNSImageNamed("missing.png", &error).isNull());
    EXPECT_EQ(error, SxPictureError::NotFound);
    EXPECT_TRUE(SxLoadNSImageNamed("../plain.png").isNull());
}

TEST_F(QtResources, OrScrambledFallsBackOnTheFileFound) {
    EXPECT_TRUE(IsSample(SxLoadNSImageNamedOrScrambled("plain.png")));
    EXPECT_TRUE(IsSample(SxLoadNSImageNamedOrScrambled("scrambled.png")));
    EXPECT_TRUE(IsSample(SxLoadNSImageNamedOrScrambled("Thumbnail_X/scrambled.png")));
    EXPECT_TRUE(IsSample(SxLoadNSImageNamedOrScrambled(Q(outside_.File("abs-scrambled.png")))));
    EXPECT_TRUE(SxLoadNSImageNamedOrScrambled("junk.png").isNull());
}

TEST_F(QtResources, ScrambledFirstThenPlain) {
    EXPECT_TRUE(IsSample(SxLoadScrambledNSImageNamed("scrambled.png")));
    EXPECT_TRUE(IsSample(SxLoadScrambledNSImageNamed("plain.png")));  // the plain file after the scrambled try
    EXPECT_TRUE(IsSample(SxLoadScrambledNSImageNamed(Q(outside_.File("abs-scrambled.png")))));
    SxPictureError error = SxPictureError::None;
    EXPECT_TRUE(SxLoadScrambledNSImageNamed("missing.png", &error).isNull());
    EXPECT_EQ(error, SxPictureError::NotFound);

    EXPECT_TRUE(IsSample(SxLoadScrambledNSImage(Q(resources_.File("scrambled.png")))));
    EXPECT_TRUE(SxLoadScrambledNSImage(Q(resources_.File("plain.png")), &error).isNull());
    EXPECT_EQ(error, SxPictureError::NotAPicture);
    EXPECT_TRUE(SxLoadScrambledNSImage(Q(resources_.File("missing.png")), &error).isNull());
    EXPECT_EQ(error, SxPictureError::NotFound);
}
