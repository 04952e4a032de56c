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
#include <optional>
#include <string>

#include "Formats/SxJpegSegments.h"
#include "Foundation/SxFiles.h"
#include "Image/Core/SxReadyPixels.h"

using SxDecode::AcceptableSize;
using SxDecode::CanHold;
using SxDecode::SizeError;

namespace {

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

// A JPEG read through its source in pieces as libjpeg asks for them (all of
// it at once from memory, pieces of kJpegPieceBytes from a file), up to
// `limit` bytes. Where the bytes end (the source's end, the limit or a
// failed read), libjpeg is told that data is missing and given an
// end-of-image marker, as its own source from memory does. The pieces are
// walked segment by segment as they pass, a segment not yet whole held back
// until it is: where the bytes end inside one after a scan has begun,
// libjpeg is given the bytes up to its marker only (it would read the
// end-of-image marker it puts in for the missing bytes as the segment's
// contents and refuse the whole picture, where it shows the scans read so
// far when the data ends at a segment's start).
struct JpegSource {
    jpeg_source_mgr manager{};  // first: libjpeg sees only this
    SxPictureSource* source = nullptr;
    uint64_t next = 0;   // where the next bytes come from
    uint64_t limit = 0;  // how many may be read
    SxBudgetBuffer<char> piece;
    // The walk: on until the end-of-image marker, bytes no walk can place, or
    // a segment held back beyond any segment's length.
    bool walking = true;
    bool begun = false;      // past the start-of-image marker
    bool inScan = false;     // the held-back bytes start inside a scan's data
    bool scanBegun = false;  // a scan's header has passed
    bool cut = false;        // the held-back bytes are a segment cut short
    std::string held;        // bytes not given yet: a segment not yet whole
    std::string given;       // the bytes libjpeg reads now, when they are held-back bytes
    // The bytes libjpeg reads now and where in the source they start.
    const JOCTET* givenBytes = nullptr;
    size_t givenLength = 0;
    uint64_t givenAt = 0;
};

constexpr size_t kJpegPieceBytes = size_t(256) << 10;
constexpr size_t kJpegMostHeld = size_t(1) << 20;
const JOCTET kJpegEnd[2] = {0xFF, JPEG_EOI};

void NoSourceWork(j_decompress_ptr) {}

// The next bytes of the source (memory's rest at once, the file's head, then
// pieces of it); empty at its end.
std::string_view NextPiece(JpegSource* source) {
    const uint64_t end = std::min<uint64_t>(source->limit, source->source->size());
    if (source->next >= end) return {};
    std::string_view piece;
    const std::string_view head = source->source->head();
    if (const std::optional<std::string_view> memory = source->source->Memory()) {
        piece = memory->substr(size_t(source->next), size_t(end - source->next));
    } else if (source->next < head.size()) {
        piece = head.substr(size_t(source->next), size_t(std::min<uint64_t>(head.size(), end) - source->next));
    } else {
        if (!source->piece) source->piece = SxTakeBuffer<char>(source->source->budget(), kJpegPieceBytes);
        if (!source->piece) return {};
        const int64_t got = source->source->ReadAt(source->next, source->piece.data(),
                                                   size_t(std::min<uint64_t>(kJpegPieceBytes, end - source->next)));
        if (got <= 0) return {};
        piece = std::string_view(source->piece.data(), size_t(got));
    }
    source->next += piece.size();
    return piece;
}

// Walks `bytes` (the held-back bytes, then a new piece) on from where the
// walk stopped; how many of them can be given to libjpeg.
size_t WalkOn(JpegSource* source, std::string_view bytes) {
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
void Give(JpegSource* source, std::string_view bytes, uint64_t at) {
    source->givenBytes = reinterpret_cast<const JOCTET*>(bytes.data());
    source->givenLength = bytes.size();
    source->givenAt = at;
    source->manager.next_input_byte = source->givenBytes;
    source->manager.bytes_in_buffer = bytes.size();
}

boolean FillOrThrow(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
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
        if (source->held.empty()) {
            // Nothing held back: the piece itself, up to where the walk stops.
            const uint64_t at = source->next - piece.size();
            const size_t ready = WalkOn(source, piece);
            source->held.assign(piece.substr(ready));
            if (source->held.size() > kJpegMostHeld) source->walking = false;
            if (ready > 0) {
                Give(source, piece.substr(0, ready), at);
                return TRUE;
            }
            continue;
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

// An allocation of the held-back bytes that fails is libjpeg's own failure to
// find memory: it leaves by its error exit, whose cleanup frees libjpeg, the
// budget and the pixels (an exception thrown through libjpeg would pass them by).
boolean FillFromSource(j_decompress_ptr cinfo) {
    try {
        return FillOrThrow(cinfo);
    } catch (const std::bad_alloc&) {
    }
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    return FALSE;
}

// Skipped bytes beyond those at hand (a large marker segment) are not read.
void SkipInSource(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<JpegSource*>(cinfo->src);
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

// Where in the source libjpeg reads next.
uint64_t ReadPosition(const jpeg_decompress_struct& cinfo, const JpegSource* source) {
    const JOCTET* next = cinfo.src ? cinfo.src->next_input_byte : nullptr;
    const JOCTET* start = source->givenBytes;
    const size_t length = source->givenLength;
    const uint64_t at = source->givenAt;
    // (Past the end, libjpeg reads the end-of-image marker put in for the missing bytes.)
    if (!next || !start || next < start || next > start + length) return at + length;
    return at + uint64_t(next - start);
}

// The source read again from its start, no further than `limit`.
void Rewind(JpegSource* source, uint64_t limit) {
    source->next = 0;
    source->limit = std::min(source->limit, limit);
    source->walking = true;
    source->begun = source->inScan = source->scanBegun = source->cut = false;
    source->held.clear();
    source->given.clear();
    Give(source, {}, 0);
}

// libjpeg started on a header in memory (`bytes`), or on the source. Its
// working memory is capped: nothing at first (a header needs none of its
// arrays); the decode then takes its arrays from the budget.
void StartJpeg(jpeg_decompress_struct* cinfo, JpegErrors* errors, std::string_view bytes,
               JpegSource* source = nullptr) {
    cinfo->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = JpegFail;
    errors->manager.emit_message = JpegMessage;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = 1;
    if (!source) {
        jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
        return;
    }
    source->manager.init_source = NoSourceWork;
    source->manager.fill_input_buffer = FillFromSource;
    source->manager.skip_input_data = SkipInSource;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = NoSourceWork;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    cinfo->src = &source->manager;
}

// What libjpeg allocates for a picture whose header it has read, at most:
// the whole picture's coefficients (2 bytes a sample, for a progressive or
// multi-scan picture, whose scans are gathered before any row comes out),
// and its rows of samples (a few block rows of each component, and the
// colour conversion's rows), with a margin for its tables.
// libjpeg's arrays are never more than this, whatever the budget: a
// progressive picture's coefficients take 2 bytes a sample.
constexpr uint64_t kJpegMostWorkingBytes = uint64_t(1) << 30;

uint64_t JpegWorkingBytes(const jpeg_decompress_struct& cinfo) {
    uint64_t bytes = uint64_t(4) << 20;
    const bool gathered = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const uint64_t wide = (uint64_t(component.width_in_blocks) + uint64_t(cinfo.max_h_samp_factor)) * DCTSIZE;
        const uint64_t tall = (uint64_t(component.height_in_blocks) + uint64_t(cinfo.max_v_samp_factor)) * DCTSIZE;
        if (gathered) bytes += wide * tall * sizeof(JCOEF);
        bytes += wide * uint64_t(cinfo.max_v_samp_factor) * DCTSIZE * 8;
    }
    return bytes + uint64_t(cinfo.image_width) * 4 * 8;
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

// The header walked from the source's first bytes (`first`) on into the
// source itself when `file` is given and it runs past them: it is read in
// windows of kJpegPieceBytes from where the walk stands, the segments of a
// window walked before the next is read. With `tables`, the header's
// segments libjpeg reads as it reads the header (every one but the metadata
// it skips, APP1-APP13, APP15 and comments), in their order, behind the
// start-of-image marker. A header longer than kSxJpegMostHeaderBytes in the
// file is Broken without its rest being read.

// The most bytes of the segments kept as `tables`: far more than a header's
// tables and frame take with a JFIF thumbnail (APP0) of 64 KiB.
constexpr size_t kJpegMostTableBytes = size_t(1) << 20;

// With `brokenAt`, where a Broken header's bytes stop following the marker
// layout for good (its end-of-image marker, or the run of bytes that are no
// marker's that it ends in); the size when it is broken otherwise.
JpegHeader JpegHeaderIn(std::string_view first, SxPictureSource* file, uint64_t* end,
                        std::string* tables = nullptr, uint64_t* brokenAt = nullptr) {
    const uint64_t size = file ? file->size() : first.size();
    if (brokenAt) *brokenAt = size;
    SxBudgetBuffer<char> window;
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
            if (segment.code == 0xD9) {
                if (brokenAt) *brokenAt = at + walk.position();
                return JpegHeader::Broken;
            }
            const bool metadata = (segment.code >= 0xE1 && segment.code <= 0xED) || segment.code == 0xEF ||
                                  segment.code == 0xFE;
            if (tables && !metadata) {
                // Tables beyond any header's are not kept (nor is the header judged by them).
                const std::string_view kept = bytes.substr(segment.marker, walk.position() - segment.marker);
                if (tables->size() + kept.size() > kJpegMostTableBytes) return JpegHeader::Broken;
                tables->append(kept);
            }
            if (segment.code == 0xDA) {
                *end = at + walk.position();
                return JpegHeader::Whole;
            }
            continue;
        }
        uint64_t next = at + walk.position();
        if (step == SxJpegWalker::Step::Broken) {
            if (walk.SkipToMarker()) continue;
            if (brokenAt && !skipping) *brokenAt = next;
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
        if (next >= kSxJpegMostHeaderBytes) return JpegHeader::Broken;
        if (!window) window = SxTakeBuffer<char>(file->budget(), kJpegPieceBytes);
        if (!window) return JpegHeader::Broken;
        const int64_t got = file->ReadAt(next, window.data(), size_t(std::min<uint64_t>(kJpegPieceBytes, size - next)));
        if (got <= 0) return JpegHeader::Cut;
        bytes = std::string_view(window.data(), size_t(got));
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

// Passes over the bytes after a single scan's data up to its next marker, as
// libjpeg's reader of markers passes over them when the decode finishes (it
// takes them a byte at a time, which over a long run of extraneous data costs
// far more than the decode): bytes other than 0xFF, and 0xFF followed by a
// zero (stuffed data). Stops at the 0xFF that starts a marker, or at the
// source's end (where libjpeg is given its end marker with the warning of a
// cut file, as it would be when it read on itself).
void PassOverToMarker(j_decompress_ptr cinfo) {
    jpeg_source_mgr& manager = *cinfo->src;
    for (;;) {
        if (manager.bytes_in_buffer == 0 && !manager.fill_input_buffer(cinfo)) return;
        const JOCTET* bytes = manager.next_input_byte;
        const size_t count = manager.bytes_in_buffer;
        size_t at = 0;
        while (at < count) {
            const void* found = std::memchr(bytes + at, 0xFF, count - at);
            if (!found) {
                at = count;
                break;
            }
            const size_t marker = size_t(static_cast<const JOCTET*>(found) - bytes);
            size_t code = marker;
            while (code < count && bytes[code] == 0xFF) ++code;
            if (code == count || bytes[code] != 0) {
                // A marker, or fill bytes whose code comes in the next bytes:
                // libjpeg reads on from its first 0xFF.
                manager.next_input_byte = bytes + marker;
                manager.bytes_in_buffer = count - marker;
                return;
            }
            at = code + 1;
        }
        manager.next_input_byte = bytes + count;
        manager.bytes_in_buffer = 0;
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

// Decodes the source into a new buffer from SxAllocPixels of opaque
// alpha-first pixels. NotAPicture when the bytes are refused, Damaged with
// the pixels when data was missing or broken; TooLarge when libjpeg's
// arrays are more than the budget holds. Bytes refused after the first
// scan's header (a segment libjpeg cannot take after a scan, such as another
// picture's start or a table of random bytes) give NotAPicture with
// *refusedAt, where in the source libjpeg stood then (otherwise 0). Nothing
// with a destructor lives in this function, as libjpeg leaves its errors by
// longjmp.
SxPictureError DecodeJpeg(JpegSource* source, SxRgbaBytes** out, int* width, int* height, uint64_t* refusedAt) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    SxDecodeBudget& budget = source->source->budget();
    volatile uint64_t headerRead = 0;  // where the first scan's header ends, once read
    volatile uint64_t working = 0;     // what libjpeg's arrays took from the budget
    SxRgbaBytes* volatile buffer = nullptr;
    SxPagesAhead* volatile ahead = nullptr;
    StartJpeg(&cinfo, &errors, {}, source);
    *refusedAt = 0;
    if (setjmp(errors.jump)) {
        const int code = errors.manager.msg_code;
        const bool memory = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
        const uint64_t at = ReadPosition(cinfo, source);
        if (!memory && headerRead > 0 && at > headerRead) *refusedAt = at;
        jpeg_destroy_decompress(&cinfo);
        budget.Give(working);
        delete ahead;
        SxFreePixels(buffer);
        return memory ? SxPictureError::TooLarge : SxPictureError::NotAPicture;
    }
    jpeg_read_header(&cinfo, TRUE);
    headerRead = ReadPosition(cinfo, source);
    const J_COLOR_SPACE space = cinfo.jpeg_color_space;
    const bool inks = space == JCS_CMYK || space == JCS_YCCK;
    if (space != JCS_YCbCr && space != JCS_GRAYSCALE && space != JCS_RGB && !inks) {
        jpeg_destroy_decompress(&cinfo);
        return SxPictureError::NotAPicture;
    }
    if (const SxPictureError held = JpegBudgetOf(cinfo, source->source->size()); held != SxPictureError::None) {
        jpeg_destroy_decompress(&cinfo);
        return held;
    }
    budget.ForPicture(cinfo.image_width, cinfo.image_height);
    const uint64_t needed = JpegWorkingBytes(cinfo);
    if (needed > kJpegMostWorkingBytes || !budget.Take(needed)) {
        jpeg_destroy_decompress(&cinfo);
        return SxPictureError::TooLarge;
    }
    working = needed;
    cinfo.mem->max_memory_to_use = long(needed);
    // Inks come out as CMYK, turned into pixels row by row.
    cinfo.out_color_space = inks ? JCS_CMYK : JCS_EXT_ARGB;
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
    if (w != int(cinfo.image_width) || h != int(cinfo.image_height) || cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        budget.Give(working);
        return SxPictureError::NotAPicture;
    }
    try {
        buffer = SxAllocPixels<SxRgbaBytes>(w, h);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&cinfo);
        budget.Give(working);
        return SxPictureError::TooLarge;
    }
    unsigned char* const rows = reinterpret_cast<unsigned char*>(buffer);
    const size_t stride = size_t(w) * 4;
    // The lower rows' fresh pages are mapped in on a second thread while the
    // upper rows are decoded.
    try {
        ahead = new SxPagesAhead(rows, stride * size_t(h));
    } catch (const std::bad_alloc&) {
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW target = rows + size_t(cinfo.output_scanline) * stride;
        if (ahead) ahead->Reached((size_t(cinfo.output_scanline) + 1) * stride);
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) break;
        if (inks) CmykToPixels(target, size_t(w));
    }
    delete ahead;
    ahead = nullptr;
    // A single scan's rows all read: what follows its data up to the next
    // marker is passed over here (a picture of several scans has been read
    // to its end marker already).
    if (cinfo.output_scanline == cinfo.output_height && !jpeg_has_multiple_scans(&cinfo) && cinfo.unread_marker == 0) {
        PassOverToMarker(&cinfo);
    }
    jpeg_finish_decompress(&cinfo);
    const bool damaged = errors.damaged;
    jpeg_destroy_decompress(&cinfo);
    budget.Give(working);
    *out = buffer;
    *width = w;
    *height = h;
    return damaged ? SxPictureError::Damaged : SxPictureError::None;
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

uint64_t SxJpegPlausibleBytes(std::string_view head) {
    size_t end = 0;
    if (JpegHeaderOf(head, &end) != JpegHeader::Whole) return 0;
    return PlausibleBytes(head.substr(0, end), end);
}

uint64_t SxJpegExtent(SxPictureSource& source) {
    const std::string_view head = source.head();
    uint64_t plausible = SxJpegPlausibleBytes(head);
    if (plausible == 0 && source.size() > head.size()) {
        // A header that runs on past the head is walked in the source (only
        // the segments libjpeg reads of it kept) and judged as one in the
        // head is; the decoder refuses one that is not whole.
        // A header broken for good is read no further than where it broke,
        // so that the decoder's walk finds it so again at once.
        uint64_t end = 0, brokenAt = 0;
        std::string tables;
        switch (JpegHeaderIn(head, &source, &end, &tables, &brokenAt)) {
            case JpegHeader::Whole: plausible = PlausibleBytes(tables, end); break;
            case JpegHeader::Broken: return std::min(source.size(), brokenAt + 1);
            case JpegHeader::Cut: break;
        }
    }
    return plausible == 0 ? source.size() : std::min(plausible, source.size());
}

// A JPEG refused past its first scan's header is decoded again without the
// segment libjpeg refused and what follows it (the bytes up to just before
// where libjpeg stood, the segment left out as cut): damaged, with the scans
// before it, as other readers show what arrived of a picture followed by
// bytes of anything else (zeros, random bytes, another picture).
SxDecodedPixels<SxRgbaBytes> SxDecodeJpeg(SxPictureSource& source) {
    uint64_t end = 0;
    switch (JpegHeaderIn(source.head(), &source, &end)) {
        case JpegHeader::Whole: break;
        case JpegHeader::Cut: return SxDecode::Failed<SxRgbaBytes>(SxPictureError::Truncated);
        case JpegHeader::Broken: return SxDecode::Failed<SxRgbaBytes>(SxPictureError::NotAPicture);
    }
    JpegSource reader;
    reader.source = &source;
    reader.limit = source.size();
    SxRgbaBytes* pixels = nullptr;
    int w = 0, h = 0;
    uint64_t refusedAt = 0;
    SxPictureError outcome = DecodeJpeg(&reader, &pixels, &w, &h, &refusedAt);
    if (!pixels && refusedAt > 0) {
        Rewind(&reader, refusedAt - 1);
        outcome = DecodeJpeg(&reader, &pixels, &w, &h, &refusedAt);
        if (pixels) outcome = SxPictureError::Damaged;
    }
    if (!pixels) return SxDecode::Failed<SxRgbaBytes>(outcome);
    return SxDecode::Decoded(SxPixelBuffer<SxRgbaBytes>(pixels), w, h, outcome);
}
