#include "Formats/SxBmpDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Formats/SxPixelRows.h"

using SxDecode::AcceptableSize;
using SxDecode::Bytes;
using SxDecode::CanHold;
using SxDecode::LittleEndian16;
using SxDecode::LittleEndian32;
using SxDecode::SizeError;

namespace {

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

constexpr size_t kFileHeader = 14;
// Uncompressed rows are read in bands of about this many bytes.
constexpr size_t kBandBytes = size_t(1) << 20;

struct BmpHeader {
    int width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    uint32_t compression = kRgb;
    uint32_t masks[4] = {};     // red, green, blue, alpha (16 and 32 bits)
    bool alphaIfAny = false;    // alpha from the mask unless every pixel's is zero
    size_t palette = 0;         // where the palette starts
    int paletteEntry = 4;       // bytes per entry
    int paletteCount = 0;
    uint64_t offset = 0;        // where the pixels start
};

bool Contiguous(uint32_t mask) {
    const uint32_t low = mask >> __builtin_ctz(mask);
    return (low & (low + 1)) == 0;
}

SxPictureError ParseBmp(std::string_view bytes, BmpHeader* h) {
    const unsigned char* b = Bytes(bytes);
    const size_t n = bytes.size();
    if (n < kFileHeader + 12) return SxPictureError::NotAPicture;
    const uint32_t headerSize = LittleEndian32(b + 14);
    // 12: OS/2 core; 16 to 64: OS/2 2.x (40, 52 and 56 are Windows' own); 108 and 124.
    const bool core = headerSize == 12;
    if (!core && !(headerSize >= 16 && headerSize <= 64) && headerSize != 108 && headerSize != 124) {
        return SxPictureError::NotAPicture;
    }
    if (n - kFileHeader < headerSize) return SxPictureError::NotAPicture;
    const unsigned char* info = b + kFileHeader;
    int64_t width, height;
    uint32_t colorsUsed = 0;
    if (core) {
        width = LittleEndian16(info + 4);
        height = LittleEndian16(info + 6);
        h->bits = LittleEndian16(info + 10);
        h->paletteEntry = 3;
    } else {
        width = int32_t(LittleEndian32(info + 4));
        height = int32_t(LittleEndian32(info + 8));
        h->bits = LittleEndian16(info + 14);
        if (headerSize >= 20) h->compression = LittleEndian32(info + 16);
        if (headerSize >= 36) colorsUsed = LittleEndian32(info + 32);
    }
    if (height < 0) {
        height = -height;
        h->topDown = true;
    }
    if (!AcceptableSize(width, height)) return SizeError(width, height);
    h->width = int(width);
    h->height = int(height);

    const int bits = h->bits;
    const bool os2 = headerSize == 64 || (headerSize >= 16 && headerSize < 40);
    size_t at = kFileHeader + headerSize;  // past the header: masks or palette
    switch (h->compression) {
        case kRgb:
            if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
                return SxPictureError::NotAPicture;
            }
            if (bits == 16) {
                h->masks[0] = 0x7C00, h->masks[1] = 0x03E0, h->masks[2] = 0x001F;
            } else if (bits == 32) {
                h->masks[0] = 0xFF0000, h->masks[1] = 0xFF00, h->masks[2] = 0xFF, h->masks[3] = 0xFF000000;
                h->alphaIfAny = true;
            }
            break;
        case kRle8:
            if (bits != 8) return SxPictureError::NotAPicture;
            break;
        case kRle4:
            if (bits != 4) return SxPictureError::NotAPicture;
            break;
        case kBitfields:
        case kAlphaBitfields: {
            // OS/2 2.x gives 3 another meaning (Huffman coding), and no mask.
            if ((bits != 16 && bits != 32) || os2) return SxPictureError::NotAPicture;
            const int count = h->compression == kAlphaBitfields ? 4 : 3;
            if (headerSize >= 52) {
                for (int i = 0; i < 3; ++i) h->masks[i] = LittleEndian32(info + 40 + 4 * i);
                if (headerSize >= 56) h->masks[3] = LittleEndian32(info + 52);
            } else {
                if (n - at < size_t(count) * 4) return SxPictureError::NotAPicture;
                for (int i = 0; i < count; ++i) h->masks[i] = LittleEndian32(b + at + 4 * size_t(i));
                at += size_t(count) * 4;
            }
            h->alphaIfAny = h->masks[3] != 0;
            uint32_t seen = 0;
            const uint32_t inside = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
            for (int i = 0; i < 4; ++i) {
                const uint32_t m = h->masks[i];
                if (m == 0) {
                    if (i < 3) return SxPictureError::NotAPicture;  // a colour with no bits
                    continue;
                }
                if ((m & ~inside) != 0 || (m & seen) != 0 || !Contiguous(m)) return SxPictureError::NotAPicture;
                seen |= m;
            }
            break;
        }
        default:
            return SxPictureError::NotAPicture;  // JPEG, PNG, Huffman or 24-bit runs inside a bitmap
    }

