#include "Formats/SxPsdDecoder.h"

#include <wand/MagickWand.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "Formats/SxMagickWand.h"
#include "Formats/SxPixelRows.h"

using SxDecode::AcceptableSize;
using SxDecode::BigEndian16;
using SxDecode::BigEndian32;
using SxDecode::Bytes;
using SxDecode::CanHold;
using SxDecode::Failed;
using SxDecode::kDeflateMaxRatio;
using SxDecode::SizeError;

namespace {

// A PSD's header is followed by three sections that each start with their
// length (colour-mode data, resources, layers; PSB gives the length of the
// last in 8 bytes), then the composite picture. The number of sections the
// file holds in full, and in *composite where the composite starts (its
// compression field) when the file reaches it, else UINT64_MAX.
int PsdSections(std::string_view bytes, uint64_t* composite) {
    *composite = UINT64_MAX;
    if (bytes.size() < 26) return 0;
    const unsigned char* b = Bytes(bytes);
    const bool psb = BigEndian16(b + 4) == 2;
    uint64_t at = 26;
    for (int section = 0; section < 3; ++section) {
        const bool wide = section == 2 && psb;
        if (at + (wide ? 8 : 4) > bytes.size()) return section;
        const uint64_t length =
            wide ? (uint64_t(BigEndian32(b + at)) << 32) | BigEndian32(b + at + 4) : BigEndian32(b + at);
        at += wide ? 8 : 4;
        if (length > bytes.size() - at) return section;
        at += length;
    }
    if (at + 2 <= bytes.size()) *composite = at;
    return 3;
}

// The header's size, channels and depth; None when they may be decoded.
SxPictureError PsdHeader(std::string_view bytes) {
    if (bytes.size() < 26) return SxPictureError::NotAPicture;
    const unsigned char* b = Bytes(bytes);
    const uint64_t channels = BigEndian16(b + 12), depth = BigEndian16(b + 22);
    const uint64_t height = BigEndian32(b + 14), width = BigEndian32(b + 18);
    if (!AcceptableSize(int64_t(width), int64_t(height))) return SizeError(int64_t(width), int64_t(height));
    if (channels == 0 || channels > 56 || (depth != 1 && depth != 8 && depth != 16 && depth != 32)) {
        return SxPictureError::NotAPicture;
    }
    return SxPictureError::None;
}

// PSD: the composite picture is stored raw, as PackBits rows (a byte count per row,
// then at most 128 bytes from each 2) or, rarely, deflated.
SxPictureError PsdBudget(std::string_view bytes) {
    if (const SxPictureError header = PsdHeader(bytes); header != SxPictureError::None) return header;
    const unsigned char* b = Bytes(bytes);
    const uint64_t version = BigEndian16(b + 4), channels = BigEndian16(b + 12);
    const uint64_t height = BigEndian32(b + 14), width = BigEndian32(b + 18), depth = BigEndian16(b + 22);
    const uint64_t rowBytes = (width * depth + 7) / 8;
    const uint64_t planes = channels * height;
    uint64_t at;
    PsdSections(bytes, &at);
    if (at == UINT64_MAX) {
        // Cut short before the composite: no more than deflate could hold.
        return CanHold(bytes.size(), planes * rowBytes, kDeflateMaxRatio) ? SxPictureError::None
                                                                        : SxPictureError::Truncated;
    }
    const uint64_t data = bytes.size() - at - 2;
    switch (BigEndian16(b + at)) {
        case 0:
            return data >= planes * rowBytes ? SxPictureError::None : SxPictureError::Truncated;
        case 1: {
            const uint64_t counts = planes * (version == 2 ? 4 : 2);
            return data >= counts && CanHold(data - counts, planes * rowBytes, 64) ? SxPictureError::None
                                                                                 : SxPictureError::Truncated;
        }
        default:
            return CanHold(data, planes * rowBytes, kDeflateMaxRatio) ? SxPictureError::None
                                                                      : SxPictureError::Truncated;
    }
}

struct WandDeleter {
    void operator()(MagickWand* wand) const { DestroyMagickWand(wand); }
};

}  // namespace

SxPictureError SxPsdHeadBudget(std::string_view head, uint64_t) { return PsdHeader(head); }

uint64_t SxPsdExtent(SxPictureSource& pieces) {
    const uint64_t size = pieces.size();
    const std::string_view head = pieces.head();
    if (PsdHeader(head) != SxPictureError::None) return size;
    const unsigned char* b = Bytes(head);
    const bool psb = BigEndian16(b + 4) == 2;
    const uint64_t channels = BigEndian16(b + 12), height = BigEndian32(b + 14), width = BigEndian32(b + 18);
    const uint64_t depth = BigEndian16(b + 22);
    uint64_t at = 26;
    for (int section = 0; section < 3; ++section) {
        const bool wide = section == 2 && psb;
        const unsigned char* p = pieces.At(at, wide ? 8 : 4);
        if (!p) return size;
        const uint64_t length = wide ? (uint64_t(BigEndian32(p)) << 32) | BigEndian32(p + 4) : BigEndian32(p);
        at += wide ? 8 : 4;
        if (length > size - std::min(at, size)) return size;
        at += length;
    }
    const uint64_t planes = channels * height, rowBytes = (width * depth + 7) / 8;
    return std::min(size, at + 2 + planes * (psb ? 4 : 2) + 2 * planes * rowBytes);
}

