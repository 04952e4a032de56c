#include "Formats/SxGifDecoder.h"

#include <algorithm>
#include <cstdint>
#include <new>

using SxDecode::AcceptableSize;
using SxDecode::Bytes;
using SxDecode::CanHold;
using SxDecode::kLzwMaxRatio;
using SxDecode::LittleEndian16;
using SxDecode::SizeError;

namespace {

struct GifFrame {
    int screenWidth = 0, screenHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    const unsigned char* palette = nullptr;  // the frame's colours (local, else global)
    int paletteSize = 0;
    int transparent = -1;
    SxRgbaBytes fill;   // the screen around the frame
    int minCodeSize = 0;
    uint64_t data = 0;  // the LZW bytes the file holds
    size_t start = 0;   // the first sub-block's length byte
    bool cut = false;   // the sub-blocks run past the end of the file
};

SxPictureError ParseGif(std::string_view bytes, GifFrame* f) {
    const unsigned char* b = Bytes(bytes);
    const size_t n = bytes.size();
    // A file that ends before its first frame's data is a GIF cut short.
    constexpr SxPictureError kCut = SxPictureError::Truncated;
    if (n < 13) return kCut;
    f->screenWidth = LittleEndian16(b + 6);
    f->screenHeight = LittleEndian16(b + 8);
    size_t at = 13;
    const unsigned char* global = nullptr;
    int globalSize = 0;
    if (b[10] & 0x80) {
        globalSize = 2 << (b[10] & 7);
        if (size_t(globalSize) * 3 > n - at) return kCut;
        global = b + at;
        at += size_t(globalSize) * 3;
    }
    f->fill = SxRgbaBytes(255, 0, 0, 0);
    if (global && b[11] < globalSize) {
        const unsigned char* c = global + b[11] * 3;
        f->fill = SxRgbaBytes(255, c[0], c[1], c[2]);
    }
    while (at < n) {
        const unsigned char kind = b[at++];
        if (kind == 0x21) {  // an extension: a label, then sub-blocks
            if (at >= n) return kCut;
            const unsigned char label = b[at++];
            for (bool first = true;; first = false) {
                if (at >= n) return kCut;
                const size_t length = b[at++];
                if (length == 0) break;
                if (length > n - at) return kCut;
                if (label == 0xF9 && first && length >= 4) f->transparent = (b[at] & 1) ? b[at + 3] : -1;
                at += length;
            }
        } else if (kind == 0x2C) {  // the first frame
            if (n - at < 10) return kCut;
            f->left = LittleEndian16(b + at);
            f->top = LittleEndian16(b + at + 2);
            f->width = LittleEndian16(b + at + 4);
            f->height = LittleEndian16(b + at + 6);
            const unsigned char flags = b[at + 8];
            at += 9;
            f->interlaced = (flags & 0x40) != 0;
            f->palette = global;
            f->paletteSize = globalSize;
            if (flags & 0x80) {
                f->paletteSize = 2 << (flags & 7);
                if (size_t(f->paletteSize) * 3 > n - at) return kCut;
                f->palette = b + at;
                at += size_t(f->paletteSize) * 3;
            }
            if (at >= n) return kCut;
            f->minCodeSize = b[at++];
            if (f->minCodeSize < 1 || f->minCodeSize > 11) return SxPictureError::NotAPicture;
            f->start = at;
            f->cut = true;
            while (at < n) {
                const size_t length = b[at++];
                if (length == 0) {
                    f->cut = false;
                    break;
                }
                const size_t held = std::min(length, n - at);
                f->data += held;
                at += held;
            }
            if (f->screenWidth == 0 || f->screenHeight == 0) {
                f->screenWidth = f->left + f->width;
                f->screenHeight = f->top + f->height;
            }
            if (f->transparent >= 0) f->fill = SxRgbaBytes(0, 0, 0, 0);
            return SxPictureError::None;
        } else {
            return SxPictureError::NotAPicture;  // the end, or a block no GIF has, before any frame
        }
    }
    return kCut;
}

SxPictureBudget FrameBudget(std::string_view bytes, GifFrame* frame) {
    if (const SxPictureError parsed = ParseGif(bytes, frame); parsed != SxPictureError::None) return {parsed};
    if (!AcceptableSize(frame->screenWidth, frame->screenHeight)) {
        return {SizeError(frame->screenWidth, frame->screenHeight)};
    }
    const uint64_t pixels = uint64_t(frame->screenWidth) * uint64_t(frame->screenHeight);
    return {CanHold(frame->data, pixels, kLzwMaxRatio) ? SxPictureError::None : SxPictureError::Truncated, frame->cut};
}

// Decodes the frame's LZW data onto the screen in `pixels` (screen width x
// height). True when every pixel of the frame was decoded.
bool DecodeGifFrame(std::string_view bytes, const GifFrame& f, SxRgbaBytes* pixels) {
    const uint64_t screenPixels = uint64_t(f.screenWidth) * uint64_t(f.screenHeight);
    if (f.fill.alpha != 0) std::fill(pixels, pixels + screenPixels, f.fill);
    SxRgbaBytes colours[256];
    for (int i = 0; i < 256; ++i) {
        if (i == f.transparent) {
            colours[i] = SxRgbaBytes(0, 0, 0, 0);
        } else if (i < f.paletteSize) {
            const unsigned char* c = f.palette + i * 3;
            colours[i] = SxRgbaBytes(255, c[0], c[1], c[2]);
        } else {
            colours[i] = SxRgbaBytes(255, 0, 0, 0);
        }
    }
    const uint64_t framePixels = uint64_t(f.width) * uint64_t(f.height);
    if (framePixels == 0) return true;

    // Rows in the order they are stored (interlaced: every 8th from 0, every
    // 8th from 4, every 4th from 2, every 2nd from 1).
    static constexpr int kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};
    int pass = 0, x = 0, y = 0;
    uint64_t written = 0;
    const auto put = [&](uint8_t index) {
        const int sx = f.left + x, sy = f.top + y;
        if (sx < f.screenWidth && sy < f.screenHeight) pixels[size_t(sy) * size_t(f.screenWidth) + size_t(sx)] = colours[index];
        ++written;
        if (++x < f.width) return;
        x = 0;
        if (!f.interlaced) {
            ++y;
            return;
        }
        y += kPassStep[pass];
        while (y >= f.height && pass < 3) y = kPassStart[++pass];
    };

