// Camera raw through libraw, straight into the library's pixels.

#include "Formats/SxCameraRaw.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "Formats/SxDecodeSupport.h"

using SxDecode::AcceptableSize;
using SxDecode::SizeError;

namespace {

SxDecodedPixels<SxRgbaBytes> Failed(SxPictureError code) { return SxDecode::Failed<SxRgbaBytes>(code); }

// What a failure of libraw means: without the memory for its buffers, or
// with raw data beyond the budget, the picture is too large; any other failure says the file is not a picture
// libraw can read.
SxPictureError LibrawError(int code) {
    return code == LIBRAW_UNSUFFICIENT_MEMORY || code == LIBRAW_TOO_BIG || code == ENOMEM ? SxPictureError::TooLarge
                                                                                          : SxPictureError::NotAPicture;
}

// Develops the raw file libraw has opened. A failure of libraw itself is
// NotAPicture unless it ran out of memory; the picture's own buffer that
// cannot be had is TooLarge. libraw's raw data is held to the budget.
SxDecodedPixels<SxRgbaBytes> Develop(LibRaw& raw, SxDecodeBudget& budget) {
    const auto& sizes = raw.imgdata.sizes;
    if (!AcceptableSize(sizes.raw_width, sizes.raw_height)) return Failed(SizeError(sizes.raw_width, sizes.raw_height));
    if (!AcceptableSize(sizes.width, sizes.height)) return Failed(SizeError(sizes.width, sizes.height));
    budget.ForPicture(sizes.raw_width, sizes.raw_height);
    raw.imgdata.params.max_raw_memory_mb = unsigned(std::clamp<uint64_t>(budget.left() >> 20, 1, UINT32_MAX));
    raw.imgdata.params.user_flip = 0;  // keep the stored orientation
    raw.imgdata.params.use_camera_wb = 1;
    raw.imgdata.params.output_bps = 8;
    raw.imgdata.params.half_size = 0;
    int status = raw.unpack();
    if (status == LIBRAW_SUCCESS) status = raw.dcraw_process();
    if (status != LIBRAW_SUCCESS) return Failed(LibrawError(status));
    // dcraw_process does not pass on a failure to allocate the picture's
    // working copy: it drops all it knew of the file (its colours and sizes
    // among it) and answers success. What it knew, gone, is that failure.
    if (raw.imgdata.idata.colors == 0 || raw.imgdata.sizes.iwidth == 0 || raw.imgdata.sizes.iheight == 0)
        return Failed(SxPictureError::TooLarge);
    // dcraw_make_mem_image sets ENOMEM when its buffer cannot be had.
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> processed(
        raw.dcraw_make_mem_image(&status), &LibRaw::dcraw_clear_mem);
    if (status != LIBRAW_SUCCESS) return Failed(LibrawError(status));
    if (!processed || processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 ||
        (processed->colors != 3 && processed->colors != 1)) {
        return Failed(SxPictureError::NotAPicture);
    }
    const int w = processed->width, h = processed->height, colors = processed->colors;
    if (!AcceptableSize(w, h) || size_t(processed->data_size) < size_t(w) * size_t(h) * size_t(colors)) {
        return Failed(SxPictureError::NotAPicture);
    }
    SxPixelBuffer<SxRgbaBytes> pixels;
    try {
        pixels.reset(SxAllocPixels<SxRgbaBytes>(w, h));
    } catch (const std::bad_alloc&) {
        return Failed(SxPictureError::TooLarge);
    }
    const unsigned char* src = processed->data;
    SxRgbaBytes* out = pixels.get();
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i, src += colors) {
        out[i] = colors == 3 ? SxRgbaBytes(255, src[0], src[1], src[2]) : SxRgbaBytes(255, src[0], src[0], src[0]);
    }
    return SxDecode::Decoded(std::move(pixels), w, h, SxPictureError::None);
}

}  // namespace

namespace {

// libraw's flip: bit 2 swaps rows and columns, then bit 1 reads the rows from
// the bottom and bit 0 the columns from the right, which are the recorded
// orientations in this order.
SxOrientation FlipOrientation(int flip) {
    constexpr SxOrientation kOfFlip[8] = {
        SxOrientation::Upright,    SxOrientation::MirroredLeftRight, SxOrientation::MirroredTopBottom,
        SxOrientation::Rotated180, SxOrientation::Transposed,        SxOrientation::Rotated270,
        SxOrientation::Rotated90,  SxOrientation::Transversed,
    };
    return flip >= 0 && flip < 8 ? kOfFlip[flip] : SxOrientation::Upright;
}

}  // namespace

