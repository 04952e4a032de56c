#include "Formats/SxTiffFormat.h"

#include <tiffio.h>
#include <wand/MagickWand.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "Formats/SxMagickWand.h"
#include "Formats/SxPixelRows.h"
#include "Foundation/SxJobs.h"
#include "Foundation/SxSystem.h"
#include "Image/Core/SxParallel.h"
#include "Image/Core/SxReadyPixels.h"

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

// The unsigned number of n (2, 4 or 8) bytes in the file's byte order.
uint64_t Number(const unsigned char* p, size_t n, bool little) {
    if (n == 2) return little ? LittleEndian16(p) : BigEndian16(p);
    if (n == 4) return little ? LittleEndian32(p) : BigEndian32(p);
    const uint64_t low = little ? LittleEndian32(p) : BigEndian32(p + 4);
    const uint64_t high = little ? LittleEndian32(p + 4) : BigEndian32(p);
    return high << 32 | low;
}

// The first directory of a classic TIFF or a BigTIFF: the size, the sample
// layout, the coding and the strips or tiles. Each chunk's bytes count as
// far as they lie in the file, and all of them together as no more than the
// file; a chunk that runs past the end means the file was cut short. No more
// chunks are looked at than the picture can have (libtiff trims a longer
// list too).
SxPictureBudget DirectoryBudget(SxPictureSource& source) {
    const uint64_t size = source.size();
    // A directory, or values of it, past the end of the file: a TIFF cut short
    // (most writers put the directory after the pixels).
    constexpr SxPictureBudget kCut = {SxPictureError::Truncated};
    const unsigned char* header = source.At(0, 16);
    if (!header) header = source.At(0, 8);
    if (!header) return kCut;
    const bool little = header[0] == 'I';
    // BigTIFF: 8-byte offsets and counts, entries of 20 bytes.
    const bool big = (little ? LittleEndian16(header + 2) : BigEndian16(header + 2)) == 43;
    bool unread = false;  // a read of the file failed
    const auto read = [&](uint64_t at, size_t n) -> uint64_t {
        const unsigned char* p = source.At(at, n);
        if (!p) {
            unread = true;
            return 0;
        }
        return Number(p, n, little);
    };
    const size_t offsetBytes = big ? 8 : 4, countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
    const uint64_t directory = read(big ? 8 : 4, offsetBytes);
    if (unread) return kCut;
    if (directory < (big ? 16u : 8u)) return {SxPictureError::NotAPicture};  // inside the header
    if (directory > size - countBytes) return kCut;
    const uint64_t entries = read(directory, countBytes);
    if (entries > size / entryBytes || directory + countBytes + entries * entryBytes > size) return kCut;
    uint64_t width = 0, height = 0, bits = 1, samples = 1, compression = 1, planar = 1, tileWidth = 0, tileHeight = 0;
    uint64_t photometric = 0, subsampleX = 2, subsampleY = 2;
    // The entries of the chunks' offsets and byte counts (strips or tiles).
    uint64_t offsetsAt = 0, offsetsCount = 0, offsetsType = 0, countsAt = 0, countsCount = 0, countsType = 0;
    for (uint64_t e = 0; e < entries && !unread; ++e) {
        const uint64_t at = directory + countBytes + e * entryBytes;
        const uint64_t tag = read(at, 2), type = read(at + 2, 2), count = read(at + 4, offsetBytes);
        const uint64_t unit = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (unit == 0 || count == 0 || count > size) continue;
        // Values that fit stand in the entry, longer ones elsewhere.
        const uint64_t valueAt = at + 4 + offsetBytes;
        const uint64_t values = count * unit <= offsetBytes ? valueAt : read(valueAt, offsetBytes);
        if (values > size || count * unit > size - values) return kCut;
        const uint64_t first = read(values, size_t(unit));
        switch (tag) {
            case 256: width = first; break;
            case 257: height = first; break;
            case 258: bits = first; break;
            case 259: compression = first; break;
            case 262: photometric = first; break;
            case 277: samples = first; break;
            case 284: planar = first; break;
            case 322: tileWidth = first; break;
            case 323: tileHeight = first; break;
            case 530:
                subsampleX = first;
                if (count > 1) subsampleY = read(values + unit, size_t(unit));
                break;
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
    if (!AcceptableSize(int64_t(width), int64_t(height))) return {SizeError(int64_t(width), int64_t(height))};
    SxPictureBudget budget;
    const uint64_t planes = planar == 2 ? samples : 1;
    // The most chunks the picture has: a strip a row, or its tiles.
    const uint64_t chunks = tileWidth > 0 && tileHeight > 0
                                ? ((width + tileWidth - 1) / tileWidth) * ((height + tileHeight - 1) / tileHeight) * planes
                                : height * planes;
    uint64_t data = 0;
    if (countsCount == 0 || countsCount != offsetsCount) {
        data = size;  // no byte counts: the reader estimates them from the file
    } else {
        // The two lists read a block of entries at a time.
        constexpr uint64_t kBlock = 1024;
        unsigned char offsets[kBlock * 8], counts[kBlock * 8];
        const uint64_t total = std::min(countsCount, chunks);
        for (uint64_t i = 0; i < total; i += kBlock) {
            const uint64_t n = std::min(kBlock, total - i);
            if (source.ReadAt(offsetsAt + i * offsetsType, offsets, size_t(n * offsetsType)) != int64_t(n * offsetsType) ||
                source.ReadAt(countsAt + i * countsType, counts, size_t(n * countsType)) != int64_t(n * countsType)) {
                return kCut;
            }
            for (uint64_t j = 0; j < n; ++j) {
                const uint64_t offset = Number(offsets + j * offsetsType, size_t(offsetsType), little);
                const uint64_t count = Number(counts + j * countsType, size_t(countsType), little);
                const uint64_t inFile = offset >= size ? 0 : std::min(count, size - offset);
                if (inFile < count) budget.cut = true;
                data += inFile;
            }
        }
        data = std::min(data, size);
    }
    const uint64_t pixels = width * height;
    const uint64_t rowBytes = planar == 2 ? samples * ((width * bits + 7) / 8) : (width * samples * bits + 7) / 8;
    uint64_t needed = height * rowBytes;
    // Subsampled YCbCr: a block of luma samples and two chroma samples.
    const bool subsampled = photometric == 6 && planar == 1 && samples == 3 && compression != 6 && compression != 7 &&
                            subsampleX >= 1 && subsampleX <= 4 && subsampleY >= 1 && subsampleY <= 4;
    if (subsampled) {
        const uint64_t blocks = ((width + subsampleX - 1) / subsampleX) * ((height + subsampleY - 1) / subsampleY);
        needed = (blocks * (subsampleX * subsampleY + 2) * bits + 7) / 8;
    }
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


// ---- Decoding ----

// Where libtiff reads: the picture's source, through a position of each
// handle's own (samples in planes are read through a handle a plane), its
// bytes mapped for libtiff when they are in memory.
struct TiffStream {
    SxPictureSource* source = nullptr;
    uint64_t at = 0;
};

tmsize_t ReadSource(thandle_t handle, void* out, tmsize_t n) {
    TiffStream& s = *static_cast<TiffStream*>(handle);
    if (n < 0) return -1;
    const int64_t got = s.source->ReadAt(s.at, out, size_t(n));
    if (got < 0) return -1;
    s.at += uint64_t(got);
    return tmsize_t(got);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekSource(thandle_t handle, toff_t offset, int whence) {
    TiffStream& s = *static_cast<TiffStream*>(handle);
    const uint64_t base = whence == SEEK_CUR ? s.at : whence == SEEK_END ? s.source->size() : 0;
    s.at = base + offset;  // toff_t wraps as libtiff's own seeks do
    return s.at;
}

int CloseNothing(thandle_t) { return 0; }

toff_t SourceSize(thandle_t handle) { return static_cast<TiffStream*>(handle)->source->size(); }

int MapSource(thandle_t handle, void** base, toff_t* size) {
    const std::optional<std::string_view> memory = static_cast<TiffStream*>(handle)->source->Memory();
    if (!memory) return 0;
    *base = const_cast<char*>(memory->data());
    *size = memory->size();
    return 1;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

int QuietTiffMessageOf(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// 16 bits to 8, rounded (as Qt brings them down, and ImageMagick's Q16 to bytes).
inline uint8_t Down16(uint32_t v) { return uint8_t((v + 128 - ((v + 128) >> 8)) >> 8); }

// A 16-bit colour premultiplied by its alpha brought back to straight, as
// Qt's conversion of a premultiplied 64-bit picture does.
inline uint32_t Unpremultiplied16(uint32_t c, uint32_t a) {
    if (a == 0xFFFF || a == 0) return c;
    return std::min<uint32_t>(0xFFFF, (c * 0xFFFF + a / 2) / a);
}

// A floating-point sample on ImageMagick's 16-bit scale: 0 to 1 is 0 to
// 65535, rounded, what lies outside clamped (and not a number is 0).
inline uint32_t FloatQuantum(float f) {
    const float v = 65535.0f * f;
    if (!(v > 0.0f)) return 0;
    if (v >= 65535.0f) return 65535;
    return uint32_t(double(v) + 0.5);
}

inline float HalfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {  // subnormal: 2^-24 steps
            const float v = float(mantissa) * (1.0f / 16777216.0f);
            return sign ? -v : v;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// How one stored sample reads.
enum class SampleType { U8, U16, F16, F32 };

// The colour model of pictures read row by row.
enum class Colours { Grey, Rgb, Cmyk };

// Which alpha a picture holds (the sample after its colours).
enum class Alpha { None, Straight, Premultiplied };

// What a row of stored samples is, and how it becomes pixels.
struct RowLayout {
    Colours colours = Colours::Rgb;
    uint32_t samples = 1;  // stored a pixel
    uint32_t colourSamples = 1;
    Alpha alpha = Alpha::None;
    bool whiteIsZero = false;
    SxRgbaBytes table[256];  // 1- and 8-bit grey levels and 8-bit palettes
};

template <SampleType T>
inline uint32_t Quantum(const unsigned char* row, size_t i) {
    if constexpr (T == SampleType::U8) {
        return row[i] * 257u;
    } else if constexpr (T == SampleType::U16) {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);  // libtiff gives them in the host's order
        return v;
    } else if constexpr (T == SampleType::F16) {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return FloatQuantum(HalfToFloat(v));
    } else {
        float v;
        std::memcpy(&v, row + 4 * i, 4);
        return FloatQuantum(v);
    }
}

// CMYK on ImageMagick's 16-bit scale to red, green and blue.
inline uint32_t InkToLight(uint32_t ink, uint32_t black) {
    const double v = 65535.0 - (double(ink) * (65535.0 - double(black)) / 65535.0 + double(black));
    return v <= 0.0 ? 0 : v >= 65535.0 ? 65535 : uint32_t(v + 0.5);
}

// `count` pixels of a row of samples: grey, RGB or CMYK with or without
// alpha. 8-bit colours are taken as they are (8-bit CMYK as libtiff's RGBA
// reader turns it to RGB), deeper ones brought to 8 bits rounded; a
// premultiplied deeper colour is made straight before it is rounded.
template <SampleType T, Colours C, Alpha A>
void SampleRow(const RowLayout& l, const unsigned char* row, uint32_t count, SxRgbaBytes* out) {
    const uint32_t n = l.samples;
    constexpr bool kBytes = T == SampleType::U8;
    for (uint32_t x = 0; x < count; ++x) {
        const size_t s = size_t(x) * n;
        if constexpr (kBytes && C == Colours::Rgb && A != Alpha::Straight) {
            // 8-bit RGB, opaque or premultiplied: the bytes as they are.
            out[x] = SxRgbaBytes(A == Alpha::None ? 255 : row[s + 3], row[s], row[s + 1], row[s + 2]);
            continue;
        }
        uint32_t c[3];
        if constexpr (C == Colours::Grey) {
            c[0] = Quantum<T>(row, s);
            if (l.whiteIsZero) c[0] = 65535 - c[0];
            c[1] = c[2] = c[0];
        } else if constexpr (C == Colours::Rgb) {
            for (uint32_t i = 0; i < 3; ++i) c[i] = Quantum<T>(row, s + i);
        } else if constexpr (kBytes) {
            const uint32_t k = 255 - row[s + 3];
            for (uint32_t i = 0; i < 3; ++i) c[i] = (k * (255 - row[s + i]) / 255) * 257;
        } else {
            const uint32_t k = Quantum<T>(row, s + 3);
            for (uint32_t i = 0; i < 3; ++i) c[i] = InkToLight(Quantum<T>(row, s + i), k);
        }
        uint32_t a = 65535;
        if constexpr (A != Alpha::None) {
            a = Quantum<T>(row, s + l.colourSamples);
            if constexpr (!kBytes && A == Alpha::Premultiplied) {
                for (uint32_t& v : c) v = Unpremultiplied16(v, a);
            }
        }
        out[x] = SxRgbaBytes(Down16(a), Down16(c[0]), Down16(c[1]), Down16(c[2]));
    }
    if constexpr (A == Alpha::Straight || (!kBytes && A == Alpha::Premultiplied)) SxPremultiplyRow(out, count);
}

using RowConverter = void (*)(const RowLayout&, const unsigned char*, uint32_t, SxRgbaBytes*);

template <SampleType T, Colours C>
RowConverter SampleRowOf(Alpha alpha) {
    switch (alpha) {
        case Alpha::None: return SampleRow<T, C, Alpha::None>;
        case Alpha::Straight: return SampleRow<T, C, Alpha::Straight>;
        default: return SampleRow<T, C, Alpha::Premultiplied>;
    }
}

template <SampleType T>
RowConverter SampleRowOf(Colours colours, Alpha alpha) {
    switch (colours) {
        case Colours::Grey: return SampleRowOf<T, Colours::Grey>(alpha);
        case Colours::Rgb: return SampleRowOf<T, Colours::Rgb>(alpha);
        default: return SampleRowOf<T, Colours::Cmyk>(alpha);
    }
}

// The converter of a row of samples of this type, colours and alpha.
RowConverter SampleRowOf(SampleType type, Colours colours, Alpha alpha) {
    switch (type) {
        case SampleType::U8: return SampleRowOf<SampleType::U8>(colours, alpha);
        case SampleType::U16: return SampleRowOf<SampleType::U16>(colours, alpha);
        case SampleType::F16: return SampleRowOf<SampleType::F16>(colours, alpha);
        default: return SampleRowOf<SampleType::F32>(colours, alpha);
    }
}

// 1-bit grey, and 8-bit grey or palette indices, through the layout's table.
void BitRow(const RowLayout& l, const unsigned char* row, uint32_t count, SxRgbaBytes* out) {
    for (uint32_t x = 0; x < count; ++x) out[x] = l.table[(row[x / 8] >> (7 - x % 8)) & 1];
}
void ByteRow(const RowLayout& l, const unsigned char* row, uint32_t count, SxRgbaBytes* out) {
    for (uint32_t x = 0; x < count; ++x) out[x] = l.table[row[x]];
}

// A picture read row by row: its layout, its converter, and how its samples
// lie.
struct RowPlan {
    RowLayout layout;
    RowConverter convert = nullptr;
    uint32_t bits = 8;  // a sample
    bool planes = false;
};

// The row-by-row plan for the open TIFF's layout; none when libtiff's RGBA
// reader is to read it. False in `readable` when it cannot be read at all.
std::optional<RowPlan> PlanRows(TIFF* tiff, bool& readable) {
    readable = true;
    uint16_t photometric = 0, bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE, inkSet = INKSET_CMYK;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
        readable = false;
        return std::nullopt;
    }
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_INKSET, &inkSet);
    uint16_t extraCount = 0;
    uint16_t* extras = nullptr;
    const bool hasExtras = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras) && extraCount > 0 && extras;
    const bool floating = format == SAMPLEFORMAT_IEEEFP;
    if (floating && bits != 16 && bits != 32) {
        readable = false;
        return std::nullopt;
    }
    RowPlan plan;
    RowLayout& l = plan.layout;
    plan.bits = bits;
    plan.planes = planar == PLANARCONFIG_SEPARATE && samples > 1;
    l.samples = samples;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    l.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
    if (!floating && grey && samples == 1 && (bits == 1 || bits == 8)) {
        // A table of levels: black and white, or 256 greys.
        for (int i = 0; i < 256; ++i) {
            const uint8_t level = uint8_t(bits == 1 ? (i & 1) * 255 : i);
            const uint8_t shown = l.whiteIsZero ? uint8_t(255 - level) : level;
            l.table[i] = SxRgbaBytes(255, shown, shown, shown);
        }
        plan.convert = bits == 1 ? BitRow : ByteRow;
        return plan;
    }
    if (!floating && photometric == PHOTOMETRIC_PALETTE && samples == 1 && bits == 8) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
            readable = false;
            return std::nullopt;
        }
        for (int i = 0; i < 256; ++i) l.table[i] = SxRgbaBytes(255, uint8_t(red[i] >> 8), uint8_t(green[i] >> 8), uint8_t(blue[i] >> 8));
        plan.convert = ByteRow;
        return plan;
    }
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && samples == 3 && bits == 8 && !floating) {
        // libjpeg gives the colours as RGB.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        photometric = PHOTOMETRIC_RGB;
    }
    if (grey && bits == 16 && samples == 3 && !floating) {
        readable = false;  // grey in three samples: Qt's reader gave nothing usable
        return std::nullopt;
    }
    if (grey && samples <= 2 && bits >= 8 && (floating || !l.whiteIsZero || samples == 2)) {
        l.colours = Colours::Grey;
        l.colourSamples = 1;
    } else if (photometric == PHOTOMETRIC_RGB && samples >= 3 && bits >= 8) {
        l.colours = Colours::Rgb;
        l.colourSamples = 3;
    } else if (photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && samples >= 4 && bits >= 8) {
        l.colours = Colours::Cmyk;
        l.colourSamples = 4;
    } else {
        if (floating) readable = false;  // libtiff's RGBA reader reads no floating-point samples
        return std::nullopt;
    }
    if (bits != 8 && bits != 16 && bits != 32) return std::nullopt;
    if (bits == 32 && !floating) return std::nullopt;
    // The sample after the colours is alpha when the file says it holds one
    // more (associated alpha is premultiplied, any other straight), and for
    // RGB in four samples.
    if (samples > l.colourSamples && hasExtras) {
        l.alpha = extras[0] == EXTRASAMPLE_ASSOCALPHA ? Alpha::Premultiplied : Alpha::Straight;
    } else if (l.colours == Colours::Rgb && samples == 4) {
        l.alpha = Alpha::Straight;
    }
    // Of samples in planes only those of the colours and alpha are read.
    if (plan.planes) l.samples = l.colourSamples + (l.alpha == Alpha::None ? 0 : 1);
    const SampleType type = !floating ? (bits == 8 ? SampleType::U8 : SampleType::U16)
                                      : (bits == 16 ? SampleType::F16 : SampleType::F32);
    plan.convert = SampleRowOf(type, l.colours, l.alpha);
    return plan;
}

