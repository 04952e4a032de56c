// The JPEG encoder: its files read back by libjpeg (the Formats decoder) and
// by ImageMagick, their headers read from the bytes, and its failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Formats/SxJpegDecoder.h"
#include "Formats/SxJpegEncoder.h"
#include "support/SourceDecodes.h"
#include "support/MagickCodec.h"
#include "support/RandomImages.h"
#include "support/TestImages.h"

namespace {

// What the markers before the scan say.
struct JpegHeader {
    int frame = -1;  // the SOF marker's second byte (0xC0: baseline)
    int width = 0, height = 0;
    std::vector<int> sampling;  // per component, 0xHV
    int densityUnit = -1, densityX = -1, densityY = -1;
    std::vector<int> tables;  // every quantisation value
    int comments = 0;
};

JpegHeader ReadHeader(const std::string& jpeg) {
    JpegHeader h;
    const auto at = [&](size_t p) { return p < jpeg.size() ? int(uint8_t(jpeg[p])) : 0; };
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && at(pos) == 0xFF) {
        const int marker = at(pos + 1);
        const size_t length = size_t(at(pos + 2) << 8 | at(pos + 3));
        const size_t data = pos + 4;
        if (marker == 0xDA) break;
        if (marker == 0xE0 && jpeg.compare(data, 5, std::string("JFIF\0", 5)) == 0) {
            h.densityUnit = at(data + 7);
            h.densityX = at(data + 8) << 8 | at(data + 9);
            h.densityY = at(data + 10) << 8 | at(data + 11);
        } else if (marker == 0xDB) {
            for (size_t p = data; p < pos + 2 + length;) {
                const bool wide = (at(p) >> 4) != 0;
                ++p;
                for (int i = 0; i < 64; ++i, p += wide ? 2 : 1) h.tables.push_back(wide ? at(p) << 8 | at(p + 1) : at(p));
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            h.frame = marker;
            h.height = at(data + 1) << 8 | at(data + 2);
            h.width = at(data + 3) << 8 | at(data + 4);
            for (int c = 0; c < at(data + 5); ++c) h.sampling.push_back(at(data + 7 + size_t(c) * 3));
        } else if (marker == 0xFE) {
            ++h.comments;
        }
        pos += 2 + length;
    }
    return h;
}

std::string Encode(const SxPixelRowSource& rows, const SxJpegSettings& settings) {
    std::string out;
    SxPlatform::StringSink sink(&out);
    const SxJpegStatus status = SxEncodeJpeg(rows, settings, sink);
    EXPECT_TRUE(status.ok()) << status.message;
    return out;
}

SxPixelRowSource RowsOf(const SxImageRgbaBytes& image) {
    SxPixelRowSource rows;
    rows.first = reinterpret_cast<const uint8_t*>(image.pixels);
    rows.stride = size_t(image.width) * 4;
    rows.width = image.width;
    rows.height = image.height;
    rows.layout = SxPixelLayout::Argb;
    return rows;
}

std::string Encode(const SxImageRgbaBytes& image, int quality) {
    SxJpegSettings settings;
    settings.quality = quality;
    return Encode(RowsOf(image), settings);
}

// Red and blue columns one pixel wide, the colour edge that halved chroma
// smears most; below them a smooth ramp.
std::unique_ptr<SxImageRgbaBytes> Stripes(int w, int h) {
    auto image = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image->GetRow(y)[x] = y < h / 2 ? (x % 2 ? SxRgbaBytes(255, 0, 0, 255) : SxRgbaBytes(255, 255, 0, 0))
                                            : SxRgbaBytes(255, uint8_t(x * 4), uint8_t(y * 3), 90);
        }
    }
    return image;
}

