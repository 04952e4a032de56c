#include "Formats/SxPngDecoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Formats/SxPictureSource.h"
#include "Formats/SxPixelRows.h"
#include "Formats/SxPngChunks.h"
#include "Formats/SxPngFormat.h"
#include "Foundation/SxJobs.h"
#include "Foundation/SxSystem.h"

namespace {

// The most image data read at once.
constexpr size_t kDataPiece = SxPictureSource::kPieceBytes;
// libpng's memory for one chunk's data: the chunks it is given hold at most
// 768 bytes (a palette).
constexpr png_alloc_size_t kMostChunkBytes = png_alloc_size_t(64) << 10;
// The inflated bytes held at once beyond a row: many narrow rows are
// inflated together, so that a picture of any shape costs the same per byte.
constexpr size_t kInflatedBand = size_t(256) << 10;
// Each of the two bands when a band's rows are placed while the next band is
// inflated.
constexpr size_t kPipelinedBand = size_t(1) << 20;

// The bytes libpng is given, chunk by chunk: the signature, then the chunks
// that describe the pixels up to the first image data chunk's length and
// type, each as the file holds it. The others are passed over unread, as
// are a palette and a transparency longer than any (libpng ignores them, or
// refuses the picture for want of its palette). The image data is then read
// here (ImageData), chunk by chunk.
struct PngFeed {
    explicit PngFeed(SxPictureSource& from) : source(from), walk(from) {}
    SxPictureSource& source;
    SxPngWalker walk;
    SxPngChunk chunk;                        // the chunk being given
    uint64_t from = 0, to = kSxPngSignatureBytes;  // the bytes of the file being given
    uint64_t given = 0, limit = 0;           // image data read, and the most it may be
    unsigned passedOver = 0;
    bool cut = false;  // the file ends inside a chunk or before its end chunk
};

// Moves the feed to the next chunk to give; false where there is none: the
// file ends (cut), or a chunk is no chunk or one no PNG reader knows.
bool NextChunk(PngFeed* feed) {
    for (;;) {
        const SxPngWalker::Step step = feed->walk.Next(&feed->chunk);
        if (step != SxPngWalker::Step::Chunk) {
            feed->cut = step == SxPngWalker::Step::Cut || step == SxPngWalker::Step::End;
            return false;
        }
        const SxPngChunk& chunk = feed->chunk;
        bool needed = false;
        if (chunk.Ancillary()) {
            needed = chunk.Is("tRNS") && chunk.length <= 256;
        } else if (chunk.Is("PLTE")) {
            needed = chunk.length <= 3 * 256;
        } else if (chunk.Is("IHDR") || chunk.Is("IDAT") || chunk.Is("IEND")) {
            needed = true;
        } else {
            return false;  // a critical chunk libpng does not know: it refuses the picture there
        }
        if (needed) {
            feed->from = chunk.start;
            feed->to = std::min(chunk.End(), feed->source.size());
            return true;
        }
        if (++feed->passedOver > kSxPngMostPassedOver) return false;
        if (chunk.End() > feed->source.size()) {
            feed->cut = true;
            return false;
        }
    }
}

void GiveBytes(png_structp png, png_bytep out, size_t length) {
    auto* feed = static_cast<PngFeed*>(png_get_io_ptr(png));
    while (length > 0) {
        if (feed->from == feed->to && !NextChunk(feed)) png_error(png, "no more chunks");
        const size_t n = size_t(std::min<uint64_t>({length, feed->to - feed->from, kDataPiece}));
        const unsigned char* bytes = feed->source.At(feed->from, n);
        if (!bytes) {
            feed->cut = true;
            png_error(png, "the file ends");
        }
        std::memcpy(out, bytes, n);
        out += n;
        length -= n;
        feed->from += n;
    }
}

// The image data after libpng has read the first data chunk's length and
// type: the data of that chunk and of those that follow it, each checked
// against its checksum, up to the feed's limit.
class ImageData {
public:
    explicit ImageData(PngFeed* feed) : feed_(feed) { StartChunk(); }