using Scratch = SxBudgetBuffer<unsigned char>;

// Samples laid in planes brought together, `count` pixels from `from` bytes
// into each plane's buffer.
void Interleave(const std::vector<Scratch>& planes, size_t from, uint32_t count, size_t sampleBytes, unsigned char* out) {
    const size_t n = planes.size();
    for (size_t p = 0; p < n; ++p) {
        const unsigned char* in = planes[p].data() + from;
        for (uint32_t x = 0; x < count; ++x) std::memcpy(out + (size_t(x) * n + p) * sampleBytes, in + size_t(x) * sampleBytes, sampleBytes);
    }
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Why a read gave no picture.
enum class ReadFailure { None, Unread, OverBudget };

// The scanlines of contiguous samples held at once in each of two bands.
constexpr uint64_t kStripBandBytes = uint64_t(4) << 20;

// Strips of contiguous samples, read a band of scanlines at a time into one
// of two buffers from the budget: while libtiff decodes the next band into
// one, the rows of the band before it in the other are turned into pixels
// by the row driver, on a job of its own (on the calling thread when the
// driver has one thread).
ReadFailure ReadStripBands(TIFF* tiff, const RowPlan& plan, uint32_t w, uint32_t h, SxRgbaBytes* pixels,
                           SxDecodeBudget& budget, uint64_t scanline) {
    if (scanline > SIZE_MAX) return ReadFailure::OverBudget;
    const uint32_t bandRows = uint32_t(std::clamp<uint64_t>(kStripBandBytes / scanline, 1, h));
    const size_t line = size_t(scanline);
    Scratch bands[2];
    for (Scratch& band : bands) {
        if (uint64_t(bandRows) * scanline > SIZE_MAX) return ReadFailure::OverBudget;
        band = SxTakeBuffer<unsigned char>(budget, size_t(bandRows) * line);
        if (!band) return ReadFailure::OverBudget;
    }
    const auto convert = [&plan, w, pixels, line](const unsigned char* band, uint32_t top, uint32_t rows) {
        SxParallelRows(int(top), int(top + rows), int64_t(w), [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                plan.convert(plan.layout, band + size_t(uint32_t(y) - top) * line, w, pixels + size_t(y) * w);
            }
        });
    };
    const bool overlapped = SxPlatform::ThreadCount() > 1 && h > bandRows;
    std::atomic<bool> lost{false};  // a job's driver could not run (no memory)
    SxJob converting;  // last: it ends before the bands go
    for (uint32_t top = 0, next = 0; top < h; top += bandRows, next ^= 1) {
        const uint32_t rows = std::min(bandRows, h - top);
        unsigned char* band = bands[next].data();
        for (uint32_t i = 0; i < rows; ++i) {
            if (TIFFReadScanline(tiff, band + size_t(i) * line, top + i, 0) < 0) return ReadFailure::Unread;
        }
        converting.Wait();
        if (!overlapped) {
            convert(band, top, rows);
            continue;
        }
        converting = SxStartJob("sx-tiff-rows", SxJobPriority::Normal, [&convert, &lost, band, top, rows](const SxJobStop&) {
            try {
                convert(band, top, rows);
            } catch (...) {
                lost.store(true);
            }
        });
    }
    converting.Wait();
    return lost.load() ? ReadFailure::OverBudget : ReadFailure::None;
}

