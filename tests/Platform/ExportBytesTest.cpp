// The exported files, byte for byte: the SHA-256 of each writer's file of a
// small made picture, as the writers wrote them when the export chose its
// writer by a type name. Choosing the writer through the table of picture
// formats changed none of them.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "Foundation/SxFiles.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtWriters.h"
#include "support/Fixtures.h"
#include "support/TestImages.h"

namespace {

// 37 x 23 pixels of every alpha from opaque to transparent.
std::unique_ptr<SxImageRgbaBytes> Made() {
    auto image = std::make_unique<SxImageRgbaBytes>(37, 23);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            const uint8_t a = uint8_t(255 - (x * 7 + y * 11) % 256);
            image->SetPixel(SxMakeColorWord(a, uint8_t(SxMulDiv255(uint8_t(x * 7), a)), uint8_t(SxMulDiv255(uint8_t(y * 11), a)),
                                            uint8_t(SxMulDiv255(uint8_t(x ^ y), a))),
                            x, y);
        }
    }
    return image;
}

std::string Sha256Of(const std::string& path) {
    const SxPlatform::FileRead read = SxPlatform::ReadFile(path);
    EXPECT_TRUE(read.status.ok());
    return QCryptographicHash::hash(QByteArrayView(read.bytes.data(), qsizetype(read.bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace

TEST(ExportBytes, EveryWriterWritesTheSameFile) {
    const std::unique_ptr<SxImageRgbaBytes> pixels = Made();
    const QImage straight = CreateCGImage(*pixels, true);  // as the export copies the picture
    ASSERT_EQ(straight.format(), QImage::Format_ARGB32);
    QImage dense = straight;
    dense.setDotsPerMeterX(3000);
    dense.setDotsPerMeterY(4000);
    const QImage opaque = straight.convertToFormat(QImage::Format_RGB32);
    const struct {
        const char* name;
        const char* file;
        std::function<SxWriteStatus(const QString&)> write;
        const char* sha256;
    } cases[] = {
        {"export JPEG 90", "a.jpg", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Jpeg, 90, -1); },
         "fa2cd87d622b4e6cdbc157a72af7f1a0d521a252f7038eb428afae1c6f59b56f"},
        {"export JPEG 50", "a.jpg", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Jpeg, 50, -1); },
         "8b442b232a2363d699ab29758b9460a2eef773fc19736480125b3f235bcd0751"},
        {"export JPEG 100 dense", "a.jpg", [&](const QString& p) { return SxSavePicture(dense, p, SxPictureFormat::Jpeg, 100, -1); },
         "a4b142ba0e47c23c32759334c0d11966ff3d90bddf26fd3fba61669ed98895fa"},
        {"export PNG", "a.png", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Png, -1, -1); },
         "54de7c94fbd7f0a34d1c327ffd0e2b24c1fe97618b632d06fbed265769711a61"},
        {"export PNG dense", "a.png", [&](const QString& p) { return SxSavePicture(dense, p, SxPictureFormat::Png, -1, -1); },
         "028d04e8c63b725a428cc81246b8c1ebaaf168ff3c4a98ff643834c808ea79bf"},
        {"export TIFF LZW", "a.tif", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Tiff, -1, 1); },
         "399f8e20e377e38ce90a003e6b79c90d3cee049dc72c4bdc9a2dd4fd8cd89a4d"},
        {"export TIFF", "a.tif", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Tiff, -1, 0); },
         "68fc7536ece1f85525d04fd529df3c922e2339bff5cf76d076eb7b8c133f680e"},
        {"opaque PNG", "a.png", [&](const QString& p) { return SxSaveCGImageAsPNG(opaque, p); },
         "566ff2bc24fe8f342f2935fbe3fdd1dab1026ec726f10598599525dab0bc9925"},
        {"opaque JPEG", "a.jpg", [&](const QString& p) { return SxSaveCGImageAsJPEG(opaque, p); },
         "9caf8bd514a1cf7d4e623ccc2f0f9c1e7448b2ce460d15944119da86e6ce421d"},
        {"PNG at level 9", "a.png", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Png, -1, 9); },
         "1208910947c6eafe9b270c1026c153110e88cbf85666c624bec4ce76ae342d4a"},
        {"JPEG", "a.jpg", [&](const QString& p) { return SxSaveCGImageAsJPEG(straight, p); },
         "9caf8bd514a1cf7d4e623ccc2f0f9c1e7448b2ce460d15944119da86e6ce421d"},
        {"TIFF", "a.tif", [&](const QString& p) { return SxSaveCGImageAsTIFF(straight, p); },
         "399f8e20e377e38ce90a003e6b79c90d3cee049dc72c4bdc9a2dd4fd8cd89a4d"},
        {"by extension jpg", "a.jpg", [&](const QString& p) { return SxSaveImageByExtension(*pixels, p); },
         "9caf8bd514a1cf7d4e623ccc2f0f9c1e7448b2ce460d15944119da86e6ce421d"},
        {"by extension png", "a.png", [&](const QString& p) { return SxSaveImageByExtension(*pixels, p); },
         "54de7c94fbd7f0a34d1c327ffd0e2b24c1fe97618b632d06fbed265769711a61"},
        {"by extension tif", "a.tif", [&](const QString& p) { return SxSaveImageByExtension(*pixels, p); },
         "399f8e20e377e38ce90a003e6b79c90d3cee049dc72c4bdc9a2dd4fd8cd89a4d"},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.file);
        ASSERT_TRUE(c.write(QString::fromStdString(path)).ok());
        EXPECT_EQ(Sha256Of(path), c.sha256);
    }
}
