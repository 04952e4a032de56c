#include "Formats/SxPngDecoder.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "Formats/SxPixelRows.h"
#include "Formats/SxPngFormat.h"
#include "Foundation/SxFiles.h"

using SxDecode::BigEndian32;
using SxDecode::Bytes;

namespace {

constexpr uint64_t kSignature = 8;
// A chunk is its data's length, its type, its data and a checksum.
constexpr uint64_t kChunkFrame = 12;
// The chunks passed over before the rows are whole: far more than any
// picture has (text, metadata, an animation's frame controls before its
// first frame).
constexpr unsigned kMostPassedOver = 1u << 16;
// The pieces an open file is read in.
constexpr size_t kPieceBytes = size_t(64) << 10;
// libpng's memory for one chunk's data: the chunks it is given hold at most
// 768 bytes (a palette).
constexpr png_alloc_size_t kMostChunkBytes = png_alloc_size_t(64) << 10;
// libpng reads image data in pieces (8 KiB) and uses none of a piece the
// file ends inside: within this many bytes of the end of a file cut in a
// chunk, it is given pieces of kPieceNearTheCut bytes, so that a cut file
// shows every row its data holds.
constexpr uint64_t kNearTheCut = uint64_t(64) << 10;
constexpr size_t kPieceNearTheCut = 16;

// Where a PNG's bytes lie: all of them in memory, or an open file whose
// first bytes are in memory.
struct PngBytes {
    std::string_view memory;
    SxPlatform::FileReader* file = nullptr;
    uint64_t size = 0;
    unsigned char* piece = nullptr;  // an open file's last piece read (kPieceBytes)
    uint64_t pieceFrom = 0, pieceTo = 0;