// Whether the strips of contiguous samples of a picture are decoded whole
// into the end of its own pixels (ReadWholeStrips): deflated samples of 8
// bits or 1, no more bytes a row than its pixels take, every strip within
// the file (libtiff inflates a whole strip at once, several times as fast
// as row by row, but refuses a strip cut short that a read row by row
// decodes as far as its rows go).
bool DecodesWholeStrips(TIFF* tiff, const RowPlan& plan, uint32_t w, uint64_t scanline, bool cut) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    const bool deflated = compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
    return deflated && !cut && !plan.planes && (plan.bits == 8 || plan.bits == 1) && scanline <= uint64_t(w) * 4;
}

// The strips decoded whole, one after another, into the end of the picture's
// own memory (its pages mapped in meanwhile on threads of their own), then
// turned into pixels where they lie, front to back, by the row driver: in
// turns of the rows whose pixels lie wholly before the stored rows not yet
// turned, all of them at once where each row's pixels take its own stored
// bytes (4 a pixel), and a row alone where its pixels reach into its own
// stored bytes (turned front to back, each pixel's samples read before they
// are written over). Nothing beside the picture but libtiff's strip.
ReadFailure ReadWholeStrips(TIFF* tiff, const RowPlan& plan, uint32_t w, uint32_t h, SxRgbaBytes* pixels,
                            uint64_t scanline) {
    const uint64_t pixelBytes = uint64_t(w) * 4;
    const uint64_t stored = scanline * h;
    const uint64_t first = pixelBytes * h - stored;  // where the stored rows start
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(pixels);
    uint32_t rowsPerStrip = h;
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0) return ReadFailure::Unread;
    rowsPerStrip = std::min(rowsPerStrip, h);
    {
        SxPagesAhead ahead(bytes, size_t(pixelBytes * h));
        for (uint32_t top = 0; top < h; top += rowsPerStrip) {
            const uint32_t rows = std::min(rowsPerStrip, h - top);
            const uint64_t size = uint64_t(rows) * scanline;
            const tmsize_t got = TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, 0),
                                                      bytes + first + uint64_t(top) * scanline, tmsize_t(size));
            if (got < 0 || uint64_t(got) != size) return ReadFailure::Unread;
        }
    }
    const size_t line = size_t(scanline);
    const auto convert = [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            plan.convert(plan.layout, bytes + first + size_t(y) * line, w, pixels + size_t(y) * w);
        }
    };
    try {
        for (uint64_t done = 0; done < h;) {
            uint64_t next = scanline == pixelBytes ? h : std::min<uint64_t>(h, (first + done * scanline) / pixelBytes);
            if (next <= done) next = done + 1;
            SxParallelRows(int(done), int(next), int64_t(w), convert);
            done = next;
        }
    } catch (const std::bad_alloc&) {
        return ReadFailure::OverBudget;
    }
    return ReadFailure::None;
}

