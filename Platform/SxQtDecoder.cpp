#include "Platform/SxQtDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>
#include <wand/MagickWand.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "Image/Core/SxAlloc.h"
#include "Formats/SxMagickWand.h"
#include "Foundation/SxFiles.h"
#include "Platform/SxQtImage.h"

namespace {

void SetError(SxPictureError* out, SxPictureError error) {
    if (out) *out = error;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool AcceptableSize(int64_t width, int64_t height) {
    const int64_t count = SxCheckedPixelCount(width, height);
    return count > 0 && count <= kSxMaxImportPixelCount;
}

// The reason for a size that is not acceptable: none at all is damage, too
// many pixels is a picture too large.
SxPictureError SizeError(int64_t width, int64_t height) {
    return width > 0 && height > 0 ? SxPictureError::TooLarge : SxPictureError::NotAPicture;
}

uint32_t LittleEndian32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t LittleEndian16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint16_t BigEndian16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

const unsigned char* Bytes(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

// ---- Memory budget ----
//
// A picture file cannot hold more pixels than its coding can express with its
// bytes. A header that claims more is refused before anything is allocated:
// such a file is either cut short or built to make the decoder allocate and
// fill gigabytes from a few bytes. Each bound is the format's most compact
// coding, so no complete file is ever refused.

// Deflate turns at most 1032 bytes into one (258-byte matches in 2 bits).
constexpr uint64_t kDeflateMaxRatio = 1032;

// Whether `available` bytes can hold `needed` bytes coded at up to `ratio`:1.
bool CanHold(uint64_t available, uint64_t needed, uint64_t ratio) { return needed <= available * ratio; }

// BMP: uncompressed rows are stored in full; a run-length pair (2 bytes) gives
// at most 255 pixels (deltas and an early end-of-picture are taken as damage).
SxPictureError BmpBudget(std::string_view bytes) {
    if (bytes.size() < 26) return SxPictureError::NotAPicture;
    const unsigned char* b = Bytes(bytes);
    const uint32_t headerSize = LittleEndian32(b + 14);
    uint64_t width, height, bitsPerPixel;
    uint32_t compression = 0;
    if (headerSize == 12) {  // OS/2 core header
        width = LittleEndian16(b + 18);
        height = LittleEndian16(b + 20);
        bitsPerPixel = LittleEndian16(b + 24);
    } else {
        if (bytes.size() < 34) return SxPictureError::NotAPicture;
        width = uint64_t(std::abs(int64_t(int32_t(LittleEndian32(b + 18)))));
        height = uint64_t(std::abs(int64_t(int32_t(LittleEndian32(b + 22)))));
        bitsPerPixel = LittleEndian16(b + 28);
        compression = LittleEndian32(b + 30);
    }
    if (!AcceptableSize(int64_t(width), int64_t(height))) return SizeError(int64_t(width), int64_t(height));
    const uint64_t pixels = width * height;
    const uint64_t offset = std::min<uint64_t>(LittleEndian32(b + 10), bytes.size());
    const uint64_t data = bytes.size() - offset;
    switch (compression) {
        case 0:  // BI_RGB
        case 3:  // BI_BITFIELDS
        case 6:  // BI_ALPHABITFIELDS
            return data >= ((width * bitsPerPixel + 31) / 32) * 4 * height ? SxPictureError::None
                                                                          : SxPictureError::Truncated;
        case 1:  // BI_RLE8
        case 2:  // BI_RLE4
            return CanHold(data, pixels, 128) ? SxPictureError::None : SxPictureError::Truncated;
        default:
            return SxPictureError::None;  // the reader refuses other codings
    }
}

// PNG: the filtered rows (a filter byte and the packed samples each) pass
// through deflate.
SxPictureError PngBudget(std::string_view bytes) {
    if (bytes.size() < 26) return SxPictureError::NotAPicture;
    const unsigned char* b = Bytes(bytes);
    const uint64_t width = BigEndian32(b + 16), height = BigEndian32(b + 20);
    if (!AcceptableSize(int64_t(width), int64_t(height))) return SizeError(int64_t(width), int64_t(height));
    const uint64_t depth = b[24];
    const uint64_t channels = b[25] == 2 ? 3 : b[25] == 4 ? 2 : b[25] == 6 ? 4 : 1;
    const uint64_t rows = height * (1 + (width * channels * depth + 7) / 8);
    return CanHold(bytes.size(), rows, kDeflateMaxRatio) ? SxPictureError::None : SxPictureError::Truncated;
}

// A PSD's header is followed by three sections that each start with their
// length (colour-mode data, resources, layers; PSB gives the length of the
// last in 8 bytes), then the composite picture. The number of sections the
// file holds in full, and in *composite where the composite starts (its
// compression field) when the file reaches it, else UINT64_MAX.
int PsdSections(std::string_view bytes, uint64_t* composite) {
    *composite = UINT64_MAX;
    if (bytes.size() < 26) return 0;
    const unsigned char* b = Bytes(bytes);
    const bool psb = BigEndian16(b + 4) == 2;
    uint64_t at = 26;
    for (int section = 0; section < 3; ++section) {
        const bool wide = section == 2 && psb;
        if (at + (wide ? 8 : 4) > bytes.size()) return section;
        const uint64_t length =
            wide ? (uint64_t(BigEndian32(b + at)) << 32) | BigEndian32(b + at + 4) : BigEndian32(b + at);
        at += wide ? 8 : 4;
        if (length > bytes.size() - at) return section;
        at += length;
    }
    if (at + 2 <= bytes.size()) *composite = at;
    return 3;
}

// PSD: the composite picture is stored raw, as PackBits rows (a byte count per row,
// then at most 128 bytes from each 2) or, rarely, deflated.
SxPictureError PsdBudget(std::string_view bytes) {
    if (bytes.size() < 26) return SxPictureError::NotAPicture;
    const unsigned char* b = Bytes(bytes);
    const uint64_t version = BigEndian16(b + 4), channels = BigEndian16(b + 12);
    const uint64_t height = BigEndian32(b + 14), width = BigEndian32(b + 18), depth = BigEndian16(b + 22);
    if (!AcceptableSize(int64_t(width), int64_t(height))) return SizeError(int64_t(width), int64_t(height));
    if (channels == 0 || channels > 56 || (depth != 1 && depth != 8 && depth != 16 && depth != 32)) {
        return SxPictureError::NotAPicture;
    }
    const uint64_t rowBytes = (width * depth + 7) / 8;
    const uint64_t planes = channels * height;
    uint64_t at;
    PsdSections(bytes, &at);
    if (at == UINT64_MAX) {
        // Cut short before the composite: no more than deflate could hold.
        return CanHold(bytes.size(), planes * rowBytes, kDeflateMaxRatio) ? SxPictureError::None
                                                                        : SxPictureError::Truncated;
    }
    const uint64_t data = bytes.size() - at - 2;
    switch (BigEndian16(b + at)) {
        case 0:
            return data >= planes * rowBytes ? SxPictureError::None : SxPictureError::Truncated;
        case 1: {
            const uint64_t counts = planes * (version == 2 ? 4 : 2);
            return data >= counts && CanHold(data - counts, planes * rowBytes, 64) ? SxPictureError::None
                                                                                 : SxPictureError::Truncated;
        }
        default:
            return CanHold(data, planes * rowBytes, kDeflateMaxRatio) ? SxPictureError::None
                                                                      : SxPictureError::Truncated;
    }
}

// LZW (TIFF, GIF) turns a code of b bits (9 to 12) into at most 2^b bytes:
// at most 4096 bytes from 12 bits.
constexpr uint64_t kLzwMaxRatio = 4096 * 8 / 12;
// Codings whose own bound we do not take apart (LZMA, zstd, JBIG, ...) are
// held to zstd's run blocks, 128 KiB from 4 bytes.
constexpr uint64_t kOtherCodingMaxRatio = 32768;
// Lossy WebP (VP8) codes every 16 x 16 macroblock with at least one bit
// (its prediction modes alone take more).
constexpr uint64_t kVp8PixelsPerByte = 16 * 16 * 8;

// A budget and whether the file ends before the data it points to: such a
// picture, when it decodes at all, is shown as damaged.
struct Budget {
    SxPictureError error = SxPictureError::None;
    bool cut = false;
};

// The first directory of a classic TIFF: the size, the sample layout, the
// coding and the strips or tiles. Each chunk's bytes count as far as they lie
// in the file, and all of them together as no more than the file; a chunk
// that runs past the end means the file was cut short.
Budget TiffBudget(std::string_view bytes) {
    const unsigned char* b = Bytes(bytes);
    const uint64_t size = bytes.size();
    if (size < 8) return {SxPictureError::NotAPicture};
    const bool little = b[0] == 'I';
    const auto read16 = [&](uint64_t at) { return little ? LittleEndian16(b + at) : BigEndian16(b + at); };
    const auto read32 = [&](uint64_t at) { return little ? LittleEndian32(b + at) : BigEndian32(b + at); };
    const uint64_t directory = read32(4);
    if (directory > size - 2) return {SxPictureError::NotAPicture};
    const uint64_t entries = read16(directory);
    if (directory + 2 + entries * 12 > size) return {SxPictureError::NotAPicture};
    uint64_t width = 0, height = 0, bits = 1, samples = 1, compression = 1, planar = 1;
    // The entries of the chunks' offsets and byte counts (strips or tiles).
    uint64_t offsetsAt = 0, offsetsCount = 0, offsetsType = 0, countsAt = 0, countsCount = 0, countsType = 0;
    for (uint64_t e = 0; e < entries; ++e) {
        const uint64_t at = directory + 2 + e * 12;
        const uint32_t tag = read16(at), type = read16(at + 2), count = read32(at + 4);
        const uint64_t unit = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (unit == 0 || count == 0) continue;
        // Values of four bytes or less stand in the entry, longer ones elsewhere.
        const uint64_t values = uint64_t(count) * unit <= 4 ? at + 8 : read32(at + 8);
        if (values > size || uint64_t(count) * unit > size - values) return {SxPictureError::NotAPicture};
        const uint64_t first = unit == 2 ? read16(values) : read32(values);
        switch (tag) {
            case 256: width = first; break;
            case 257: height = first; break;
            case 258: bits = first; break;
            case 259: compression = first; break;
            case 277: samples = first; break;
            case 284: planar = first; break;
            case 273:
            case 324:
                offsetsAt = values, offsetsCount = count, offsetsType = unit;
                break;
            case 279:
            case 325:
                countsAt = values, countsCount = count, countsType = unit;
                break;
            default: break;
        }
    }
    if (!AcceptableSize(int64_t(width), int64_t(height))) return {SizeError(int64_t(width), int64_t(height))};
    Budget budget;
    uint64_t data = 0;
    if (countsCount == 0 || countsCount != offsetsCount) {
        data = size;  // no byte counts: the reader estimates them from the file
    } else {
        for (uint64_t i = 0; i < countsCount; ++i) {
            const uint64_t offset = offsetsType == 2 ? read16(offsetsAt + i * 2) : read32(offsetsAt + i * 4);
            const uint64_t count = countsType == 2 ? read16(countsAt + i * 2) : read32(countsAt + i * 4);
            const uint64_t inFile = offset >= size ? 0 : std::min(count, size - offset);
            if (inFile < count) budget.cut = true;
            data += inFile;
        }
        data = std::min(data, size);
    }
    const uint64_t pixels = width * height;
    const uint64_t rowBytes = planar == 2 ? samples * ((width * bits + 7) / 8) : (width * samples * bits + 7) / 8;
    const uint64_t needed = height * rowBytes;
    bool fits;
    switch (compression) {
        case 1: fits = data >= needed; break;                                // none
        case 32773: fits = CanHold(data, needed, 64); break;                 // PackBits: 128 bytes from 2
        case 5: fits = CanHold(data, needed, kLzwMaxRatio); break;           // LZW
        case 8:
        case 32946: fits = CanHold(data, needed, kDeflateMaxRatio); break;  // deflate
        case 2:
        case 3:
        case 4: fits = CanHold(data, height * samples, 8); break;           // fax codes: a bit per row at least
        case 6:
        case 7: fits = CanHold(data, pixels, 64 * 8); break;                 // JPEG: a bit per 8 x 8 block
        default: fits = CanHold(data, needed, kOtherCodingMaxRatio); break;
    }
    if (!fits) budget.error = SxPictureError::Truncated;
    return budget;
}

// ---- GIF ----
//
// GIFs are decoded here, straight into the picture's buffer: the first frame
// on its logical screen. Pixels of the screen outside the frame are
// transparent when the frame has a transparent colour, else the background
// colour (opaque black without one); colour indices beyond the table are
// opaque black.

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
    if (n < 13) return SxPictureError::NotAPicture;
    f->screenWidth = LittleEndian16(b + 6);
    f->screenHeight = LittleEndian16(b + 8);
    size_t at = 13;
    const unsigned char* global = nullptr;
    int globalSize = 0;
    if (b[10] & 0x80) {
        globalSize = 2 << (b[10] & 7);
        if (size_t(globalSize) * 3 > n - at) return SxPictureError::NotAPicture;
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
            if (at >= n) break;
            const unsigned char label = b[at++];
            for (bool first = true;; first = false) {
                if (at >= n) return SxPictureError::NotAPicture;
                const size_t length = b[at++];
                if (length == 0) break;
                if (length > n - at) return SxPictureError::NotAPicture;
                if (label == 0xF9 && first && length >= 4) f->transparent = (b[at] & 1) ? b[at + 3] : -1;
                at += length;
            }
        } else if (kind == 0x2C) {  // the first frame
            if (n - at < 10) return SxPictureError::NotAPicture;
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
                if (size_t(f->paletteSize) * 3 > n - at) return SxPictureError::NotAPicture;
                f->palette = b + at;
                at += size_t(f->paletteSize) * 3;
            }
            if (at >= n) return SxPictureError::NotAPicture;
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
            break;  // the end, or a block no GIF has, before any frame
        }
    }
    return SxPictureError::NotAPicture;
}