    // Up to `n` (at most kPieceBytes) of the bytes at `at`, *got of them:
    // fewer where the file ends or cannot be read.
    const unsigned char* At(uint64_t at, size_t n, size_t* got) {
        *got = 0;
        if (at >= size) return nullptr;
        n = size_t(std::min<uint64_t>(n, size - at));
        if (at + n <= memory.size()) {
            *got = n;
            return Bytes(memory) + at;
        }
        if (at < pieceFrom || at + n > pieceTo) {
            const int64_t read = file->ReadAt(at, reinterpret_cast<char*>(piece), kPieceBytes);
            pieceFrom = at;
            pieceTo = at + uint64_t(std::max<int64_t>(read, 0));
        }
        *got = size_t(std::min<uint64_t>(n, pieceTo - std::min(pieceTo, at)));
        return piece + (at - pieceFrom);
    }
};

bool SameType(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool IsChunkType(const unsigned char* type) {
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = type[i] | 0x20;
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

// The bytes libpng is given, chunk by chunk: the signature, then the chunks
// that make the pixels, each as the file holds it. The others are passed
// over unread, as are a palette and a transparency longer than any (libpng
// ignores them, or refuses the picture for want of its palette).
struct PngFeed {
    PngBytes bytes;
    uint64_t from = 0, to = kSignature;  // the bytes of the file being given
    uint64_t next = kSignature;          // where the next chunk starts
    uint64_t given = 0, limit = 0;       // bytes given to libpng, and the most it may be given
    unsigned passedOver = 0;
    bool cut = false;  // the file ends inside a chunk or before its end chunk
};

// Moves the feed to the next chunk to give; false where there is none: the
// file ends (cut), or a chunk is no chunk or one no PNG reader knows.
bool NextChunk(PngFeed* feed) {
    for (;;) {
        size_t got = 0;
        const unsigned char* header = feed->bytes.At(feed->next, 8, &got);
        if (got < 8) {
            feed->cut = true;
            return false;
        }
        const uint64_t length = BigEndian32(header);
        const unsigned char* type = header + 4;
        if (length > PNG_UINT_31_MAX || !IsChunkType(type)) return false;
        const uint64_t end = feed->next + kChunkFrame + length;
        bool needed = false;
        if ((type[0] & 0x20) != 0) {  // ancillary
            needed = SameType(type, "tRNS") && length <= 256;
        } else if (SameType(type, "PLTE")) {
            needed = length <= 3 * 256;
        } else if (SameType(type, "IHDR") || SameType(type, "IDAT") || SameType(type, "IEND")) {
            needed = true;
        } else {
            return false;  // a critical chunk libpng does not know: it refuses the picture there
        }
        if (needed) {
            feed->from = feed->next;
            feed->to = std::min(end, feed->bytes.size);
            feed->next = end;
            return true;
        }
        if (++feed->passedOver > kMostPassedOver) return false;
        if (end > feed->bytes.size) {
            feed->cut = true;
            return false;
        }
        feed->next = end;
    }
}

void GiveBytes(png_structp png, png_bytep out, size_t length) {
    auto* feed = static_cast<PngFeed*>(png_get_io_ptr(png));
    while (length > 0) {
        if (feed->from == feed->to && !NextChunk(feed)) png_error(png, "no more chunks");
        const size_t n = size_t(std::min<uint64_t>({length, feed->to - feed->from, kPieceBytes}));
        if (n > feed->limit - feed->given) png_error(png, "more data than the rows can take");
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
        feed->given += got;
    }
    if (feed->next > feed->bytes.size && feed->bytes.size - feed->from < kNearTheCut) {
        png_set_compression_buffer_size(png, kPieceNearTheCut);
    }
}

[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarn(png_structp, png_const_charp) {}

// One decode. Nothing with a destructor lives in the functions that call
// setjmp, as libpng leaves its errors by longjmp.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngFeed* feed = nullptr;
    int width = 0, height = 0;
    int passes = 1;
    // libpng gives one byte a pixel (palette indices, grey levels), each
    // turned into a pixel through `colours` (premultiplied); else alpha-first pixels with
    // straight alpha, premultiplied here.
    bool indexed = false;
    bool opaque = false;  // no alpha channel and no transparent colour: nothing to premultiply
    SxRgbaBytes colours[256];
    SxRgbaBytes* pixels = nullptr;
    uint8_t* levels = nullptr;  // indexed: one row, or every row of an interlaced picture
    int finished = 0;           // the rows turned into the picture's pixels
};

// The pixels of the palette (colours[i] for index i) as Qt's reader gave
// them: an index beyond the palette is its first colour; in a 1-bit picture
// of one colour, index 1 is opaque white.
void PaletteColours(PngRead* r, int depth) {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(r->png, r->info, &palette, &count);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (!png_get_tRNS(r->png, r->info, &alpha, &alphaCount, &key) || !alpha) alphaCount = 0;
    for (int i = 0; i < 256; ++i) {
        if (i < count) {
            r->colours[i] = SxRgbaBytes(i < alphaCount ? alpha[i] : 255, palette[i].red, palette[i].green, palette[i].blue);
        } else {
            r->colours[i] = depth == 1 ? SxRgbaBytes(255, uint8_t(i == 1 ? 255 : 0), uint8_t(i == 1 ? 255 : 0), uint8_t(i == 1 ? 255 : 0)) : r->colours[0];
        }
    }
}

// The grey levels of a picture of `depth` (1 to 8) bits, spread over 0..255;
// the transparent level, when the bit depth can hold it, transparent.
void GreyColours(PngRead* r, int depth) {
    const int count = 1 << depth;
    for (int i = 0; i < 256; ++i) {
        const uint8_t level = uint8_t(i < count ? i * 255 / (count - 1) : 0);
        r->colours[i] = SxRgbaBytes(255, level, level, level);
    }
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(r->png, r->info, &alpha, &alphaCount, &key) && key && key->gray < count) {
        r->colours[key->gray] = SxRgbaBytes(0, 0, 0, 0);
    }
}

// Reads the chunks up to the image data and sets libpng's output: false for
// a picture libpng refuses, or a file that ends first.
bool ReadHeader(PngRead* r) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_read_fn(r->png, r->feed, GiveBytes);
    // (The budget has checked the size: no side longer than a picture's most pixels.)
    png_set_user_limits(r->png, png_uint_32(kSxMaxImportPixelCount), png_uint_32(kSxMaxImportPixelCount));
    png_set_chunk_malloc_max(r->png, kMostChunkBytes);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
    // As Qt's reader: pictures whose deflate streams claim too small a window decode.
    png_set_option(r->png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
    png_read_info(r->png, r->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(r->png, r->info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    const bool transparency = png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0;
    r->indexed = type == PNG_COLOR_TYPE_PALETTE || (type == PNG_COLOR_TYPE_GRAY && depth <= 8);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        PaletteColours(r, depth);
    } else if (r->indexed) {
        GreyColours(r, depth);
    }
    if (r->indexed) {
        SxPremultiplyRow(r->colours, 256);
        png_set_packing(r->png);
    } else {
        png_set_expand(r->png);
        png_set_scale_16(r->png);
        if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(r->png);
        r->opaque = (type & PNG_COLOR_MASK_ALPHA) == 0 && !transparency;
        if (r->opaque) {
            png_set_filler(r->png, 0xFF, PNG_FILLER_BEFORE);
        } else {
            png_set_swap_alpha(r->png);
        }
    }
    r->passes = interlace == PNG_INTERLACE_NONE ? 1 : png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    r->width = int(width);
    r->height = int(height);
    return png_get_rowbytes(r->png, r->info) == size_t(width) * (r->indexed ? 1 : 4);
}

// Turns the rows from r->finished up to `rows` into the picture's pixels.
void FinishRows(PngRead* r, int rows) {
    const size_t w = size_t(r->width);
    for (int y = r->finished; y < rows; ++y) {
        SxRgbaBytes* out = r->pixels + size_t(y) * w;
        if (r->indexed) {
            const uint8_t* in = r->levels + (r->passes > 1 ? size_t(y) * w : 0);
            for (size_t x = 0; x < w; ++x) out[x] = r->colours[in[x]];
        } else if (!r->opaque) {
            SxPremultiplyRow(out, w);
        }
    }
    r->finished = std::max(r->finished, rows);
}

// Reads the rows (every pass of an interlaced picture) into the buffers;
// false when libpng stops on an error.
bool ReadRows(PngRead* r) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    const size_t w = size_t(r->width);
    for (int pass = 0; pass < r->passes; ++pass) {
        for (int y = 0; y < r->height; ++y) {
            png_bytep row = r->indexed ? r->levels + (r->passes > 1 ? size_t(y) * w : 0)
                                       : reinterpret_cast<png_bytep>(r->pixels + size_t(y) * w);
            png_read_row(r->png, row, nullptr);
            if (r->passes == 1) FinishRows(r, y + 1);
        }
    }
    return true;
}

// How a decode ended: whether the rows are whole, and of a picture cut or
// broken, how many rows (of a picture not interlaced) came.
struct RowsRead {
    bool whole = false;
    int rows = 0;
};

RowsRead RowsAfterError(const PngRead& r) {
    // libpng has written a row before it finishes it; an error past the last
    // row (in the data after it, or its checksum) leaves every row whole.
    if (r.passes > 1) {
        const int pass = png_get_current_pass_number(r.png);
        return {pass >= 7, pass > 0 || png_get_current_row_number(r.png) > 0 ? r.height : 0};
    }
    const int rows = int(std::min<png_uint_32>(png_get_current_row_number(r.png), png_uint_32(r.height)));
    return {rows == r.height, rows};
}

// Decodes from the feed; `cut` when the file is known to end before its end chunk.
SxDecodedPixels<SxRgbaBytes> Decode(PngFeed* feed, bool cut) {
    PngRead r;
    r.feed = feed;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
    if (!r.png) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    r.info = png_create_info_struct(r.png);
    const auto destroy = [&r] { png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr); };
    if (!r.info) {
        destroy();
        return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    if (!ReadHeader(&r)) {
        destroy();
        return SxDecode::Failed<SxRgbaBytes>(feed->cut ? SxPictureError::Truncated : SxPictureError::NotAPicture);
    }
    SxPixelBuffer<SxRgbaBytes> pixels;
    std::unique_ptr<uint8_t[]> levels;
    try {
        pixels.reset(SxAllocPixels<SxRgbaBytes>(r.width, r.height));
        if (r.indexed) levels.reset(new uint8_t[size_t(r.width) * (r.passes > 1 ? size_t(r.height) : 1)]());
    } catch (const std::bad_alloc&) {
        destroy();
        return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    r.pixels = pixels.get();
    r.levels = levels.get();
    RowsRead read{true, r.height};
    if (!ReadRows(&r)) read = RowsAfterError(r);
    const bool cutInRows = feed->cut;
    destroy();
    if (!read.whole && read.rows == 0) {
        return SxDecode::Failed<SxRgbaBytes>(cutInRows ? SxPictureError::Truncated : SxPictureError::NotAPicture);
    }
    FinishRows(&r, read.rows);
    const bool damaged = !read.whole || cut;
    const int width = r.width, height = r.height;
    return SxDecode::Decoded(std::move(pixels), width, height, damaged ? SxPictureError::Damaged : SxPictureError::None);
}

// The most bytes libpng is given: what the rows can plausibly take, and an
// eighth of their bytes for the frames of small data chunks.
uint64_t FeedLimit(std::string_view head) { return SxPngPlausibleBytes(head) + SxPngRowBytes(head) / 8; }

}  // namespace

SxDecodedPixels<SxRgbaBytes> SxDecodePng(std::string_view bytes) {
    const SxPictureBudget budget = SxPngBudget(bytes);
    if (budget.error != SxPictureError::None) return SxDecode::Failed<SxRgbaBytes>(budget.error);
    PngFeed feed;
    feed.bytes.memory = bytes;
    feed.bytes.size = bytes.size();
    feed.limit = FeedLimit(bytes);
    return Decode(&feed, budget.cut);
}

std::optional<SxDecodedPixels<SxRgbaBytes>> SxDecodePngFile(std::string_view head, SxPlatform::FileReader& file) {
    const uint64_t plausible = SxPngPlausibleBytes(head);
    if (plausible == 0 || file.size() <= plausible) return std::nullopt;
    const SxPictureBudget budget = SxPngHeadBudget(head, file.size());
    if (budget.error != SxPictureError::None) return SxDecode::Failed<SxRgbaBytes>(budget.error);
    std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[kPieceBytes]);
    if (!piece) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    PngFeed feed;
    feed.bytes.memory = head;
    feed.bytes.file = &file;
    feed.bytes.size = file.size();
    feed.bytes.piece = piece.get();
    feed.limit = FeedLimit(head);
    return Decode(&feed, false);
}