namespace {

// libraw's reads of a raw file through its source, through a window of
// 64 KiB, only where libraw looks (a raw file's data lies at the offsets its
// directories give). Positions are kept inside the source as libraw's reader
// of bytes in memory keeps them.
class SourceStream : public LibRaw_abstract_datastream {
public:
    explicit SourceStream(SxPictureSource& source) : source_(source), size_(source.size()), window_(kWindow) {}
    int valid() override { return 1; }
    int read(void* out, size_t size, size_t count) override {
        if (size == 0 || count == 0) return 0;
        count = std::min(count, size_t(INT32_MAX) / size);
        char* to = static_cast<char*>(out);
        size_t left = size * count, got = 0;
        while (left > 0 && at_ < size_) {
            if (at_ < from_ || at_ >= to_) {
                if (left >= kWindow) {
                    // A large read goes straight to its target.
                    const int64_t n = source_.ReadAt(at_, to + got, left);
                    if (n <= 0) break;
                    at_ += uint64_t(n), got += size_t(n), left -= size_t(n);
                    continue;
                }
                if (!Fill()) break;
            }
            const size_t n = size_t(std::min<uint64_t>(left, to_ - at_));
            std::memcpy(to + got, window_.data() + (at_ - from_), n);
            at_ += n, got += n, left -= n;
        }
        return int(got / size);
    }
    int seek(INT64 offset, int whence) override {
        const int64_t to = SxCameraRawSeek(at_, size_, offset, whence);
        if (to < 0) return -1;
        at_ = uint64_t(to);
        return 0;
    }
    INT64 tell() override { return INT64(at_); }
    INT64 size() override { return INT64(size_); }
    int get_char() override {
        if (at_ >= size_ || ((at_ < from_ || at_ >= to_) && !Fill())) return -1;
        return static_cast<unsigned char>(window_[size_t(at_++ - from_)]);
    }
    char* gets(char* s, int size) override {
        if (at_ >= size_ || size <= 0) return nullptr;
        int n = 0;
        while (n < size - 1) {
            const int c = get_char();
            if (c < 0) break;
            s[n++] = char(c);
            if (c == '\n') break;
        }
        s[n] = '\0';
        return s;
    }
    int scanf_one(const char* format, void* value) override {
        // A number's text: a few bytes from here, read as one string.
        char text[32] = {};
        const uint64_t at = at_;
        size_t n = 0;
        for (int c; n < sizeof text - 1 && (c = get_char()) >= 0;) text[n++] = char(c);
        at_ = at;
        const int scanned = std::sscanf(text, format, value);
        if (scanned > 0) {
            // Past the number, as libraw's reader of bytes in memory goes on.
            for (int moved = 0; at_ < size_;) {
                ++at_, ++moved;
                const int c = at_ < size_ ? Peek() : 0;
                if (c == 0 || c == ' ' || c == '\t' || c == '\n' || moved > 24) break;
            }
        }
        return scanned;
    }
    int eof() override { return at_ >= size_; }
    void* make_jas_stream() override { return nullptr; }

private:
    static constexpr size_t kWindow = size_t(64) << 10;
    bool Fill() {
        const int64_t n = source_.ReadAt(at_, window_.data(), kWindow);
        if (n <= 0) return false;
        from_ = at_, to_ = at_ + uint64_t(n);
        return true;
    }
    int Peek() {
        const uint64_t at = at_;
        const int c = get_char();
        at_ = at;
        return c < 0 ? 0 : c;
    }
    SxPictureSource& source_;
    uint64_t size_, at_ = 0, from_ = 0, to_ = 0;
    std::vector<char> window_;
};

}  // namespace

int64_t SxCameraRawSeek(uint64_t at, uint64_t size, int64_t offset, int whence) {
    // (The arithmetic is unsigned: the size of a source is below 2^63.)
    size = std::min<uint64_t>(size, INT64_MAX);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = std::min(at, size);
    } else if (whence == SEEK_END) {
        base = size;
    } else if (whence != SEEK_SET) {
        return -1;
    }
    // The offset's magnitude, INT64_MIN's included.
    const uint64_t distance = offset < 0 ? uint64_t(0) - uint64_t(offset) : uint64_t(offset);
    if (offset < 0) return int64_t(distance > base ? 0 : base - distance);
    return int64_t(distance > size - base ? size : base + distance);
}

SxDecodedPixels<SxRgbaBytes> SxDecodeCameraRaw(SxPictureSource& source) {
    if (source.size() == 0) return Failed(SxPictureError::NotAPicture);
    try {
        // libraw keeps the stream it was given until it is recycled: the
        // stream outlives it here.
        SourceStream stream(source);
        auto raw = std::make_unique<LibRaw>();
        const int opened = raw->open_datastream(&stream);
        if (opened != LIBRAW_SUCCESS) return Failed(LibrawError(opened));
        // Read before development, which puts the flip asked for in its place.
        const SxOrientation stored = FlipOrientation(raw->imgdata.sizes.flip);
        SxDecodedPixels<SxRgbaBytes> developed = Develop(*raw, source.budget());
        if (developed.pixels) developed.stored = stored;
        return developed;
    } catch (const std::bad_alloc&) {
        // An allocation of ours or of libraw's that was thrown past it.
        return Failed(SxPictureError::TooLarge);
    } catch (...) {
        // libraw reports its own failures by status; anything else thrown
        // past it still must not reach the caller.
        return Failed(SxPictureError::NotAPicture);
    }
}
