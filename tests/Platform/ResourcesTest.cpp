// The bundle's pictures that the effects, the lists and the interface read by
// name are there, decode, and fit the places they are drawn in.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QImage>

#include <memory>
#include <numeric>
#include <string>

#include "Image/Core/SxImage.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtResources.h"
#include "support/OpenedPictures.h"

namespace {

// The fixture keeps no state. Its two helpers only shorten the calls the tests repeat, so each
// test stands alone and runs in any order.
class Resources : public ::testing::Test {
protected:
    // Keeps only the decoded QImage of the named picture. A missing or undecodable file shows up
    // as a null image, which is what the tests check with isNull.
    static QImage Named(const char* name) { return SxLoadNSImageNamed(QString::fromUtf8(name)).image; }
    // The tests depend on this list's order: the thumbnail and border lists must have
    // "0a-none.png" at front().
    static std::vector<std::string> List(const char* folder) { return SxListResourceImages(folder); }
};

TEST_F(Resources, PicturesReadByName) {
    for (const char* name : {"drag-image-here.png", "bkgnd-pattern.png", "bar_bottom.png", "tab-border-filler.png"}) {
        EXPECT_FALSE(Named(name).isNull()) << name;
    }
    for (const char* tab : {"layers", "style", "adjust", "overlay"}) {
        // Each tab pairs a normal and an active picture, e.g. "tab-layers.png" with
        // "tab-layers-active.png", and the two must have the same size.
        const std::string normal = std::string("tab-") + tab + ".png", active = std::string("tab-") + tab + "-active.png";
        const QImage a = Named(normal.c_str()), b = Named(active.c_str());
        // ASSERT instead of EXPECT, because comparing a null image's size would report a false
        // mismatch. Inside the loop, an ASSERT ends the whole test, so a missing tab hides the
        // tabs after it.
        ASSERT_FALSE(a.isNull()) << normal;
        ASSERT_FALSE(b.isNull()) << active;
        EXPECT_EQ(a.size(), b.size()) << tab;
    }
    for (const char* row : {"LayerTop.png", "LayerTop-Active.png", "LayerTop-Drag.png"}) {
        EXPECT_EQ(Named(row).size(), QSize(253, 55)) << row;  // the layer row's frame
    }
    for (const char* button : {"butn_delete-preset.png", "butn-close.png", "butn-close-over.png"}) {
        EXPECT_EQ(Named(button).size(), QSize(17, 17)) << button;
    }
}

TEST_F(Resources, CategoryPicturesFitOneRow) {
    int total = 0;
    for (const char* effect : {"BlackAndWhite", "Aldermoor", "Zavidezezav"}) {
        const QImage normal = Named((std::string(effect) + ".png").c_str());
        const QImage active = Named((std::string(effect) + "-active.png").c_str());
        ASSERT_FALSE(normal.isNull()) << effect;
        ASSERT_FALSE(active.isNull()) << effect;
        EXPECT_EQ(normal.size(), active.size()) << effect;
        // Only the normal widths are summed, since the check above has already matched each active
        // picture to its normal one.
        total += normal.width();
    }
    EXPECT_LE(total, 336);  // the three categories share one row of the Style panel
}

TEST_F(Resources, GrainAndTextures) {
    for (const char* name : {"GrainImage.jpg", "Canvas.jpg", "Fibers.jpg", "Gouche1.JPG", "Gouche2.JPG", "Gouche3.JPG",
                             "Gouche4.JPG", "Realism-1.JPG", "Realism-2.JPG", "Realism-3.JPG", "Realism-4.JPG"}) {
        // The unique_ptr frees the picture on every exit, including a failed ASSERT. A null result
        // means the texture did not load.
        std::unique_ptr<SxImageAlphaByte> grey(Take(SxLoadImageAlphaByte(name)));
        ASSERT_TRUE(grey) << name;
        EXPECT_GE(grey->width, 256) << name;
        EXPECT_GE(grey->height, 256) << name;
    }
    // The grain is neutral on average: it adds texture, not brightness.
    std::unique_ptr<SxImageAlphaByte> grain(Take(SxLoadImageAlphaByte("GrainImage.jpg")));
    ASSERT_TRUE(grain);
    // Starting the sum at 0.0 makes std::accumulate add in double, so the sum of every byte cannot
    // overflow a byte or an int before it is divided by the pixel count.
    const double mean = std::accumulate(grain->data, grain->data + grain->PixelCount(), 0.0) / double(grain->PixelCount());
    // This accepts any mean from 124 to 130.
    EXPECT_NEAR(mean, 127.0, 3.0);
}

TEST_F(Resources, OverlaysAndTheirThumbnails) {
    const std::vector<std::string> overlays = List("Overlays");
    const std::vector<std::string> thumbs = List("Thumbnail_Overlays");
    ASSERT_FALSE(thumbs.empty());
    EXPECT_EQ(thumbs.front(), "0a-none.png");
    // Both named overlays must be in the folder. "a-none.png" is the one checked for neutrality
    // below.
    EXPECT_NE(std::find(overlays.begin(), overlays.end(), "grunge-02.png"), overlays.end());
    EXPECT_NE(std::find(overlays.begin(), overlays.end(), "a-none.png"), overlays.end());
    EXPECT_GE(overlays.size(), 6u);

    for (const std::string& name : overlays) {
        SCOPED_TRACE(name);
        std::unique_ptr<SxImageRgbaBytes> picture(Take(SxLoadImageRgbaBytes("Overlays/" + name)));
        ASSERT_TRUE(picture);
        // The limit is on the larger side: 2000 x 1500 passes, 2001 x 10 fails.
        EXPECT_LE(std::max(picture->width, picture->height), 2000);
        const bool listed = std::find(thumbs.begin(), thumbs.end(), name) != thumbs.end();
        EXPECT_EQ(listed, name != "a-none.png");  // every real overlay has a thumbnail, "none" has its own
    }
    for (const std::string& name : thumbs) {
        SCOPED_TRACE(name);
        const QImage thumb = SxLoadNSImageNamed(QString::fromStdString("Thumbnail_Overlays/" + name)).image;
        ASSERT_FALSE(thumb.isNull());
        EXPECT_LE(thumb.width(), 100);
        EXPECT_LE(thumb.height(), 100);
        // "0a-none.png" is the thumbnail with no overlay file behind it. Every other thumbnail
        // must name an existing overlay, so apart from the none entries the two lists match one to
        // one.
        if (name != "0a-none.png") {
            EXPECT_NE(std::find(overlays.begin(), overlays.end(), name), overlays.end());
        }
    }
}

// A preset may name "a-none.png" (a random pick stores it): loaded as an
// overlay it must change nothing, so it is flat neutral grey.
TEST_F(Resources, NoneOverlayIsNeutral) {
    std::unique_ptr<SxImageRgbaBytes> none(Take(SxLoadImageRgbaBytes("Overlays/a-none.png")));
    ASSERT_TRUE(none);
    for (int64_t i = 0; i < none->PixelCount(); ++i) {
        const SxRgbaBytes p = none->pixels[i];
        // Alpha comes first, as in SxRgbaBytes(a, r, g, b) elsewhere, so this is opaque with each
        // colour at 127. ASSERT stops at the first wrong pixel instead of failing once per pixel.
        ASSERT_EQ(p, SxRgbaBytes(255, 127, 127, 127));
    }
}

TEST_F(Resources, BackgroundsAndBorders) {
    const std::vector<std::string> backgrounds = List("Backgrounds");
    EXPECT_FALSE(backgrounds.empty());
    for (const std::string& name : backgrounds) {
        std::unique_ptr<SxImageRgbaBytes> picture(Take(SxLoadImageRgbaBytes("Backgrounds/" + name)));
        // Backgrounds are only checked to decode; their size is not limited.
        EXPECT_TRUE(picture) << name;
    }
    const std::vector<std::string> borders = List("Thumbnail_OldBorders");
    ASSERT_FALSE(borders.empty());
    // The old-borders list must also begin with its none entry.
    EXPECT_EQ(borders.front(), "0a-none.png");
    for (const std::string& name : borders) {
        EXPECT_FALSE(SxLoadNSImageNamed(QString::fromStdString("Thumbnail_OldBorders/" + name)).image.isNull()) << name;
    }
}

TEST_F(Resources, BundleStaysSmall) {
    qint64 total = 0;
    // QDir::Files with Subdirectories counts the size of every file in every folder under the
    // resource directory, and skips the directory entries themselves.
    QDirIterator it(QString::fromStdString(SxPlatform::ResourceDirectory()), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) total += QFileInfo(it.next()).size();
    // A total of zero would mean nothing was found, and without this check the size cap below
    // would then pass on nothing.
    EXPECT_GT(total, 0);
    // The cap is 30 × 1024 × 1024 = 31,457,280 bytes. The ll suffix keeps the product in 64 bits,
    // the same as qint64.
    EXPECT_LT(total, 30ll * 1024 * 1024);
}

}  // namespace