Budget GifBudget(std::string_view bytes, GifFrame* frame) {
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

// ---- WebP ----
//
// Still WebPs are decoded here with libwebp, straight into the picture's
// buffer (the same decoder and settings as Qt's reader); animated ones go to
// Qt. A lossy one is held to the bound of its coding; a lossless one can
// hold any size in a few bytes, and libwebp reads its codes before it
// allocates anything.

Budget WebpBudget(std::string_view bytes, WebPBitstreamFeatures* features) {
    if (WebPGetFeatures(Bytes(bytes), bytes.size(), features) != VP8_STATUS_OK) return {SxPictureError::NotAPicture};
    if (!AcceptableSize(features->width, features->height)) return {SizeError(features->width, features->height)};
    const uint64_t pixels = uint64_t(features->width) * uint64_t(features->height);
    if (features->format == 1 && !CanHold(bytes.size(), pixels, kVp8PixelsPerByte)) return {SxPictureError::Truncated};
    return {};
}

bool IsAnimatedWebp(std::string_view bytes) {
    WebPBitstreamFeatures features;
    return WebPGetFeatures(Bytes(bytes), bytes.size(), &features) == VP8_STATUS_OK && features.has_animation;
}

// The QImageReader format for a picture signature; empty for none we read.
QByteArray QtFormatOf(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (StartsWith(bytes, "\xFF\xD8\xFF"sv)) return "jpeg";
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n"sv)) return "png";
    if (StartsWith(bytes, "II*\0"sv) || StartsWith(bytes, "MM\0*"sv)) return "tiff";
    if (StartsWith(bytes, "GIF87a"sv) || StartsWith(bytes, "GIF89a"sv)) return "gif";
    if (StartsWith(bytes, "BM"sv)) return "bmp";
    if (bytes.size() >= 12 && StartsWith(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "webp";
    return {};
}

void QuietTiffMessage(const char*, const char*, va_list) {}

void RaiseReaderLimit() {
    static std::once_flag once;
    // A 2^28-pixel picture with 16-bit channels needs 2 GiB while decoding;
    // larger pictures are refused by the size checks before that.
    std::call_once(once, [] { QImageReader::setAllocationLimit(2048); });
}

SxPictureError JpegBudget(std::string_view bytes);

// The budget of a format, checked before the reader allocates anything.
Budget BudgetOf(std::string_view bytes, const QByteArray& format) {
    if (format == "bmp") return {BmpBudget(bytes)};
    if (format == "png") return {PngBudget(bytes)};
    if (format == "jpeg") return {JpegBudget(bytes)};
    if (format == "tiff") return TiffBudget(bytes);
    if (format == "gif") {
        GifFrame frame;
        return GifBudget(bytes, &frame);
    }
    if (format == "webp") {
        WebPBitstreamFeatures features;
        return WebpBudget(bytes, &features);
    }
    return {};
}

// A picture decoded straight into a buffer from SxAllocPixels.
struct DirectPixels {
    SxRgbaBytes* pixels = nullptr;
    int width = 0, height = 0;
};

// Reads with Qt. When `direct` is given and the reader produces a 32-bit
// picture, it decodes into a new SxAllocPixels buffer that becomes the
// picture's own (*direct, with a null QImage returned), converted where it lies: no second full-size copy.
// Otherwise the QImage is returned as the reader made it.
QImage DecodeWithQt(std::string_view bytes, const QByteArray& format, SxPictureError* error,
                    DirectPixels* direct) {
    RaiseReaderLimit();
    const Budget budget = BudgetOf(bytes, format);
    if (budget.error != SxPictureError::None) {
        SetError(error, budget.error);
        return QImage();
    }
    // Decoded all the same, a file cut short is shown as damaged.
    const SxPictureError outcome = budget.cut ? SxPictureError::Damaged : SxPictureError::None;
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        SetError(error, SxPictureError::Unreadable);
        return QImage();
    }
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && !AcceptableSize(size.width(), size.height())) {
        SetError(error, SizeError(size.width(), size.height()));
        return QImage();
    }
    QImage image;
    SxRgbaBytes* pixels = nullptr;
    const QImage::Format decoded = reader.imageFormat();
    if (direct && size.isValid() && !size.isEmpty() &&
        (decoded == QImage::Format_RGB32 || decoded == QImage::Format_ARGB32 ||
         decoded == QImage::Format_ARGB32_Premultiplied)) {
        pixels = SxAllocPixels<SxRgbaBytes>(size.width(), size.height());
        image = QImage(reinterpret_cast<uchar*>(pixels), size.width(), size.height(), qsizetype(size.width()) * 4,
                       decoded);
    }
    const bool read = reader.read(&image) && !image.isNull();
    if (pixels && (!read || image.constBits() != reinterpret_cast<const uchar*>(pixels) || image.format() != decoded ||
                   image.size() != size)) {
        // The reader made a picture of its own after all: use that one.
        image = image.copy();
        SxFreePixels(pixels);
        pixels = nullptr;
    }
    if (!read) {
        // A file cut short that the reader cannot finish is damaged beyond opening.
        SetError(error, budget.cut ? SxPictureError::Truncated : SxPictureError::NotAPicture);
        return QImage();
    }
    if (!AcceptableSize(image.width(), image.height())) {
        SxFreePixels(pixels);
        SetError(error, SizeError(image.width(), image.height()));
        return QImage();
    }
    SetError(error, outcome);
    if (pixels) {
        SxArgbToPixels(pixels, pixels, size_t(size.width()) * size_t(size.height()), decoded);
        *direct = {pixels, size.width(), size.height()};
        return QImage();
    }
    return image;
}

struct WandDeleter {
    void operator()(MagickWand* wand) const { DestroyMagickWand(wand); }
};

// PSD through the MagickWand: the composite image (the file's first image),
// converted to RGB when stored otherwise, exported with straight alpha.
QImage DecodePsd(std::string_view bytes, SxPictureError* error) {
    // The header holds the size: "8BPS", version, 6 reserved bytes, channel
    // count, then height and width as 32-bit big-endian numbers.
    if (bytes.size() < 26) {
        SetError(error, SxPictureError::NotAPicture);
        return QImage();
    }
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!AcceptableSize(BigEndian32(header + 18), BigEndian32(header + 14))) {
        SetError(error, SizeError(BigEndian32(header + 18), BigEndian32(header + 14)));
        return QImage();
    }
    if (const SxPictureError budget = PsdBudget(bytes); budget != SxPictureError::None) {
        SetError(error, budget);
        return QImage();
    }
    SxStartMagickWand();
    std::unique_ptr<MagickWand, WandDeleter> wand(NewMagickWand());
    // Only the first image, the composite: ImageMagick then skips the layers,
    // so a file cut short in its layers still gives the composite.
    if (!wand || MagickSetFormat(wand.get(), "PSD") == MagickFalse ||
        MagickSetFilename(wand.get(), "composite[0]") == MagickFalse) {
        SetError(error, SxPictureError::NotAPicture);
        return QImage();
    }
    const bool read = MagickReadImageBlob(wand.get(), bytes.data(), bytes.size()) != MagickFalse;
    // The reader fills a picture cut short and says so only in its exception.
    ExceptionType severity = UndefinedException;
    char* description = MagickGetException(wand.get(), &severity);
    MagickRelinquishMemory(description);
    const bool damaged = severity >= CorruptImageWarning;
    if (!read || MagickGetNumberImages(wand.get()) == 0) {
        // A file that ends in its pixels (the layers or the composite) is
        // damaged; one that ends before them holds no picture at all.
        uint64_t composite;
        SetError(error, PsdSections(bytes, &composite) >= 2 ? SxPictureError::Truncated : SxPictureError::NotAPicture);
        return QImage();
    }
    MagickResetIterator(wand.get());
    if (MagickSetIteratorIndex(wand.get(), 0) == MagickFalse) {
        SetError(error, SxPictureError::NotAPicture);
        return QImage();
    }
    const ColorspaceType space = MagickGetImageColorspace(wand.get());
    if (space != sRGBColorspace && space != RGBColorspace && space != GRAYColorspace &&
        MagickTransformImageColorspace(wand.get(), sRGBColorspace) == MagickFalse) {
        SetError(error, SxPictureError::NotAPicture);
        return QImage();
    }
    const size_t w = MagickGetImageWidth(wand.get());
    const size_t h = MagickGetImageHeight(wand.get());
    if (w > size_t(INT32_MAX) || h > size_t(INT32_MAX) || !AcceptableSize(int64_t(w), int64_t(h))) {
        SetError(error, SizeError(int64_t(w), int64_t(h)));
        return QImage();
    }
    QImage image(int(w), int(h), QImage::Format_ARGB32);
    if (image.isNull()) {
        SetError(error, SxPictureError::TooLarge);
        return QImage();
    }
    // "BGRA" bytes are QImage's ARGB32 word on a little-endian host.
    for (int y = 0; y < int(h); ++y) {
        if (MagickExportImagePixels(wand.get(), 0, y, w, 1, "BGRA", CharPixel, image.scanLine(y)) == MagickFalse) {
            SetError(error, SxPictureError::NotAPicture);
            return QImage();
        }
    }
    SetError(error, damaged ? SxPictureError::Damaged : SxPictureError::None);
    return image;
}

