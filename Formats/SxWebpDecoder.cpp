#include "Formats/SxWebpDecoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "Formats/SxPixelRows.h"

using SxDecode::AcceptableSize;
using SxDecode::Bytes;
using SxDecode::CanHold;
using SxDecode::LittleEndian32;
using SxDecode::SizeError;

namespace {

// Lossy WebP (VP8) codes every 16 x 16 macroblock with at least one bit
// (its prediction modes alone take more).
constexpr uint64_t kVp8PixelsPerByte = 16 * 16 * 8;

SxPictureBudget FeaturesBudget(std::string_view bytes, WebPBitstreamFeatures* features) {
    if (WebPGetFeatures(Bytes(bytes), bytes.size(), features) != VP8_STATUS_OK) return {SxPictureError::NotAPicture};
    if (!AcceptableSize(features->width, features->height)) return {SizeError(features->width, features->height)};
    const uint64_t pixels = uint64_t(features->width) * uint64_t(features->height);
    if (features->format == 1 && !CanHold(bytes.size(), pixels, kVp8PixelsPerByte)) return {SxPictureError::Truncated};
    return {};
}

// ---- Animations ----
//
// An animation opens as its first frame on its canvas, at the frame's offset,
// over transparent pixels (the first frame has nothing to blend with or
// dispose). A canvas no larger than a photo's picture (kPhotoCanvas pixels,
// a 25-megapixel photo) opens whatever its frames hold: a sprite moving over
// a transparent canvas may cover little of it. A larger canvas is held to its
// frames, which are what fill it: one far larger than all of them together
// could cover (more than kSparseCanvas times their area, each lossy frame
// counted no larger than its data can hold) is refused as too large before
// it is allocated, as a header claiming more pixels than its data holds is
// refused elsewhere. A canvas inflated in the header, or thousands of 1 x 1
// frames on a huge one, cover next to nothing.
constexpr uint64_t kPhotoCanvas = 25'000'000;
constexpr uint64_t kSparseCanvas = 16;

struct FirstFrame {
    int canvasWidth = 0, canvasHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;
    bool hasAlpha = false;
    int format = 0;  // as WebPBitstreamFeatures tells it: 1 lossy, 2 lossless
    size_t start = 0, size = 0;  // the frame's bitstream (ALPH and VP8, or VP8L) in the file
    bool complete = false;       // every byte of the frame is in the file
};

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

SxPictureBudget AnimationBudget(std::string_view bytes, FirstFrame* first) {
    WebPData data = {Bytes(bytes), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemuxPartial(&data, &state));
    if (!demux || state < WEBP_DEMUX_PARSED_HEADER) {
        return {state == WEBP_DEMUX_PARSING_HEADER ? SxPictureError::Truncated : SxPictureError::NotAPicture};
    }
    const uint32_t canvasWidth = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t canvasHeight = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    if (!AcceptableSize(canvasWidth, canvasHeight)) return {SizeError(canvasWidth, canvasHeight)};
    first->canvasWidth = int(canvasWidth);
    first->canvasHeight = int(canvasHeight);
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
        return {state == WEBP_DEMUX_DONE ? SxPictureError::NotAPicture : SxPictureError::Truncated};
    }
    const uint64_t canvas = uint64_t(canvasWidth) * uint64_t(canvasHeight);
    const bool heldToFrames = canvas > kPhotoCanvas;  // otherwise the first frame is all that is read
    uint64_t covered = 0;
    bool broken = false;
    do {
        WebPBitstreamFeatures features;
        if (frame.fragment.size == 0 ||
            WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) != VP8_STATUS_OK ||
            features.width != frame.width || features.height != frame.height || frame.x_offset < 0 ||
            frame.y_offset < 0 || uint64_t(frame.x_offset) + uint64_t(frame.width) > canvasWidth ||
            uint64_t(frame.y_offset) + uint64_t(frame.height) > canvasHeight) {
            broken = frame.frame_num == 1;
            if (broken) break;
            continue;
        }
        uint64_t area = uint64_t(frame.width) * uint64_t(frame.height);
        if (features.format == 1) area = std::min(area, uint64_t(frame.fragment.size) * kVp8PixelsPerByte);
        if (frame.frame_num == 1) {
            if (area < uint64_t(frame.width) * uint64_t(frame.height)) {
                WebPDemuxReleaseIterator(&frame);
                return {SxPictureError::Truncated};
            }
            first->left = frame.x_offset;
            first->top = frame.y_offset;
            first->width = frame.width;
            first->height = frame.height;
            first->hasAlpha = features.has_alpha != 0;
            first->format = features.format;
            first->start = size_t(frame.fragment.bytes - Bytes(bytes));
            first->size = frame.fragment.size;
            first->complete = frame.complete != 0;
        }
        covered += area;
    } while (heldToFrames && covered < canvas && WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
    if (broken) return {SxPictureError::NotAPicture};
    if (heldToFrames && canvas > covered * kSparseCanvas) return {SxPictureError::TooLarge};
    return {SxPictureError::None, state != WEBP_DEMUX_DONE};
}