// Reads the picture by the plan, straight into the pixels: strips of
// contiguous samples whole into the picture's memory or a band of scanlines
// at a time, strips in planes a scanline at a time (each plane through a
// handle of its own, from `another`, so that each plane's strips are read in
// order), tiles a tile at a time, only the rows of each that the picture
// covers (`cut`: a strip or tile runs past the end of the file). Its buffers
// come from the budget: OverBudget when a scanline or a tile's covered rows
// take more than is left.
ReadFailure ReadRows(TIFF* tiff, const RowPlan& plan, uint32_t w, uint32_t h, SxRgbaBytes* pixels,
                     SxDecodeBudget& budget, bool cut, const std::function<TiffHandle()>& another) {
    const uint32_t planes = plan.planes ? plan.layout.samples : 1;
    const uint64_t pixelBits = uint64_t(plan.bits) * (plan.planes ? 1 : plan.layout.samples);
    const uint64_t rowBytes = (uint64_t(w) * pixelBits + 7) / 8;  // of one plane
    const size_t sampleBytes = plan.bits / 8;
    std::vector<Scratch> buffers(planes);
    Scratch together;  // a row's samples from their planes
    if (planes > 1 && !(together = SxTakeBuffer<unsigned char>(budget, size_t(w) * planes * sampleBytes))) {
        return ReadFailure::OverBudget;
    }
    const auto take = [&](Scratch& buffer, uint64_t bytes) {
        if (bytes > SIZE_MAX) return false;
        buffer = SxTakeBuffer<unsigned char>(budget, size_t(bytes));
        return bool(buffer);
    };
    if (!TIFFIsTiled(tiff)) {
        const uint64_t scanline = uint64_t(TIFFScanlineSize64(tiff));
        if (scanline < rowBytes) return ReadFailure::Unread;
        if (planes == 1 && DecodesWholeStrips(tiff, plan, w, scanline, cut)) {
            return ReadWholeStrips(tiff, plan, w, h, pixels, scanline);
        }
        if (planes == 1) return ReadStripBands(tiff, plan, w, h, pixels, budget, scanline);
        std::vector<TiffHandle> others;
        for (uint32_t p = 0; p < planes; ++p) {
            if (!take(buffers[p], scanline)) return ReadFailure::OverBudget;
            if (p > 0) {
                others.push_back(another());
                if (!others.back()) return ReadFailure::Unread;
            }
        }
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t p = 0; p < planes; ++p) {
                TIFF* from = p == 0 ? tiff : others[p - 1].get();
                if (TIFFReadScanline(from, buffers[p].data(), y, uint16_t(p)) < 0) return ReadFailure::Unread;
            }
            const unsigned char* row = buffers[0].data();
            if (planes > 1) {
                Interleave(buffers, 0, w, sampleBytes, together.data());
                row = together.data();
            }
            plan.convert(plan.layout, row, w, pixels + size_t(y) * w);
        }
        return ReadFailure::None;
    }
    uint32_t tileWidth = 0, tileHeight = 0;
    if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight) ||
        tileWidth == 0 || tileHeight == 0 || (uint64_t(tileWidth) * pixelBits) % 8 != 0) {
        return ReadFailure::Unread;
    }
    const uint64_t tileRowBytes = uint64_t(TIFFTileRowSize64(tiff));
    if (tileRowBytes < (uint64_t(tileWidth) * pixelBits + 7) / 8) return ReadFailure::Unread;
    // The decoded rows of a tile that the picture covers: a tile taller than
    // the picture is decoded only as far as its rows go.
    const uint64_t covered = tileRowBytes * std::min(tileHeight, h);
    for (uint32_t p = 0; p < planes; ++p) {
        if (!take(buffers[p], covered)) return ReadFailure::OverBudget;
    }
    // The data each plane's buffer holds: a tile whose data is the same as
    // the one before it (blank tiles a writer stored once) is not decoded
    // again.
    struct Held {
        uint64_t offset = 0, count = 0;
        uint32_t rows = 0;
    };
    std::vector<Held> held(planes);
    for (uint32_t top = 0; top < h; top += tileHeight) {
        const uint32_t rows = std::min(tileHeight, h - top);
        for (uint32_t left = 0; left < w; left += tileWidth) {
            for (uint32_t p = 0; p < planes; ++p) {
                const uint32_t tile = TIFFComputeTile(tiff, left, top, 0, uint16_t(p));
                const Held data = {TIFFGetStrileOffset(tiff, tile), TIFFGetStrileByteCount(tiff, tile), rows};
                if (data.count > 0 && data.offset == held[p].offset && data.count == held[p].count &&
                    data.rows == held[p].rows) {
                    continue;
                }
                held[p] = Held{};
                if (TIFFReadEncodedTile(tiff, tile, buffers[p].data(), tmsize_t(tileRowBytes * rows)) < 0) {
                    return ReadFailure::Unread;
                }
                held[p] = data;
            }
            const uint32_t count = std::min(tileWidth, w - left);
            for (uint32_t i = 0; i < rows; ++i) {
                const unsigned char* row = buffers[0].data() + size_t(i) * size_t(tileRowBytes);
                if (planes > 1) {
                    Interleave(buffers, size_t(i) * size_t(tileRowBytes), count, sampleBytes, together.data());
                    row = together.data();
                }
                plan.convert(plan.layout, row, count, pixels + size_t(top + i) * w + left);
            }
        }
    }
    return ReadFailure::None;
}