// ---- JPEG straight into the library's pixels ----
//
// Photos are mostly JPEGs. libjpeg-turbo (the library behind Qt's JPEG reader)
// decodes them here straight into the alpha-first pixel order, which saves
// Qt's intermediate image and its two conversions: several times faster on a
// 24-megapixel photo, with the same pixels (the same library with the same
// default settings). JPEGs in other colour spaces (CMYK, YCCK) go to Qt.

// libjpeg's own working memory (coefficients of progressive pictures, which
// take 2 bytes per sample) is capped; the picture's pixels come on top.
constexpr long kJpegMemoryLimit = 1L << 30;

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool damaged = false;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

// Warnings are not printed; those that mean missing or broken data mark the
// picture as damaged (libjpeg fills in what it cannot decode and goes on).
void JpegMessage(j_common_ptr cinfo, int level) {
    if (level != -1) return;
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    ++errors->manager.num_warnings;
    switch (errors->manager.msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_ARITH_BAD_CODE:
            errors->damaged = true;
            break;
        default:
            break;
    }
}

void StartJpeg(jpeg_decompress_struct* cinfo, JpegErrors* errors, std::string_view bytes) {
    cinfo->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = JpegFail;
    errors->manager.emit_message = JpegMessage;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
}

// The budget of a JPEG whose header has been read: every 8 x 8 block of every
// component costs at least one bit with Huffman coding (its DC code); the
// arithmetic coder is given 1/8 bit.
SxPictureError JpegBudgetOf(const jpeg_decompress_struct& cinfo, size_t fileSize) {
    if (!AcceptableSize(cinfo.image_width, cinfo.image_height)) {
        return SizeError(cinfo.image_width, cinfo.image_height);
    }
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * uint64_t(cinfo.comp_info[c].height_in_blocks);
    }
    const uint64_t blocksPerByte = cinfo.arith_code ? 64 : 8;
    return CanHold(fileSize, blocks, blocksPerByte) ? SxPictureError::None : SxPictureError::Truncated;
}

