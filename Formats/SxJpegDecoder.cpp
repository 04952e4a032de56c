#include "Formats/SxJpegDecoder.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Formats/SxJpegSegments.h"
#include "Foundation/SxFiles.h"
#include "Image/Core/SxReadyPixels.h"

using SxDecode::AcceptableSize;
using SxDecode::CanHold;
using SxDecode::SizeError;

namespace {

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

// A JPEG file read in pieces as libjpeg asks for them: first its head
// (already read), then pieces from the file after it, up to `limit` bytes of
// the file. Where the bytes end (the file's end, the limit or a failed read),
// libjpeg is told that data is missing and given an end-of-image marker, as
// its own source from memory does. The pieces are walked segment by segment
// as they pass (as JpegReadableLength walks a JPEG in memory), a segment not
// yet whole held back until it is: where the bytes end inside one after a
// scan has begun, libjpeg is given the bytes up to its marker only.
struct JpegFileSource {
    jpeg_source_mgr manager{};  // first: libjpeg sees only this
    std::string_view head;
    SxPlatform::FileReader* file = nullptr;
    uint64_t next = 0;   // where in the file the next bytes come from
    uint64_t limit = 0;  // how much of the file may be read
    std::unique_ptr<unsigned char[]> piece;
    // The walk: on until the end-of-image marker, bytes no walk can place, or
    // a segment held back beyond any segment's length.
    bool walking = true;
    bool begun = false;      // past the start-of-image marker
    bool inScan = false;     // the held-back bytes start inside a scan's data
    bool scanBegun = false;  // a scan's header has passed
    bool cut = false;        // the held-back bytes are a segment cut short
    std::string held;        // bytes not given yet: a segment not yet whole
    std::string given;       // the bytes libjpeg reads now, when they are not the head's or the piece's
    // The bytes libjpeg reads now and where in the file they start.
    const JOCTET* givenBytes = nullptr;
    size_t givenLength = 0;
    uint64_t givenAt = 0;
};

constexpr size_t kJpegPieceBytes = size_t(256) << 10;
constexpr size_t kJpegMostHeld = size_t(1) << 20;
const JOCTET kJpegEnd[2] = {0xFF, JPEG_EOI};

void NoSourceWork(j_decompress_ptr) {}

// The next bytes of the file (the head first); empty at its end.
std::string_view NextPiece(JpegFileSource* source) {
    const uint64_t end = std::min<uint64_t>(source->limit, source->file->size());
    if (source->next >= end) return {};
    std::string_view piece;
    if (source->next < source->head.size()) {
        piece = source->head.substr(size_t(source->next), size_t(std::min<uint64_t>(source->head.size(), end) - source->next));
    } else {
        char* const into = reinterpret_cast<char*>(source->piece.get());
        const int64_t got = source->file->ReadAt(source->next, into, size_t(std::min<uint64_t>(kJpegPieceBytes, end - source->next)));
        if (got <= 0) return {};
        piece = std::string_view(into, size_t(got));
    }
    source->next += piece.size();
    return piece;
}

// Walks `bytes` (the held-back bytes, then a new piece) on from where the
// walk stopped; how many of them can be given to libjpeg.
size_t WalkOn(JpegFileSource* source, std::string_view bytes) {
    SxJpegWalker walk(bytes, source->begun ? 0 : 2, source->inScan);
    source->begun = true;
    SxJpegSegment segment;
    for (;;) {
        switch (walk.Next(&segment)) {
            case SxJpegWalker::Step::Segment:
                if (segment.code == 0xD9) {
                    source->walking = false;
                    return bytes.size();
                }
                source->scanBegun = source->scanBegun || segment.code == 0xDA;
                break;
            case SxJpegWalker::Step::End:
                source->inScan = walk.inScan();
                source->cut = false;
                return walk.position();
            case SxJpegWalker::Step::Cut:
                source->inScan = false;
                source->cut = true;
                return walk.position();
            case SxJpegWalker::Step::Broken:
                source->walking = false;
                return bytes.size();
        }
    }
}

// Hands libjpeg `bytes`, which start `at` bytes into the file.
void Give(JpegFileSource* source, std::string_view bytes, uint64_t at) {
    source->givenBytes = reinterpret_cast<const JOCTET*>(bytes.data());
    source->givenLength = bytes.size();
    source->givenAt = at;
    source->manager.next_input_byte = source->givenBytes;
    source->manager.bytes_in_buffer = bytes.size();
}

boolean FillFromFile(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JpegFileSource*>(cinfo->src);
    for (;;) {
        // (The held-back bytes are those just before the next ones.)
        if (!source->walking && !source->held.empty()) {
            source->given = std::move(source->held);
            source->held.clear();
            Give(source, source->given, source->next - source->given.size());
            return TRUE;
        }
        const std::string_view piece = NextPiece(source);
        if (piece.empty()) {
            // The end: a segment cut there after a scan has begun is left out.
            if (source->cut && source->scanBegun) source->held.clear();
            source->walking = false;
            if (!source->held.empty()) continue;
            WARNMS(cinfo, JWRN_JPEG_EOF);
            Give(source, std::string_view(reinterpret_cast<const char*>(kJpegEnd), 2), source->next);
            return TRUE;
        }
        if (!source->walking) {
            Give(source, piece, source->next - piece.size());
            return TRUE;
        }
        source->given = std::move(source->held);
        source->given.append(piece);
        const uint64_t at = source->next - source->given.size();
        const size_t ready = WalkOn(source, source->given);
        source->held.assign(source->given, ready, std::string::npos);
        source->given.resize(ready);
        if (source->held.size() > kJpegMostHeld) source->walking = false;
        if (ready > 0) {
            Give(source, source->given, at);
            return TRUE;
        }
    }
}

// Skipped bytes beyond those at hand (a large marker segment) are not read.
void SkipInFile(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<JpegFileSource*>(cinfo->src);
    jpeg_source_mgr& manager = source->manager;
    if (size_t(count) <= manager.bytes_in_buffer) {
        manager.next_input_byte += count;
        manager.bytes_in_buffer -= size_t(count);
        return;
    }
    uint64_t beyond = uint64_t(count) - manager.bytes_in_buffer;
    manager.bytes_in_buffer = 0;
    // Past what the walk has seen: the held-back bytes first, then the file.
    const size_t dropped = size_t(std::min<uint64_t>(beyond, source->held.size()));
    source->held.erase(0, dropped);
    beyond -= dropped;
    source->walking = false;
    source->next = std::min(source->limit, source->next + beyond);
    Give(source, {}, source->next);
}

// Where in the file (or the bytes in memory) libjpeg reads next.
uint64_t ReadPosition(const jpeg_decompress_struct& cinfo, std::string_view bytes, const JpegFileSource* file) {
    const JOCTET* next = cinfo.src ? cinfo.src->next_input_byte : nullptr;
    const JOCTET* start = file ? file->givenBytes : reinterpret_cast<const JOCTET*>(bytes.data());
    const size_t length = file ? file->givenLength : bytes.size();
    const uint64_t at = file ? file->givenAt : 0;
    // (Past the end, libjpeg reads the end-of-image marker put in for the missing bytes.)
    if (!next || !start || next < start || next > start + length) return at + length;
    return at + uint64_t(next - start);
}

// The file read again from its start, no further than `limit`.
void Rewind(JpegFileSource* source, uint64_t limit) {
    source->next = 0;
    source->limit = std::min(source->limit, limit);
    source->walking = true;
    source->begun = source->inScan = source->scanBegun = source->cut = false;
    source->held.clear();
    source->given.clear();
    Give(source, {}, 0);
}

void StartJpeg(jpeg_decompress_struct* cinfo, JpegErrors* errors, std::string_view bytes,
               JpegFileSource* file = nullptr) {
    cinfo->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = JpegFail;
    errors->manager.emit_message = JpegMessage;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
    if (!file) {
        jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
        return;
    }
    file->manager.init_source = NoSourceWork;
    file->manager.fill_input_buffer = FillFromFile;
    file->manager.skip_input_data = SkipInFile;
    file->manager.resync_to_restart = jpeg_resync_to_restart;
    file->manager.term_source = NoSourceWork;
    file->manager.bytes_in_buffer = 0;
    file->manager.next_input_byte = nullptr;
    cinfo->src = &file->manager;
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

// How a JPEG's header (its segments up to its first scan's header) lies in
// the bytes: whole (*end after the scan's header), cut short, or broken
// (data that is no marker runs to the end of the bytes, or the picture ends
// before a scan). Bytes between segments that are no marker are skipped up to
// the next marker, as libjpeg skips them.
enum class JpegHeader { Whole, Cut, Broken };

// The header walked from the file's first bytes (`first`) on into the file
// itself when `file` is given and it runs past them: the file is read in
// windows of kJpegPieceBytes from where the walk stands, the segments of a
// window walked before the next is read. With `tables`, the header's
// segments libjpeg reads as it reads the header (every one but the metadata
// it skips, APP1-APP13, APP15 and comments), in their order, behind the
// start-of-image marker. A header longer than kJpegMostHeaderBytes in the
// file is Broken without its rest being read: twice the largest colour
// profile a JPEG carries (255 segments of 64 KiB), the largest metadata
// there is ahead of a frame.
constexpr uint64_t kJpegMostHeaderBytes = uint64_t(32) << 20;

JpegHeader JpegHeaderIn(std::string_view first, SxPlatform::FileReader* file, uint64_t* end,
                        std::string* tables = nullptr) {
    const uint64_t size = file ? file->size() : first.size();
    std::unique_ptr<char[]> window;
    std::string_view bytes = first;
    uint64_t at = 0;  // where `bytes` start in the file
    SxJpegWalker walk(bytes);
    bool skipping = false;  // the bytes walked last were no marker's
    if (tables) tables->assign(first.substr(0, 2));
    for (;;) {
        SxJpegSegment segment;
        SxJpegWalker::Step step = walk.Next(&segment);
        if (step == SxJpegWalker::Step::Segment) {
            skipping = false;
            if (segment.code == 0xD9) return JpegHeader::Broken;
            const bool metadata = (segment.code >= 0xE1 && segment.code <= 0xED) || segment.code == 0xEF ||
                                  segment.code == 0xFE;
            if (tables && !metadata) tables->append(bytes.substr(segment.marker, walk.position() - segment.marker));
            if (segment.code == 0xDA) {
                *end = at + walk.position();
                return JpegHeader::Whole;
            }
            continue;
        }
        uint64_t next = at + walk.position();
        if (step == SxJpegWalker::Step::Broken) {
            if (walk.SkipToMarker()) continue;
            skipping = true;
            next = at + bytes.size();
        } else {
            skipping = false;
            if (step == SxJpegWalker::Step::Cut && at + bytes.size() >= size) return JpegHeader::Cut;
            if (step == SxJpegWalker::Step::Cut && walk.position() == 0) {
                // A window that starts with a marker yet holds no whole
                // segment: its fill bytes run on past the most a segment takes.
                const size_t code = bytes.find_first_not_of('\xFF');
                next = at + (code == std::string_view::npos ? bytes.size() : code) - 1;
                if (next <= at) return JpegHeader::Broken;
            }
        }
        // On into the file, as far as a header may run in it.
        if (next >= size || !file) return skipping ? JpegHeader::Broken : JpegHeader::Cut;
        if (next >= kJpegMostHeaderBytes) return JpegHeader::Broken;
        if (!window) window.reset(new (std::nothrow) char[kJpegPieceBytes]);
        if (!window) return JpegHeader::Broken;
        const int64_t got = file->ReadAt(next, window.get(), size_t(std::min<uint64_t>(kJpegPieceBytes, size - next)));
        if (got <= 0) return JpegHeader::Cut;
        bytes = std::string_view(window.get(), size_t(got));
        at = next;
        walk = SxJpegWalker(bytes, 0, false);
    }
}

JpegHeader JpegHeaderOf(std::string_view bytes, size_t* end) {
    uint64_t found = 0;
    const JpegHeader header = JpegHeaderIn(bytes, nullptr, &found);
    *end = size_t(found);
    return header;
}

// The budget of the header read with libjpeg, against the whole file's size;
// with `blocks`, also the 8 x 8 blocks of all its components.
SxPictureError HeaderBudget(std::string_view header, uint64_t fileSize, uint64_t* blocks = nullptr) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    StartJpeg(&cinfo, &errors, header);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return SxPictureError::NotAPicture;
    }
    jpeg_read_header(&cinfo, TRUE);
    const SxPictureError budget = JpegBudgetOf(cinfo, fileSize);
    if (blocks) {
        *blocks = 0;
        for (int c = 0; c < cinfo.num_components; ++c) {
            *blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * uint64_t(cinfo.comp_info[c].height_in_blocks);
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return budget;
}

// The most bytes of a JPEG whose header (`header`, its segments as libjpeg
// reads them) ends `end` bytes into the file; 0 when it is refused.
uint64_t PlausibleBytes(std::string_view header, uint64_t end) {
    uint64_t blocks = 0;
    // (Its budget against the largest file read: the file's own was checked on its first bytes.)
    if (HeaderBudget(header, SxPlatform::kMaxReadFileBytes, &blocks) != SxPictureError::None) return 0;
    return end + blocks * kJpegPlausibleBlockBytes + kJpegPlausibleSegmentBytes;
}

// How much of a JPEG to hand to libjpeg. A JPEG cut inside a marker segment
// (a table or a scan's header between the scans of a progressive picture)
// is handed over without that partial segment, once a scan has begun:
// libjpeg would read the end-of-image marker it puts in for the missing
// bytes as the segment's contents and refuse the whole picture, where it
// shows the scans read so far when the data ends at a segment's start. Bytes
// that do not follow the marker layout are handed over whole, for libjpeg to
// judge.
size_t JpegReadableLength(std::string_view bytes) {
    SxJpegWalker walk(bytes);
    SxJpegSegment segment;
    bool scanBegun = false;
    for (;;) {
        switch (walk.Next(&segment)) {
            case SxJpegWalker::Step::Segment:
                if (segment.code == 0xD9) return bytes.size();
                scanBegun = scanBegun || segment.code == 0xDA;
                break;
            case SxJpegWalker::Step::Cut:
                return scanBegun ? walk.position() : bytes.size();  // the cut marker's start
            case SxJpegWalker::Step::End:
            case SxJpegWalker::Step::Broken:
                return bytes.size();
        }
    }
}

// A row of CMYK samples (YCCK comes out of libjpeg as CMYK) as opaque
// alpha-first pixels, in place. Each ink is taken as stored inverted, 255 for
// none, as Adobe's files store it, whether or not the file has Adobe's marker
// (APP14): every common reader reads a CMYK JPEG without the marker so too.
// Each channel is its ink's remainder times black's, rounded:
// red = (255 - cyan) x (255 - black) / 255.
void CmykToPixels(unsigned char* row, size_t count) {
    for (size_t x = 0; x < count; ++x) {
        unsigned char* p = row + x * 4;
        const unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        p[0] = 255;
        p[1] = uint8_t((c * k + 127) / 255);
        p[2] = uint8_t((m * k + 127) / 255);
        p[3] = uint8_t((y * k + 127) / 255);
    }
}

// Decodes into a new buffer from SxAllocPixels: `grey` false gives SxRgbaBytes
// (opaque), true one grey byte per pixel. NotAPicture when the bytes are
// refused, Truncated when they end inside the header, Damaged with the pixels
// when data was missing or broken. The bytes are the whole file, or with
// `file` its head, the rest read from the file as libjpeg asks for it (its
// header whole in the head). Bytes refused after the first scan's header
// (a segment libjpeg cannot take after a scan, such as another picture's
// start or a table of random bytes) give NotAPicture with *refusedAt, where
// in the bytes libjpeg stood then (otherwise 0). Nothing with a destructor
// lives in this function, as libjpeg leaves its errors by longjmp.
SxPictureError DecodeJpeg(std::string_view bytes, JpegFileSource* file, bool grey, void** out, int* width,
                          int* height, uint64_t* refusedAt) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    volatile uint64_t headerRead = 0;  // where the first scan's header ends, once read
    SxRgbaBytes* volatile colourBuffer = nullptr;
    SxAlphaByte* volatile greyBuffer = nullptr;
    unsigned char* volatile row = nullptr;
    SxPagesAhead* volatile ahead = nullptr;
    if (!file) {
        size_t headerEnd = 0;
        if (JpegHeaderOf(bytes, &headerEnd) == JpegHeader::Cut) return SxPictureError::Truncated;
        bytes = bytes.substr(0, JpegReadableLength(bytes));
    }
    StartJpeg(&cinfo, &errors, bytes, file);
    *refusedAt = 0;
    if (setjmp(errors.jump)) {
        const int code = errors.manager.msg_code;
        const bool memory = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
        const uint64_t at = ReadPosition(cinfo, bytes, file);
        if (!memory && headerRead > 0 && at > headerRead) *refusedAt = at;
        jpeg_destroy_decompress(&cinfo);
        delete ahead;
        SxFreePixels(colourBuffer);
        SxFreePixels(greyBuffer);
        delete[] row;
        return memory ? SxPictureError::TooLarge : SxPictureError::NotAPicture;
    }
    jpeg_read_header(&cinfo, TRUE);
    headerRead = ReadPosition(cinfo, bytes, file);
    const J_COLOR_SPACE space = cinfo.jpeg_color_space;
    const bool inks = space == JCS_CMYK || space == JCS_YCCK;
    if (space != JCS_YCbCr && space != JCS_GRAYSCALE && space != JCS_RGB && !inks) {
        jpeg_destroy_decompress(&cinfo);
        return SxPictureError::NotAPicture;
    }
    if (const SxPictureError budget = JpegBudgetOf(cinfo, file ? file->file->size() : bytes.size()); budget != SxPictureError::None) {
        jpeg_destroy_decompress(&cinfo);
        return budget;
    }
    // Grey pictures are read as grey; colour ones as alpha-first pixels
    // (inks as CMYK, turned into them row by row), and for a grey result
    // reduced like every other colour picture.
    const bool direct = !grey || space == JCS_GRAYSCALE;
    cinfo.out_color_space = grey && space == JCS_GRAYSCALE ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_EXT_ARGB;
    jpeg_start_decompress(&cinfo);
    // A progressive picture has been read whole here: one that ended (at an
    // end-of-image marker) before its scans gave every coefficient its last
    // bit is missing its later scans.
    if (cinfo.progressive_mode && cinfo.coef_bits) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            for (int k = 0; k < DCTSIZE2; ++k) errors.damaged = errors.damaged || cinfo.coef_bits[c][k] != 0;
        }
    }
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
    // The lower rows' fresh pages are mapped in on a second thread while the
    // upper rows are decoded.
    try {
        ahead = new SxPagesAhead(buffer, stride * size_t(h));
    } catch (const std::bad_alloc&) {
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        JSAMPROW target = direct ? buffer + y * stride : row;
        if (ahead) ahead->Reached((y + 1) * stride);
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) break;
        if (inks) CmykToPixels(target, size_t(w));
        if (!direct) {
            const auto* pixels = reinterpret_cast<const SxRgbaBytes*>(row);
            unsigned char* greyRow = buffer + y * stride;
            for (int x = 0; x < w; ++x) {
                const SxRgbaBytes& p = pixels[x];
                greyRow[x] = uint8_t((77u * p.red + 150u * p.green + 29u * p.blue + 128u) >> 8);
            }
        }
    }
    delete ahead;
    ahead = nullptr;
    jpeg_finish_decompress(&cinfo);
    const bool damaged = errors.damaged;
    jpeg_destroy_decompress(&cinfo);
    delete[] row;
    *out = grey ? static_cast<void*>(greyBuffer) : static_cast<void*>(colourBuffer);
    *width = w;
    *height = h;
    return damaged ? SxPictureError::Damaged : SxPictureError::None;
}