    // The codes, read low bit first from the sub-blocks.
    const unsigned char* b = Bytes(bytes);
    const size_t n = bytes.size();
    size_t at = f.start, blockLeft = 0;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    const auto readCode = [&](int size, int* code) {
        while (bitCount < size) {
            if (blockLeft == 0) {
                if (at >= n || b[at] == 0) return false;
                blockLeft = b[at++];
            }
            if (at >= n) return false;
            bitBuffer |= uint32_t(b[at++]) << bitCount;
            bitCount += 8;
            --blockLeft;
        }
        *code = int(bitBuffer & ((1u << size) - 1));
        bitBuffer >>= size;
        bitCount -= size;
        return true;
    };

    const int clear = 1 << f.minCodeSize, end = clear + 1;
    uint16_t prefix[4096];
    uint8_t suffix[4096], first[4096];
    uint8_t stack[4096];
    for (int i = 0; i < clear; ++i) {
        prefix[i] = 0xFFFF;
        suffix[i] = first[i] = uint8_t(i);
    }
    int size = f.minCodeSize + 1, next = clear + 2, previous = -1, code = 0;
    while (written < framePixels && readCode(size, &code)) {
        if (code == clear) {
            size = f.minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) break;
        if (previous < 0) {
            if (code >= clear) break;  // a code before any string is broken data
            put(uint8_t(code));
            previous = code;
            continue;
        }
        int string = code;
        uint8_t head;
        if (code < next && (code < clear || code > end)) {
            head = first[code];
        } else if (code == next && next < 4096) {
            head = first[previous];
        } else {
            break;  // a code not yet defined
        }
        if (next < 4096) {
            prefix[next] = uint16_t(previous);
            suffix[next] = head;
            first[next] = first[previous];
            if (code == next) string = next;
            ++next;
            if (next == (1 << size) && size < 12) ++size;
        }
        int depth = 0;
        for (int c = string; c != 0xFFFF && depth < 4096; c = prefix[c]) stack[depth++] = suffix[c];
        while (depth > 0 && written < framePixels) put(stack[--depth]);
        previous = code;
    }
    return written == framePixels;
}

}  // namespace

