#include "Formats/SxPngDecoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "Formats/SxPixelRows.h"
#include "Formats/SxPngChunks.h"
#include "Formats/SxPngFormat.h"
#include "Foundation/SxFiles.h"

namespace {

// The chunks passed over before the rows are whole, and after them on the
// way to the end chunk: far more than any picture has (text, metadata, an
// animation's frame controls before its first frame).
constexpr unsigned kMostPassedOver = 1u << 16;
// The most image data read at once.
constexpr size_t kDataPiece = size_t(64) << 10;
// libpng's memory for one chunk's data: the chunks it is given hold at most
// 768 bytes (a palette).
constexpr png_alloc_size_t kMostChunkBytes = png_alloc_size_t(64) << 10;
// The inflated bytes held at once beyond a row: many narrow rows are
// inflated together, so that a picture of any shape costs the same per byte.
constexpr size_t kInflatedBand = size_t(256) << 10;

// The bytes libpng is given, chunk by chunk: the signature, then the chunks
// that describe the pixels up to the first image data chunk's length and
// type, each as the file holds it. The others are passed over unread, as
// are a palette and a transparency longer than any (libpng ignores them, or
// refuses the picture for want of its palette). The image data is then read
// here (ImageData), chunk by chunk.
struct PngFeed {
    explicit PngFeed(SxPngBytes& held) : bytes(held), walk(held) {}
    SxPngBytes& bytes;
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
            feed->to = std::min(chunk.End(), feed->bytes.size());
            return true;
        }
        if (++feed->passedOver > kMostPassedOver) return false;
        if (chunk.End() > feed->bytes.size()) {
            feed->cut = true;
            return false;
        }
    }
}

void GiveBytes(png_structp png, png_bytep out, size_t length) {
    auto* feed = static_cast<PngFeed*>(png_get_io_ptr(png));
    while (length > 0) {
        if (feed->from == feed->to && !NextChunk(feed)) png_error(png, "no more chunks");
        const size_t n = size_t(std::min<uint64_t>(length, feed->to - feed->from));
        size_t got = 0;
        const unsigned char* bytes = feed->bytes.At(feed->from, n, &got);
        if (got == 0) {
            feed->cut = true;
            png_error(png, "the file ends");
        }
        std::memcpy(out, bytes, got);
        out += got;
        length -= got;
        feed->from += got;
    }
}

// The image data after libpng has read the first data chunk's length and
// type: the data of that chunk and of those that follow it, each checked
// against its checksum, up to the feed's limit.
class ImageData {
public:
    explicit ImageData(PngFeed* feed) : feed_(feed) { StartChunk(); }

    // The next bytes of the data, *got of them; null at its end (ended()
    // tells why).
    const unsigned char* Next(size_t* got) {
        *got = 0;
        while (feed_->from == dataEnd_) {
            if (!EndChunk()) return nullptr;
        }
        const size_t n = size_t(std::min<uint64_t>({dataEnd_ - feed_->from, kDataPiece, feed_->limit - feed_->given}));
        if (n == 0) {
            broken_ = true;  // more data than the rows can plausibly take
            return nullptr;
        }
        const unsigned char* bytes = feed_->bytes.At(feed_->from, n, got);
        if (*got == 0) {
            feed_->cut = true;
            return nullptr;
        }
        crc_ = crc32(crc_, bytes, uInt(*got));
        feed_->from += *got;
        feed_->given += *got;
        return bytes;
    }

    // Whether the data ended in a broken chunk (a wrong checksum, or more
    // than the rows can take); else it ended where the file or the data
    // chunks do.
    bool broken() const { return broken_; }

    // Where the data chunk being read ends.
    uint64_t chunkEnd() const { return feed_->chunk.End(); }

    // The first two bytes of the data, when its first chunk holds them.
    bool Peek(unsigned char first[2]) {
        if (dataEnd_ - feed_->from < 2) return false;
        size_t got = 0;
        const unsigned char* bytes = feed_->bytes.At(feed_->from, 2, &got);
        if (got < 2) return false;
        std::memcpy(first, bytes, 2);
        return true;
    }

private:
    void StartChunk() {
        const SxPngChunk& chunk = feed_->chunk;
        dataEnd_ = std::min(chunk.End() - 4, feed_->bytes.size());
        crc_ = crc32(0, chunk.type, 4);
    }