// A JPEG refused past its first scan's header is decoded again without the
// segment libjpeg refused and what follows it (the bytes up to just before
// where libjpeg stood, the segment left out as cut): damaged, with the scans
// before it, as other readers show what arrived of a picture followed by
// bytes of anything else (zeros, random bytes, another picture).
template <typename Pixel>
SxDecodedPixels<Pixel> Decode(std::string_view bytes, bool grey, JpegFileSource* file = nullptr) {
    void* pixels = nullptr;
    int w = 0, h = 0;
    uint64_t refusedAt = 0;
    SxPictureError outcome = DecodeJpeg(bytes, file, grey, &pixels, &w, &h, &refusedAt);
    if (!pixels && refusedAt > 0) {
        if (file) {
            Rewind(file, refusedAt - 1);
        } else {
            bytes = bytes.substr(0, size_t(std::min<uint64_t>(bytes.size(), refusedAt - 1)));
        }
        outcome = DecodeJpeg(bytes, file, grey, &pixels, &w, &h, &refusedAt);
        if (pixels) outcome = SxPictureError::Damaged;
    }
    if (!pixels) return SxDecode::Failed<Pixel>(outcome);
    return SxDecode::Decoded(SxPixelBuffer<Pixel>(static_cast<Pixel*>(pixels)), w, h, outcome);
}

}  // namespace

