/*
 * Checks conversion in both directions between the library's RGBA and grey images and QImage.
 * Export must keep straight alpha and the colour bytes as they are. Import must premultiply
 * translucent pixels, widen other formats to 32-bit words and turn colour into grey laid over
 * black. It also covers refreshing a rectangle of an exported copy, creating empty bitmap contexts
 * with their stderr messages, and pixel buffers that must be released with SxFreePixels.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Platform/SxQtImage.h"
#include "support/TestImages.h"

namespace {

// The unique_ptr owns the imported image, and a null result stays an empty pointer, so the
// ASSERT_NE checks work.
std::unique_ptr<SxImageRgbaBytes> FromQt(const QImage& image) {
    return std::unique_ptr<SxImageRgbaBytes>(SxImageRgbaBytesFromQImage(image));
}

std::unique_ptr<SxImageAlphaByte> GreyFromQt(const QImage& image) {
    return std::unique_ptr<SxImageAlphaByte>(SxImageAlphaByteFromQImage(image));
}

}  // namespace

TEST(QtImage, ExportKeepsStraightAlphaAndTheChannels) {
    // SxMakeColorWord takes alpha first, then red, green and blue, as the qRgba checks below show.
    const auto image = MakeImage(2, 1, {SxMakeColorWord(0x80, 0x11, 0x22, 0x33), SxMakeColorWord(0xFF, 0xFE, 0x00, 0x01)});
    // Every export, with either flag value, must give ARGB32 with the translucent pixel's colour
    // bytes 0x11, 0x22, 0x33 untouched, so nothing is premultiplied on the way out.
    for (const QImage& q : {CreateCGImage(*image, true), CreateCGImage(*image, false), CreateNSBitmapImageRep(*image),
                            CreateNSImage(*image)}) {
        ASSERT_EQ(q.format(), QImage::Format_ARGB32);
        ASSERT_EQ(q.size(), QSize(2, 1));
        EXPECT_EQ(q.pixel(0, 0), qRgba(0x11, 0x22, 0x33, 0x80));
        EXPECT_EQ(q.pixel(1, 0), qRgba(0xFE, 0x00, 0x01, 0xFF));
    }
    // An empty image exports as a null QImage, not as a zero-sized one.
    EXPECT_TRUE(CreateCGImage(SxImageRgbaBytes(), true).isNull());
}

// A translucent pixel arrives premultiplied and leaves as it is, read as straight.
TEST(QtImage, DecodedPixelsArrivePremultiplied) {
    QImage straight(3, 1, QImage::Format_ARGB32);
    // White at alpha 128 premultiplies to 255*128/255 = 128 per channel, giving the word (128,
    // 128, 128, 128).
    straight.setPixel(0, 0, qRgba(255, 255, 255, 128));
    // At alpha 0 the colour is dropped, so this pixel becomes (0, 0, 0, 0).
    straight.setPixel(1, 0, qRgba(200, 100, 50, 0));
    straight.setPixel(2, 0, qRgba(10, 20, 30, 255));
    const auto image = FromQt(straight);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Words(*image), (std::vector<SxColorWord>{SxMakeColorWord(128, 128, 128, 128), SxMakeColorWord(0, 0, 0, 0),
                                                        SxMakeColorWord(255, 10, 20, 30)}));
    // A freshly imported image holds a single reference and owns its pixel buffer.
    EXPECT_EQ(image->GetRefCount(), 1);
    EXPECT_TRUE(image->ownsData);
    // Exporting the premultiplied word reads it as straight alpha, so grey 128 comes back instead
    // of white.
    EXPECT_EQ(CreateCGImage(*image, true).pixel(0, 0), qRgba(128, 128, 128, 128));

    // Already premultiplied and opaque formats pass as they are.
    const QImage pre = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(Words(*FromQt(pre))[0], SxMakeColorWord(128, 128, 128, 128));
    QImage opaque(1, 1, QImage::Format_RGB32);
    opaque.setPixel(0, 0, qRgb(1, 2, 3));
    // RGB32 carries no alpha, so the imported pixel gets alpha 255.
    EXPECT_EQ(Words(*FromQt(opaque))[0], SxMakeColorWord(255, 1, 2, 3));
}

// Formats other than the 32-bit ones go through band-wise conversion; more
// rows than one band and odd widths make sure the bands join correctly.
TEST(QtImage, OtherFormatsConvertRowByRow) {
    // 130 rows exceed one conversion band, and 5 columns is an odd width.
    const int w = 5, h = 130;
    QImage rgb(w, h, QImage::Format_RGB888);
    QImage grey(w, h, QImage::Format_Grayscale8);
    QImage rgba64(w, h, QImage::Format_RGBA64);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            rgb.setPixel(x, y, qRgb(x * 40, y, 7));
            // Grey values are written straight into the scan line and wrap through & 255.
            grey.scanLine(y)[x] = uchar((x * 31 + y) & 255);
            // The same 8-bit colours as the RGB888 image, so the 16-bit path must give identical
            // words.
            rgba64.setPixelColor(x, y, QColor(x * 40, y, 7, 255));
        }
    }
    const auto fromRgb = FromQt(rgb);
    const auto fromGrey = FromQt(grey);
    const auto fromRgba64 = FromQt(rgba64);
    ASSERT_TRUE(fromRgb && fromGrey && fromRgba64);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int v = (x * 31 + y) & 255;
            ASSERT_EQ(fromRgb->GetPixel(x, y), SxMakeColorWord(255, uint8_t(x * 40), uint8_t(y), 7)) << x << "," << y;
            // One grey byte v expands to (255, v, v, v).
            ASSERT_EQ(fromGrey->GetPixel(x, y), SxMakeColorWord(255, uint8_t(v), uint8_t(v), uint8_t(v)));
            ASSERT_EQ(fromRgba64->GetPixel(x, y), fromRgb->GetPixel(x, y));
        }
    }
}

// QImage pads grey rows to 4 bytes; the library's rows are packed.
TEST(QtImage, GreyImagesWithOddWidths) {
    // None of these widths is a multiple of 4, so every QImage row has padding that must not reach
    // the packed rows.
    for (int w : {1, 3, 5, 6, 7}) {
        SCOPED_TRACE(w);
        QImage q(w, 3, QImage::Format_Grayscale8);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < w; ++x) q.scanLine(y)[x] = uchar(10 * y + x);
        }
        const auto grey = GreyFromQt(q);
        ASSERT_NE(grey, nullptr);
        ASSERT_EQ(grey->width, w);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < w; ++x) EXPECT_EQ(grey->GetRow(y)[x], 10 * y + x);
        }
        // And back out again.
        const QImage out = CreateCGImage(*grey);
        ASSERT_EQ(out.format(), QImage::Format_Grayscale8);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < w; ++x) EXPECT_EQ(out.constScanLine(y)[x], 10 * y + x);
        }
        EXPECT_EQ(CreateNSImage(*grey).size(), QSize(w, 3));
        EXPECT_EQ(CreateNSBitmapImageRep(*grey).size(), QSize(w, 3));
    }
    // An empty grey image exports as a null QImage.
    EXPECT_TRUE(CreateCGImage(SxImageAlphaByte()).isNull());
}

TEST(QtImage, ColourToGreyIsLaidOverBlack) {
    QImage q(4, 1, QImage::Format_ARGB32);
    q.setPixel(0, 0, qRgba(255, 0, 0, 255));
    q.setPixel(1, 0, qRgba(0, 255, 0, 255));
    q.setPixel(2, 0, qRgba(0, 0, 255, 255));
    q.setPixel(3, 0, qRgba(255, 255, 255, 128));  // premultiplied 128 over black
    const auto grey = GreyFromQt(q);
    ASSERT_NE(grey, nullptr);
    // Weights 77, 150 and 29 sum to 256, and +128 rounds before >> 8. Red gives (19635+128)>>8 =
    // 77, green 149, blue 29. Half-transparent white is 128 per channel after premultiplying, so
    // its grey is 128.
    EXPECT_EQ(Bytes(*grey), (std::vector<int>{(77 * 255 + 128) >> 8, (150 * 255 + 128) >> 8, (29 * 255 + 128) >> 8, 128}));
    const QImage made = SxMakeGreyImage(q);
    ASSERT_EQ(made.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(made.constScanLine(0)[3], 128);

    // The two grey copy functions must agree byte for byte, and each buffer goes back through
    // SxFreePixels.
    std::unique_ptr<SxAlphaByte[], void (*)(SxAlphaByte*)> a(SxCopyImagePixelsGrey(q), &SxFreePixels<SxAlphaByte>);
    std::unique_ptr<SxAlphaByte[], void (*)(SxAlphaByte*)> b(SxCopyImagePixelsGreyB(q), &SxFreePixels<SxAlphaByte>);
    EXPECT_EQ(std::vector<int>(a.get(), a.get() + 4), std::vector<int>(b.get(), b.get() + 4));
}

// The platform image is a copy: after changing the image, refreshing a
// rectangle brings exactly that rectangle up to date.
TEST(QtImage, RefreshingARectangleOfTheSnapshot) {
    auto image = MakeFilled(6, 4, SxMakeColorWord(255, 1, 1, 1));
    QImage live = CreateCGImage(*image, false);
    QImage copy = CreateCGImage(*image, true);
    // Filling the image after export changes neither QImage until a refresh.
    image->Fill(SxMakeColorWord(255, 9, 9, 9));
    EXPECT_EQ(live.pixel(0, 0), qRgb(1, 1, 1));  // not live by itself

    // SxRect takes x, y, width and height, so (1, 1, 3, 2) covers columns 1 to 3 and rows 1 to 2.
    ASSERT_TRUE(CopyRectToImageRep(*image, live, SxRect(1, 1, 3, 2)));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
            EXPECT_EQ(live.pixel(x, y), inside ? qRgb(9, 9, 9) : qRgb(1, 1, 1)) << x << "," << y;
        }
    }
    EXPECT_EQ(copy.pixel(2, 2), qRgb(1, 1, 1));

    // Clipped to the image; a whole-image rectangle refreshes everything.
    ASSERT_TRUE(CopyRectToImageRep(*image, live, SxRect(-5, -5, 50, 50)));
    EXPECT_EQ(live.pixel(5, 3), qRgb(9, 9, 9));
    EXPECT_EQ(live.pixel(0, 0), qRgb(9, 9, 9));
    EXPECT_TRUE(CopyRectToImageRep(*image, live, SxRect()));  // the empty sentinel copies nothing

    QImage wrongSize(5, 4, QImage::Format_ARGB32);
    QImage wrongFormat(6, 4, QImage::Format_RGB32);
    // A target of another size or format, or a NaN width, is refused with false.
    EXPECT_FALSE(CopyRectToImageRep(*image, wrongSize, SxRect(0, 0, 1, 1)));
    EXPECT_FALSE(CopyRectToImageRep(*image, wrongFormat, SxRect(0, 0, 1, 1)));
    EXPECT_FALSE(CopyRectToImageRep(*image, live, SxRect(0, 0, NAN, 1)));
}

TEST(QtImage, BitmapContexts) {
    // Fractional sizes drop their fraction: 3.7 by 2.2 gives 3 by 2, filled with transparent zero.
    const QImage context = SxCreateArgbBitmapContext(3.7, 2.2);
    ASSERT_EQ(context.size(), QSize(3, 2));
    EXPECT_EQ(context.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(context.pixel(2, 1), 0u);
    QImage paintable = context;
    {
        QPainter painter(&paintable);
        painter.fillRect(0, 0, 1, 1, QColor(255, 0, 0));
    }
    EXPECT_EQ(paintable.pixel(0, 0), qRgb(255, 0, 0));
    // A context made for an image takes that image's size.
    EXPECT_EQ(SxCreateArgbBitmapContextForImage(QImage(5, 4, QImage::Format_RGB32)).size(), QSize(5, 4));
    const QImage grey = SxCreateGreyBitmapContextForImage(QImage(5, 4, QImage::Format_RGB32));
    EXPECT_EQ(grey.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(grey.constScanLine(3)[4], 0);

    // A huge, negative, NaN or infinite width gives a null image and "Memory not allocated!". A
    // zero width instead reports "Context not created!".
    for (double bad : {1e6, -1.0, double(NAN), double(INFINITY)}) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(SxCreateArgbBitmapContext(bad, 1e6).isNull());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Memory not allocated!");
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(SxCreateArgbBitmapContext(0, 10).isNull());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Context not created!");
}

TEST(QtImage, PixelCopiesComeFromTheImageAllocator) {
    QImage q(2, 2, QImage::Format_ARGB32);
    q.fill(qRgba(10, 20, 30, 255));
    // Index 3 is the last pixel of the 2 by 2 copy. Both copies come in alpha-first byte order.
    SxRgbaBytes* a = SxCopyCGImagePixels(q);
    SxRgbaBytes* b = SxCopyImagePixelsArgb(q);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a[3], SxRgbaBytes(255, 10, 20, 30));
    EXPECT_EQ(b[3], SxRgbaBytes(255, 10, 20, 30));
    SxFreePixels(a);
    SxFreePixels(b);
    // A null QImage yields null from every import.
    EXPECT_EQ(SxCopyCGImagePixels(QImage()), nullptr);
    EXPECT_EQ(SxImageRgbaBytesFromQImage(QImage()), nullptr);
    EXPECT_EQ(SxImageAlphaByteFromQImage(QImage()), nullptr);
}
