// Animated WebPs assembled by libwebp's own muxer from frames its encoder
// made: the first frame at its offset on a transparent canvas, and the rule
// that holds a canvas beyond a photo's size to what its frames can cover.
// And libwebp's working memory held to the open's budget.

#include <gtest/gtest.h>

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Formats/SxPictureSource.h"
#include "Formats/SxWebpDecoder.h"
#include "support/SourceDecodes.h"

namespace {

struct Frame {
    int left, top, width, height;  // even offsets
};

// The opaque colour of the first frame's pixel (x, y): no two neighbours alike.
SxRgbaBytes FramePixel(int x, int y) { return SxRgbaBytes(255, uint8_t(x), uint8_t(y), uint8_t(x ^ y)); }

struct WebpDataDeleter {
    void operator()(uint8_t* data) const { WebPFree(data); }
};
struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// A lossless still of a frame: frame `index` in the colours of FramePixel,
// shifted by `index` so that the frames differ.
std::string LosslessFrame(const Frame& frame, int index) {
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(frame.width) * size_t(frame.height) * 4);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const SxRgbaBytes p = FramePixel(x + index, y);
            rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
        }
    }
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), frame.width, frame.height, frame.width * 4, &out);
    const std::unique_ptr<uint8_t, WebpDataDeleter> owned(out);
    return size ? std::string(reinterpret_cast<const char*>(out), size) : std::string();
}

// A lossy still of a frame, in the colours of FramePixel.
std::string LossyFrame(const Frame& frame) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const SxRgbaBytes p = FramePixel(x, y);
            rgb.insert(rgb.end(), {p.red, p.green, p.blue});
        }
    }
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeRGB(rgb.data(), frame.width, frame.height, frame.width * 3, 90, &out);
    const std::unique_ptr<uint8_t, WebpDataDeleter> owned(out);
    return size ? std::string(reinterpret_cast<const char*>(out), size) : std::string();
}

// An animation of the frames on a canvas of w x h, as libwebp's muxer writes it.
std::string Animation(int w, int h, const std::vector<Frame>& frames) {
    const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
    if (!mux) return {};
    WebPMuxAnimParams params = {};
    if (WebPMuxSetAnimationParams(mux.get(), &params) != WEBP_MUX_OK) return {};
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string still = LosslessFrame(frames[i], int(i));
        WebPMuxFrameInfo info = {};
        info.bitstream = {reinterpret_cast<const uint8_t*>(still.data()), still.size()};
        info.x_offset = frames[i].left;
        info.y_offset = frames[i].top;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        if (WebPMuxPushFrame(mux.get(), &info, 1) != WEBP_MUX_OK) return {};
    }
    if (WebPMuxSetCanvasSize(mux.get(), w, h) != WEBP_MUX_OK) return {};
    WebPData assembled = {nullptr, 0};
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return {};
    std::string bytes(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    return bytes;
}

}  // namespace

// A canvas no larger than a 25-megapixel photo opens whatever its frames
// cover: a small animation on 4000 x 4000 was refused as damaged. Beyond that
// a canvas more than sixteen times its frames' area is refused as too large
// (no longer as damaged), before it is allocated.
TEST(WebpAnimation, CanvasUpToAPhotoOpensWhateverItsFramesCover) {
    const struct {
        const char* name;
        int width, height;
        std::vector<Frame> frames;
        SxPictureError expected;
    } cases[] = {
        {"three sprites on 4000 x 4000", 4000, 4000,
         {{1200, 800, 160, 120}, {1400, 900, 160, 120}, {3840, 3880, 160, 120}}, SxPictureError::None},
        {"2 x 2 on 5000 x 5000 (25,000,000)", 5000, 5000, {{4998, 0, 2, 2}}, SxPictureError::None},
        {"2 x 2 on 5000 x 5001", 5000, 5001, {{0, 4998, 2, 2}}, SxPictureError::TooLarge},
        {"a sixteenth of 6000 x 4200 covered", 6000, 4200, {{100, 200, 1600, 1000}}, SxPictureError::None},
        {"less than a sixteenth of 6000 x 4200", 6000, 4200, {{100, 200, 1500, 1000}, {0, 0, 16, 8}},
         SxPictureError::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Animation(c.width, c.height, c.frames);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(SxWebpBudget(bytes).error, c.expected);
        const SxDecodedPixels<SxRgbaBytes> decoded = DecodeBytes(SxDecodeWebp, bytes);
        EXPECT_EQ(decoded.status.code, c.expected) << decoded.status.message;
        if (c.expected != SxPictureError::None) {
            EXPECT_EQ(decoded.pixels, nullptr);
            EXPECT_EQ(decoded.status.message, "This picture is too large.");
            continue;
        }
        ASSERT_NE(decoded.pixels, nullptr);
        ASSERT_EQ(decoded.width, c.width);
        ASSERT_EQ(decoded.height, c.height);
        // The first frame at its offset, every other pixel transparent.
        const Frame& first = c.frames[0];
        int64_t wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            const SxRgbaBytes* row = decoded.pixels.get() + size_t(y) * size_t(c.width);
            for (int x = 0; x < c.width; ++x) {
                const bool inFrame =
                    x >= first.left && x < first.left + first.width && y >= first.top && y < first.top + first.height;
                const SxRgbaBytes expected = inFrame ? FramePixel(x - first.left, y - first.top) : SxRgbaBytes();
                wrong += row[x] == expected ? 0 : 1;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// libwebp's own working memory (it takes no allocator) is taken from the
// budget while it decodes and given back: a budget without room for it
// refuses the picture as too large; with room, what is left afterwards is
// the budget and what the picture's size added to it.
TEST(WebpDecoder, WorkingMemoryComesFromTheBudget) {
    const Frame frame{0, 0, 64, 4};
    const uint64_t grown = 64 * 4 * kSxScratchPerPixel;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"lossless", LosslessFrame(frame, 0)},
        {"lossy", LossyFrame(frame)},
        {"animated", Animation(64, 4, {frame})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        SxPictureSource none(c.bytes, 0);
        const SxDecodedPixels<SxRgbaBytes> refused = SxDecodeWebp(none);
        EXPECT_EQ(refused.pixels, nullptr);
        EXPECT_EQ(refused.status.code, SxPictureError::TooLarge);
        EXPECT_EQ(none.budget().left(), grown);
        SxPictureSource enough(c.bytes);
        const SxDecodedPixels<SxRgbaBytes> decoded = SxDecodeWebp(enough);
        ASSERT_NE(decoded.pixels, nullptr) << decoded.status.message;
        EXPECT_EQ(decoded.status.code, SxPictureError::None);
        EXPECT_EQ(enough.budget().left(), kSxDecodeBudgetBytes + grown);
    }
}