    // The next bytes of the data, *got of them; null at its end: where the
    // file or the data chunks end (the feed's `cut` tells which), at a wrong
    // checksum, or past what the rows can plausibly take.
    const unsigned char* Next(size_t* got) {
        *got = 0;
        while (feed_->from == dataEnd_) {
            if (!EndChunk()) return nullptr;
        }
        const size_t n = size_t(std::min<uint64_t>({dataEnd_ - feed_->from, kDataPiece, feed_->limit - feed_->given}));
        if (n == 0) return nullptr;
        const unsigned char* bytes = feed_->source.At(feed_->from, n);
        if (!bytes) {
            feed_->cut = true;
            return nullptr;
        }
        *got = n;
        crc_ = crc32(crc_, bytes, uInt(n));
        feed_->from += n;
        feed_->given += n;
        return bytes;
    }

    // Where the data chunk being read ends.
    uint64_t chunkEnd() const { return feed_->chunk.End(); }

    // The first two bytes of the data, when its first chunk holds them.
    bool Peek(unsigned char first[2]) {
        if (dataEnd_ - feed_->from < 2) return false;
        const unsigned char* bytes = feed_->source.At(feed_->from, 2);
        if (!bytes) return false;
        std::memcpy(first, bytes, 2);
        return true;
    }

private:
    void StartChunk() {
        const SxPngChunk& chunk = feed_->chunk;
        dataEnd_ = std::min(chunk.End() - 4, feed_->source.size());
        crc_ = crc32(0, chunk.type, 4);
    }

    // Checks the chunk that ends and moves to the next data chunk; false at
    // the end of the data.
    bool EndChunk() {
        const SxPngChunk& chunk = feed_->chunk;
        const uint64_t size = feed_->source.size();
        if (chunk.End() > size) {
            feed_->cut = true;
            return false;
        }
        // Its checksum, and the next chunk's length and type where the file
        // holds them.
        const bool header = size - chunk.End() >= 8;
        const unsigned char* stored = feed_->source.At(chunk.End() - 4, header ? 12 : 4);
        if (!stored || SxDecode::BigEndian32(stored) != uint32_t(crc_)) return false;
        SxPngChunk next;
        const SxPngWalker::Step step = feed_->walk.Next(header ? stored + 4 : nullptr, &next);
        if (step != SxPngWalker::Step::Chunk || !next.Is("IDAT")) {
            feed_->cut = step == SxPngWalker::Step::Cut || step == SxPngWalker::Step::End;
            return false;
        }
        feed_->chunk = next;
        feed_->from = next.Data();
        StartChunk();
        return true;
    }

