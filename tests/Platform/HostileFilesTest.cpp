// Pictures and picture files as a hostile user or a full disk present them:
// writers that fail part way, special files, decompression bombs and damaged
// pictures. Every fixture is made in memory (support/HostilePictures.h).

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QString>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "Foundation/SxFiles.h"
#include "Formats/SxJpegDecoder.h"
#include "Formats/SxJpegSegments.h"
#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFiles.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtWriters.h"
#include "support/FileReads.h"
#include "support/Fixtures.h"
#include "support/HostilePictures.h"
#include "support/InkJpeg.h"
#include "support/MagickCodec.h"
#include "support/OpenedPictures.h"
#include "support/OrientedFiles.h"
#include "support/QtPictureResults.h"
#include "support/RandomImages.h"
#include "support/TestImages.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::unique_ptr<SxImageRgbaBytes> Decode(std::string_view bytes, SxPictureError* error) {
    return std::unique_ptr<SxImageRgbaBytes>(Take(SxDecodePictureRgba(bytes), error));
}

// A picture refused before anything is allocated, for `reason` (by default
// as claiming more than the file holds): colour, grey and the platform image
// alike.
void ExpectRefused(const std::string& bytes, SxPictureError reason = SxPictureError::Truncated) {
    SxPictureError error = SxPictureError::None;
    EXPECT_EQ(Decode(bytes, &error), nullptr);
    EXPECT_EQ(error, reason);
    EXPECT_EQ(std::unique_ptr<SxImageAlphaByte>(Take(SxDecodePictureGrey(bytes), &error)), nullptr);
    EXPECT_EQ(error, reason);
    EXPECT_EQ(Refusal(SxDecodeQImage(bytes)), reason);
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

using Writer = std::function<SxWriteStatus(const QString& path)>;

struct NamedWriter {
    const char* name;
    const char* file;
    Writer write;
};

std::vector<NamedWriter> Writers() {
    static const QImage image = hostile::Gradient(300, 200);
    static const std::unique_ptr<SxImageRgbaBytes> pixels(SxImageRgbaBytesFromQImage(image));
    return {
        {"jpeg", "a.jpg", [](const QString& p) { return SxSaveCGImageAsJPEG(image, p); }},
        {"png", "a.png", [](const QString& p) { return SxSaveCGImageAsPNG(image, p); }},
        {"tiff", "a.tif", [](const QString& p) { return SxSaveCGImageAsTIFF(image, p); }},
        {"by extension", "a.png", [](const QString& p) { return SxSaveImageByExtension(*pixels, p); }},
    };
}

}  // namespace