SxPictureError JpegBudget(std::string_view bytes) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    StartJpeg(&cinfo, &errors, bytes);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return SxPictureError::NotAPicture;
    }
    jpeg_read_header(&cinfo, TRUE);
    const SxPictureError budget = JpegBudgetOf(cinfo, bytes.size());
    jpeg_destroy_decompress(&cinfo);
    return budget;
}

// Decodes into a new buffer from SxAllocPixels: `grey` false gives SxRgbaBytes
// (opaque), true one grey byte per pixel. NotAPicture when the bytes are
// refused, UseQt for colour spaces left to Qt (CMYK, YCCK), Damaged with the
// pixels when data was missing or broken. Nothing with a destructor lives in
// this function, as libjpeg leaves its errors by longjmp.
SxPictureError DecodeJpeg(std::string_view bytes, bool grey, void** out, int* width, int* height, bool* useQt) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    SxRgbaBytes* volatile colourBuffer = nullptr;
    SxAlphaByte* volatile greyBuffer = nullptr;
    unsigned char* volatile row = nullptr;
    *useQt = false;
    StartJpeg(&cinfo, &errors, bytes);
    if (setjmp(errors.jump)) {
        const int code = errors.manager.msg_code;
        jpeg_destroy_decompress(&cinfo);
        SxFreePixels(colourBuffer);
        SxFreePixels(greyBuffer);
        delete[] row;
        return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ? SxPictureError::TooLarge
                                                                           : SxPictureError::NotAPicture;
    }
    jpeg_read_header(&cinfo, TRUE);
    const J_COLOR_SPACE space = cinfo.jpeg_color_space;
    if (space != JCS_YCbCr && space != JCS_GRAYSCALE && space != JCS_RGB) {
        jpeg_destroy_decompress(&cinfo);
        *useQt = true;
        return SxPictureError::None;
    }
    if (const SxPictureError budget = JpegBudgetOf(cinfo, bytes.size()); budget != SxPictureError::None) {
        jpeg_destroy_decompress(&cinfo);
        return budget;
    }
    // Grey pictures are read as grey; colour ones as alpha-first pixels, and
    // for a grey result reduced like every other colour picture.
    const bool direct = !grey || space == JCS_GRAYSCALE;
    cinfo.out_color_space = grey && space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_ARGB;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    const size_t components = size_t(cinfo.output_components);
    if (w != int(cinfo.image_width) || h != int(cinfo.image_height) || components != (cinfo.out_color_space == JCS_GRAYSCALE ? 1u : 4u)) {
        jpeg_destroy_decompress(&cinfo);
        return SxPictureError::NotAPicture;
    }
    try {
        if (grey) {
            greyBuffer = SxAllocPixels<SxAlphaByte>(w, h);
        } else {
            colourBuffer = SxAllocPixels<SxRgbaBytes>(w, h);
        }
        if (!direct) row = new unsigned char[size_t(w) * 4];
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&cinfo);
        SxFreePixels(colourBuffer);
        SxFreePixels(greyBuffer);
        return SxPictureError::TooLarge;
    }
    unsigned char* const buffer = grey ? greyBuffer : reinterpret_cast<unsigned char*>(colourBuffer);
    const size_t stride = size_t(w) * (grey ? 1 : 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        JSAMPROW target = direct ? buffer + y * stride : row;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) break;
        if (!direct) {
            const auto* pixels = reinterpret_cast<const SxRgbaBytes*>(row);
            unsigned char* greyRow = buffer + y * stride;
            for (int x = 0; x < w; ++x) {
                const SxRgbaBytes& p = pixels[x];
                greyRow[x] = uint8_t((77u * p.red + 150u * p.green + 29u * p.blue + 128u) >> 8);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    const bool damaged = errors.damaged;
    jpeg_destroy_decompress(&cinfo);
    delete[] row;
    *out = grey ? static_cast<void*>(greyBuffer) : static_cast<void*>(colourBuffer);
    *width = w;
    *height = h;
    return damaged ? SxPictureError::Damaged : SxPictureError::None;
}

bool IsJpeg(std::string_view bytes) { return StartsWith(bytes, std::string_view("\xFF\xD8\xFF", 3)); }
bool IsGif(std::string_view bytes) { return QtFormatOf(bytes) == "gif"; }
bool IsWebp(std::string_view bytes) { return QtFormatOf(bytes) == "webp"; }

// A GIF's first frame on its screen, in a new buffer from SxAllocPixels
// (*pixels, null on failure); Damaged when its data ends before the frame does.
SxPictureError DecodeGif(std::string_view bytes, SxRgbaBytes** pixels, int* width, int* height) {
    GifFrame frame;
    const Budget budget = GifBudget(bytes, &frame);
    if (budget.error != SxPictureError::None) return budget.error;
    try {
        *pixels = SxAllocPixels<SxRgbaBytes>(frame.screenWidth, frame.screenHeight);
    } catch (const std::bad_alloc&) {
        return SxPictureError::TooLarge;
    }
    *width = frame.screenWidth;
    *height = frame.screenHeight;
    return DecodeGifFrame(bytes, frame, *pixels) && !budget.cut ? SxPictureError::None : SxPictureError::Damaged;
}

// A still WebP in a new buffer from SxAllocPixels (*pixels, null on
// failure). One whose data ends early keeps the rows decoded before the end
// (the rest transparent, or black when opaque) and is Damaged.
SxPictureError DecodeWebp(std::string_view bytes, SxRgbaBytes** pixels, int* width, int* height) {
    WebPBitstreamFeatures features;
    const Budget budget = WebpBudget(bytes, &features);
    if (budget.error != SxPictureError::None) return budget.error;
    const int w = features.width, h = features.height;
    SxPixelBuffer<SxRgbaBytes> buffer;
    try {
        buffer.reset(SxAllocPixels<SxRgbaBytes>(w, h));
    } catch (const std::bad_alloc&) {
        return SxPictureError::TooLarge;
    }
    const size_t count = size_t(w) * size_t(h);
    WebPDecBuffer output;
    if (!WebPInitDecBuffer(&output)) return SxPictureError::NotAPicture;
    // "BGRA" bytes are QImage's ARGB32 word on a little-endian host, as Qt's reader decodes them.
    output.colorspace = MODE_BGRA;
    output.is_external_memory = 1;
    output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(buffer.get());
    output.u.RGBA.stride = w * 4;
    output.u.RGBA.size = count * 4;
    WebPIDecoder* decoder = WebPINewDecoder(&output);
    if (!decoder) return SxPictureError::TooLarge;
    const VP8StatusCode status = WebPIUpdate(decoder, Bytes(bytes), bytes.size());
    int rows = 0;
    WebPIDecGetRGB(decoder, &rows, nullptr, nullptr, nullptr);
    WebPIDelete(decoder);
    WebPFreeDecBuffer(&output);
    if (status == VP8_STATUS_OUT_OF_MEMORY) return SxPictureError::TooLarge;
    if (status != VP8_STATUS_OK && rows <= 0) {
        return status == VP8_STATUS_SUSPENDED ? SxPictureError::Truncated : SxPictureError::NotAPicture;
    }
    SxArgbToPixels(buffer.get(), buffer.get(), count, features.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    *width = w;
    *height = h;
    *pixels = buffer.release();
    return status == VP8_STATUS_OK && rows >= h ? SxPictureError::None : SxPictureError::Damaged;
}

}  // namespace

void SxPrepareTiffForQt() {
    static std::once_flag once;
    std::call_once(once, [] {
        // ImageMagick's TIFF coder sets libtiff's process-wide message
        // handlers to functions that only work inside its own TIFF calls;
        // a message from Qt's TIFF reader would then reach them and abort.
        // Have the coder register now, then put quiet handlers back.
        SxStartMagickWand();
        ExceptionInfo* exception = AcquireExceptionInfo();
        (void)GetMagickInfo("TIFF", exception);
        DestroyExceptionInfo(exception);
        TIFFSetErrorHandler(QuietTiffMessage);
        TIFFSetWarningHandler(QuietTiffMessage);
    });
}

namespace {

QImage DecodeBitmap(std::string_view bytes, SxPictureError* error, DirectPixels* direct) {
    SxPrepareTiffForQt();
    try {
        SetError(error, SxPictureError::None);
        if (bytes.size() > size_t(INT32_MAX)) {
            SetError(error, SxPictureError::TooLarge);
            return QImage();
        }
        if (StartsWith(bytes, "8BPS")) return DecodePsd(bytes, error);
        const QByteArray format = QtFormatOf(bytes);
        if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format)) {
            SetError(error, SxPictureError::NotAPicture);
            return QImage();
        }
        return DecodeWithQt(bytes, format, error, direct);
    } catch (const std::bad_alloc&) {
        SetError(error, SxPictureError::TooLarge);
        return QImage();
    }
}

}  // namespace