    PngFeed* feed_;
    uint64_t dataEnd_ = 0;
    uLong crc_ = 0;
};

[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// A library's memory (libpng's structures, the inflater's state and window)
// from the decode's budget: each block holds its size before it.
constexpr size_t kBlockHeader = 16;

void* BudgetAlloc(SxDecodeBudget& budget, size_t bytes) {
    if (bytes > SIZE_MAX - kBlockHeader || !budget.Take(bytes + kBlockHeader)) return nullptr;
    void* block = std::malloc(bytes + kBlockHeader);
    if (!block) {
        budget.Give(bytes + kBlockHeader);
        return nullptr;
    }
    *static_cast<size_t*>(block) = bytes + kBlockHeader;
    return static_cast<char*>(block) + kBlockHeader;
}

void BudgetFree(SxDecodeBudget& budget, void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - kBlockHeader;
    budget.Give(*static_cast<size_t*>(block));
    std::free(block);
}

png_voidp PngAlloc(png_structp png, png_alloc_size_t bytes) {
    return BudgetAlloc(*static_cast<SxDecodeBudget*>(png_get_mem_ptr(png)), bytes);
}
void PngFree(png_structp png, png_voidp p) { BudgetFree(*static_cast<SxDecodeBudget*>(png_get_mem_ptr(png)), p); }
void PngWarn(png_structp, png_const_charp) {}

// The picture libpng read from the header chunks: its size and samples, and
// how its samples become pixels.
struct PngHeader {
    int width = 0, height = 0;
    int depth = 0, type = 0;
    bool interlaced = false;
    // Indexed: each pixel's samples are an index (a palette index or a grey
    // level of up to 8 bits) into `colours` (premultiplied); else samples
    // of 8 or 16 bits made into straight alpha-first pixels, premultiplied.
    bool indexed = false;
    bool keyed = false;  // a transparent grey level or colour of 16 bits, or of RGB of 8
    png_color_16 key{};
    bool opaque = false;  // no alpha channel and no transparent colour: nothing to premultiply
    size_t samplesPerByte = 1;  // of an indexed picture's samples
    SxRgbaBytes colours[256];

    int Channels() const { return type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1; }
    int PixelBits() const { return Channels() * depth; }
    // The bytes of a row of `pixels` pixels, without its filter byte.
    size_t RowBytes(size_t pixels) const { return (pixels * size_t(PixelBits()) + 7) / 8; }
};

// The pixels of the palette (colours[i] for index i) as Qt's reader gave
// them: an index beyond the palette is its first colour; in a 1-bit picture
// of one colour, index 1 is opaque white.
void PaletteColours(png_structp png, png_infop info, PngHeader* h) {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (!png_get_tRNS(png, info, &alpha, &alphaCount, &key) || !alpha) alphaCount = 0;
    for (int i = 0; i < 256; ++i) {
        if (i < count) {
            h->colours[i] = SxRgbaBytes(i < alphaCount ? alpha[i] : 255, palette[i].red, palette[i].green, palette[i].blue);
        } else {
            const uint8_t white = uint8_t(i == 1 ? 255 : 0);
            h->colours[i] = h->depth == 1 ? SxRgbaBytes(255, white, white, white) : h->colours[0];
        }
    }
}

// The grey levels of a picture of `depth` (1 to 8) bits, spread over 0..255;
// the transparent level, when the bit depth can hold it, transparent.
void GreyColours(const png_color_16* key, PngHeader* h) {
    const int count = 1 << h->depth;
    for (int i = 0; i < 256; ++i) {
        const uint8_t level = uint8_t(i < count ? i * 255 / (count - 1) : 0);
        h->colours[i] = SxRgbaBytes(255, level, level, level);
    }
    if (key && key->gray < count) h->colours[key->gray] = SxRgbaBytes(0, 0, 0, 0);
}

// Reads the chunks up to the image data: false for a picture libpng
// refuses, or a file that ends first.
bool ReadHeader(png_structp png, png_infop info, PngFeed* feed, PngHeader* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, feed, GiveBytes);
    // (The budget has checked the size: no side longer than a picture's most pixels.)
    png_set_user_limits(png, png_uint_32(kSxMaxImportPixelCount), png_uint_32(kSxMaxImportPixelCount));
    png_set_chunk_malloc_max(png, kMostChunkBytes);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &h->depth, &h->type, &interlace, nullptr, nullptr);
    h->width = int(width);
    h->height = int(height);
    h->interlaced = interlace != PNG_INTERLACE_NONE;
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (!png_get_tRNS(png, info, &alpha, &alphaCount, &key)) key = nullptr;
    h->indexed = h->type == PNG_COLOR_TYPE_PALETTE || (h->type == PNG_COLOR_TYPE_GRAY && h->depth <= 8);
    if (h->type == PNG_COLOR_TYPE_PALETTE) {
        PaletteColours(png, info, h);
    } else if (h->indexed) {
        GreyColours(key, h);
    }
    if (h->indexed) {
        h->samplesPerByte = size_t(8 / h->depth);
        SxPremultiplyRow(h->colours, 256);
    } else {
        // As libpng's expansion of a transparent colour: one of 8-bit RGB
        // is compared by the low bytes of its samples.
        h->keyed = key != nullptr && (h->type & PNG_COLOR_MASK_ALPHA) == 0;
        if (h->keyed) h->key = *key;
        if (h->keyed && h->depth == 8) {
            h->key.red &= 0xFF, h->key.green &= 0xFF, h->key.blue &= 0xFF;
        }
        h->opaque = (h->type & PNG_COLOR_MASK_ALPHA) == 0 && !h->keyed;
    }
    // libpng has read the first image data chunk's length and type.
    return feed->chunk.Is("IDAT") && feed->from == feed->chunk.Data();
}