// A write, flush, close or rename that fails leaves the old file byte for byte,
// no temporary file, and a reason; before, the JPEG, PNG and TIFF writers
// reported success over a 0-byte file.
TEST(HostileWriters, FailureAtAnyStepKeepsTheOldFile) {
    using Step = SxPlatform::WriteStep;
    for (const NamedWriter& writer : Writers()) {
        for (Step step : {Step::Create, Step::Write, Step::Sync, Step::Name, Step::Close, Step::Rename}) {
            SCOPED_TRACE(std::string(writer.name) + " step " + std::to_string(int(step)));
            ScratchFolder folder;
            const std::string old = "the old picture";
            folder.Write(writer.file, old);
            SxWriteStatus written;
            {
                FaultScope fault(step);
                written = writer.write(Q(folder.File(writer.file)));
            }
            EXPECT_EQ(written.code, SxWriteError::WriteFailed);
            EXPECT_NE(written.message.find("No space left on device"), std::string::npos) << written.message;
            EXPECT_TRUE(SxPlatform::ReadFile(folder.File(writer.file)).bytes == old);
            EXPECT_EQ(SxPlatform::ListDirectory(folder.Path()), std::vector<std::string>{writer.file});
        }
        // And without a fault the same writer replaces the file.
        ScratchFolder folder;
        folder.Write(writer.file, "old");
        const SxWriteStatus written = writer.write(Q(folder.File(writer.file)));
        EXPECT_TRUE(written.ok()) << writer.name;
        EXPECT_TRUE(written.message.empty());
        EXPECT_GT(SxPlatform::ReadFile(folder.File(writer.file)).bytes.size(), 100u);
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
    EXPECT_EQ(SxSaveCGImageAsJPEG(image, Q(folder.File("link.jpg"))).message, "the file is a symbolic link");
    EXPECT_EQ(SxPlatform::ReadFile(outside.File("victim.jpg")).bytes, "precious");
    EXPECT_EQ(SxSaveCGImageAsJPEG(image, Q(folder.File("fifo.jpg"))).message, "it is not a regular file");
    EXPECT_EQ(SxSaveCGImageAsJPEG(image, Q(folder.File("no/such/folder/a.jpg"))).message, "No such file or directory");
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
    ASSERT_TRUE(SxPlatform::WriteFileAtomically(target, old).ok());
    // Fill the rest of the disk.
    const std::string filler = mountPoint + "/filler";
    (void)SxPlatform::WriteFileAtomically(filler, std::string(60 * 1024, 'x'));
    const QImage large = hostile::Gradient(400, 400);  // far more than the space left as PNG
    EXPECT_EQ(SxSaveCGImageAsPNG(large, Q(target)).message, "No space left on device");
    EXPECT_EQ(SxPlatform::ReadFile(target).bytes, old);
    EXPECT_EQ(SxPlatform::ListDirectory(mountPoint).size(), 2u);
    // A JPEG is written while it is encoded: the disk fills part way through.
    const QImage noise = CreateCGImage(*RandomTestImage(800, 800, 5), true);  // about 1.9 MB
    EXPECT_EQ(SxSaveCGImageAsJPEG(noise, Q(mountPoint + "/a.jpg")).message, "No space left on device");
    EXPECT_EQ(SxPlatform::ListDirectory(mountPoint).size(), 2u);

    ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    EXPECT_EQ(SxSaveCGImageAsJPEG(hostile::Gradient(8, 8), Q(target)).message, "Read-only file system");
    EXPECT_EQ(SxPlatform::ReadFile(target).bytes, old);
}

// ---- Special files ----

// A pipe, directly or through a link, is refused at once (it used to block the
// loader forever), as is a folder.
TEST(HostileSpecialFiles, PipesAndFoldersAreRefusedWithoutWaiting) {
    ScratchFolder folder;
    ASSERT_EQ(::mkfifo(folder.File("pipe.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(folder.File("pipe.jpg").c_str(), folder.File("link.jpg").c_str()), 0);
    ASSERT_EQ(::mkdir(folder.File("folder.jpg").c_str(), 0700), 0);
    // A camera raw name takes libraw's way through the open.
    ASSERT_EQ(::symlink(folder.File("pipe.jpg").c_str(), folder.File("link.nef").c_str()), 0);
    for (const char* name : {"pipe.jpg", "link.jpg", "folder.jpg", "link.nef"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.File(name);
        SxPictureError error = SxPictureError::None;
        EXPECT_EQ(std::unique_ptr<SxImageRgbaBytes>(Take(SxLoadImageRgbaBytes(path), &error)), nullptr);
        EXPECT_EQ(error, SxPictureError::NotAFile);
        EXPECT_STREQ(SxPictureErrorMessage(error), "This is not a picture file: only regular files can be opened.");
        EXPECT_EQ(std::unique_ptr<SxImageAlphaByte>(Take(SxLoadImageAlphaByte(path), &error)), nullptr);
        EXPECT_EQ(error, SxPictureError::NotAFile);
        const SxOpenedPicture opened = SxOpenPicture(path);
        EXPECT_EQ(opened.image, nullptr);
        EXPECT_EQ(opened.status.code, SxPictureError::NotAFile);
        EXPECT_EQ(opened.status.message, "This is not a picture file: only regular files can be opened.");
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
        {"TIFF", hostile::TiffBomb()},
        {"deflated TIFF", hostile::DeflateTiffBomb()},
        {"GIF", hostile::GifBomb()},
        {"WebP", hostile::WebpBomb()},
    };
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        ASSERT_FALSE(bomb.bytes.empty());
        EXPECT_LT(bomb.bytes.size(), 8192u);
        ExpectRefused(bomb.bytes);
    }
    EXPECT_EQ(hostile::BmpBomb().size(), 118u);
    EXPECT_EQ(hostile::GifBomb().size(), 30u);
}

TEST(HostileBombs, CompletePicturesOfEveryKindStillDecode) {
    const QImage image = hostile::Gradient(64, 40);
    const std::unique_ptr<SxImageRgbaBytes> pixels(SxImageRgbaBytesFromQImage(image));
    for (const auto& bytes : {hostile::Encode(image, "jpeg", 90), hostile::Encode(image, "jpeg", 90, true),
                              hostile::Encode(image, "bmp"), hostile::Encode(image, "png"), hostile::LargePng(300),
                              hostile::Encode(image, "tiff"), hostile::StripTiff(64, 40, 8, 7),
                              hostile::StripTiff(64, 40, 1, 16), MagickEncode(*pixels, "GIF"),
                              hostile::Encode(image, "webp", 80), hostile::Encode(image, "webp", 100)}) {
        SCOPED_TRACE(bytes.substr(0, 4));
        SxPictureError error = SxPictureError::Truncated;
        const auto decoded = Decode(bytes, &error);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        EXPECT_GT(decoded->width, 0);
        EXPECT_EQ(decoded->height, decoded->width == 300 ? 300 : 40);
    }
    // A uniform picture is the most compact a coding gets, and still fits.
    QImage flat(2048, 2048, QImage::Format_RGB32);
    flat.fill(qRgb(10, 20, 30));
    const std::unique_ptr<SxImageRgbaBytes> flatPixels(SxImageRgbaBytesFromQImage(flat));
    QByteArray lzwTiff;
    {
        QBuffer buffer(&lzwTiff);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        writer.setCompression(1);
        writer.write(flat);
    }
    for (const std::string& bytes : {hostile::Encode(flat, "jpeg", 50), hostile::Encode(flat, "png"),
                                     hostile::Encode(flat, "webp", 50), hostile::Encode(flat, "webp", 100),
                                     lzwTiff.toStdString(), MagickEncode(*flatPixels, "GIF")}) {
        SCOPED_TRACE(bytes.substr(0, 4));
        SxPictureError error = SxPictureError::Truncated;
        EXPECT_NE(Decode(bytes, &error), nullptr);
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
        const std::unique_ptr<SxImageRgbaBytes> pixels(SxImageRgbaBytesFromQImage(image));
        for (const char* format : {"png", "bmp", "tiff", "webp", "lossless webp", "gif"}) {
            SCOPED_TRACE(format);
            const std::string bytes = format == std::string("gif")             ? MagickEncode(*pixels, "GIF")
                                      : format == std::string("lossless webp") ? hostile::Encode(image, "webp", 100)
                                                                               : hostile::Encode(image, format);
            SxPictureError error = SxPictureError::None;
            const auto direct = Decode(bytes, &error);
            ASSERT_NE(direct, nullptr);
            const std::unique_ptr<SxImageRgbaBytes> converted(SxImageRgbaBytesFromQImage(SxDecodeQImage(bytes).image));
            ASSERT_NE(converted, nullptr);
            EXPECT_EQ(Words(*direct), Words(*converted));
        }
    }
}

// TIFF tiles and strips cost what the picture needs, not what the directory
// names: a tile far wider than its picture (4 GiB, a row of 256 MiB) is
// refused as too large at once; a tile far taller than its picture is
// decoded only as far as the picture's rows (a 64 x 48 picture in a tile of
// 65536 x 65536, 16-bit grey and RGBA in tiles of 16 x 65536 sharing one
// deflate stream); a picture in one deflate strip is read a row at a time.
// Each used to be allocated as named: 2 to 4 GB and up to half a minute.
TEST(HostileBombs, TiffTilesAndStripsTakeWhatThePictureNeeds) {
    const std::string wide = hostile::TiffOneBitInTileOf2To31();
    EXPECT_EQ(wide.size(), 530u);
    SxPictureError error = SxPictureError::None;
    EXPECT_EQ(Decode(wide, &error), nullptr);
    EXPECT_EQ(error, SxPictureError::TooLarge);

    const std::string tall = hostile::TiffGreyInTileOf65536();
    EXPECT_LT(tall.size(), 8192u);
    const auto small = Decode(tall, &error);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    ASSERT_EQ(small->width, 64);
    ASSERT_EQ(small->height, 48);
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t level = hostile::TileLevel(x, y);
            ASSERT_EQ(small->pixels[y * 64 + x], SxRgbaBytes(255, level, level, level)) << x << ", " << y;
        }
    }

    // Every tile holds the same 16 x 16 samples: a 16-bit level (grey), or
    // red, green, blue and an opaque alpha (RGBA), little-endian.
    for (const auto& [w, samples] : {std::pair<uint32_t, uint16_t>{16384, 1}, {4096, 4}}) {
        SCOPED_TRACE(samples);
        const std::string shared = hostile::TiffTallTilesSharingOneStream(w, 16, samples);
        EXPECT_LT(shared.size(), 16u << 10);
        const auto picture = Decode(shared, &error);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        ASSERT_EQ(picture->width, int(w));
        ASSERT_EQ(picture->height, 16);
        const auto level = [&](uint32_t x, uint32_t y, uint32_t s) {
            const size_t i = ((size_t(y) * 16 + x % 16) * samples + s) * 2;
            const uint32_t v = uint32_t(i * 977 + 12345) & 0xFFFF;
            return uint8_t(std::lround(double(v) / 257.0));
        };
        for (uint32_t y = 0; y < 16; ++y) {
            for (uint32_t x = 0; x < w; x += 37) {
                const SxRgbaBytes expected = samples == 1 ? SxRgbaBytes(255, level(x, y, 0), level(x, y, 0), level(x, y, 0))
                                                          : SxRgbaBytes(255, level(x, y, 0), level(x, y, 1), level(x, y, 2));
                ASSERT_EQ(picture->pixels[size_t(y) * w + x], expected) << x << ", " << y;
            }
        }
    }

    constexpr uint32_t kSide = 2048;
    const auto strip = Decode(hostile::TiffRgbInOneDeflateStrip(kSide), &error);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    for (uint32_t y = 0; y < kSide; y += 97) {
        const uint8_t level = uint8_t((y * 7) & 255);
        for (uint32_t x = 0; x < kSide; x += 13) {
            ASSERT_EQ(strip->pixels[size_t(y) * kSide + x], SxRgbaBytes(255, level, level, level)) << x << ", " << y;
        }
    }
}

// Animated WebPs whose canvas is beyond a photo's size and far larger than
// their frames could cover are refused at once as too large; Qt's reader
// allocated the whole canvas whatever the frames held (a 16384 x 16384 canvas
// with one 1 x 1 frame took half a minute and 2 GB, as did a small animation
// whose canvas height had one byte changed).
TEST(HostileBombs, AnimatedWebpCanvasBeyondItsFramesIsRefused) {
    const struct {
        const char* name;
        std::string bytes;
        size_t most;  // bytes
    } bombs[] = {
        {"16384 x 16384 canvas, one 1 x 1 frame", hostile::WebpHugeCanvasBomb(), 100},
        {"32 x 24 animation grown to 32 x 6,029,336", hostile::WebpTallCanvasBomb(), 8192},
        {"2000 frames of 1 x 1 on 16384 x 16384", hostile::WebpThousandsOfFramesBomb(), 100000},
    };
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        ASSERT_GT(bomb.bytes.size(), 40u);
        EXPECT_LE(bomb.bytes.size(), bomb.most);
        ExpectRefused(bomb.bytes, SxPictureError::TooLarge);
    }
    // Unchanged, the small animation opens.
    SxPictureError error = SxPictureError::Truncated;
    const auto small = Decode(hostile::SmallWebpAnimation(), &error);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    EXPECT_EQ(small->width, 32);
    EXPECT_EQ(small->height, 24);
}

namespace {

// A 256 x 192 picture cut short opens in colour and in grey, marked damaged.
void ExpectOpensDamaged(const std::string& cut) {
    SxPictureError error = SxPictureError::None;
    const auto image = Decode(cut, &error);
    ASSERT_NE(image, nullptr) << SxPictureErrorMessage(error);
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 192);
    EXPECT_EQ(error, SxPictureError::Damaged);
    EXPECT_NE(std::unique_ptr<SxImageAlphaByte>(Take(SxDecodePictureGrey(cut), &error)), nullptr);
    EXPECT_EQ(error, SxPictureError::Damaged);
}

}  // namespace