// libtiff's RGBA reader for the other layouts, the rows as stored (the
// orientation asked for is the file's own), its alpha taken as premultiplied
// when the file says which alpha it holds and as straight when it does not.
// It holds a strip or a tile of its own beside the picture, taken from the
// budget while it reads.
ReadFailure ReadRgba(TIFF* tiff, uint32_t w, uint32_t h, SxRgbaBytes* pixels, SxDecodeBudget& budget) {
    const uint64_t chunk = uint64_t(TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff));
    if (!budget.Take(chunk)) return ReadFailure::OverBudget;
    uint16_t samples = 1, extraCount = 0;
    uint16_t* extras = nullptr;
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const bool namedAlpha = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras) && extraCount > 0 && extras &&
                            extras[0] != EXTRASAMPLE_UNSPECIFIED;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) || orientation < 1 || orientation > 8) {
        orientation = ORIENTATION_TOPLEFT;
    }
    const bool read = TIFFReadRGBAImageOriented(tiff, w, h, reinterpret_cast<uint32_t*>(pixels), orientation, 1);
    budget.Give(chunk);
    if (!read) return ReadFailure::Unread;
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
    return ReadFailure::None;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// A libtiff handle over the stream, its messages quiet and no one
// allocation of its own beyond what the budget has left.
TiffHandle OpenStream(TiffStream* stream) {
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    const uint64_t left = stream->source->budget().left();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(std::min<uint64_t>(left, uint64_t(INT64_MAX))));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietTiffMessageOf, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietTiffMessageOf, nullptr);
    return TiffHandle(TIFFClientOpenExt("tiff", "r", stream, ReadSource, WriteNothing, SeekSource, CloseNothing,
                                        SourceSize, MapSource, UnmapNothing, options.get()));
}

}  // namespace

