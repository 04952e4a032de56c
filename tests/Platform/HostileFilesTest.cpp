// Pictures and picture files as a hostile user or a full disk present them:
// writers that fail part way, special files, decompression bombs and damaged
// pictures. Every fixture is made in memory (support/HostilePictures.h).

#include <gtest/gtest.h>

#include <QString>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/SxFiles.h"
#include "Image/Core/SxPictureFiles.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtWriters.h"
#include "support/Fixtures.h"
#include "support/HostilePictures.h"
#include "support/MagickCodec.h"
#include "support/TestImages.h"

namespace {

class InstallDecoder : public ::testing::Environment {
public:
    void SetUp() override { SxInstallQtPictureDecoder(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new InstallDecoder);

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::unique_ptr<SxImageRgbaBytes> Decode(std::string_view bytes, SxPictureError* error) {
    return std::unique_ptr<SxImageRgbaBytes>(SxGetPictureDecoder()->DecodeRgba(bytes, error));
}

// ---- Writers ----

// Fails the step under test with ENOSPC.
SxPlatform::WriteStep gFailingStep;
int FailStep(SxPlatform::WriteStep step, size_t) { return step == gFailingStep ? ENOSPC : 0; }

struct FaultScope {
    explicit FaultScope(SxPlatform::WriteStep step) {
        gFailingStep = step;
        SxPlatform::SetWriteFault(&FailStep);
    }
    ~FaultScope() { SxPlatform::SetWriteFault(nullptr); }
};

using Writer = std::function<bool(const QString& path, QString* error)>;

struct NamedWriter {
    const char* name;
    const char* file;
    Writer write;
};

std::vector<NamedWriter> Writers() {
    static const QImage image = hostile::Gradient(300, 200);
    static const std::unique_ptr<SxImageRgbaBytes> pixels(SxImageRgbaBytesFromQImage(image));
    return {
        {"jpeg", "a.jpg", [](const QString& p, QString* e) { return SxSaveCGImageAsJPEG(image, p, e); }},
        {"png", "a.png", [](const QString& p, QString* e) { return SxSaveCGImageAsPNG(image, p, e); }},
        {"tiff", "a.tif", [](const QString& p, QString* e) { return SxSaveCGImageAsTIFF(image, p, e); }},
        {"by extension", "a.png", [](const QString& p, QString* e) { return SxSaveImageByExtension(*pixels, p, e); }},
    };
}

}  // namespace

// A write, flush, close or rename that fails leaves the old file byte for byte,
// no temporary file, and a reason; before, the JPEG, PNG and TIFF writers
// reported success over a 0-byte file.
TEST(HostileWriters, FailureAtAnyStepKeepsTheOldFile) {
    using Step = SxPlatform::WriteStep;
    for (const NamedWriter& writer : Writers()) {
        for (Step step : {Step::Create, Step::Write, Step::Sync, Step::Close, Step::Rename}) {
            SCOPED_TRACE(std::string(writer.name) + " step " + std::to_string(int(step)));
            ScratchFolder folder;
            const std::string old = "the old picture";
            folder.Write(writer.file, old);
            QString reason;
            {
                FaultScope fault(step);
                EXPECT_FALSE(writer.write(Q(folder.File(writer.file)), &reason));
            }
            EXPECT_TRUE(reason.contains(QStringLiteral("No space left on device"))) << reason.toStdString();
            EXPECT_TRUE(SxPlatform::ReadFile(folder.File(writer.file)) == old);
            EXPECT_EQ(SxPlatform::ListDirectory(folder.Path()), std::vector<std::string>{writer.file});
        }
        // And without a fault the same writer replaces the file.
        ScratchFolder folder;
        folder.Write(writer.file, "old");
        QString reason = QStringLiteral("unset");
        EXPECT_TRUE(writer.write(Q(folder.File(writer.file)), &reason)) << writer.name;
        EXPECT_TRUE(reason.isEmpty());
        EXPECT_GT(SxPlatform::ReadFile(folder.File(writer.file)).value_or("").size(), 100u);
    }
}

// Links and special files are never written through, and a missing folder is
// a failure with its reason.
TEST(HostileWriters, RefusesLinksSpecialFilesAndMissingFolders) {
    ScratchFolder folder, outside;
    outside.Write("victim.jpg", "precious");
    ASSERT_EQ(::symlink(outside.File("victim.jpg").c_str(), folder.File("link.jpg").c_str()), 0);
    ASSERT_EQ(::mkfifo(folder.File("fifo.jpg").c_str(), 0600), 0);
    const QImage image = hostile::Gradient(8, 8);
    QString reason;
    EXPECT_FALSE(SxSaveCGImageAsJPEG(image, Q(folder.File("link.jpg")), &reason));
    EXPECT_EQ(reason, QStringLiteral("the file is a symbolic link"));
    EXPECT_EQ(SxPlatform::ReadFile(outside.File("victim.jpg")), "precious");
    EXPECT_FALSE(SxSaveCGImageAsJPEG(image, Q(folder.File("fifo.jpg")), &reason));
    EXPECT_EQ(reason, QStringLiteral("it is not a regular file"));
    EXPECT_FALSE(SxSaveCGImageAsJPEG(image, Q(folder.File("no/such/folder/a.jpg")), &reason));
    EXPECT_EQ(reason, QStringLiteral("No such file or directory"));
}

// A real full file system and a read-only one, where this process may mount a
// small tmpfs (root outside a sandbox); skipped elsewhere.
TEST(HostileWriters, FullAndReadOnlyFileSystem) {
    ScratchFolder folder;
    const std::string mountPoint = folder.File("small");
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string target = mountPoint + "/a.png";
    const std::string old = "old picture";
    ASSERT_TRUE(SxPlatform::WriteFileAtomically(target, old));
    // Fill the rest of the disk.
    const std::string filler = mountPoint + "/filler";
    SxPlatform::WriteFileAtomically(filler, std::string(60 * 1024, 'x'));
    const QImage large = hostile::Gradient(400, 400);  // far more than the space left as PNG
    QString reason;
    EXPECT_FALSE(SxSaveCGImageAsPNG(large, Q(target), &reason));
    EXPECT_EQ(reason, QStringLiteral("No space left on device"));
    EXPECT_EQ(SxPlatform::ReadFile(target), old);
    EXPECT_EQ(SxPlatform::ListDirectory(mountPoint).size(), 2u);

    ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    EXPECT_FALSE(SxSaveCGImageAsJPEG(hostile::Gradient(8, 8), Q(target), &reason));
    EXPECT_EQ(reason, QStringLiteral("Read-only file system"));
    EXPECT_EQ(SxPlatform::ReadFile(target), old);
}

// ---- Special files ----

// A pipe, directly or through a link, is refused at once (it used to block the
// loader forever), as is a folder.
TEST(HostileSpecialFiles, PipesAndFoldersAreRefusedWithoutWaiting) {
    ScratchFolder folder;
    ASSERT_EQ(::mkfifo(folder.File("pipe.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(folder.File("pipe.jpg").c_str(), folder.File("link.jpg").c_str()), 0);
    ASSERT_EQ(::mkdir(folder.File("folder.jpg").c_str(), 0700), 0);
    for (const char* name : {"pipe.jpg", "link.jpg", "folder.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.File(name);
        SxPictureError error = SxPictureError::None;
        EXPECT_EQ(std::unique_ptr<SxImageRgbaBytes>(SxLoadImageRgbaBytes(path, &error)), nullptr);
        EXPECT_EQ(error, SxPictureError::NotAFile);
        EXPECT_STREQ(SxPictureErrorMessage(error), "This is not a picture file: only regular files can be opened.");
        EXPECT_EQ(std::unique_ptr<SxImageAlphaByte>(SxLoadImageAlphaByte(path, &error)), nullptr);
        EXPECT_EQ(error, SxPictureError::NotAFile);
        SxImageRgbaBytes image;
        EXPECT_FALSE(image.LoadFromFile(path, &error));
        EXPECT_EQ(error, SxPictureError::NotAFile);
        EXPECT_EQ(std::unique_ptr<SxImageRgbaBytes>(SxLoadCameraRaw(path, &error)), nullptr);
        EXPECT_EQ(error, SxPictureError::NotAFile);
    }
}

// ---- Decompression bombs ----

// Headers that claim 16384 x 16384 pixels (inside the pixel limit) over a few
// bytes are refused before anything is allocated; they used to take gigabytes
// and up to half a minute. Complete pictures of every kind still decode.
TEST(HostileBombs, HeadersClaimingMoreThanTheFileHoldsAreRefused) {
    const struct {
        const char* name;
        std::string bytes;
    } bombs[] = {
        {"progressive JPEG", hostile::ProgressiveJpegBomb()},
        {"baseline JPEG", hostile::BaselineJpegBomb()},
        {"BMP", hostile::BmpBomb()},
        {"run-length BMP", hostile::RleBmpBomb()},
        {"PNG", hostile::PngBomb()},
    };
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        ASSERT_FALSE(bomb.bytes.empty());
        EXPECT_LT(bomb.bytes.size(), 8192u);
        SxPictureError error = SxPictureError::None;
        EXPECT_EQ(Decode(bomb.bytes, &error), nullptr);
        EXPECT_EQ(error, SxPictureError::Truncated);
        EXPECT_EQ(std::unique_ptr<SxImageAlphaByte>(SxGetPictureDecoder()->DecodeGrey(bomb.bytes, &error)), nullptr);
        EXPECT_EQ(error, SxPictureError::Truncated);
        EXPECT_TRUE(SxDecodeQImage(bomb.bytes, &error).isNull());
        EXPECT_EQ(error, SxPictureError::Truncated);
    }
    EXPECT_EQ(hostile::BmpBomb().size(), 118u);
}

TEST(HostileBombs, CompletePicturesOfEveryKindStillDecode) {
    const QImage image = hostile::Gradient(64, 40);
    for (const auto& bytes : {hostile::Encode(image, "jpeg", 90), hostile::Encode(image, "jpeg", 90, true),
                              hostile::Encode(image, "bmp"), hostile::Encode(image, "png"), hostile::LargePng(300)}) {
        SxPictureError error = SxPictureError::Truncated;
        const auto decoded = Decode(bytes, &error);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        EXPECT_GT(decoded->width, 0);
    }
    // A uniform picture is the most compact a coding gets, and still fits.
    QImage flat(2048, 2048, QImage::Format_RGB32);
    flat.fill(qRgb(10, 20, 30));
    for (const char* format : {"jpeg", "png"}) {
        SxPictureError error = SxPictureError::Truncated;
        EXPECT_NE(Decode(hostile::Encode(flat, format, 50), &error), nullptr) << format;
        EXPECT_EQ(error, SxPictureError::None);
    }
}

// Pictures read straight into the image's own buffer (no second full-size
// copy) have the same pixels as the conversion from Qt's picture.
TEST(HostileBombs, DirectDecodingMatchesTheConversion) {
    QImage translucent(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) translucent.setPixel(x, y, qRgba(x * 6, y * 11, 200, (x * 7 + y * 3) & 255));
    }
    for (const QImage& image : {translucent, hostile::Gradient(37, 23)}) {
        for (const char* format : {"png", "bmp", "tiff"}) {
            SCOPED_TRACE(format);
            const std::string bytes = hostile::Encode(image, format);
            SxPictureError error = SxPictureError::None;
            const auto direct = Decode(bytes, &error);
            ASSERT_NE(direct, nullptr);
            const std::unique_ptr<SxImageRgbaBytes> converted(SxImageRgbaBytesFromQImage(SxDecodeQImage(bytes)));
            ASSERT_NE(converted, nullptr);
            EXPECT_EQ(Words(*direct), Words(*converted));
        }
    }
}

// ---- Damaged pictures ----

// A JPEG cut at a fifth of its length opens at full size with the warning that
// part of it is missing; it used to open silently. Whole pictures give none.
TEST(HostileDamaged, TruncatedJpegOpensWithAWarning) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::string cut = hostile::TruncatedJpeg(256, 192, 0.2, progressive);
        SxPictureError error = SxPictureError::None;
        const auto image = Decode(cut, &error);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 256);
        EXPECT_EQ(image->height, 192);
        EXPECT_EQ(error, SxPictureError::Damaged);
        EXPECT_STREQ(SxPictureErrorMessage(error), "The picture is damaged: part of it is missing.");
        EXPECT_NE(std::unique_ptr<SxImageAlphaByte>(SxGetPictureDecoder()->DecodeGrey(cut, &error)), nullptr);
        EXPECT_EQ(error, SxPictureError::Damaged);

        const std::string whole = hostile::TruncatedJpeg(256, 192, 1.0, progressive);
        EXPECT_NE(Decode(whole, &error), nullptr);
        EXPECT_EQ(error, SxPictureError::None);
    }
}

// The loaders pass the warning on with the picture.
TEST(HostileDamaged, LoadersReportTheWarning) {
    ScratchFolder folder;
    folder.Write("cut.jpg", hostile::TruncatedJpeg(256, 192, 0.2));
    SxPictureError error = SxPictureError::None;
    EXPECT_NE(std::unique_ptr<SxImageRgbaBytes>(SxLoadImageRgbaBytes(folder.File("cut.jpg"), &error)), nullptr);
    EXPECT_EQ(error, SxPictureError::Damaged);
    EXPECT_NE(std::unique_ptr<SxImageAlphaByte>(SxLoadImageAlphaByte(folder.File("cut.jpg"), &error)), nullptr);
    EXPECT_EQ(error, SxPictureError::Damaged);
    SxImageRgbaBytes image;
    EXPECT_TRUE(image.LoadFromFile(folder.File("cut.jpg"), &error));
    EXPECT_EQ(error, SxPictureError::Damaged);
    EXPECT_EQ(image.width, 256);
}

// A PSD cut at half its length (in its layers) or in its composite is refused
// as damaged instead of coming out as a whole picture.
TEST(HostileDamaged, TruncatedPsdIsNeverSilent) {
    std::unique_ptr<SxImageRgbaBytes> source(SxImageRgbaBytesFromQImage(hostile::Gradient(96, 64)));
    const std::string psd = MagickEncode(*source, "PSD");
    SxPictureError error = SxPictureError::None;
    ASSERT_NE(Decode(psd, &error), nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    EXPECT_EQ(Decode(std::string_view(psd).substr(0, psd.size() / 2), &error), nullptr);
    EXPECT_EQ(error, SxPictureError::Truncated);
    EXPECT_STREQ(SxPictureErrorMessage(error), "The picture is damaged: part of it is missing, so it cannot be opened.");
    EXPECT_EQ(Decode(std::string_view(psd).substr(0, psd.size() - 600), &error), nullptr);
    EXPECT_EQ(error, SxPictureError::Truncated);
}