// An animated WebP opens as its first frame at its offset on a transparent
// canvas of the animation's size. Cut short in a later frame it is whole;
// cut inside the first frame (which libwebp's demuxer does not give out
// until it is whole) it is damaged beyond opening.
TEST(HostileDamaged, AnimatedWebpOpensAsItsFirstFrame) {
    const QImage sprite = hostile::Gradient(4, 2);
    const std::string still = hostile::Encode(sprite, "webp", 100);
    SxPictureError error = SxPictureError::Damaged;
    const auto alone = Decode(still, &error);
    ASSERT_NE(alone, nullptr);
    const std::string animation = hostile::AnimatedWebp(
        16, 8, {{2, 4, 4, 2, hostile::LosslessFrame(sprite)}, {10, 0, 4, 2, hostile::LosslessFrame(hostile::Gradient(4, 2))}});
    const auto image = Decode(animation, &error);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inFrame = x >= 2 && x < 6 && y >= 4 && y < 6;
            const SxColorWord expected = inFrame ? Words(*alone)[size_t(y - 4) * 4 + size_t(x - 2)] : 0;
            ASSERT_EQ(Words(*image)[size_t(y) * 16 + size_t(x)], expected) << x << "," << y;
        }
    }

    // A first frame of 256 x 192: cut in the last frame, and in the first.
    const std::string first = hostile::LosslessFrame(hostile::Gradient(256, 192));
    const std::string whole = hostile::AnimatedWebp(
        256, 192, {{0, 0, 256, 192, first}, {0, 0, 256, 192, hostile::LosslessFrame(hostile::Gradient(256, 192).mirrored())}});
    ASSERT_NE(Decode(whole, &error), nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    const auto laterCut = Decode(std::string_view(whole).substr(0, whole.size() - 40), &error);
    ASSERT_NE(laterCut, nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    const size_t firstStart = whole.find("VP8L");
    EXPECT_EQ(Decode(std::string_view(whole).substr(0, firstStart + first.size() * 2 / 3), &error), nullptr);
    EXPECT_EQ(error, SxPictureError::Truncated);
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
        EXPECT_NE(std::unique_ptr<SxImageAlphaByte>(Take(SxDecodePictureGrey(cut), &error)), nullptr);
        EXPECT_EQ(error, SxPictureError::Damaged);

        const std::string whole = hostile::TruncatedJpeg(256, 192, 1.0, progressive);
        EXPECT_NE(Decode(whole, &error), nullptr);
        EXPECT_EQ(error, SxPictureError::None);
    }
}