// libwebp's own working memory for a picture of w x h (it takes no
// allocator): a lossless picture's, or a lossy one's lossless alpha, holds
// its decoded ARGB and a few rows of its transforms; a lossy one's a few
// macroblock rows of samples and contexts. `format` as WebPBitstreamFeatures
// tells it (0, mixed, counts as lossless).
uint64_t WorkingBytes(int w, int h, int format, bool hasAlpha) {
    const uint64_t wide = uint64_t(w), tall = uint64_t(h);
    if (format != 1 || hasAlpha) return 4 * wide * tall + 68 * wide;
    return 120 * wide;
}

// Decodes WebP data incrementally as "BGRA" bytes (the 32-bit word
// 0xAARRGGBB on a little-endian host, as Qt's reader decodes them) into
// `size` bytes at `rgba`, rows `stride` bytes apart. The rows decoded, or the
// failure: out of memory is TooLarge; data that ends before any row is
// Truncated, other data that gives no row NotAPicture. `complete` tells
// whether every byte decoded.
struct IncrementalRows {
    SxPictureError error = SxPictureError::None;
    int rows = 0;
    bool complete = false;
};
IncrementalRows DecodeRowsInto(const uint8_t* data, size_t length, uint8_t* rgba, int stride, size_t size) {
    WebPDecBuffer output;
    if (!WebPInitDecBuffer(&output)) return {SxPictureError::NotAPicture};
    output.colorspace = MODE_BGRA;
    output.is_external_memory = 1;
    output.u.RGBA.rgba = rgba;
    output.u.RGBA.stride = stride;
    output.u.RGBA.size = size;
    WebPIDecoder* decoder = WebPINewDecoder(&output);
    if (!decoder) return {SxPictureError::TooLarge};
    const VP8StatusCode status = WebPIUpdate(decoder, data, length);
    int rows = 0;
    WebPIDecGetRGB(decoder, &rows, nullptr, nullptr, nullptr);
    WebPIDelete(decoder);
    WebPFreeDecBuffer(&output);
    if (status == VP8_STATUS_OUT_OF_MEMORY) return {SxPictureError::TooLarge};
    if (status != VP8_STATUS_OK && rows <= 0) {
        return {status == VP8_STATUS_SUSPENDED ? SxPictureError::Truncated : SxPictureError::NotAPicture};
    }
    return {SxPictureError::None, rows, status == VP8_STATUS_OK};
}

// The same with libwebp's working memory for a picture of w x h taken from
// the budget while it decodes: TooLarge when the budget has not that much.
IncrementalRows DecodeRowsInBudget(SxDecodeBudget& budget, uint64_t working, const uint8_t* data, size_t length,
                                   uint8_t* rgba, int stride, size_t size) {
    if (!budget.Take(working)) return {SxPictureError::TooLarge};
    const IncrementalRows rows = DecodeRowsInto(data, length, rgba, stride, size);
    budget.Give(working);
    return rows;
}

