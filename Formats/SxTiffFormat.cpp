#include "Formats/SxTiffFormat.h"

#include <tiffio.h>
#include <wand/MagickWand.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Formats/SxMagickWand.h"
#include "Formats/SxPixelRows.h"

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

// A TIFF's bytes where the walk of its first directory looks: in memory, or
// read from its open file in pieces as the walk reaches them.
struct MemoryBytes {
    std::string_view bytes;
    uint64_t size() const { return bytes.size(); }
    const unsigned char* At(uint64_t at, size_t n) const {
        return at <= bytes.size() && n <= bytes.size() - at ? Bytes(bytes) + at : nullptr;
    }
};
struct FileBytesAt {
    SxPictureSource* pieces;
    uint64_t total;
    uint64_t size() const { return total; }
    const unsigned char* At(uint64_t at, size_t n) { return pieces->At(at, n); }
};

// The budget with what a decode of the picture takes at once: its rows'
// bytes as stored (for libtiff's limit on one allocation).
struct TiffBudget {
    SxPictureBudget budget;
    uint64_t rowsBytes = 0;
};

// The first directory of a classic TIFF: the size, the sample layout, the
// coding and the strips or tiles. Each chunk's bytes count as far as they lie
// in the file, and all of them together as no more than the file; a chunk
// that runs past the end means the file was cut short. No more chunks are
// looked at than the picture can have (libtiff trims a longer list too).
template <typename Source>
TiffBudget DirectoryBudget(Source source) {
    const uint64_t size = source.size();
    // A directory, or values of it, past the end of the file: a TIFF cut short
    // (most writers put the directory after the pixels).
    constexpr TiffBudget kCut = {{SxPictureError::Truncated}};
    const unsigned char* header = source.At(0, 8);
    if (!header) return kCut;
    const bool little = header[0] == 'I';
    bool unread = false;  // a read of the file failed
    const auto read16 = [&](Source& from, uint64_t at) -> uint32_t {
        const unsigned char* p = from.At(at, 2);
        if (!p) {
            unread = true;
            return 0;
        }
        return little ? LittleEndian16(p) : BigEndian16(p);
    };
    const auto read32 = [&](Source& from, uint64_t at) -> uint32_t {
        const unsigned char* p = from.At(at, 4);
        if (!p) {
            unread = true;
            return 0;
        }
        return little ? LittleEndian32(p) : BigEndian32(p);
    };
    const uint64_t directory = read32(source, 4);
    if (directory < 8) return {{SxPictureError::NotAPicture}};  // inside the header
    if (directory > size - 2) return kCut;
    const uint64_t entries = read16(source, directory);
    if (directory + 2 + entries * 12 > size) return kCut;
    uint64_t width = 0, height = 0, bits = 1, samples = 1, compression = 1, planar = 1, tileWidth = 0, tileHeight = 0;
    // The entries of the chunks' offsets and byte counts (strips or tiles).
    uint64_t offsetsAt = 0, offsetsCount = 0, offsetsType = 0, countsAt = 0, countsCount = 0, countsType = 0;
    for (uint64_t e = 0; e < entries && !unread; ++e) {
        const uint64_t at = directory + 2 + e * 12;
        const uint32_t tag = read16(source, at), type = read16(source, at + 2), count = read32(source, at + 4);
        const uint64_t unit = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (unit == 0 || count == 0) continue;
        // Values of four bytes or less stand in the entry, longer ones elsewhere.
        const uint64_t values = uint64_t(count) * unit <= 4 ? at + 8 : read32(source, at + 8);
        if (values > size || uint64_t(count) * unit > size - values) return kCut;
        const uint64_t first = unit == 2 ? read16(source, values) : read32(source, values);
        switch (tag) {
            case 256: width = first; break;
            case 257: height = first; break;
            case 258: bits = first; break;
            case 259: compression = first; break;
            case 277: samples = first; break;
            case 284: planar = first; break;
            case 322: tileWidth = first; break;
            case 323: tileHeight = first; break;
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
    if (unread) return kCut;
    if (!AcceptableSize(int64_t(width), int64_t(height))) return {{SizeError(int64_t(width), int64_t(height))}};
    TiffBudget result;
    SxPictureBudget& budget = result.budget;
    const uint64_t planes = planar == 2 ? samples : 1;
    // The most chunks the picture has: a strip a row, or its tiles.
    const uint64_t chunks = tileWidth > 0 && tileHeight > 0
                                ? ((width + tileWidth - 1) / tileWidth) * ((height + tileHeight - 1) / tileHeight) * planes
                                : height * planes;
    uint64_t data = 0;
    if (countsCount == 0 || countsCount != offsetsCount) {
        data = size;  // no byte counts: the reader estimates them from the file
    } else {
        Source offsets = source, counts = source;
        for (uint64_t i = 0; i < std::min(countsCount, chunks); ++i) {
            const uint64_t offset = offsetsType == 2 ? read16(offsets, offsetsAt + i * 2) : read32(offsets, offsetsAt + i * 4);
            const uint64_t count = countsType == 2 ? read16(counts, countsAt + i * 2) : read32(counts, countsAt + i * 4);
            const uint64_t inFile = offset >= size ? 0 : std::min(count, size - offset);
            if (inFile < count) budget.cut = true;
            data += inFile;
        }
        if (unread) return kCut;
        data = std::min(data, size);
    }
    const uint64_t pixels = width * height;
    const uint64_t rowBytes = planar == 2 ? samples * ((width * bits + 7) / 8) : (width * samples * bits + 7) / 8;
    const uint64_t needed = height * rowBytes;
    result.rowsBytes = needed;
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
    return result;
}


// ---- Decoding ----

// Where libtiff reads: the bytes in memory (mapped for it), or the open file.
struct TiffSource {
    std::string_view bytes;
    SxPlatform::FileReader* file = nullptr;
    uint64_t size = 0, at = 0;
};

tmsize_t ReadSource(thandle_t handle, void* out, tmsize_t n) {
    TiffSource& s = *static_cast<TiffSource*>(handle);
    if (n < 0) return -1;
    if (s.at >= s.size) return 0;
    const size_t wanted = size_t(std::min<uint64_t>(uint64_t(n), s.size - s.at));
    if (s.file) {
        const int64_t got = s.file->ReadAt(s.at, static_cast<char*>(out), wanted);
        if (got < 0) return -1;
        s.at += uint64_t(got);
        return tmsize_t(got);
    }
    std::memcpy(out, s.bytes.data() + s.at, wanted);
    s.at += wanted;
    return tmsize_t(wanted);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekSource(thandle_t handle, toff_t offset, int whence) {
    TiffSource& s = *static_cast<TiffSource*>(handle);
    const uint64_t base = whence == SEEK_CUR ? s.at : whence == SEEK_END ? s.size : 0;
    s.at = base + offset;  // toff_t wraps as libtiff's own seeks do
    return s.at;
}

int CloseNothing(thandle_t) { return 0; }

toff_t SourceSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }

int MapSource(thandle_t handle, void** base, toff_t* size) {
    const TiffSource& s = *static_cast<TiffSource*>(handle);
    if (s.file) return 0;
    *base = const_cast<char*>(s.bytes.data());
    *size = s.size;
    return 1;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

int QuietTiffMessageOf(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// 16 bits to 8, rounded (as Qt brings them down).
inline uint8_t Down16(uint32_t v) { return uint8_t((v + 128 - ((v + 128) >> 8)) >> 8); }

// A 16-bit colour premultiplied by its alpha brought back to straight, as
// Qt's conversion of a premultiplied 64-bit picture does.
inline uint32_t Unpremultiplied16(uint32_t c, uint32_t a) {
    if (a == 0xFFFF || a == 0) return c;
    return std::min<uint32_t>(0xFFFF, (c * 0xFFFF + a / 2) / a);
}

// How the rows of a picture read row by row become pixels.
enum class RowKind { Mono, Grey8, Grey16, Indexed8, Rgb16, Rgba16, Rgba16Premultiplied };

// The rows of the first directory one at a time, from strips or from tiles,
// `bits` a pixel.
class TiffRows {
public:
    TiffRows(TIFF* tiff, uint32_t width, uint32_t height, size_t bits)
        : tiff_(tiff), width_(width), height_(height), bits_(bits), rowBytes_((size_t(width) * bits + 7) / 8) {}
    // The next row's bytes, or null when its data cannot be read.
    const unsigned char* Row(uint32_t y) {
        if (!TIFFIsTiled(tiff_)) {
            const uint64_t scanline = uint64_t(TIFFScanlineSize64(tiff_));
            if (scanline < rowBytes_) return nullptr;
            row_.resize(size_t(scanline));
            return TIFFReadScanline(tiff_, row_.data(), y, 0) < 0 ? nullptr : row_.data();
        }
        uint32_t tileWidth = 0, tileHeight = 0;
        if (!TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tileHeight) ||
            tileWidth == 0 || tileHeight == 0 || tileWidth % 8 != 0) {
            return nullptr;
        }
        if (!band_.empty() && y >= bandTop_ && y - bandTop_ < tileHeight) return band_.data() + size_t(y - bandTop_) * rowBytes_;
        // The band of tiles that holds the row, laid out as whole rows.
        const uint64_t tileBytes = uint64_t(TIFFTileSize64(tiff_));
        const uint64_t tileRowBytes = tileBytes / tileHeight;
        const size_t tileWidthBytes = size_t(tileWidth) * bits_ / 8;
        if (tileBytes == 0 || tileRowBytes < tileWidthBytes) return nullptr;
        tile_.resize(size_t(tileBytes));
        band_.assign(size_t(tileHeight) * rowBytes_, 0);
        bandTop_ = y - y % tileHeight;
        for (uint32_t x = 0; x < width_; x += tileWidth) {
            if (TIFFReadTile(tiff_, tile_.data(), x, bandTop_, 0, 0) < 0) return nullptr;
            const size_t at = size_t(x) * bits_ / 8;
            const size_t copy = std::min(tileWidthBytes, rowBytes_ - at);
            for (uint32_t i = 0; i < tileHeight && bandTop_ + i < height_; ++i) {
                std::memcpy(band_.data() + size_t(i) * rowBytes_ + at, tile_.data() + size_t(i) * size_t(tileRowBytes), copy);
            }
        }
        return band_.data() + size_t(y - bandTop_) * rowBytes_;
    }

private:
    TIFF* tiff_;
    uint32_t width_, height_;
    size_t bits_, rowBytes_;
    std::vector<unsigned char> row_, tile_, band_;
    uint32_t bandTop_ = 0;
};

// Decodes the rows of a picture whose layout is read row by row.
bool DecodeRows(TIFF* tiff, RowKind kind, uint16_t photometric, uint32_t w, uint32_t h, SxRgbaBytes* pixels) {
    SxRgbaBytes colours[256];
    if (kind == RowKind::Indexed8) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        const bool grey = photometric != PHOTOMETRIC_PALETTE;
        if (!grey && (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)) return false;
        for (int i = 0; i < 256; ++i) {
            const uint8_t level = photometric == PHOTOMETRIC_MINISBLACK ? uint8_t(i) : uint8_t(255 - i);
            colours[i] = grey ? SxRgbaBytes(255, level, level, level)
                              : SxRgbaBytes(255, uint8_t(red[i] >> 8), uint8_t(green[i] >> 8), uint8_t(blue[i] >> 8));
        }
    }
    const size_t bits = kind == RowKind::Mono ? 1 : kind == RowKind::Grey16 ? 16 : kind == RowKind::Rgb16 ? 48
                        : kind == RowKind::Rgba16 || kind == RowKind::Rgba16Premultiplied ? 64
                                                                                          : 8;
    TiffRows rows(tiff, w, h, bits);
    const uint8_t black = photometric == PHOTOMETRIC_MINISBLACK ? 0 : 255;
    for (uint32_t y = 0; y < h; ++y) {
        const unsigned char* row = rows.Row(y);
        if (!row) return false;
        const auto* words = reinterpret_cast<const uint16_t*>(row);  // libtiff gives them in the host's order
        SxRgbaBytes* out = pixels + size_t(y) * size_t(w);
        for (uint32_t x = 0; x < w; ++x) {
            switch (kind) {
                case RowKind::Mono: {
                    const uint8_t level = (row[x / 8] >> (7 - x % 8)) & 1 ? uint8_t(255 - black) : black;
                    out[x] = SxRgbaBytes(255, level, level, level);
                    break;
                }
                case RowKind::Grey8: out[x] = SxRgbaBytes(255, row[x], row[x], row[x]); break;
                case RowKind::Grey16: {
                    const uint8_t level = Down16(words[x]);
                    out[x] = SxRgbaBytes(255, level, level, level);
                    break;
                }
                case RowKind::Indexed8: out[x] = colours[row[x]]; break;
                case RowKind::Rgb16:
                    out[x] = SxRgbaBytes(255, Down16(words[3 * x]), Down16(words[3 * x + 1]), Down16(words[3 * x + 2]));
                    break;
                case RowKind::Rgba16:
                case RowKind::Rgba16Premultiplied: {
                    const uint32_t a = words[4 * x + 3];
                    uint32_t c[3] = {words[4 * x], words[4 * x + 1], words[4 * x + 2]};
                    if (kind == RowKind::Rgba16Premultiplied) {
                        for (uint32_t& v : c) v = Unpremultiplied16(v, a);
                    }
                    out[x] = SxRgbaBytes(Down16(a), Down16(c[0]), Down16(c[1]), Down16(c[2]));
                    break;
                }
            }
        }
        if (kind == RowKind::Rgba16 || kind == RowKind::Rgba16Premultiplied) SxPremultiplyRow(out, w);
    }
    return true;
}

// The picture of an open TIFF: its first directory, by the layout Qt's
// reader chose for it. False when libtiff cannot read it.
bool DecodeOpen(TIFF* tiff, uint32_t w, uint32_t h, SxRgbaBytes* pixels) {
    uint16_t photometric = 0, bits = 1, samples = 1, format = SAMPLEFORMAT_VOID;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (format == SAMPLEFORMAT_IEEEFP) return false;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    uint16_t extraCount = 0;
    uint16_t* extras = nullptr;
    const bool hasExtras = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras) && extraCount > 0 && extras;
    // Which alpha the file names: none or unspecified is taken as straight.
    const bool namedAlpha = hasExtras && extras[0] != EXTRASAMPLE_UNSPECIFIED;
    std::optional<RowKind> kind;
    if (grey && bits == 1 && samples == 1) {
        kind = RowKind::Mono;
    } else if (photometric == PHOTOMETRIC_MINISBLACK && bits == 8 && samples == 1) {
        kind = RowKind::Grey8;
    } else if (photometric == PHOTOMETRIC_MINISBLACK && bits == 16 && samples == 1) {
        kind = RowKind::Grey16;
    } else if ((grey || photometric == PHOTOMETRIC_PALETTE) && bits == 8 && samples == 1) {
        kind = RowKind::Indexed8;
    } else if (bits == 16 && photometric == PHOTOMETRIC_RGB && samples == 3) {
        kind = RowKind::Rgb16;
    } else if (bits == 16 && photometric == PHOTOMETRIC_RGB && samples == 4) {
        kind = namedAlpha && extras[0] != EXTRASAMPLE_UNASSALPHA ? RowKind::Rgba16Premultiplied : RowKind::Rgba16;
    } else if (bits == 16 && samples < 4 && samples != 2 && photometric == PHOTOMETRIC_MINISBLACK) {
        return false;  // grey in three samples: Qt's reader gave nothing usable
    }
    if (kind) {
        uint16_t planar = PLANARCONFIG_CONTIG;
        TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar);
        if (planar != PLANARCONFIG_CONTIG && *kind != RowKind::Mono && *kind != RowKind::Grey8 &&
            *kind != RowKind::Grey16 && *kind != RowKind::Indexed8) {
            return false;
        }
        return DecodeRows(tiff, *kind, photometric, w, h, pixels);
    }
    // libtiff's RGBA reader, the rows as stored (the orientation asked for is
    // the file's own), each pixel the bytes red, green, blue, alpha.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) || orientation < 1 || orientation > 8) {
        orientation = ORIENTATION_TOPLEFT;
    }
    if (!TIFFReadRGBAImageOriented(tiff, w, h, reinterpret_cast<uint32_t*>(pixels), orientation, 1)) return false;
    const SxArgbWords alpha = samples < 4 ? SxArgbWords::Opaque
                              : namedAlpha ? SxArgbWords::Premultiplied
                                           : SxArgbWords::Straight;
    // Red, green, blue, alpha bytes are the word 0xAABBGGRR: swap red and blue
    // into 0xAARRGGBB.
    uint32_t* words = reinterpret_cast<uint32_t*>(pixels);
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = words[i];
        words[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16);
    }
    SxArgbWordsToPixels(pixels, pixels, count, alpha);
    return true;
}