// Pictures of the other kinds cut short open at full size with the same
// warning, where their data could hold the picture: a GIF used to open
// silently, a WebP not at all. Whole ones give none.
TEST(HostileDamaged, TruncatedPicturesOfOtherKindsOpenWithAWarning) {
    const QImage image = hostile::Gradient(256, 192);
    const std::unique_ptr<SxImageRgbaBytes> pixels(SxImageRgbaBytesFromQImage(image));
    const struct {
        const char* name;
        std::string whole;
        double keep;
    } cases[] = {
        {"GIF", MagickEncode(*pixels, "GIF"), 0.5},
        {"WebP", hostile::Encode(image, "webp", 90), 0.5},
        {"lossless WebP", hostile::Encode(image, "webp", 100), 0.5},
    };
    SxPictureError error = SxPictureError::Truncated;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Decode(c.whole, &error), nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        ExpectOpensDamaged(c.whole.substr(0, size_t(double(c.whole.size()) * c.keep)));
    }
    // A TIFF cut short: uncompressed data needs its full size, and a deflated
    // one that Qt's reader cannot finish is damaged beyond opening. Both are
    // refused as such (the deflated one used to be "no picture").
    for (uint16_t compression : {1, 8}) {
        SCOPED_TRACE(compression);
        const std::string tiff = hostile::StripTiff(256, 192, compression, 16);
        ASSERT_NE(Decode(tiff, &error), nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        EXPECT_EQ(Decode(tiff.substr(0, tiff.size() / 2), &error), nullptr);
        EXPECT_EQ(error, SxPictureError::Truncated);
        EXPECT_STREQ(SxPictureErrorMessage(error), "The picture is damaged: part of it is missing, so it cannot be opened.");
    }
}

// A GIF's rows come out in place whether they are stored in order or
// interlaced; data that ends (with its end code, in whole blocks) before the
// frame does opens with the warning, the rest of the frame filled in.
TEST(HostileDamaged, GifRowsAndEarlyEnd) {
    const int w = 13, h = 11;
    std::vector<uint8_t> indices(size_t(w) * size_t(h));
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 37 % 256);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "in order");
        SxPictureError error = SxPictureError::Damaged;
        const auto image = Decode(hostile::GifOfIndices(w, h, indices, interlaced, indices.size()), &error);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        ASSERT_EQ(image->PixelCount(), int64_t(indices.size()));
        for (size_t i = 0; i < indices.size(); ++i) {
            const SxRgbaBytes p = image->pixels[i];
            ASSERT_EQ(std::vector<int>({p.alpha, p.red, p.green, p.blue}),
                      std::vector<int>({255, indices[i], indices[i], indices[i]}))
                << "pixel " << i;
        }
        const auto early = Decode(hostile::GifOfIndices(w, h, indices, interlaced, 60), &error);
        ASSERT_NE(early, nullptr);
        EXPECT_EQ(error, SxPictureError::Damaged);
        EXPECT_EQ(early->width, w);
        EXPECT_EQ(early->height, h);
    }
}