SxPictureBudget SxGifBudget(std::string_view bytes) {
    GifFrame frame;
    return FrameBudget(bytes, &frame);
}

SxPictureError SxGifHeadBudget(std::string_view head, uint64_t) {
    if (head.size() < 10) return SxPictureError::None;
    const unsigned char* b = Bytes(head);
    const int width = LittleEndian16(b + 6), height = LittleEndian16(b + 8);
    if (width == 0 || height == 0 || AcceptableSize(width, height)) return SxPictureError::None;
    return SizeError(width, height);
}

uint64_t SxGifExtent(SxPictureSource& pieces) {
    const uint64_t size = pieces.size();
    const std::string_view head = pieces.head();
    if (head.size() < 13) return size;
    const unsigned char* b = Bytes(head);
    const uint64_t pixels = uint64_t(LittleEndian16(b + 6)) * uint64_t(LittleEndian16(b + 8));
    const uint64_t plausible = 2 * pixels + (uint64_t(1) << 20);
    if (size <= plausible) return size;
    // (A frame of the screen's size needs no more than that either: every
    // code of 12 bits or fewer gives at least one pixel.)
    const auto held = [pixels, plausible](uint64_t end) { return pixels > 0 ? std::min(end, plausible) : end; };
    // Sub-blocks from `at` up to their end; 0 where the file ends first; the
    // walk stops past what the screen can plausibly take.
    const auto blocksEnd = [&pieces, size, pixels, plausible](uint64_t at) -> uint64_t {
        for (;;) {
            const unsigned char* length = pieces.At(at, 1);
            if (!length) return 0;
            at += 1 + *length;
            if (*length == 0 || (pixels > 0 && at > plausible)) return at;
            if (at > size) return 0;
        }
    };
    uint64_t at = 13 + ((b[10] & 0x80) ? uint64_t(3) << ((b[10] & 7) + 1) : 0);
    for (;;) {
        const unsigned char* kind = pieces.At(at, 1);
        if (!kind) return size;
        ++at;
        if (*kind == 0x21) {  // an extension: a label, then sub-blocks
            at = blocksEnd(at + 1);
            if (at != 0 && at > plausible && pixels > 0) return plausible;
        } else if (*kind == 0x2C) {  // the first frame: its header, colours, code size and data
            const unsigned char* frame = pieces.At(at, 9);
            if (!frame) return size;
            at += 9 + ((frame[8] & 0x80) ? uint64_t(3) << ((frame[8] & 7) + 1) : 0) + 1;
            at = blocksEnd(at);
            return held(at == 0 ? size : at);
        } else {
            return at;  // no GIF's block: the decoder refuses the file there
        }
        if (at == 0) return size;
    }
}

SxDecodedPixels<SxRgbaBytes> SxDecodeGif(SxPictureSource& source) {
    // The screen's size from the header: the file's bytes (no more than its
    // screen can plausibly take, or up to its first frame's end) fit the
    // budget it gives.
    const std::string_view head = source.head();
    if (head.size() >= 10) source.budget().ForPicture(LittleEndian16(Bytes(head) + 6), LittleEndian16(Bytes(head) + 8));
    const SxSourceBytes all = source.Bytes();
    if (!all) return SxDecode::Failed<SxRgbaBytes>(all.error());
    const std::string_view bytes = all.view();
    GifFrame frame;
    const SxPictureBudget budget = FrameBudget(bytes, &frame);
    if (budget.error != SxPictureError::None) return SxDecode::Failed<SxRgbaBytes>(budget.error);
    SxPixelBuffer<SxRgbaBytes> pixels;
    try {
        pixels.reset(SxAllocPixels<SxRgbaBytes>(frame.screenWidth, frame.screenHeight));
    } catch (const std::bad_alloc&) {
        return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    const bool whole = DecodeGifFrame(bytes, frame, pixels.get()) && !budget.cut;
    return SxDecode::Decoded(std::move(pixels), frame.screenWidth, frame.screenHeight,
                             whole ? SxPictureError::None : SxPictureError::Damaged);
}
