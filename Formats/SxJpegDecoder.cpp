#include "Formats/SxJpegDecoder.h"

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "Image/Core/SxReadyPixels.h"

using SxDecode::AcceptableSize;
using SxDecode::BigEndian16;
using SxDecode::Bytes;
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

SxPictureError WholeJpegBudget(std::string_view bytes) {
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

// How much of a JPEG to hand to libjpeg. A JPEG cut inside a marker segment
// (a table or a scan's header between the scans of a progressive picture)
// is handed over without that partial segment, once a scan has begun:
// libjpeg would read the end-of-image marker it puts in for the missing
// bytes as the segment's contents and refuse the whole picture, where it
// shows the scans read so far when the data ends at a segment's start. Bytes
// that do not follow the marker layout are handed over whole, for libjpeg to
// judge.
size_t JpegReadableLength(std::string_view bytes) {
    const unsigned char* b = Bytes(bytes);
    const size_t size = bytes.size();
    bool scanBegun = false;
    size_t at = 2;  // after the start-of-image marker
    while (at < size) {
        if (b[at] != 0xFF) return size;
        const size_t marker = at;
        while (at < size && b[at] == 0xFF) ++at;  // fill bytes
        if (at == size) return scanBegun ? marker : size;
        const unsigned char code = b[at++];
        if (code == 0xD9 || code == 0x00) return size;  // the end of the image, or no marker
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // markers without a segment
        if (size - at < 2) return scanBegun ? marker : size;
        const size_t length = BigEndian16(b + at);
        if (length < 2) return size;
        if (size - at < length) return scanBegun ? marker : size;
        at += length;
        if (code != 0xDA) continue;
        // A scan's coded data runs up to the next marker other than a stuffed
        // zero or a restart marker.
        scanBegun = true;
        for (;;) {
            const void* found = std::memchr(b + at, 0xFF, size - at);
            if (!found) return size;
            at = size_t(static_cast<const unsigned char*>(found) - b);
            size_t next = at + 1;
            while (next < size && b[next] == 0xFF) ++next;
            if (next == size) return size;
            if (b[next] != 0x00 && (b[next] < 0xD0 || b[next] > 0xD7)) break;
            at = next + 1;
        }
    }
    return size;
}

// Decodes into a new buffer from SxAllocPixels: `grey` false gives SxRgbaBytes
// (opaque), true one grey byte per pixel. NotAPicture when the bytes are
// refused, *otherSpace for colour spaces left to other readers (CMYK, YCCK), Damaged with the
// pixels when data was missing or broken. Nothing with a destructor lives in
// this function, as libjpeg leaves its errors by longjmp.
SxPictureError DecodeJpeg(std::string_view bytes, bool grey, void** out, int* width, int* height, bool* otherSpace) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    SxRgbaBytes* volatile colourBuffer = nullptr;
    SxAlphaByte* volatile greyBuffer = nullptr;
    unsigned char* volatile row = nullptr;
    SxPagesAhead* volatile ahead = nullptr;
    *otherSpace = false;
    bytes = bytes.substr(0, JpegReadableLength(bytes));
    StartJpeg(&cinfo, &errors, bytes);
    if (setjmp(errors.jump)) {
        const int code = errors.manager.msg_code;
        jpeg_destroy_decompress(&cinfo);
        delete ahead;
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
        *otherSpace = true;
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

template <typename Pixel>
SxDecodedPixels<Pixel> Decode(std::string_view bytes, bool grey) {
    void* pixels = nullptr;
    int w = 0, h = 0;
    bool otherSpace = false;
    const SxPictureError outcome = DecodeJpeg(bytes, grey, &pixels, &w, &h, &otherSpace);
    if (otherSpace) return {};
    if (!pixels) return SxDecode::Failed<Pixel>(outcome);
    return SxDecode::Decoded(SxPixelBuffer<Pixel>(static_cast<Pixel*>(pixels)), w, h, outcome);
}

}  // namespace

bool SxIsJpeg(std::string_view bytes) { return SxDecode::StartsWith(bytes, std::string_view("\xFF\xD8\xFF", 3)); }

SxPictureError SxJpegBudget(std::string_view bytes) { return WholeJpegBudget(bytes); }

SxDecodedPixels<SxRgbaBytes> SxDecodeJpeg(std::string_view bytes) { return Decode<SxRgbaBytes>(bytes, false); }

SxDecodedPixels<SxAlphaByte> SxDecodeJpegGrey(std::string_view bytes) { return Decode<SxAlphaByte>(bytes, true); }