// A progressive JPEG cut anywhere after its first scan opens as damaged: in
// a table or a scan's header between the scans as well as in coded data (a
// cut inside a table used to refuse the whole picture as no picture).
TEST(HostileDamaged, ProgressiveJpegCutBetweenScansOpens) {
    const std::string jpeg = hostile::Encode(hostile::Gradient(256, 192), "jpeg", 90, true);
    const size_t firstScan = jpeg.find("\xFF\xDA");
    const size_t table = jpeg.find("\xFF\xC4", firstScan + 2);  // a Huffman table for a later scan
    ASSERT_NE(table, std::string::npos);
    const size_t tableEnd = table + 2 + size_t(uint8_t(jpeg[table + 2])) * 256 + uint8_t(jpeg[table + 3]);
    const size_t nextScan = jpeg.find("\xFF\xDA", table);
    ASSERT_NE(nextScan, std::string::npos);
    const struct {
        const char* where;
        size_t length;
        size_t same;  // cut there, it shows the same scans (0: more)
    } cases[] = {
        {"after the marker's first byte", table + 1, table},
        {"in the table's length", table + 3, table},
        {"in the table", table + 10, table},
        {"just before the table's end", tableEnd - 1, table},
        {"at the table's end", tableEnd, 0},
        {"in the next scan's header", nextScan + 6, nextScan},
        {"in the next scan's data", nextScan + 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ExpectOpensDamaged(jpeg.substr(0, c.length));
        if (c.same == 0) continue;
        // The scans read before the cut segment are shown (a cut that dropped
        // them once showed a blank picture).
        SxPictureError error = SxPictureError::None;
        const auto shown = Decode(jpeg.substr(0, c.length), &error);
        const auto before = Decode(jpeg.substr(0, c.same), &error);
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(Words(*shown), Words(*before));
        EXPECT_NE(Words(*shown), std::vector<SxColorWord>(Words(*shown).size(), Words(*shown)[0]));
    }
}

// A PNG cut short in its data opens as damaged with the rows it holds
// (PngDecoderTest); one cut before its data is damaged beyond opening. One
// whose first chunk is not its header is no picture, whatever its bytes where
// the header's size would stand (it used to be "too large").
TEST(HostileDamaged, CutPngAndPngWithoutItsHeaderFirst) {
    const std::string png = hostile::Encode(hostile::Gradient(256, 192), "png");
    SxPictureError error = SxPictureError::Truncated;
    ASSERT_NE(Decode(png, &error), nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    for (size_t length : {png.size() * 3 / 10, png.size() * 6 / 10, png.size() - 20, png.size() - 12}) {
        SCOPED_TRACE(length);
        ASSERT_NE(Decode(png.substr(0, length), &error), nullptr);
        EXPECT_EQ(error, SxPictureError::Damaged);
        EXPECT_STREQ(SxPictureErrorMessage(error), "The picture is damaged: part of it is missing.");
    }
    EXPECT_EQ(Decode(png.substr(0, png.find("IDAT") - 4), &error), nullptr);
    EXPECT_EQ(error, SxPictureError::Truncated);
    EXPECT_STREQ(SxPictureErrorMessage(error), "The picture is damaged: part of it is missing, so it cannot be opened.");

    // A text chunk first, its bytes where the header's width and height would
    // stand claiming 65536 x 65536.
    std::string text("\0\1\0\0\0\1\0\0\x08\x06\0\0\0", 13);
    std::string first = png.substr(0, 8);
    hostile::PngChunk(first, "tEXt", text);
    first += png.substr(8);
    const auto image = Decode(first, &error);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(error, SxPictureError::NotAPicture);
    EXPECT_STREQ(SxPictureErrorMessage(error), "Cannot read this picture.");
}

// A JPEG in CMYK or YCCK cut short opens with the same warning as every
// other JPEG (Qt's reader, which read them before, says nothing of a cut).
TEST(HostileDamaged, CutCmykAndYcckJpegsOpenWithAWarning) {
    for (bool ycck : {false, true}) {
        SCOPED_TRACE(ycck ? "YCCK" : "CMYK");
        const std::string whole = inkjpeg::Write(inkjpeg::Pattern(256, 192), 256, 192, ycck);
        SxPictureError error = SxPictureError::Damaged;
        const auto image = Decode(whole, &error);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        ExpectOpensDamaged(whole.substr(0, whole.size() / 2));
    }
}

namespace {

// Where a GIF's first frame starts (its image separator): after the screen,
// its colours and any extensions.
size_t GifFirstFrame(const std::string& gif) {
    size_t at = 13 + ((uint8_t(gif[10]) & 0x80) ? size_t(3) << ((uint8_t(gif[10]) & 7) + 1) : 0);
    while (at < gif.size() && gif[at] == 0x21) {
        at += 2;
        while (at < gif.size() && gif[at] != 0) at += 1 + uint8_t(gif[at]);
        ++at;
    }
    return at;
}

}  // namespace

// A picture known by its first bytes that ends before its pixels, opened as a
// file or decoded from its bytes, is damaged beyond opening ("part of it is
// missing"); these used to be "Cannot read this picture.".
TEST(HostileDamaged, PicturesCutBeforeTheirPixelsSayPartIsMissing) {
    const std::unique_ptr<SxImageRgbaBytes> pixels(SxImageRgbaBytesFromQImage(hostile::Gradient(64, 48)));
    const std::string tiff = MagickEncode(*pixels, "TIFF");
    const std::string gif = MagickEncode(*pixels, "GIF");
    const std::string jpeg = hostile::Encode(hostile::Gradient(64, 48), "jpeg", 90);
    const std::string png = hostile::Encode(hostile::Gradient(64, 48), "png");
    const size_t tiffDirectory = uint8_t(tiff[4]) | size_t(uint8_t(tiff[5])) << 8 | size_t(uint8_t(tiff[6])) << 16;
    ASSERT_EQ(tiff.substr(0, 2), "II");
    ASSERT_GT(tiffDirectory, tiff.size() / 2);  // after the pixels
    const size_t gifFrame = GifFirstFrame(gif);
    ASSERT_EQ(gif[gifFrame], 0x2C);
    const size_t frameHeader = jpeg.find("\xFF\xC0");
    ASSERT_NE(frameHeader, std::string::npos);
    const size_t firstData = png.find("IDAT");
    ASSERT_NE(firstData, std::string::npos);
    const struct {
        const char* name;
        std::string cut;
    } cases[] = {
        {"TIFF before its directory", tiff.substr(0, tiffDirectory)},
        {"TIFF in its header", tiff.substr(0, 6)},
        {"GIF in its first frame's header", gif.substr(0, gifFrame + 6)},
        {"GIF before its first frame's data", gif.substr(0, gifFrame + 10)},
        {"GIF in its colours", gif.substr(0, 20)},
        {"JPEG in its frame header", jpeg.substr(0, frameHeader + 7)},
        {"JPEG before its first scan", jpeg.substr(0, jpeg.find("\xFF\xDA"))},
        {"PNG in its header chunk", png.substr(0, 24)},
        {"PNG before its first data", png.substr(0, firstData - 4)},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SxPictureError error = SxPictureError::None;
        EXPECT_EQ(Decode(c.cut, &error), nullptr);
        EXPECT_EQ(error, SxPictureError::Truncated);
        folder.Write("cut", c.cut);
        const SxOpenedPicture opened = SxOpenPicture(folder.File("cut"));
        EXPECT_EQ(opened.image, nullptr);
        EXPECT_EQ(opened.status.code, SxPictureError::Truncated);
        EXPECT_EQ(opened.status.message, "The picture is damaged: part of it is missing, so it cannot be opened.");
    }
}

namespace {

// A picture file of `start` followed by a tail of zeros up to `size` bytes
// (a sparse file), with `end` as its last bytes, opened: the picture and how
// many bytes the open read.
struct OpenedWithTail {
    SxOpenedPicture opened;
    uint64_t read = 0;
};
OpenedWithTail OpenWithTail(ScratchFolder& folder, const char* name, const std::string& start, off_t size,
                            const std::string& end = {}) {
    folder.Write(name, start);
    EXPECT_EQ(::truncate(folder.File(name).c_str(), size), 0);
    if (!end.empty()) {
        const int fd = ::open(folder.File(name).c_str(), O_WRONLY);
        EXPECT_EQ(::pwrite(fd, end.data(), end.size(), size - off_t(end.size())), ssize_t(end.size()));
        ::close(fd);
    }
    const uint64_t before = BytesReadSoFar();
    OpenedWithTail result;
    result.opened = SxOpenPicture(folder.File(name));
    result.read = BytesReadSoFar() - before;
    return result;
}

}  // namespace

// A large file is refused on its first bytes without the rest being read:
// zeros named like a JPEG, and a JPEG's header (its segments up to the
// first scan) followed by zeros. Both used to be read whole first (a sparse
// 2 GB file cost seconds and 2 GB). A large picture that is one is read whole.
TEST(HostileFiles, LargeFilesAreRefusedOnTheirFirstBytes) {
    ScratchFolder folder;
    constexpr off_t kSize = off_t(64) << 20;
    const std::string jpeg = hostile::Encode(hostile::Gradient(64, 48), "jpeg", 90);
    const std::string header = jpeg.substr(0, jpeg.find("\xFF\xDA"));
    std::string claims("\x89PNG\r\n\x1A\n", 8);
    hostile::PngChunk(claims, "IHDR", std::string("\0\1\0\0\0\1\0\0\x08\x06\0\0\0", 13));  // 65536 x 65536
    const struct {
        const char* name;
        std::string start;
        SxPictureError code;
    } cases[] = {
        {"zeros.jpg", "", SxPictureError::NotAPicture},
        {"header.jpg", header, SxPictureError::NotAPicture},
        {"claims.png", claims, SxPictureError::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [opened, read] = OpenWithTail(folder, c.name, c.start, kSize);
        EXPECT_EQ(opened.image, nullptr);
        EXPECT_EQ(opened.status.code, c.code);
        EXPECT_LE(read, uint64_t(1) << 20);
    }
}

// A JPEG followed by a long tail (a sparse file of 64 MiB) is read only as
// far as its picture goes, whatever follows: whole with its end-of-image
// marker, or only its header up to its first scan's (baseline or
// progressive), where the zeros are read as its data up to the most its
// frame could take and the picture opens as damaged. Its orientation (before
// the first scan) still turns it. Each used to be read whole (64 MiB), and
// the header ones decoded from them. A large file whose size its frame can
// take is still read whole.
TEST(HostileFiles, JpegWithALongTailIsReadOnlyAsFarAsItsPicture) {
    ScratchFolder folder;
    constexpr off_t kSize = off_t(64) << 20;
    const std::string exif = oriented::Exif(6);  // stored turned left: opens 48 x 64
    const std::string baseline = oriented::JpegWithExif(hostile::Encode(hostile::Gradient(64, 48), "jpeg", 90), exif);
    const std::string progressive =
        oriented::JpegWithExif(hostile::Encode(hostile::Gradient(64, 48), "jpeg", 90, true), exif);
    const auto throughScanHeader = [](const std::string& jpeg) {
        const size_t scan = jpeg.find("\xFF\xDA");
        return jpeg.substr(0, scan + 2 + size_t(uint8_t(jpeg[scan + 2])) * 256 + uint8_t(jpeg[scan + 3]));
    };
    const struct {
        const char* name;
        std::string start;
        SxPictureError code;
    } cases[] = {
        {"whole.jpg", baseline, SxPictureError::None},
        {"scan-header.jpg", throughScanHeader(baseline), SxPictureError::Damaged},
        {"progressive-scan-header.jpg", throughScanHeader(progressive), SxPictureError::Damaged},
        {"progressive-whole.jpg", progressive, SxPictureError::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [opened, read] = OpenWithTail(folder, c.name, c.start, kSize);
        ASSERT_NE(opened.image, nullptr);
        EXPECT_EQ(opened.status.code, c.code);
        EXPECT_EQ(opened.image->width, 48);
        EXPECT_EQ(opened.image->height, 64);
        EXPECT_LE(read, uint64_t(2) << 20);
    }
    // Within what its frame can take (4 bytes a sample and 1 MiB for its
    // segments): read through its source as far as libjpeg goes, the tail
    // after its end unread (it used to be read whole).
    const off_t near = off_t(baseline.size()) + (off_t(1) << 20);
    const auto [opened, read] = OpenWithTail(folder, "near.jpg", baseline, near);
    ASSERT_NE(opened.image, nullptr);
    EXPECT_EQ(opened.status.code, SxPictureError::None);
    EXPECT_LE(read, uint64_t(512) << 10);
}

// A JPEG whose header runs past the file's first 256 KiB (five segments of
// 64 KiB before its frame) in a sparse file of 2 GiB - 1 is walked in the
// file to its frame and read only as far as that frame can take: whole, it
// opens; through its first scan's header then zeros, it opens as damaged;
// with zeros where its frame should follow, it is refused once the header
// runs past the most a header takes; with a frame that claims more pixels
// than the program takes, it is refused at its frame. Its orientation, ahead
// of the segments, still turns it. Each used to be read whole (2 GiB).
TEST(HostileFiles, JpegWhoseHeaderRunsPastItsFirstBytesIsWalkedInTheFile) {
    ScratchFolder folder;
    constexpr off_t kSize = off_t(SxPlatform::kMaxReadFileBytes);
    const std::string jpeg = oriented::JpegWithExif(hostile::Encode(hostile::Gradient(16, 12), "jpeg", 90), oriented::Exif(6));
    const std::string ahead = hostile::JpegWithSegmentsAhead(jpeg, 5);
    ASSERT_GT(ahead.find("\xFF\xC0"), size_t(256) << 10);
    const size_t scan = ahead.find("\xFF\xDA");
    const std::string throughScanHeader = ahead.substr(0, scan + 2 + size_t(uint8_t(ahead[scan + 2])) * 256 + uint8_t(ahead[scan + 3]));
    const struct {
        const char* name;
        std::string start;
        SxPictureError code;
        uint64_t most;  // the most read
    } cases[] = {
        {"whole.jpg", ahead, SxPictureError::None, uint64_t(4) << 20},
        {"scan-header.jpg", throughScanHeader, SxPictureError::Damaged, uint64_t(4) << 20},
        {"no-frame.jpg", ahead.substr(0, ahead.find("\xFF\xDB")), SxPictureError::NotAPicture, uint64_t(40) << 20},
        {"too-large.jpg", hostile::WithJpegSize(ahead, 65500, 65500), SxPictureError::TooLarge, uint64_t(4) << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [opened, read] = OpenWithTail(folder, c.name, c.start, kSize);
        EXPECT_EQ(opened.status.code, c.code) << opened.status.message;
        EXPECT_LE(read, c.most);
        if (c.code != SxPictureError::None && c.code != SxPictureError::Damaged) {
            EXPECT_EQ(opened.image, nullptr);
            continue;
        }
        ASSERT_NE(opened.image, nullptr);
        EXPECT_EQ(opened.image->width, 12);
        EXPECT_EQ(opened.image->height, 16);
    }
    // Read whole, as a file of its own size, it is the same picture.
    const auto [whole, read] = OpenWithTail(folder, "own.jpg", ahead, off_t(ahead.size()));
    const auto [tailed, tailRead] = OpenWithTail(folder, "tailed.jpg", ahead, kSize);
    ASSERT_NE(whole.image, nullptr);
    ASSERT_NE(tailed.image, nullptr);
    EXPECT_EQ(Words(*tailed.image), Words(*whole.image));
}

// A progressive JPEG in a file far larger than its frame can take is read up
// to the most the frame can take: where that falls inside a table between
// its scans, the picture shows the scans before the table, as a file cut
// there does (libjpeg, given the table cut short, refused the whole file).
TEST(HostileFiles, ProgressiveJpegReadToItsFramesMostShowsTheScansBefore) {
    const std::string jpeg = hostile::Encode(hostile::Gradient(256, 192), "jpeg", 90, true);
    const size_t firstScan = jpeg.find("\xFF\xDA");
    const size_t table = jpeg.find("\xFF\xC4", firstScan + 2);  // a Huffman table for a later scan
    ASSERT_NE(table, std::string::npos);
    const uint64_t most = SxJpegPlausibleBytes(jpeg);
    ASSERT_GT(most, jpeg.size());
    // Comments after the first scan push the table to 5 bytes before the most.
    std::string padding;
    size_t left = size_t(most) - 5 - table;
    while (left > 0) {
        const size_t segment = left > 65537 ? std::min<size_t>(65537, left - 4) : left;  // 4 bytes at least each
        const size_t length = segment - 2;
        padding += std::string("\xFF\xFE", 2) + char(length >> 8) + char(length & 0xFF) + std::string(length - 2, 'x');
        left -= segment;
    }
    const std::string padded = jpeg.substr(0, table) + padding + jpeg.substr(table);
    ASSERT_EQ(padded.find("\xFF\xC4", table), size_t(most) - 5);

    ScratchFolder folder;
    folder.Write("long.jpg", padded);
    ASSERT_EQ(::truncate(folder.File("long.jpg").c_str(), off_t(64) << 20), 0);
    const SxOpenedPicture opened = SxOpenPicture(folder.File("long.jpg"));
    ASSERT_NE(opened.image, nullptr) << opened.status.message;
    EXPECT_EQ(opened.status.code, SxPictureError::Damaged);
    SxPictureError error = SxPictureError::None;
    const auto before = Decode(jpeg.substr(0, table), &error);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(Words(*opened.image), Words(*before));
}

// A progressive JPEG cut between its scans and followed by more bytes opens
// as damaged with the scans before the cut, as the same cut with nothing
// after it does: zeros (a download that stopped in a file made at full size
// beforehand), random bytes, a run of FF, end-of-image markers or another
// JPEG, from memory and from a file far larger than its frame can take (read
// from the open file). They used to be refused as no picture, or opened as
// whole (the end-of-image markers).
TEST(HostileDamaged, ProgressiveJpegCutBetweenScansThenMoreBytesShowsTheScansBefore) {
    const std::string jpeg = hostile::Encode(hostile::Gradient(256, 192), "jpeg", 90, true);
    // Where each scan's coded data ends: the marker after it.
    std::vector<size_t> boundaries;
    SxJpegWalker walk(jpeg);
    SxJpegSegment segment;
    bool afterScan = false;
    while (walk.Next(&segment) == SxJpegWalker::Step::Segment) {
        if (afterScan) boundaries.push_back(segment.marker);
        afterScan = segment.code == 0xDA;
    }
    ASSERT_GE(boundaries.size(), 6u);
    ASSERT_EQ(jpeg.compare(boundaries.back(), 2, "\xFF\xD9"), 0);
    std::string random(4096, '\0');
    uint32_t seed = 29;
    for (char& c : random) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    std::string ends;
    for (int i = 0; i < 64; ++i) ends += "\xFF\xD9";
    const struct {
        const char* name;
        std::string bytes;
    } followers[] = {
        {"zeros", std::string(4096, '\0')},
        {"random bytes", random},
        {"a run of FF", std::string(4096, '\xFF')},
        {"end-of-image markers", ends},
        {"another JPEG", hostile::Encode(hostile::Gradient(64, 48), "jpeg", 90)},
    };
    ScratchFolder folder;
    constexpr off_t kFileSize = off_t(8) << 20;
    ASSERT_LT(SxJpegPlausibleBytes(jpeg), uint64_t(kFileSize));
    for (const size_t scan : {size_t(0), size_t(1), size_t(3), boundaries.size() - 2}) {
        SCOPED_TRACE("after scan " + std::to_string(scan + 1));
        const std::string cut = jpeg.substr(0, boundaries[scan]);
        SxPictureError error = SxPictureError::None;
        const auto before = Decode(cut, &error);
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(error, SxPictureError::Damaged);
        for (const auto& follower : followers) {
            SCOPED_TRACE(follower.name);
            const auto shown = Decode(cut + follower.bytes, &error);
            ASSERT_NE(shown, nullptr) << SxPictureErrorMessage(error);
            EXPECT_EQ(error, SxPictureError::Damaged);
            EXPECT_EQ(Words(*shown), Words(*before));
            const auto [opened, read] = OpenWithTail(folder, "cut.jpg", cut + follower.bytes, kFileSize);
            ASSERT_NE(opened.image, nullptr) << opened.status.message;
            EXPECT_EQ(opened.status.code, SxPictureError::Damaged);
            EXPECT_EQ(Words(*opened.image), Words(*before));
            EXPECT_LT(read, uint64_t(kFileSize));
        }
    }
}

// A WebP, a BMP, a PNG or a GIF followed by a long tail (a sparse file of
// 64 MiB) is read only as far as its picture can go: a WebP to the end of its
// RIFF chunk, an uncompressed BMP to the end of its rows, a run-length one to
// 4 bytes a pixel and 1 MiB past its start, a PNG to the end of its end
// chunk, a GIF to the end of its first frame.
// Each opens whole; each used to be read whole (64 MiB). A PNG's header
// followed by the zeros is refused at its first chunk that is none, read no
// further.
TEST(HostileFiles, PicturesWithALongTailAreReadOnlyAsFarAsTheirPicture) {
    ScratchFolder folder;
    constexpr off_t kSize = off_t(64) << 20;
    std::string runs;
    for (int y = 0; y < 48; ++y) runs += std::string{char(64), char(y), '\0', '\0'};  // a row of one index, its end
    runs += std::string("\0\1", 2);  // the end of the picture
    std::vector<uint32_t> greys(256);
    for (uint32_t i = 0; i < 256; ++i) greys[i] = i * 0x010101u;
    std::vector<uint8_t> indices(64 * 48);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 37);
    const struct {
        const char* name;
        std::string picture;
    } cases[] = {
        {"lossy.webp", hostile::Encode(hostile::Gradient(64, 48), "webp", 90)},
        {"lossless.webp", hostile::Encode(hostile::Gradient(64, 48), "webp", 100)},
        {"rows.bmp", hostile::Encode(hostile::Gradient(64, 48), "bmp")},
        {"runs.bmp", hostile::Bmp(64, 48, 8, 1, greys, runs)},
        {"whole.png", hostile::Encode(hostile::Gradient(64, 48), "png")},
        {"whole.gif", hostile::GifOfIndices(64, 48, indices, false, indices.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [opened, read] = OpenWithTail(folder, c.name, c.picture, kSize);
        ASSERT_NE(opened.image, nullptr);
        EXPECT_EQ(opened.status.code, SxPictureError::None);
        EXPECT_EQ(opened.image->width, 64);
        EXPECT_EQ(opened.image->height, 48);
        EXPECT_LE(read, uint64_t(2) << 20);
    }
    const std::string png = hostile::Encode(hostile::Gradient(64, 48), "png");
    const auto [opened, read] = OpenWithTail(folder, "header.png", png.substr(0, png.find("IDAT") - 4), kSize);
    EXPECT_EQ(opened.image, nullptr);
    EXPECT_LE(read, uint64_t(2) << 20);
}

// Small pictures in files of 2 GiB - 1 bytes (sparse) whose headers point
// far past them are read only as far as the picture can need, each offset
// and length checked first: a PSD of its 26-byte header then zeros (its
// sections walked in the file, its composite at most twice its rows), a
// WebP whose RIFF size covers the tail (read to the end of its one picture
// chunk), a BMP whose rows lie 2 GB in (its headers and its rows read, not
// the gap), a TIFF followed by zeros and one whose directory (and its
// orientation) is the file's last bytes (libtiff reads them where they lie),
// and a GIF whose screen is 65535 x 65535 (refused on its first bytes). Each
// used to be read whole: 1 to 3 seconds and 2 GB.
TEST(HostileFiles, SmallPicturesInA2GBFileAreReadOnlyAsFarAsTheyCanNeed) {
    ScratchFolder folder;
    constexpr uint32_t kSize = uint32_t(SxPlatform::kMaxReadFileBytes);
    constexpr uint32_t kFar = 2000000000;
    const auto decoded = [](const std::string& bytes) {
        SxPictureError error = SxPictureError::None;
        return Decode(bytes, &error);
    };
    const std::string webp = hostile::Encode(hostile::Gradient(16, 16), "webp", 90);
    const std::string bmp = hostile::Encode(hostile::Gradient(16, 16), "bmp");
    const hostile::FileEnds bmpFar = hostile::BmpRowsAt(bmp, kFar);
    std::vector<uint8_t> indices(16 * 16);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 37);
    const std::string gif = hostile::GifOfIndices(16, 16, indices, false, indices.size());
    const std::string tiff = hostile::StripTiff(16, 16, 8, 16);
    const hostile::FileEnds tiffLast = hostile::TurnedGreyTiffDirectoryLast(kSize);

    const std::unique_ptr<SxImageRgbaBytes> webpPicture = decoded(webp), bmpPicture = decoded(bmp),
                                            tiffPicture = decoded(tiff), upright = decoded(hostile::TurnedGreyTiff());
    ASSERT_TRUE(webpPicture && bmpPicture && tiffPicture && upright);
    SxTurnUpright(*upright, SxOrientation::Rotated90);
    const struct {
        const char* name;
        hostile::FileEnds ends;
        off_t size;
        SxPictureError code;
        const SxImageRgbaBytes* expected;  // null for any picture of 16 x 16
    } cases[] = {
        {"header.psd", {hostile::PsdHeader(16, 16), {}}, kSize, SxPictureError::None, nullptr},
        {"riff.webp", {hostile::WithRiffCovering(webp, kSize), {}}, kSize, SxPictureError::None, webpPicture.get()},
        {"far.bmp", bmpFar, off_t(kFar + bmpFar.end.size()), SxPictureError::None, bmpPicture.get()},
        {"screen.gif", {hostile::WithGifScreen(gif, 65535, 65535), {}}, kSize, SxPictureError::TooLarge, nullptr},
        {"zeros.tif", {tiff, {}}, kSize, SxPictureError::None, tiffPicture.get()},
        {"directory-last.tif", tiffLast, kSize, SxPictureError::None, upright.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [opened, read] = OpenWithTail(folder, c.name, c.ends.start, c.size, c.ends.end);
        EXPECT_LE(read, uint64_t(2) << 20);
        EXPECT_EQ(opened.status.code, c.code);
        if (c.code != SxPictureError::None) {
            EXPECT_EQ(opened.image, nullptr);
            continue;
        }
        ASSERT_NE(opened.image, nullptr) << opened.status.message;
        if (c.expected) {
            EXPECT_EQ(Words(*opened.image), Words(*c.expected));
        } else {
            EXPECT_EQ(opened.image->width, 16);
            EXPECT_EQ(opened.image->height, 16);
        }
    }
}

// The loaders pass the warning on with the picture.
TEST(HostileDamaged, LoadersReportTheWarning) {
    ScratchFolder folder;
    folder.Write("cut.jpg", hostile::TruncatedJpeg(256, 192, 0.2));
    SxPictureError error = SxPictureError::None;
    EXPECT_NE(std::unique_ptr<SxImageRgbaBytes>(Take(SxLoadImageRgbaBytes(folder.File("cut.jpg")), &error)), nullptr);
    EXPECT_EQ(error, SxPictureError::Damaged);
    EXPECT_NE(std::unique_ptr<SxImageAlphaByte>(Take(SxLoadImageAlphaByte(folder.File("cut.jpg")), &error)), nullptr);
    EXPECT_EQ(error, SxPictureError::Damaged);
    const SxOpenedPicture opened = SxOpenPicture(folder.File("cut.jpg"));
    ASSERT_NE(opened.image, nullptr);
    EXPECT_EQ(opened.status.code, SxPictureError::Damaged);
    EXPECT_EQ(opened.status.message, "The picture is damaged: part of it is missing.");
    EXPECT_EQ(opened.image->width, 256);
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

// ---- libjpeg's memory cap ----

namespace {

// A valid progressive JPEG of w x h in YCbCr without subsampling, every block
// a flat grey, written from its coefficients with libjpeg itself (no pixels
// to transform, quick to write): its decoder needs 6 bytes of coefficients
// per pixel.
std::string FlatProgressiveJpeg(int w, int h) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    // Two scans of the DC coefficients (1 bit, then the rest): a complete
    // progressive picture, as every AC coefficient is 0.
    static const jpeg_scan_info scans[2] = {{3, {0, 1, 2, 0}, 0, 0, 0, 1}, {3, {0, 1, 2, 0}, 0, 0, 1, 0}};
    cinfo.scan_info = scans;
    cinfo.num_scans = 2;
    jvirt_barray_ptr arrays[3];
    for (int c = 0; c < 3; ++c) {
        // Zeroed when the encoder first reads them: every coefficient 0.
        arrays[c] = cinfo.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, TRUE,
                                                   JDIMENSION((w + 7) / 8), JDIMENSION((h + 7) / 8), 1);
    }
    jpeg_write_coefficients(&cinfo, arrays);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

}  // namespace

// A progressive JPEG whose coefficients just fit libjpeg's 1 GiB cap (12800 x
// 12800 without subsampling, about 940 MiB) opens; one just over it (13440 x
// 13440, about 1034 MiB) is refused as too large, with the message, instead
// of taking gigabytes. Both lie inside the pixel limit. About 2 GB and half a
// minute under the sanitizers: run only when VELORA_LONG_TESTS is set.
TEST(HostileBombs, ProgressiveJpegAtLibjpegsMemoryCap) {
    if (!std::getenv("VELORA_LONG_TESTS")) GTEST_SKIP() << "a long test: set VELORA_LONG_TESTS=1 to run it";
    {
        const std::string fits = FlatProgressiveJpeg(12800, 12800);
        SxPictureError error = SxPictureError::TooLarge;
        const auto image = Decode(fits, &error);
        ASSERT_NE(image, nullptr) << SxPictureErrorMessage(error);
        EXPECT_EQ(error, SxPictureError::None);
        EXPECT_EQ(image->width, 12800);
        EXPECT_EQ(image->height, 12800);
        const SxRgbaBytes last = image->pixels[image->PixelCount() - 1];
        EXPECT_EQ(last.alpha, 255);
        EXPECT_EQ(last.red, 128);
        EXPECT_EQ(last.green, 128);
        EXPECT_EQ(last.blue, 128);
    }
    const std::string over = FlatProgressiveJpeg(13440, 13440);
    SxPictureError error = SxPictureError::None;
    EXPECT_EQ(Decode(over, &error), nullptr);
    EXPECT_EQ(error, SxPictureError::TooLarge);
    EXPECT_STREQ(SxPictureErrorMessage(error), "This picture is too large.");
}