SxDecodedPixels<SxRgbaBytes> SxDecodePsd(SxPictureSource& source) {
    // The header holds the size: "8BPS", version, 6 reserved bytes, channel
    // count, then height and width as 32-bit big-endian numbers.
    const std::string_view head = source.head();
    if (head.size() < 26) return Failed<SxRgbaBytes>(SxPictureError::NotAPicture);
    const unsigned char* header = Bytes(head);
    if (!AcceptableSize(BigEndian32(header + 18), BigEndian32(header + 14))) {
        return Failed<SxRgbaBytes>(SizeError(BigEndian32(header + 18), BigEndian32(header + 14)));
    }
    // Its bytes (no more than its composite can take after its sections) fit
    // the budget its size gives.
    source.budget().ForPicture(BigEndian32(header + 18), BigEndian32(header + 14));
    // ImageMagick reads the composite from one run of the file's bytes, with
    // the resources and layers before it: a copy of what the file holds (so a
    // small file still costs little), for which the budget makes room, as a
    // photo's layers may take far more than its composite.
    if (!source.Memory()) source.budget().Give(source.size());
    if (source.size() > uint64_t(INT32_MAX)) return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    const SxSourceBytes all = source.Bytes();
    if (!all) return Failed<SxRgbaBytes>(all.error());
    const std::string_view bytes = all.view();
    if (const SxPictureError budget = PsdBudget(bytes); budget != SxPictureError::None) {
        return Failed<SxRgbaBytes>(budget);
    }
    SxStartMagickWand();
    std::unique_ptr<MagickWand, WandDeleter> wand(NewMagickWand());
    // Only the first image, the composite: ImageMagick then skips the layers,
    // so a file cut short in its layers still gives the composite.
    if (!wand || MagickSetFormat(wand.get(), "PSD") == MagickFalse ||
        MagickSetFilename(wand.get(), "composite[0]") == MagickFalse) {
        return Failed<SxRgbaBytes>(SxPictureError::NotAPicture);
    }
    const bool read = MagickReadImageBlob(wand.get(), bytes.data(), bytes.size()) != MagickFalse;
    // The reader fills a picture cut short and says so only in its exception.
    ExceptionType severity = UndefinedException;
    char* description = MagickGetException(wand.get(), &severity);
    MagickRelinquishMemory(description);
    const bool damaged = severity >= CorruptImageWarning;
    if (!read || MagickGetNumberImages(wand.get()) == 0) {
        // A file that ends in its pixels (the layers or the composite) is
        // damaged; one that ends before them holds no picture at all.
        uint64_t composite;
        return Failed<SxRgbaBytes>(PsdSections(bytes, &composite) >= 2 ? SxPictureError::Truncated
                                                                       : SxPictureError::NotAPicture);
    }
    MagickResetIterator(wand.get());
    if (MagickSetIteratorIndex(wand.get(), 0) == MagickFalse) return Failed<SxRgbaBytes>(SxPictureError::NotAPicture);
    const ColorspaceType space = MagickGetImageColorspace(wand.get());
    if (space != sRGBColorspace && space != RGBColorspace && space != GRAYColorspace &&
        MagickTransformImageColorspace(wand.get(), sRGBColorspace) == MagickFalse) {
        return Failed<SxRgbaBytes>(SxPictureError::NotAPicture);
    }
    const size_t w = MagickGetImageWidth(wand.get());
    const size_t h = MagickGetImageHeight(wand.get());
    if (w > size_t(INT32_MAX) || h > size_t(INT32_MAX) || !AcceptableSize(int64_t(w), int64_t(h))) {
        return Failed<SxRgbaBytes>(SizeError(int64_t(w), int64_t(h)));
    }
    SxPixelBuffer<SxRgbaBytes> pixels;
    try {
        pixels.reset(SxAllocPixels<SxRgbaBytes>(int64_t(w), int64_t(h)));
    } catch (const std::bad_alloc&) {
        return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    // "BGRA" bytes are the 32-bit word 0xAARRGGBB on a little-endian host;
    // reversed, they are the alpha-first order of SxRgbaBytes.
    for (size_t y = 0; y < h; ++y) {
        SxRgbaBytes* row = pixels.get() + y * w;
        if (MagickExportImagePixels(wand.get(), 0, ssize_t(y), w, 1, "BGRA", CharPixel, row) == MagickFalse) {
            return Failed<SxRgbaBytes>(SxPictureError::NotAPicture);
        }
        SxReverseBytes32(row, row, w);
    }
    SxPremultiplyRow(pixels.get(), w * h);
    return SxDecode::Decoded(std::move(pixels), int(w), int(h),
                             damaged ? SxPictureError::Damaged : SxPictureError::None);
}
