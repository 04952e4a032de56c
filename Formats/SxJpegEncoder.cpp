#include "Formats/SxJpegEncoder.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

// The compressed bytes handed to the sink at a time.
constexpr size_t kOutputBytes = size_t(1) << 16;
// Rows handed to libjpeg per call: it converts and compresses them in groups
// of 8 or 16 rows (one row of 8 x 8 blocks) from where they lie.
constexpr int kBatchRows = 32;

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];  // libjpeg's words for the failure
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*errors->manager.format_message)(cinfo, errors->text);
    std::longjmp(errors->jump, 1);
}

// libjpeg's warnings are not printed (the encoder raises none for valid settings).
void JpegMessage(j_common_ptr, int) {}

// The destination: libjpeg fills `buffer`, the full buffer goes to the sink.
// A sink that refuses or runs out of memory ends the encoding through the
// error exit; nothing with a destructor is alive in these callbacks then.
struct Destination {
    jpeg_destination_mgr manager;  // first: libjpeg sees only this
    SxPlatform::ByteSink* sink;
    JOCTET* buffer;
    bool refused;
    bool noMemory;
};

Destination* DestinationOf(j_compress_ptr cinfo) { return reinterpret_cast<Destination*>(cinfo->dest); }

void StartOutput(j_compress_ptr cinfo) {
    Destination* d = DestinationOf(cinfo);
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = kOutputBytes;
}

// Hands `count` bytes of the buffer to the sink; false when it did not take them.
bool Pass(Destination* d, size_t count) {
    if (count == 0) return true;
    try {
        if (d->sink->Append(std::string_view(reinterpret_cast<const char*>(d->buffer), count))) return true;
        d->refused = true;
    } catch (const std::bad_alloc&) {
        d->noMemory = true;
    }
    return false;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
    Destination* d = DestinationOf(cinfo);
    if (!Pass(d, kOutputBytes)) (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    StartOutput(cinfo);
    return TRUE;
}

void FinishOutput(j_compress_ptr cinfo) {
    Destination* d = DestinationOf(cinfo);
    if (!Pass(d, kOutputBytes - d->manager.free_in_buffer)) {
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
}

// The encoding itself. Nothing with a destructor lives in this function, as
// libjpeg leaves its errors by longjmp to here; the buffer and the sink
// belong to the caller. Returns -1 after success, libjpeg's message code
// after a failure, with its text in `text`.
int Encode(const SxPixelRowSource& rows, const SxJpegSettings& settings, Destination* destination,
           char (&text)[JMSG_LENGTH_MAX]) {
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.emit_message = JpegMessage;
    if (setjmp(errors.jump)) {
        const int code = errors.manager.msg_code;
        std::memcpy(text, errors.text, sizeof text);
        jpeg_destroy_compress(&cinfo);
        return code;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &destination->manager;
    cinfo.image_width = JDIMENSION(rows.width);
    cinfo.image_height = JDIMENSION(rows.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = rows.layout == SxPixelLayout::Argb ? JCS_EXT_ARGB : JCS_EXT_BGRA;
    jpeg_set_defaults(&cinfo);  // YCbCr, JFIF, baseline, standard Huffman tables
    cinfo.density_unit = settings.density.unit;
    cinfo.X_density = settings.density.x;
    cinfo.Y_density = settings.density.y;
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    if (SxJpegFullChroma(settings.quality)) {
        // The defaults sample luma 2 x 2 against the chroma's 1 x 1.
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW batch[kBatchRows];
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y0 = int(cinfo.next_scanline);
        const int count = std::min(kBatchRows, rows.height - y0);
        for (int i = 0; i < count; ++i) {
            // libjpeg reads input rows only; its row type is not const.
            batch[i] = const_cast<JSAMPROW>(rows.Row(y0 + i));
        }
        jpeg_write_scanlines(&cinfo, batch, JDIMENSION(count));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return -1;
}

}  // namespace

SxJpegStatus SxEncodeJpeg(const SxPixelRowSource& rows, const SxJpegSettings& settings, SxPlatform::ByteSink& sink) {
    if (!rows.first || rows.width <= 0 || rows.height <= 0) {
        return SxJpegStatus::Make(SxJpegError::NoPicture, "there is no picture to write");
    }
    if (rows.width > JPEG_MAX_DIMENSION || rows.height > JPEG_MAX_DIMENSION) {
        return SxJpegStatus::Make(SxJpegError::TooLarge, "the picture is too large for a JPEG file");
    }
    if (rows.stride < size_t(rows.width) * 4) {
        return SxJpegStatus::Make(SxJpegError::EncodeFailed, "the picture's rows overlap");
    }
    std::unique_ptr<JOCTET[]> buffer(new (std::nothrow) JOCTET[kOutputBytes]);
    if (!buffer) return SxJpegStatus::Make(SxJpegError::NoMemory, "there is not enough memory");
    Destination destination{};
    destination.manager.init_destination = StartOutput;
    destination.manager.empty_output_buffer = EmptyOutput;
    destination.manager.term_destination = FinishOutput;
    destination.sink = &sink;
    destination.buffer = buffer.get();
    char text[JMSG_LENGTH_MAX] = {};
    const int code = Encode(rows, settings, &destination, text);
    if (code < 0) return SxJpegStatus::Ok();
    if (destination.refused) return SxJpegStatus::Make(SxJpegError::NotTaken, "the bytes were not taken");
    if (destination.noMemory || code == JERR_OUT_OF_MEMORY) {
        return SxJpegStatus::Make(SxJpegError::NoMemory, "there is not enough memory");
    }
    return SxJpegStatus::Make(SxJpegError::EncodeFailed, std::string("the picture could not be encoded (") + text + ")");
}