// Whether two bytes start a zlib stream (deflate, a window of at most 32
// KiB, no preset dictionary, its check bits right).
bool StartsZlib(const unsigned char first[2]) {
    return (first[0] & 0x0F) == 8 && (first[0] >> 4) <= 7 && (first[1] & 0x20) == 0 &&
           (unsigned(first[0]) * 256 + first[1]) % 31 == 0;
}

// A 16-bit sample rounded to 8 bits as libpng rounds it (v / 257).
inline uint8_t Scale16(const unsigned char* s) {
    const int high = s[0];
    return uint8_t(high + ((((int(s[1]) - high + 128) * 65535)) >> 24));
}

// Undoes the filter of one row (`filtered`: its filter byte, then its
// bytes) into `row`, from the row above it (`prior`, zeros for the first);
// `bpp` bytes a whole pixel (at least 1). False for a filter no PNG has.
inline bool Unfilter(const unsigned char* filtered, size_t bytes, size_t bpp, const unsigned char* prior,
                     unsigned char* row) {
    const unsigned char* in = filtered + 1;
    switch (filtered[0]) {
        case 0:
            if (bytes <= 16) {
                for (size_t i = 0; i < bytes; ++i) row[i] = in[i];
            } else {
                std::memcpy(row, in, bytes);
            }
            return true;
        case 1:
            std::memcpy(row, in, std::min(bpp, bytes));
            for (size_t i = bpp; i < bytes; ++i) row[i] = uint8_t(in[i] + row[i - bpp]);
            return true;
        case 2:
            for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(in[i] + prior[i]);
            return true;
        case 3:
            for (size_t i = 0; i < std::min(bpp, bytes); ++i) row[i] = uint8_t(in[i] + (prior[i] >> 1));
            for (size_t i = bpp; i < bytes; ++i) row[i] = uint8_t(in[i] + ((row[i - bpp] + prior[i]) >> 1));
            return true;
        case 4:
            for (size_t i = 0; i < std::min(bpp, bytes); ++i) row[i] = uint8_t(in[i] + prior[i]);
            for (size_t i = bpp; i < bytes; ++i) {
                const int a = row[i - bpp], b = prior[i], c = prior[i - bpp];
                const int p = b - c, q = a - c;
                const int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = (p + q) < 0 ? -(p + q) : p + q;
                const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                row[i] = uint8_t(in[i] + predictor);
            }
            return true;
        default: return false;
    }
}

// Turns a row of `count` indexed samples of `depth` bits (`perByte` a byte)
// into their colours from `out`, every `step`.
inline void PlaceIndexed(const unsigned char* in, size_t count, int depth, size_t perByte, const SxRgbaBytes* colours,
                         SxRgbaBytes* out, size_t step) {
    if (depth == 8) {
        for (size_t i = 0; i < count; ++i) out[i * step] = colours[in[i]];
        return;
    }
    // The samples of each byte, from its high bits.
    const int shift = 8 - depth;
    size_t i = 0;
    const unsigned char* byte = in;
    for (; i + perByte <= count; ++byte) {
        unsigned v = *byte;
        for (size_t k = 0; k < perByte; ++k, ++i, v <<= depth) out[i * step] = colours[(v & 0xFF) >> shift];
    }
    for (unsigned v = i < count ? *byte : 0; i < count; ++i, v <<= depth) out[i * step] = colours[(v & 0xFF) >> shift];
}

// One decode's rows: the image data inflated a band at a time, each row
// unfiltered and turned into the picture's pixels where it lies (each
// interlaced pass's pixels placed where they belong), a band's rows placed
// on a job while the next band is inflated when the driver has threads.
// Nothing is inflated after the last row.
class Rows {
public:
    Rows(const PngHeader& header, ImageData& data, SxRgbaBytes* pixels) : h_(header), data_(data), pixels_(pixels) {}
    ~Rows() {
        if (started_) inflateEnd(&z_);
    }