// The largest difference of a colour byte between the picture and what
// libjpeg decodes from the file.
int WorstError(const SxImageRgbaBytes& image, const std::string& jpeg) {
    const SxDecodedPixels<SxRgbaBytes> back = DecodeBytes(SxDecodeJpeg, jpeg);
    EXPECT_TRUE(back.status.ok()) << back.status.message;
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    if (!back.pixels || back.width != image.width || back.height != image.height) return 999;
    int worst = 0;
    for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i) {
        const SxRgbaBytes& a = image.pixels[i];
        const SxRgbaBytes& b = back.pixels.get()[i];
        worst = std::max({worst, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
    }
    return worst;
}

// A sink that takes `limit` bytes, then refuses (or throws std::bad_alloc).
class RefusingSink : public SxPlatform::ByteSink {
public:
    RefusingSink(size_t limit, bool throws) : limit_(limit), throws_(throws) {}
    bool Append(std::string_view bytes) override {
        ++calls;
        if (refused) ADD_FAILURE() << "bytes offered after a refusal";
        if (taken + bytes.size() > limit_) {
            refused = true;
            if (throws_) throw std::bad_alloc();
            return false;
        }
        taken += bytes.size();
        return true;
    }
    size_t taken = 0;
    int calls = 0;
    bool refused = false;

private:
    size_t limit_;
    bool throws_;
};

}  // namespace

// The chroma keeps every pixel from quality 90 up: one-pixel colour stripes
// come back within a level or two at the top qualities, where 4:2:0 moved
// them by some 150 levels. Below 90 the file is 4:2:0, as before.
TEST(JpegEncoder, FullColourResolutionFromQuality90) {
    const auto stripes = Stripes(48, 32);
    const struct {
        int quality;
        int lumaSampling;
        int worstAtMost;  // -1: only the sampling is checked
    } cases[] = {
        {0, 0x22, -1}, {50, 0x22, -1}, {75, 0x22, -1}, {89, 0x22, -1},
        {90, 0x11, 4}, {95, 0x11, 3}, {100, 0x11, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const std::string jpeg = Encode(*stripes, c.quality);
        const JpegHeader h = ReadHeader(jpeg);
        EXPECT_EQ(h.frame, 0xC0) << "baseline";
        EXPECT_EQ(h.sampling, (std::vector<int>{c.lumaSampling, 0x11, 0x11}));
        const int worst = WorstError(*stripes, jpeg);
        if (c.worstAtMost >= 0) {
            EXPECT_LE(worst, c.worstAtMost);
        } else {
            EXPECT_GE(worst, 100) << "halved chroma smears the stripes";
        }
    }
    // ImageMagick reads the best file alike.
    const MagickPicture magick = MagickDecode(Encode(*stripes, 100));
    ASSERT_EQ(magick.width, 48);
    ASSERT_EQ(magick.height, 32);
    for (size_t i = 0; i < magick.pixels.size(); ++i) {
        EXPECT_NEAR(magick.pixels[i].red, stripes->pixels[i].red, 2) << i;
        EXPECT_NEAR(magick.pixels[i].blue, stripes->pixels[i].blue, 2) << i;
    }
}

// The header: baseline, the size, three components, libjpeg's quality
// tables (all 1 at 100), the density as given, no comment.
TEST(JpegEncoder, HeaderHoldsSizeTablesAndDensity) {
    const auto image = Stripes(301, 7);
    SxJpegSettings settings;
    settings.quality = 100;
    settings.density = SxJpegDensity{2, 118, 39};
    const JpegHeader best = ReadHeader(Encode(RowsOf(*image), settings));
    EXPECT_EQ(best.frame, 0xC0);
    EXPECT_EQ(best.width, 301);
    EXPECT_EQ(best.height, 7);
    EXPECT_EQ(best.sampling.size(), 3u);
    EXPECT_EQ(best.densityUnit, 2);
    EXPECT_EQ(best.densityX, 118);
    EXPECT_EQ(best.densityY, 39);
    EXPECT_EQ(best.comments, 0);
    ASSERT_EQ(best.tables.size(), 128u);
    EXPECT_EQ(best.tables, std::vector<int>(128, 1));
    // Quality 50 is libjpeg's standard tables as they stand (luminance DC 16).
    settings.quality = 50;
    const JpegHeader half = ReadHeader(Encode(RowsOf(*image), settings));
    ASSERT_EQ(half.tables.size(), 128u);
    EXPECT_EQ(half.tables[0], 16);
    EXPECT_EQ(half.tables[64], 17);
}

// The colour bytes go in as they lie, whatever the layout or the row
// padding: alpha is not read (a translucent premultiplied pixel is its
// colour over black), and the library's bytes and the platform's words of
// the same colours make the same file.
TEST(JpegEncoder, LayoutsAndPaddingMakeTheSameFile) {
    const int w = 37, h = 19;
    auto image = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t a = uint8_t(255 - (x * 7 + y * 3) % 256);
            image->GetRow(y)[x] = SxRgbaBytes(a, uint8_t(std::min<int>(a, x * 6)), uint8_t(std::min<int>(a, y * 13)), uint8_t(a / 2));
        }
    }
    for (int quality : {75, 100}) {
        SCOPED_TRACE(quality);
        const std::string argb = Encode(*image, quality);
        // The same colours as blue, green, red, alpha with 12 bytes of padding
        // per row, and again with every alpha 255.
        const size_t stride = size_t(w) * 4 + 12;
        std::vector<uint8_t> bgra(stride * size_t(h), 0xEE), opaque(stride * size_t(h), 0xEE);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const SxRgbaBytes& p = image->GetRow(y)[x];
                uint8_t* q = bgra.data() + size_t(y) * stride + size_t(x) * 4;
                q[0] = p.blue;
                q[1] = p.green;
                q[2] = p.red;
                q[3] = p.alpha;
                std::memcpy(opaque.data() + (q - bgra.data()), q, 3);
                opaque[size_t(q - bgra.data()) + 3] = 255;
            }
        }
        SxPixelRowSource rows{bgra.data(), stride, w, h, SxPixelLayout::Bgra};
        SxJpegSettings settings;
        settings.quality = quality;
        EXPECT_EQ(Encode(rows, settings), argb);
        rows.first = opaque.data();
        EXPECT_EQ(Encode(rows, settings), argb) << "alpha is not read";
    }
    EXPECT_LE(WorstError(*image, Encode(*image, 100)), 3);
}

