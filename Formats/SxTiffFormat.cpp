#include "Formats/SxTiffFormat.h"

#include <tiffio.h>
#include <wand/MagickWand.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "Formats/SxMagickWand.h"

using SxDecode::AcceptableSize;
using SxDecode::Bytes;
using SxDecode::CanHold;
using SxDecode::SizeError;
using SxDecode::BigEndian16;
using SxDecode::BigEndian32;
using SxDecode::kDeflateMaxRatio;
using SxDecode::kLzwMaxRatio;
using SxDecode::LittleEndian16;
using SxDecode::LittleEndian32;

namespace {

// Codings whose own bound we do not take apart (LZMA, zstd, JBIG, ...) are
// held to zstd's run blocks, 128 KiB from 4 bytes.
constexpr uint64_t kOtherCodingMaxRatio = 32768;

void QuietTiffMessage(const char*, const char*, va_list) {}

}  // namespace

// The first directory of a classic TIFF: the size, the sample layout, the
// coding and the strips or tiles. Each chunk's bytes count as far as they lie
// in the file, and all of them together as no more than the file; a chunk
// that runs past the end means the file was cut short.
SxPictureBudget SxTiffBudget(std::string_view bytes) {
    const unsigned char* b = Bytes(bytes);
    const uint64_t size = bytes.size();
    // A directory, or values of it, past the end of the file: a TIFF cut short
    // (most writers put the directory after the pixels).
    constexpr SxPictureBudget kCut = {SxPictureError::Truncated};
    if (size < 8) return kCut;
    const bool little = b[0] == 'I';
    const auto read16 = [&](uint64_t at) { return little ? LittleEndian16(b + at) : BigEndian16(b + at); };
    const auto read32 = [&](uint64_t at) { return little ? LittleEndian32(b + at) : BigEndian32(b + at); };
    const uint64_t directory = read32(4);
    if (directory < 8) return {SxPictureError::NotAPicture};  // inside the header
    if (directory > size - 2) return kCut;
    const uint64_t entries = read16(directory);
    if (directory + 2 + entries * 12 > size) return kCut;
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
        if (values > size || uint64_t(count) * unit > size - values) return kCut;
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
    SxPictureBudget budget;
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