    // Takes the scratch memory from the budget: false when it cannot.
    bool Allocate(SxDecodeBudget& budget) {
        const size_t row = h_.RowBytes(size_t(h_.width)) + 1;
        // Two bands, the rows of one placed while the next is inflated, when
        // the driver has threads and the rows fill several bands of many
        // rows each (few bands: few hand-overs between the threads).
        const uint64_t allRows = uint64_t(row) * uint64_t(h_.height);
        pipelined_ = SxPlatform::ThreadCount() > 1 && kPipelinedBand / row >= 2 && allRows > 2 * kPipelinedBand;
        // Whole rows a band: at least one, and no more than the rows of a
        // small picture, which decodes often.
        const uint64_t rows = std::clamp<uint64_t>((pipelined_ ? kPipelinedBand : kInflatedBand) / row, 1, uint64_t(h_.height));
        const size_t band = size_t(rows * row);
        bands_[0] = SxTakeBuffer<unsigned char>(budget, band);
        if (pipelined_) bands_[1] = SxTakeBuffer<unsigned char>(budget, band);
        current_ = SxTakeBuffer<unsigned char>(budget, row);
        prior_ = SxTakeBuffer<unsigned char>(budget, row);
        if (!bands_[0] || (pipelined_ && !bands_[1]) || !current_ || !prior_) return false;
        if (!h_.indexed && h_.interlaced) {
            line_ = SxTakeBuffer<SxRgbaBytes>(budget, size_t(h_.width));
            if (!line_) return false;
        }
        z_.zalloc = [](voidpf budget, uInt items, uInt size) -> voidpf {
            return BudgetAlloc(*static_cast<SxDecodeBudget*>(budget), size_t(items) * size);
        };
        z_.zfree = [](voidpf budget, voidpf p) { BudgetFree(*static_cast<SxDecodeBudget*>(budget), p); };
        z_.opaque = &budget;
        // The deflate data after the stream's two-byte header (checked
        // here), in a 32 KiB window whatever the header claims (as Qt's
        // reader took streams that claim too small a window). The checksum
        // at the stream's end is never reached: nothing after the last row
        // is read.
        started_ = inflateInit2(&z_, -15) == Z_OK;
        return started_;
    }

    // Reads every row; false when the data ends or breaks first.
    bool Read() {
        static constexpr int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
        static constexpr int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
        const int passes = h_.interlaced ? 7 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int x0 = h_.interlaced ? kStart[pass][0] : 0, y0 = h_.interlaced ? kStart[pass][1] : 0;
            const int dx = h_.interlaced ? kStep[pass][0] : 1, dy = h_.interlaced ? kStep[pass][1] : 1;
            if (x0 >= h_.width || y0 >= h_.height) continue;
            Pass p;
            p.count = size_t((h_.width - x0 + dx - 1) / dx);
            p.bytes = h_.RowBytes(p.count);
            p.bpp = size_t(std::max(1, h_.PixelBits() / 8));
            p.step = size_t(dx);
            p.rowStep = size_t(dy) * size_t(h_.width);
            p.out = pixels_ + size_t(y0) * size_t(h_.width) + size_t(x0);
            p.current = current_.data();
            p.prior = prior_.data();
            std::memset(p.prior, 0, p.bytes);
            if (!ReadPass(p, size_t((h_.height - y0 + dy - 1) / dy))) return false;
        }
        return true;
    }

    bool started = false;  // whether any row came (the rows that did not are transparent)