bool SxIsJpeg(std::string_view bytes) { return SxDecode::StartsWith(bytes, std::string_view("\xFF\xD8\xFF", 3)); }

SxPictureError SxJpegBudget(std::string_view bytes) { return SxJpegHeadBudget(bytes, bytes.size()); }

SxPictureError SxJpegHeadBudget(std::string_view head, uint64_t fileSize) {
    size_t end = 0;
    switch (JpegHeaderOf(head, &end)) {
        case JpegHeader::Whole: return HeaderBudget(head.substr(0, end), fileSize);
        case JpegHeader::Cut: return head.size() >= fileSize ? SxPictureError::Truncated : SxPictureError::None;
        case JpegHeader::Broken: break;
    }
    return SxPictureError::NotAPicture;
}

SxDecodedPixels<SxRgbaBytes> SxDecodeJpeg(std::string_view bytes) { return Decode<SxRgbaBytes>(bytes, false); }

SxDecodedPixels<SxAlphaByte> SxDecodeJpegGrey(std::string_view bytes) { return Decode<SxAlphaByte>(bytes, true); }

uint64_t SxJpegPlausibleBytes(std::string_view head) {
    size_t end = 0;
    if (JpegHeaderOf(head, &end) != JpegHeader::Whole) return 0;
    return PlausibleBytes(head.substr(0, end), end);
}