SxDecodedPixels<SxRgbaBytes> Decode(TiffSource source, TiffBudget budget) {
    using SxDecode::Failed;
    if (budget.budget.error != SxPictureError::None) return Failed<SxRgbaBytes>(budget.budget.error);
    SxPrepareTiffForQt();
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    // No one allocation of libtiff's beyond what the picture's rows take as
    // stored, twice over (a strip's coded and decoded bytes), and 64 MiB.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(std::max<uint64_t>(2 * budget.rowsBytes, uint64_t(64) << 20)));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietTiffMessageOf, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietTiffMessageOf, nullptr);
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("tiff", "r", &source, ReadSource, WriteNothing,
                                                                    SeekSource, CloseNothing, SourceSize, MapSource,
                                                                    UnmapNothing, options.get()));
    const SxPictureError unread = budget.budget.cut ? SxPictureError::Truncated : SxPictureError::NotAPicture;
    uint32_t w = 0, h = 0;
    if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h)) {
        return Failed<SxRgbaBytes>(unread);
    }
    if (!AcceptableSize(w, h)) return Failed<SxRgbaBytes>(SizeError(w, h));
    SxPixelBuffer<SxRgbaBytes> pixels;
    try {
        pixels.reset(SxAllocPixels<SxRgbaBytes>(w, h));
    } catch (const std::bad_alloc&) {
        return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    if (!DecodeOpen(tiff.get(), w, h, pixels.get())) return Failed<SxRgbaBytes>(unread);
    return SxDecode::Decoded(std::move(pixels), int(w), int(h),
                             budget.budget.cut ? SxPictureError::Damaged : SxPictureError::None);
}

}  // namespace

SxPictureBudget SxTiffBudget(std::string_view bytes) { return DirectoryBudget(MemoryBytes{bytes}).budget; }

SxDecodedPixels<SxRgbaBytes> SxDecodeTiff(std::string_view bytes) {
    TiffSource source;
    source.bytes = bytes;
    source.size = bytes.size();
    return Decode(source, DirectoryBudget(MemoryBytes{bytes}));
}

std::optional<SxDecodedPixels<SxRgbaBytes>> SxDecodeTiffFile(std::string_view, SxPlatform::FileReader& file) {
    TiffSource source;
    source.file = &file;
    source.size = file.size();
    SxPictureSource pieces(file, {});
    return Decode(source, DirectoryBudget(FileBytesAt{&pieces, file.size()}));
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