    // Checks the chunk that ends and moves to the next data chunk; false at
    // the end of the data.
    bool EndChunk() {
        const SxPngChunk& chunk = feed_->chunk;
        if (chunk.End() > feed_->bytes.size()) {
            feed_->cut = true;
            return false;
        }
        size_t got = 0;
        const unsigned char* stored = feed_->bytes.At(chunk.End() - 4, 4, &got);
        if (got < 4 || SxDecode::BigEndian32(stored) != uint32_t(crc_)) {
            broken_ = true;
            return false;
        }
        SxPngChunk next;
        const SxPngWalker::Step step = feed_->walk.Next(&next);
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
    bool broken_ = false;
};

[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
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
bool Unfilter(const unsigned char* filtered, size_t bytes, size_t bpp, const unsigned char* prior, unsigned char* row) {
    const unsigned char* in = filtered + 1;
    switch (filtered[0]) {
        case 0: std::memcpy(row, in, bytes); return true;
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

// One decode's rows: the image data inflated a band at a time, each row
// unfiltered and turned into the picture's pixels where it lies (each
// interlaced pass's pixels placed where they belong). Nothing is inflated
// after the last row.
class Rows {
public:
    Rows(const PngHeader& header, ImageData& data, SxRgbaBytes* pixels) : h_(header), data_(data), pixels_(pixels) {}
    ~Rows() {
        if (started_) inflateEnd(&z_);
    }

    // Takes the scratch memory (bad_alloc when it cannot).
    void Allocate() {
        const size_t row = h_.RowBytes(size_t(h_.width));
        band_.reset(new unsigned char[kInflatedBand + row + 1]);
        bandSize_ = kInflatedBand + row + 1;
        current_.reset(new unsigned char[row + 1]);
        prior_.reset(new unsigned char[row + 1]);
        if (!h_.indexed && h_.interlaced) line_.reset(new SxRgbaBytes[size_t(h_.width)]);
        if (inflateInit2(&z_, 15) != Z_OK) throw std::bad_alloc();  // a 32 KiB window, whatever the stream claims
        started_ = true;
    }

    // Reads every row; false when the data ends or breaks first.
    bool Read() {
        static constexpr int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
        static constexpr int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
        const int passes = h_.interlaced ? 7 : 1;
        const size_t bpp = size_t(std::max(1, h_.PixelBits() / 8));
        for (int pass = 0; pass < passes; ++pass) {
            const int x0 = h_.interlaced ? kStart[pass][0] : 0, y0 = h_.interlaced ? kStart[pass][1] : 0;
            const int dx = h_.interlaced ? kStep[pass][0] : 1, dy = h_.interlaced ? kStep[pass][1] : 1;
            if (x0 >= h_.width || y0 >= h_.height) continue;
            const size_t count = size_t((h_.width - x0 + dx - 1) / dx);
            const size_t bytes = h_.RowBytes(count);
            std::memset(prior_.get(), 0, bytes);
            for (int y = y0; y < h_.height; y += dy) {
                const unsigned char* filtered = Take(bytes + 1);
                if (!filtered || !Unfilter(filtered, bytes, bpp, prior_.get(), current_.get())) return false;
                Place(current_.get(), count, y, x0, dx);
                std::swap(current_, prior_);
                started = true;
            }
        }
        return true;
    }

    bool started = false;  // whether any row came (the rows that did not are transparent)

private:
    // The next `n` inflated bytes; null when the data ends or breaks first.
    const unsigned char* Take(size_t n) {
        while (held_ - used_ < n) {
            if (used_ > 0) {
                std::memmove(band_.get(), band_.get() + used_, held_ - used_);
                held_ -= used_;
                used_ = 0;
            }
            if (ended_) return nullptr;  // the stream ended or broke before the rows did
            if (z_.avail_in == 0) {
                size_t got = 0;
                const unsigned char* in = data_.Next(&got);
                if (!in) return nullptr;
                z_.next_in = const_cast<Bytef*>(in);
                z_.avail_in = uInt(got);
            }
            z_.next_out = band_.get() + held_;
            z_.avail_out = uInt(bandSize_ - held_);
            const int result = inflate(&z_, Z_NO_FLUSH);
            held_ = bandSize_ - z_.avail_out;
            // (What was inflated before the stream broke still counts.)
            ended_ = result != Z_OK && result != Z_BUF_ERROR;
        }
        const unsigned char* row = band_.get() + used_;
        used_ += n;
        return row;
    }

    // Turns a row of `count` pixels' samples into the picture's pixels of
    // row y, from x0 every dx.
    void Place(const unsigned char* in, size_t count, int y, int x0, int dx) {
        SxRgbaBytes* out = pixels_ + size_t(y) * size_t(h_.width) + size_t(x0);
        if (h_.indexed) {
            const int depth = h_.depth;
            if (depth == 8) {
                for (size_t i = 0; i < count; ++i) out[i * size_t(dx)] = h_.colours[in[i]];
                return;
            }
            const unsigned mask = (1u << depth) - 1;
            for (size_t i = 0; i < count; ++i) {
                const size_t bit = i * size_t(depth);
                out[i * size_t(dx)] = h_.colours[(in[bit >> 3] >> (8 - depth - int(bit & 7))) & mask];
            }
            return;
        }
        SxRgbaBytes* line = dx == 1 ? out : line_.get();
        Straight(in, count, line);
        if (!h_.opaque) SxPremultiplyRow(line, count);
        if (dx != 1) {
            for (size_t i = 0; i < count; ++i) out[i * size_t(dx)] = line[i];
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
    std::unique_ptr<unsigned char[]> band_, current_, prior_;
    std::unique_ptr<SxRgbaBytes[]> line_;
    size_t bandSize_ = 0, held_ = 0, used_ = 0;
};

// Decodes from the bytes, whose header the budget has let through.
SxDecodedPixels<SxRgbaBytes> Decode(SxPngBytes& bytes, uint64_t limit) {
    PngFeed feed(bytes);
    feed.limit = limit;
    auto header = std::make_unique<PngHeader>();
    {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
        if (!png) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
        png_infop info = png_create_info_struct(png);
        const bool made = info != nullptr;
        const bool read = made && ReadHeader(png, info, &feed, header.get());
        png_destroy_read_struct(&png, made ? &info : nullptr, nullptr);
        if (!made) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
        if (!read) return SxDecode::Failed<SxRgbaBytes>(feed.cut ? SxPictureError::Truncated : SxPictureError::NotAPicture);
    }
    ImageData data(&feed);
    // Data that is no zlib stream is refused before anything is allocated.
    unsigned char first[2];
    if (data.Peek(first) && !StartsZlib(first)) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::NotAPicture);
    const PngHeader& h = *header;
    SxPixelBuffer<SxRgbaBytes> pixels;
    try {
        pixels.reset(SxAllocPixels<SxRgbaBytes>(h.width, h.height));
    } catch (const std::bad_alloc&) {
        return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    Rows rows(h, data, pixels.get());
    try {
        rows.Allocate();
    } catch (const std::bad_alloc&) {
        return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    const bool whole = rows.Read();
    if (!whole && !rows.started) {
        return SxDecode::Failed<SxRgbaBytes>(feed.cut ? SxPictureError::Truncated : SxPictureError::NotAPicture);
    }
    // A picture whose file ends before its end chunk is damaged, however
    // whole its rows: the chunks after its data are walked to the end chunk
    // (their lengths and types only).
    bool damaged = !whole;
    if (!damaged) {
        SxPngWalker after(bytes, data.chunkEnd());
        damaged = !after.ReachesItsEnd(kMostPassedOver);
    }
    return SxDecode::Decoded(std::move(pixels), h.width, h.height, damaged ? SxPictureError::Damaged : SxPictureError::None);
}

// The most image data libpng is given: what the rows can plausibly take.
uint64_t DataLimit(std::string_view head) { return SxPngPlausibleBytes(head) + SxPngRowBytes(head) / 8; }

}  // namespace

SxDecodedPixels<SxRgbaBytes> SxDecodePng(std::string_view bytes) {
    const SxPictureBudget budget = SxPngHeadBudget(bytes, bytes.size());
    if (budget.error != SxPictureError::None) return SxDecode::Failed<SxRgbaBytes>(budget.error);
    SxPngBytes held(bytes);
    return Decode(held, DataLimit(bytes));
}

std::optional<SxDecodedPixels<SxRgbaBytes>> SxDecodePngFile(std::string_view head, SxPlatform::FileReader& file) {
    const SxPictureBudget budget = SxPngHeadBudget(head, file.size());
    if (budget.error != SxPictureError::None) return SxDecode::Failed<SxRgbaBytes>(budget.error);
    try {
        SxPngBytes bytes(head, file);
        return Decode(bytes, DataLimit(head));
    } catch (const std::bad_alloc&) {
        return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
}