SxPictureBudget SxTiffBudget(std::string_view bytes) {
    SxPictureSource source(bytes);
    return DirectoryBudget(source);
}

SxDecodedPixels<SxRgbaBytes> SxDecodeTiff(SxPictureSource& source) {
    using SxDecode::Failed;
    const SxPictureBudget budget = DirectoryBudget(source);
    if (budget.error != SxPictureError::None) return Failed<SxRgbaBytes>(budget.error);
    SxPrepareTiffForQt();
    TiffStream stream{&source};
    const TiffHandle tiff = OpenStream(&stream);
    const SxPictureError unread = budget.cut ? SxPictureError::Truncated : SxPictureError::NotAPicture;
    uint32_t w = 0, h = 0;
    if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h)) {
        return Failed<SxRgbaBytes>(unread);
    }
    if (!AcceptableSize(w, h)) return Failed<SxRgbaBytes>(SizeError(w, h));
    source.budget().ForPicture(w, h);
    bool readable = true;
    const std::optional<RowPlan> plan = PlanRows(tiff.get(), readable);
    if (!readable) return Failed<SxRgbaBytes>(unread);
    SxPixelBuffer<SxRgbaBytes> pixels;
    try {
        pixels.reset(SxAllocPixels<SxRgbaBytes>(w, h));
    } catch (const std::bad_alloc&) {
        return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    // Each plane after the first read through a handle of its own.
    std::list<TiffStream> planeStreams;
    const auto another = [&]() -> TiffHandle {
        planeStreams.push_back(TiffStream{&source});
        TiffHandle handle = OpenStream(&planeStreams.back());
        uint16_t photometric = 0, compression = 0;
        if (handle && TIFFGetField(handle.get(), TIFFTAG_PHOTOMETRIC, &photometric) &&
            TIFFGetField(handle.get(), TIFFTAG_COMPRESSION, &compression) && photometric == PHOTOMETRIC_YCBCR &&
            compression == COMPRESSION_JPEG) {
            TIFFSetField(handle.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        return handle;
    };
    const ReadFailure failure = plan ? ReadRows(tiff.get(), *plan, w, h, pixels.get(), source.budget(), budget.cut, another)
                                     : ReadRgba(tiff.get(), w, h, pixels.get(), source.budget());
    if (failure != ReadFailure::None) {
        return Failed<SxRgbaBytes>(failure == ReadFailure::OverBudget ? SxPictureError::TooLarge : unread);
    }
    return SxDecode::Decoded(std::move(pixels), int(w), int(h), budget.cut ? SxPictureError::Damaged : SxPictureError::None);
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