    const uint32_t offset = LittleEndian32(b + 10);
    h->palette = at;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        if (colorsUsed > most) return SxPictureError::NotAPicture;
        uint64_t count = colorsUsed != 0 ? colorsUsed : most;
        // A full-size palette that the pixel data cuts short (older writers
        // store only the colours they use) ends where the pixels start.
        if (colorsUsed == 0 && offset >= at) count = std::min<uint64_t>(count, (offset - at) / uint64_t(h->paletteEntry));
        if (count * uint64_t(h->paletteEntry) > n - at) return SxPictureError::NotAPicture;
        h->paletteCount = int(count);
        at += size_t(count) * size_t(h->paletteEntry);
    }
    if (offset < at) return SxPictureError::NotAPicture;  // pixels inside the headers
    h->offset = offset;
    return SxPictureError::None;
}

SxPictureError Budget(uint64_t size, const BmpHeader& h) {
    const uint64_t data = size - std::min<uint64_t>(h.offset, size);
    const uint64_t width = uint64_t(h.width), height = uint64_t(h.height);
    if (h.compression == kRle8 || h.compression == kRle4) {
        return CanHold(data, width * height, 128) ? SxPictureError::None : SxPictureError::Truncated;
    }
    return data >= ((width * uint64_t(h.bits) + 31) / 32) * 4 * height ? SxPictureError::None
                                                                      : SxPictureError::Truncated;
}

// One channel of a masked pixel, brought to 0-255.
class Channel {
public:
    explicit Channel(uint32_t mask) {
        if (mask == 0) return;
        shift_ = __builtin_ctz(mask);
        max_ = mask >> shift_;
        mask_ = mask;
        if (max_ != 255 && max_ <= 0xFFFF) {
            table_.resize(size_t(max_) + 1);
            for (uint32_t v = 0; v <= max_; ++v) table_[v] = Scale(v);
        }
    }
    uint8_t operator()(uint32_t pixel) const {
        const uint32_t v = (pixel & mask_) >> shift_;
        if (max_ == 255) return uint8_t(v);
        if (!table_.empty()) return table_[v];
        return Scale(v);
    }

private:
    uint8_t Scale(uint32_t v) const { return uint8_t((uint64_t(v) * 255 + max_ / 2) / max_); }
    uint32_t mask_ = 0;
    int shift_ = 0;
    uint32_t max_ = 255;  // a missing channel reads 0
    std::vector<uint8_t> table_;
};

// The palette as opaque pixels, 256 entries (missing ones black), from the
// first bytes the headers were read from.
void ReadPalette(std::string_view head, const BmpHeader& h, SxRgbaBytes colours[256]) {
    const unsigned char* p = Bytes(head) + h.palette;
    for (int i = 0; i < 256; ++i) {
        colours[i] = SxRgbaBytes(255, 0, 0, 0);
        if (i < h.paletteCount) {
            const unsigned char* c = p + size_t(i) * size_t(h.paletteEntry);
            colours[i] = SxRgbaBytes(255, c[2], c[1], c[0]);
        }
    }
}