std::optional<SxDecodedPixels<SxRgbaBytes>> SxDecodeJpegFile(std::string_view head, SxPlatform::FileReader& file) {
    uint64_t plausible = SxJpegPlausibleBytes(head);
    if (plausible == 0 && file.size() > head.size()) {
        // A header that runs on past the head is walked in the file (only
        // the segments libjpeg reads of it kept) and judged as one in the
        // head is.
        uint64_t end = 0;
        std::string tables;
        switch (JpegHeaderIn(head, &file, &end, &tables)) {
            case JpegHeader::Whole:
                if (const SxPictureError budget = HeaderBudget(tables, file.size()); budget != SxPictureError::None) {
                    return SxDecode::Failed<SxRgbaBytes>(budget);
                }
                plausible = PlausibleBytes(tables, end);
                break;
            case JpegHeader::Cut: return std::nullopt;  // the file ends inside it (within the most a header takes)
            case JpegHeader::Broken: return SxDecode::Failed<SxRgbaBytes>(SxPictureError::NotAPicture);
        }
    }
    if (plausible == 0 || file.size() <= plausible) return std::nullopt;
    JpegFileSource source;
    source.head = head;
    source.file = &file;
    source.limit = plausible;
    source.piece.reset(new (std::nothrow) unsigned char[kJpegPieceBytes]);
    if (!source.piece) return SxDecode::Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    return Decode<SxRgbaBytes>(head, false, &source);
}