private:
    // Where the rows of an interlaced pass (or of the picture) stand.
    struct Pass {
        size_t count = 0, bytes = 0, bpp = 1;  // pixels and bytes a row, bytes a whole pixel
        size_t step = 1, rowStep = 0;  // from a pixel to the next in the picture, and from a row to the next
        SxRgbaBytes* out = nullptr;  // the next row's first pixel
        unsigned char* current = nullptr;
        unsigned char* prior = nullptr;  // the row above, unfiltered
    };

    // The `left` rows of a pass: a band of them inflated, then placed; or,
    // pipelined, each band's rows placed on a job of their own while the
    // next band is inflated (one band placed at a time, in order).
    bool ReadPass(Pass& p, size_t left) {
        const size_t stride = p.bytes + 1;
        const size_t bandRows = bands_[0].size() / stride;
        bool placed = true;
        SxJob placing;  // last: it ends before the pass's rows go
        for (int next = 0; left > 0; next = pipelined_ ? 1 - next : 0) {
            unsigned char* band = bands_[next].data();
            const size_t wanted = std::min(bandRows, left);
            const size_t rows = Inflate(band, wanted * stride) / stride;
            left -= rows;
            placing.Wait();
            if (!placed) return false;
            if (rows > 0) {
                if (pipelined_) {
                    try {
                        placing = SxStartJob("sx-png-rows", SxJobPriority::Normal,
                                             [this, &p, &placed, band, rows](const SxJobStop&) { placed = Place(p, band, rows); });
                    } catch (const std::bad_alloc&) {
                        placed = Place(p, band, rows);
                    }
                } else {
                    placed = Place(p, band, rows);
                }
            }
            if (rows < wanted) {
                placing.Wait();
                return false;  // the data ended or broke before the rows did
            }
        }
        placing.Wait();
        return placed;
    }

    // Unfilters `rows` rows of the pass (each its filter byte, then its
    // bytes) and turns them into the picture's pixels; false at a row whose
    // filter no PNG has.
    bool Place(Pass& p, const unsigned char* filtered, size_t rows) {
        // (The loop's values are held apart from the members, which the
        // bytes written could alias.)
        const size_t count = p.count, bytes = p.bytes, bpp = p.bpp, stride = bytes + 1, step = p.step;
        const size_t rowStep = p.rowStep;
        const bool indexed = h_.indexed;
        const int depth = h_.depth;
        const size_t perByte = h_.samplesPerByte;
        const SxRgbaBytes* colours = h_.colours;
        SxRgbaBytes* out = p.out;
        if (indexed && bytes == 1) {
            // Rows of one byte (a picture a few pixels wide): each filter
            // adds nothing, the byte above or half of it.
            unsigned char above = p.prior[0];
            const int shift = 8 - depth;
            for (size_t i = 0; i < rows; ++i, filtered += stride, out += rowStep) {
                // Four rows of one pixel at once where none is filtered (the
                // rows of a picture one pixel wide cost no more than their
                // bytes).
                if (count == 1 && i + 4 <= rows &&
                    (filtered[0] | filtered[stride] | filtered[2 * stride] | filtered[3 * stride]) == 0) {
                    out[0] = colours[filtered[1] >> shift];
                    out[rowStep] = colours[filtered[stride + 1] >> shift];
                    out[2 * rowStep] = colours[filtered[2 * stride + 1] >> shift];
                    above = filtered[3 * stride + 1];
                    out[3 * rowStep] = colours[above >> shift];
                    i += 3, filtered += 3 * stride, out += 3 * rowStep;
                    continue;
                }
                switch (filtered[0]) {
                    case 0:
                    case 1: above = filtered[1]; break;
                    case 2:
                    case 4: above = uint8_t(filtered[1] + above); break;
                    case 3: above = uint8_t(filtered[1] + (above >> 1)); break;
                    default: return Broken(i);
                }
                out[0] = colours[above >> shift];
                unsigned v = unsigned(above) << depth;
                for (size_t k = 1; k < count; ++k, v <<= depth) out[k * step] = colours[(v & 0xFF) >> shift];
            }
            p.prior[0] = above;
            p.out = out;
            started = true;
            return true;
        }
        unsigned char* current = p.current;
        unsigned char* prior = p.prior;
        for (size_t i = 0; i < rows; ++i, filtered += stride, out += rowStep) {
            if (!Unfilter(filtered, bytes, bpp, prior, current)) return Broken(i);
            if (indexed) {
                PlaceIndexed(current, count, depth, perByte, colours, out, step);
            } else {
                PlaceStraight(current, count, out, step);
            }
            std::swap(current, prior);
        }
        p.current = current;
        p.prior = prior;
        p.out = out;
        started = true;
        return true;
    }

    // A row whose filter no PNG has, after `placed` rows of its band: the end.
    bool Broken(size_t placed) {
        started = started || placed > 0;
        return false;
    }

    // Inflates up to `n` bytes into `to`; fewer where the data ends or breaks.
    size_t Inflate(unsigned char* to, size_t n) {
        size_t got = 0;
        while (got < n && !ended_) {
            if (z_.avail_in == 0) {
                size_t piece = 0;
                const unsigned char* in = data_.Next(&piece);
                if (!in) break;
                for (; headerHeld_ < 2 && piece > 0; --piece) header_[headerHeld_++] = *in++;
                if (headerHeld_ == 2 && !headerChecked_) {
                    headerChecked_ = true;
                    ended_ = !StartsZlib(header_);
                    if (ended_) break;
                }
                z_.next_in = const_cast<Bytef*>(in);
                z_.avail_in = uInt(piece);
                if (piece == 0) continue;
            }
            const uInt room = uInt(std::min<size_t>(n - got, UINT_MAX));
            z_.next_out = to + got;
            z_.avail_out = room;
            const int result = inflate(&z_, Z_NO_FLUSH);
            got += room - z_.avail_out;
            // (What was inflated before the stream broke still counts.)
            ended_ = result != Z_OK && result != Z_BUF_ERROR;
        }
        return got;
    }

    // Turns a row of `count` pixels' samples of 8 or 16 bits into the
    // picture's pixels from `out`, every `step`.
    void PlaceStraight(const unsigned char* in, size_t count, SxRgbaBytes* out, size_t step) {
        SxRgbaBytes* line = step == 1 ? out : line_.data();
        Straight(in, count, line);
        if (!h_.opaque) SxPremultiplyRow(line, count);
        if (step != 1) {
            for (size_t i = 0; i < count; ++i) out[i * step] = line[i];
        }
    }

    void Straight(const unsigned char* in, size_t count, SxRgbaBytes* out) const {
        const bool wide = h_.depth == 16;
        switch (h_.type) {
            case PNG_COLOR_TYPE_GRAY: return wide ? StraightRow<PNG_COLOR_TYPE_GRAY, true>(in, count, out) : StraightRow<PNG_COLOR_TYPE_GRAY, false>(in, count, out);
            case PNG_COLOR_TYPE_GRAY_ALPHA: return wide ? StraightRow<PNG_COLOR_TYPE_GRAY_ALPHA, true>(in, count, out) : StraightRow<PNG_COLOR_TYPE_GRAY_ALPHA, false>(in, count, out);
            case PNG_COLOR_TYPE_RGB: return wide ? StraightRow<PNG_COLOR_TYPE_RGB, true>(in, count, out) : StraightRow<PNG_COLOR_TYPE_RGB, false>(in, count, out);
            default: return wide ? StraightRow<PNG_COLOR_TYPE_RGB_ALPHA, true>(in, count, out) : StraightRow<PNG_COLOR_TYPE_RGB_ALPHA, false>(in, count, out);
        }
    }

    // Samples of 8 or 16 bits as straight alpha-first pixels: a transparent
    // colour or level (compared at the samples' depth) with alpha 0, 16 bits
    // rounded to 8 as libpng rounds them.
    template <int Type, bool Wide>
    void StraightRow(const unsigned char* in, size_t count, SxRgbaBytes* out) const {
        constexpr size_t c = Wide ? 2 : 1;
        constexpr size_t step = c * (Type == PNG_COLOR_TYPE_GRAY ? 1 : Type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : Type == PNG_COLOR_TYPE_RGB ? 3 : 4);
        const auto sample = [](const unsigned char* s) { return Wide ? (unsigned(s[0]) << 8) | s[1] : unsigned(s[0]); };
        const auto eight = [](const unsigned char* s) { return Wide ? Scale16(s) : uint8_t(s[0]); };
        const bool keyed = h_.keyed;
        const png_color_16 key = h_.key;
        for (size_t i = 0; i < count; ++i, in += step) {
            if constexpr (Type == PNG_COLOR_TYPE_GRAY) {
                const uint8_t level = eight(in);
                const bool clear = keyed && sample(in) == key.gray;
                out[i] = SxRgbaBytes(clear ? 0 : 255, level, level, level);
            } else if constexpr (Type == PNG_COLOR_TYPE_GRAY_ALPHA) {
                const uint8_t level = eight(in);
                out[i] = SxRgbaBytes(eight(in + c), level, level, level);
            } else if constexpr (Type == PNG_COLOR_TYPE_RGB) {
                const bool clear = keyed && sample(in) == key.red && sample(in + c) == key.green && sample(in + 2 * c) == key.blue;
                out[i] = SxRgbaBytes(clear ? 0 : 255, eight(in), eight(in + c), eight(in + 2 * c));
            } else {
                out[i] = SxRgbaBytes(eight(in + 3 * c), eight(in), eight(in + c), eight(in + 2 * c));
            }
        }
    }

    const PngHeader& h_;
    ImageData& data_;
    SxRgbaBytes* pixels_;
    z_stream z_{};
    bool started_ = false, ended_ = false;
    unsigned char header_[2] = {};  // the zlib stream's header
    int headerHeld_ = 0;
    bool headerChecked_ = false;
    SxBudgetBuffer<unsigned char> bands_[2], current_, prior_;
    SxBudgetBuffer<SxRgbaBytes> line_;
    bool pipelined_ = false;
};