SxRgbaBytes* RowOf(SxRgbaBytes* pixels, const BmpHeader& h, int stored) {
    const int y = h.topDown ? stored : h.height - 1 - stored;
    return pixels + size_t(y) * size_t(h.width);
}

// Uncompressed rows (the budget made sure all of them are there), read
// through the source in bands of whole rows. Whether the pixels carry
// straight alpha to premultiply; Unreadable when the source fails, TooLarge
// when a row is more than the budget holds.
SxPictureError DecodeRows(SxPictureSource& source, const BmpHeader& h, SxRgbaBytes* pixels, bool* straight) {
    *straight = false;
    const size_t rowBytes = ((size_t(h.width) * size_t(h.bits) + 31) / 32) * 4;
    const size_t w = size_t(h.width);
    const size_t bandRows = std::clamp<size_t>(kBandBytes / rowBytes, 1, size_t(h.height));
    SxBudgetBuffer<unsigned char> band = SxTakeBuffer<unsigned char>(source.budget(), bandRows * rowBytes);
    if (!band) return SxPictureError::TooLarge;
    SxRgbaBytes colours[256];
    if (h.bits <= 8) ReadPalette(source.head(), h, colours);
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    const bool hasAlpha = h.bits > 8 && h.bits != 24 && h.masks[3] != 0;
    uint32_t anyAlpha = 0;
    for (int first = 0; first < h.height; first += int(bandRows)) {
        const size_t rows = std::min(bandRows, size_t(h.height - first));
        const int64_t got = source.ReadAt(h.offset + uint64_t(first) * rowBytes, band.data(), rows * rowBytes);
        if (got != int64_t(rows * rowBytes)) return SxPictureError::Unreadable;
        for (size_t i = 0; i < rows; ++i) {
            const unsigned char* in = band.data() + i * rowBytes;
            SxRgbaBytes* out = RowOf(pixels, h, first + int(i));
            if (h.bits == 8) {
                for (size_t x = 0; x < w; ++x) out[x] = colours[in[x]];
            } else if (h.bits < 8) {
                const int bits = h.bits, perByte = 8 / bits;
                const unsigned mask = (1u << bits) - 1;
                for (size_t x = 0; x < w; ++x) {
                    const int slot = int(x % size_t(perByte));
                    out[x] = colours[(in[x / size_t(perByte)] >> (8 - bits * (slot + 1))) & mask];
                }
            } else if (h.bits == 24) {
                for (size_t x = 0; x < w; ++x, in += 3) out[x] = SxRgbaBytes(255, in[2], in[1], in[0]);
            } else {
                for (size_t x = 0; x < w; ++x) {
                    const uint32_t v = h.bits == 16 ? LittleEndian16(in + 2 * x) : LittleEndian32(in + 4 * x);
                    const uint8_t a = hasAlpha ? alpha(v) : 255;
                    anyAlpha |= a;
                    out[x] = SxRgbaBytes(a, red(v), green(v), blue(v));
                }
            }
        }
    }
    if (!hasAlpha) return SxPictureError::None;
    if (h.alphaIfAny && anyAlpha == 0) {
        // No pixel sets its alpha: the picture leaves it unset, and is opaque.
        const size_t count = w * size_t(h.height);
        for (size_t i = 0; i < count; ++i) pixels[i].alpha = 255;
        return SxPictureError::None;
    }
    *straight = true;
    return SxPictureError::None;
}