TEST(JpegEncoder, FailuresSayWhyAndStopAtOnce) {
    const auto image = RandomTestImage(512, 512, 7);
    SxJpegSettings settings;
    settings.quality = 100;
    // A sink that refuses part way stops the encoder at once; one that runs
    // out of memory too.
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws);
        RefusingSink sink(100000, throws);
        const SxJpegStatus status = SxEncodeJpeg(RowsOf(*image), settings, sink);
        EXPECT_EQ(status.code, throws ? SxJpegError::NoMemory : SxJpegError::NotTaken);
        EXPECT_FALSE(status.message.empty());
        EXPECT_TRUE(sink.refused);
        EXPECT_LE(sink.taken, 100000u);
    }
    // A sink that takes everything gets the whole file in pieces.
    RefusingSink all(SIZE_MAX, false);
    ASSERT_TRUE(SxEncodeJpeg(RowsOf(*image), settings, all).ok());
    EXPECT_GT(all.calls, 2);

    std::string out;
    SxPlatform::StringSink sink(&out);
    SxPixelRowSource none;
    EXPECT_EQ(SxEncodeJpeg(none, settings, sink).code, SxJpegError::NoPicture);
    SxPixelRowSource empty = RowsOf(*image);
    empty.height = 0;
    EXPECT_EQ(SxEncodeJpeg(empty, settings, sink).code, SxJpegError::NoPicture);
    // Beyond JPEG's 65500 pixels a side (one row of pixels, never read).
    std::vector<uint8_t> wide(size_t(70000) * 4, 0);
    const SxJpegStatus tooWide = SxEncodeJpeg(SxPixelRowSource{wide.data(), wide.size(), 70000, 1, SxPixelLayout::Argb}, settings, sink);
    EXPECT_EQ(tooWide.code, SxJpegError::TooLarge);
    EXPECT_EQ(tooWide.message, "the picture is too large for a JPEG file");
    SxPixelRowSource overlapping = RowsOf(*image);
    overlapping.stride = 4;
    EXPECT_EQ(SxEncodeJpeg(overlapping, settings, sink).code, SxJpegError::EncodeFailed);
    EXPECT_TRUE(out.empty()) << "nothing was encoded";
}