// The most image data read: what the rows can plausibly take.
uint64_t DataLimit(std::string_view head) { return SxPngPlausibleBytes(head) + SxPngRowBytes(head) / 8; }

}  // namespace

SxDecodedPixels<SxRgbaBytes> SxDecodePng(SxPictureSource& source) {
    const SxPictureBudget budget = SxPngHeadBudget(source.head(), source.size());
    if (budget.error != SxPictureError::None) return SxDecode::Failed<SxRgbaBytes>(budget.error);
    // The header chunk's size, held against the file by the head's budget.
    const unsigned char* ihdr = SxDecode::Bytes(source.head()) + kSxPngSignatureBytes + 8;
    source.budget().ForPicture(SxDecode::BigEndian32(ihdr), SxDecode::BigEndian32(ihdr + 4));
    PngFeed feed(source);
    feed.limit = DataLimit(source.head());
    PngHeader header;
    {
        png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn, &source.budget(),
                                                   PngAlloc, PngFree);
        if (!png) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
        png_infop info = png_create_info_struct(png);
        const bool made = info != nullptr;
        const bool read = made && ReadHeader(png, info, &feed, &header);
        png_destroy_read_struct(&png, made ? &info : nullptr, nullptr);
        if (!made) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
        if (!read) return SxDecode::Failed<SxRgbaBytes>(feed.cut ? SxPictureError::Truncated : SxPictureError::NotAPicture);
    }
    ImageData data(&feed);
    // Data that is no zlib stream is refused before anything is allocated.
    unsigned char first[2];
    if (data.Peek(first) && !StartsZlib(first)) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::NotAPicture);
    const PngHeader& h = header;
    SxPixelBuffer<SxRgbaBytes> pixels;
    try {
        pixels.reset(SxAllocPixels<SxRgbaBytes>(h.width, h.height));
    } catch (const std::bad_alloc&) {
        return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    Rows rows(h, data, pixels.get());
    if (!rows.Allocate(source.budget())) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    const bool whole = rows.Read();
    if (!whole && !rows.started) {
        return SxDecode::Failed<SxRgbaBytes>(feed.cut ? SxPictureError::Truncated : SxPictureError::NotAPicture);
    }
    // A picture whose file ends before its end chunk is damaged, however
    // whole its rows: the chunks after its data are walked to the end chunk
    // (their lengths and types only).
    bool damaged = !whole;
    if (!damaged) {
        SxPngWalker after(source, data.chunkEnd());
        damaged = !after.ReachesItsEnd(kSxPngMostPassedOver);
    }
    return SxDecode::Decoded(std::move(pixels), h.width, h.height, damaged ? SxPictureError::Damaged : SxPictureError::None);
}