// The first frame decoded onto a transparent canvas in the picture's buffer.
SxDecodedPixels<SxRgbaBytes> DecodeAnimation(std::string_view bytes, SxDecodeBudget& scratch) {
    using SxDecode::Failed;
    FirstFrame first;
    const SxPictureBudget budget = AnimationBudget(bytes, &first);
    if (budget.error != SxPictureError::None) return Failed<SxRgbaBytes>(budget.error);
    const int w = first.canvasWidth, h = first.canvasHeight;
    SxPixelBuffer<SxRgbaBytes> buffer;
    try {
        buffer.reset(SxAllocPixels<SxRgbaBytes>(w, h));
    } catch (const std::bad_alloc&) {
        return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    // The canvas around the frame stays as SxAllocPixels gives it: transparent.
    SxRgbaBytes* origin = buffer.get() + size_t(first.top) * size_t(w) + size_t(first.left);
    const IncrementalRows decoded =
        DecodeRowsInBudget(scratch, WorkingBytes(first.width, first.height, first.format, first.hasAlpha),
                           Bytes(bytes) + first.start, first.size, reinterpret_cast<uint8_t*>(origin), w * 4,
                           ((size_t(first.height) - 1) * size_t(w) + size_t(first.width)) * 4);
    if (decoded.error != SxPictureError::None) return Failed<SxRgbaBytes>(decoded.error);
    const int rows = std::min(decoded.rows, first.height);
    const SxArgbWords words = first.hasAlpha ? SxArgbWords::Straight : SxArgbWords::Opaque;
    for (int y = 0; y < rows; ++y) {
        SxRgbaBytes* row = origin + size_t(y) * size_t(w);
        SxArgbWordsToPixels(row, row, size_t(first.width), words);
    }
    const bool whole = decoded.complete && rows >= first.height && first.complete;
    return SxDecode::Decoded(std::move(buffer), w, h, whole ? SxPictureError::None : SxPictureError::Damaged);
}

}  // namespace

uint64_t SxWebpExtent(SxPictureSource& pieces) {
    const std::string_view head = pieces.head();
    if (head.size() < 12) return pieces.size();
    const uint64_t riffEnd = 8 + uint64_t(LittleEndian32(Bytes(head) + 4));
    uint64_t at = 12;
    bool extended = false;
    while (at + 8 <= riffEnd) {
        const unsigned char* chunk = pieces.At(at, 8);
        if (!chunk) return riffEnd;  // the file ends first: the decoder sees it cut short
        const std::string_view name(reinterpret_cast<const char*>(chunk), 4);
        const uint64_t size = LittleEndian32(chunk + 4);
        if (at == 12) extended = name == "VP8X";
        const bool known = name == "VP8X" || name == "VP8 " || name == "VP8L" || name == "ALPH" || name == "ANIM" ||
                           name == "ANMF" || name == "ICCP" || name == "EXIF" || name == "XMP ";
        if (!known) return at;
        const uint64_t end = at + 8 + size + (size & 1);  // chunks are padded to an even length
        if (end > riffEnd) return riffEnd;
        if (!extended) return end;  // a simple file: its one picture chunk
        at = end;
    }
    return riffEnd;
}

SxPictureBudget SxWebpBudget(std::string_view bytes) {
    WebPBitstreamFeatures features;
    const SxPictureBudget still = FeaturesBudget(bytes, &features);
    if (still.error != SxPictureError::None || !features.has_animation) return still;
    FirstFrame first;
    return AnimationBudget(bytes, &first);
}

SxDecodedPixels<SxRgbaBytes> SxDecodeWebp(SxPictureSource& source) {
    using SxDecode::Failed;
    // The picture's size from its first chunks: its bytes (up to the end of
    // its picture's chunks) fit the budget it gives.
    WebPBitstreamFeatures features;
    const std::string_view head = source.head();
    if (WebPGetFeatures(Bytes(head), head.size(), &features) == VP8_STATUS_OK) {
        source.budget().ForPicture(features.width, features.height);
    }
    const SxSourceBytes all = source.Bytes();
    if (!all) return Failed<SxRgbaBytes>(all.error());
    const std::string_view bytes = all.view();
    const SxPictureBudget budget = FeaturesBudget(bytes, &features);
    if (budget.error != SxPictureError::None) return Failed<SxRgbaBytes>(budget.error);
    if (features.has_animation) return DecodeAnimation(bytes, source.budget());
    const int w = features.width, h = features.height;
    SxPixelBuffer<SxRgbaBytes> buffer;
    try {
        buffer.reset(SxAllocPixels<SxRgbaBytes>(w, h));
    } catch (const std::bad_alloc&) {
        return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    const size_t count = size_t(w) * size_t(h);
    const IncrementalRows decoded =
        DecodeRowsInBudget(source.budget(), WorkingBytes(w, h, features.format, features.has_alpha != 0), Bytes(bytes),
                           bytes.size(), reinterpret_cast<uint8_t*>(buffer.get()), w * 4, count * 4);
    if (decoded.error != SxPictureError::None) return Failed<SxRgbaBytes>(decoded.error);
    const int rows = decoded.rows;
    SxArgbWordsToPixels(buffer.get(), buffer.get(), count, features.has_alpha ? SxArgbWords::Straight : SxArgbWords::Opaque);
    return SxDecode::Decoded(std::move(buffer), w, h,
                             decoded.complete && rows >= h ? SxPictureError::None : SxPictureError::Damaged);
}