QImage SxDecodeQImage(std::string_view bytes, SxPictureError* error) { return DecodeBitmap(bytes, error, nullptr); }

namespace {

// The pixels of a decoded QImage in our own layout; a conversion that cannot
// allocate them means the picture is too large.
template <typename Image>
Image* FromQImage(const QImage& image, Image* (*convert)(const QImage&), SxPictureError* error) {
    if (image.isNull()) return nullptr;
    Image* result = convert(image);
    if (!result) SetError(error, SxPictureError::TooLarge);
    return result;
}

// Takes over a buffer from SxAllocPixels as a new image.
template <typename Image, typename Pixel>
Image* Adopt(Pixel* pixels, int w, int h, SxPictureError outcome, SxPictureError* error) {
    auto* image = new (std::nothrow) Image();
    if (!image) {
        SxFreePixels(pixels);
        SetError(error, SxPictureError::TooLarge);
        return nullptr;
    }
    image->AdoptBuffer(pixels, w, h);
    SetError(error, outcome);
    return image;
}

// JPEG straight through libjpeg into the image's own buffer (grey when asked);
// everything else, and any JPEG libjpeg hands back, through Qt, in colour
// decoded into the image's own buffer where the reader allows it.
template <typename Image, typename Pixel>
Image* DecodePicture(std::string_view bytes, bool grey, Image* (*convert)(const QImage&),
                     SxPictureError* error) {
    if (IsJpeg(bytes)) {
        void* pixels = nullptr;
        int w = 0, h = 0;
        bool useQt = false;
        const SxPictureError outcome = DecodeJpeg(bytes, grey, &pixels, &w, &h, &useQt);
        if (!useQt) {
            if (!pixels) {
                SetError(error, outcome);
                return nullptr;
            }
            return Adopt<Image>(static_cast<Pixel*>(pixels), w, h, outcome, error);
        }
    }
    if (IsGif(bytes) || (IsWebp(bytes) && !IsAnimatedWebp(bytes))) {
        SxRgbaBytes* pixels = nullptr;
        int w = 0, h = 0;
        const SxPictureError outcome = IsGif(bytes) ? DecodeGif(bytes, &pixels, &w, &h) : DecodeWebp(bytes, &pixels, &w, &h);
        if (!pixels) {
            SetError(error, outcome);
            return nullptr;
        }
        if constexpr (std::is_same_v<Pixel, SxRgbaBytes>) {
            return Adopt<Image>(pixels, w, h, outcome, error);
        } else {
            SxPixelBuffer<SxRgbaBytes> colour(pixels);
            SxAlphaByte* grey = nullptr;
            try {
                grey = SxAllocPixels<SxAlphaByte>(w, h);
            } catch (const std::bad_alloc&) {
                SetError(error, SxPictureError::TooLarge);
                return nullptr;
            }
            const size_t count = size_t(w) * size_t(h);
            for (size_t i = 0; i < count; ++i) {
                const SxRgbaBytes& p = pixels[i];
                grey[i] = SxAlphaByte((77u * p.red + 150u * p.green + 29u * p.blue + 128u) >> 8);
            }
            return Adopt<Image>(grey, w, h, outcome, error);
        }
    }
    if constexpr (std::is_same_v<Pixel, SxRgbaBytes>) {
        DirectPixels direct;
        SxPictureError outcome = SxPictureError::None;
        const QImage image = DecodeBitmap(bytes, &outcome, &direct);
        if (direct.pixels) return Adopt<Image>(direct.pixels, direct.width, direct.height, outcome, error);
        SetError(error, outcome);
        return FromQImage(image, convert, error);
    }
    return FromQImage(SxDecodeQImage(bytes, error), convert, error);
}

}  // namespace

SxImageRgbaBytes* SxQtPictureDecoder::DecodeRgba(std::string_view bytes, SxPictureError* error) const {
    return DecodePicture<SxImageRgbaBytes, SxRgbaBytes>(bytes, false, &SxImageRgbaBytesFromQImage, error);
}

SxImageAlphaByte* SxQtPictureDecoder::DecodeGrey(std::string_view bytes, SxPictureError* error) const {
    return DecodePicture<SxImageAlphaByte, SxAlphaByte>(bytes, true, &SxImageAlphaByteFromQImage, error);
}

void SxInstallQtPictureDecoder() {
    SxPrepareTiffForQt();
    static const SxQtPictureDecoder decoder;
    SxInstallPictureDecoder(&decoder);
}