// Run-length data (RLE8, RLE4) onto a transparent picture (`pixels` come
// cleared from SxAllocPixels), read through the source in pieces. True when
// it ends with its end-of-picture code. Pixels that fall outside the picture
// are dropped: writers code a row's padding too.
bool DecodeRuns(SxPictureSource& source, const BmpHeader& h, SxRgbaBytes* pixels) {
    SxRgbaBytes colours[256];
    ReadPalette(source.head(), h, colours);
    const uint64_t n = source.size();
    uint64_t at = std::min<uint64_t>(h.offset, n);
    const bool four = h.compression == kRle4;
    int64_t x = 0, row = 0;
    const auto put = [&](uint8_t index) {
        if (x < h.width && row < h.height) RowOf(pixels, h, int(row))[x] = colours[index];
        ++x;
    };
    while (const unsigned char* code = source.At(at, 2)) {
        const unsigned count = code[0], value = code[1];
        at += 2;
        if (count > 0) {  // a run of one index, or of two alternating (RLE4)
            for (unsigned i = 0; i < count; ++i) put(uint8_t(four ? ((i & 1) ? value & 15 : value >> 4) : value));
            continue;
        }
        if (value == 0) {  // end of the row
            x = 0;
            ++row;
        } else if (value == 1) {  // end of the picture
            return true;
        } else if (value == 2) {  // move right and up
            const unsigned char* delta = source.At(at, 2);
            if (!delta) break;
            x += delta[0];
            row += delta[1];
            at += 2;
            if (row >= h.height) return true;  // nothing more can be drawn
        } else {  // `value` indices as they are, padded to 16 bits
            const size_t length = four ? (size_t(value) + 1) / 2 : size_t(value);
            const size_t padded = (length + 1) & ~size_t(1);
            const unsigned char* b = source.At(at, length);
            if (!b) break;
            for (unsigned i = 0; i < value; ++i) {
                put(four ? uint8_t((i & 1) ? b[i / 2] & 15 : b[i / 2] >> 4) : b[i]);
            }
            at += std::min<uint64_t>(padded, n - at);
        }
    }
    return false;  // the data ended before the end-of-picture code
}

}  // namespace

SxPictureError SxBmpBudget(std::string_view bytes) {
    BmpHeader header;
    if (const SxPictureError parsed = ParseBmp(bytes, &header); parsed != SxPictureError::None) return parsed;
    return Budget(bytes.size(), header);
}

uint64_t SxBmpExtent(SxPictureSource& source) {
    BmpHeader h;
    const uint64_t size = source.size();
    if (ParseBmp(source.head(), &h) != SxPictureError::None) return size;
    const uint64_t rows = uint64_t(h.height);
    uint64_t data = 0;
    if (h.compression == kRle8 || h.compression == kRle4) {
        data = 4 * uint64_t(h.width) * rows + (uint64_t(1) << 20);
    } else {
        data = (uint64_t(h.width) * uint64_t(h.bits) + 31) / 32 * 4 * rows;
    }
    return std::min(size, h.offset + data);
}

SxDecodedPixels<SxRgbaBytes> SxDecodeBmp(SxPictureSource& source) {
    using SxDecode::Failed;
    BmpHeader h;
    if (const SxPictureError parsed = ParseBmp(source.head(), &h); parsed != SxPictureError::None) {
        return Failed<SxRgbaBytes>(parsed);
    }
    if (const SxPictureError budget = Budget(source.size(), h); budget != SxPictureError::None) {
        return Failed<SxRgbaBytes>(budget);
    }
    source.budget().ForPicture(h.width, h.height);
    SxPixelBuffer<SxRgbaBytes> pixels;
    try {
        pixels.reset(SxAllocPixels<SxRgbaBytes>(h.width, h.height));
    } catch (const std::bad_alloc&) {
        return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    bool whole = true;
    if (h.compression == kRle8 || h.compression == kRle4) {
        whole = DecodeRuns(source, h, pixels.get());
    } else {
        bool straight = false;
        if (const SxPictureError read = DecodeRows(source, h, pixels.get(), &straight); read != SxPictureError::None) {
            return Failed<SxRgbaBytes>(read);
        }
        if (straight) SxPremultiplyRow(pixels.get(), size_t(h.width) * size_t(h.height));
    }
    return SxDecode::Decoded(std::move(pixels), h.width, h.height, whole ? SxPictureError::None : SxPictureError::Damaged);
}
