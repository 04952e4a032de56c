#include "Formats/SxPngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "Image/Core/SxParallel.h"

namespace {

// Raw bytes of one band (about): enough rows for deflate to find its matches,
// few enough bands' worth of memory in flight.
constexpr int64_t kBandBytes = int64_t(1) << 20;
// Deflate's window: what a band is primed with from the rows before it.
constexpr int64_t kWindowBytes = 32768;
// Rows wider than this are refused, so that every band stays one chunk far
// below the 2^31 limit of a chunk's length.
constexpr int kMaxWidth = 1 << 24;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A chunk of `length` data bytes that already sit at chunk + 8: fills in the
// length, the type and the CRC after the data.
void SealChunk(uint8_t* chunk, const char* type, uint32_t length) {
    PutU32(chunk, length);
    std::memcpy(chunk + 4, type, 4);
    const uint32_t crc = uint32_t(crc32_z(crc32(0, Z_NULL, 0), chunk + 4, size_t(length) + 4));
    PutU32(chunk + 8 + length, crc);
}

std::vector<uint8_t> SmallChunk(const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk(data.size() + 12);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    SealChunk(chunk.data(), type, uint32_t(data.size()));
    return chunk;
}

inline uint32_t AbsSigned(uint8_t v) { return v < 128 ? v : 256u - v; }

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int pa = std::abs(int(b) - int(c));
    const int pb = std::abs(int(a) - int(c));
    const int pc = std::abs(int(a) + int(b) - 2 * int(c));
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters rows of straight-alpha pixels as PNG RGBA rows: each output row is
// its filter type and the filtered bytes, the filter the one of least sum of
// absolute (signed) values, the first of equal sums.
class RowFilter {
public:
    RowFilter(const SxPixelRowSource& rows) : rows_(rows), rowBytes_(int64_t(rows.width) * 4) {
        prev_.resize(size_t(rowBytes_));
        cur_.resize(size_t(rowBytes_));
        trial_.resize(size_t(rowBytes_) * 5);
    }

    // Rows [y0, y1) into out, (rowBytes + 1) bytes each.
    void Rows(int y0, int y1, uint8_t* out) {
        if (y0 > 0) {
            ToRgba(y0 - 1, prev_.data());
        } else {
            std::fill(prev_.begin(), prev_.end(), uint8_t(0));
        }
        for (int y = y0; y < y1; ++y) {
            ToRgba(y, cur_.data());
            Filter(out + int64_t(y - y0) * (rowBytes_ + 1));
            prev_.swap(cur_);
        }
    }

private:
    // A row's pixels to bytes red, green, blue, alpha: each pixel's four bytes
    // read as one little-endian word and taken apart by shifts (a loop the
    // compiler makes vector code of), the shifts fixed by the layout.
    void ToRgba(int y, uint8_t* out) const {
        if (rows_.layout == SxPixelLayout::Bgra) {
            Unpack<16, 8, 0, 24>(rows_.Row(y), rows_.width, out);
        } else {
            Unpack<8, 16, 24, 0>(rows_.Row(y), rows_.width, out);
        }
    }

    template <int R, int G, int B, int A>
    static void Unpack(const uint8_t* row, int w, uint8_t* out) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + int64_t(x) * 4;
            const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            out[4 * x] = uint8_t(word >> R);
            out[4 * x + 1] = uint8_t(word >> G);
            out[4 * x + 2] = uint8_t(word >> B);
            out[4 * x + 3] = uint8_t(word >> A);
        }
    }

    void Filter(uint8_t* out) {
        const int64_t n = rowBytes_;
        const uint8_t* x = cur_.data();
        const uint8_t* b = prev_.data();
        uint8_t* sub = trial_.data();
        uint8_t* up = sub + n;
        uint8_t* avg = up + n;
        uint8_t* paeth = avg + n;
        uint64_t sums[5] = {0, 0, 0, 0, 0};
        for (int64_t i = 0; i < 4 && i < n; ++i) {
            sub[i] = x[i];
            up[i] = uint8_t(x[i] - b[i]);
            avg[i] = uint8_t(x[i] - (b[i] >> 1));
            paeth[i] = uint8_t(x[i] - b[i]);  // a = c = 0: Paeth picks b
        }
        for (int64_t i = 4; i < n; ++i) {
            sub[i] = uint8_t(x[i] - x[i - 4]);
            up[i] = uint8_t(x[i] - b[i]);
            avg[i] = uint8_t(x[i] - uint8_t((uint32_t(x[i - 4]) + b[i]) >> 1));
            paeth[i] = uint8_t(x[i] - Paeth(x[i - 4], b[i], b[i - 4]));
        }
        for (int64_t i = 0; i < n; ++i) {
            sums[0] += AbsSigned(x[i]);
            sums[1] += AbsSigned(sub[i]);
            sums[2] += AbsSigned(up[i]);
            sums[3] += AbsSigned(avg[i]);
            sums[4] += AbsSigned(paeth[i]);
        }
        int best = 0;
        for (int f = 1; f < 5; ++f) {
            if (sums[f] < sums[best]) best = f;
        }
        out[0] = uint8_t(best);
        std::memcpy(out + 1, best == 0 ? x : trial_.data() + (best - 1) * n, size_t(n));
    }

    const SxPixelRowSource& rows_;
    const int64_t rowBytes_;
    std::vector<uint8_t> prev_, cur_, trial_;
};

// One band's IDAT chunk: 8 bytes of length and type, the band's part of the
// zlib stream (the stream's header in the first band, room for its Adler-32
// in the last), 4 bytes of CRC.
struct Band {
    std::vector<uint8_t> chunk;
    uint32_t dataBytes = 0;  // the chunk's data
    uint32_t adler = 1;      // of the band's filtered bytes
    int64_t filteredBytes = 0;
    bool ok = false;
};

class Deflater {
public:
    explicit Deflater(int level) { ok_ = deflateInit2(&zs_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ok_) deflateEnd(&zs_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Deflates `in` (primed with `dictionary`) into out from `at` on, growing
    // out as needed; the last band finishes the stream, the others end with
    // an empty stored block. Returns the end of what it wrote, or -1.
    int64_t Run(const uint8_t* dictionary, size_t dictionaryBytes, const uint8_t* in, size_t inBytes, bool last,
                std::vector<uint8_t>& out, size_t at, size_t reserveAfter) {
        if (!ok_) return -1;
        if (dictionaryBytes > 0 && deflateSetDictionary(&zs_, dictionary, uInt(dictionaryBytes)) != Z_OK) return -1;
        out.resize(at + size_t(deflateBound(&zs_, uLong(inBytes))) + 64 + reserveAfter);
        zs_.next_in = const_cast<Bytef*>(in);
        zs_.avail_in = uInt(inBytes);
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        size_t written = at;
        for (;;) {
            const size_t room = out.size() - reserveAfter - written;
            zs_.next_out = out.data() + written;
            zs_.avail_out = uInt(room);
            const int rc = deflate(&zs_, flush);
            written += room - zs_.avail_out;
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) return -1;
            if (!last && zs_.avail_in == 0 && zs_.avail_out > 0) break;  // flushed
            out.resize(out.size() + (out.size() >> 1) + 4096);
        }
        return int64_t(written);
    }

private:
    z_stream zs_{};
    bool ok_ = false;
};

SxPngEncoding Fail(SxWriteError code, const char* reason) { return {nullptr, SxWriteStatus::Make(code, reason)}; }
SxPngEncoding Fail(const char* reason) { return Fail(SxWriteError::EncodeFailed, reason); }

}  // namespace

SxPngEncoding SxEncodePng(const SxPixelRowSource& rows, SxPngDensity density, int level) {
    if (!rows.first || rows.width <= 0 || rows.height <= 0) {
        return Fail(SxWriteError::NoPicture, "there is no picture to write");
    }
    if (rows.stride < size_t(rows.width) * 4) return Fail("the picture type is not known");
    if (rows.width > kMaxWidth) return Fail("the picture is too wide");
    level = std::clamp(level, 0, 9);
    const int width = rows.width, height = rows.height;
    const int64_t filteredRow = int64_t(width) * 4 + 1;
    const int bandRows = int(std::clamp<int64_t>(kBandBytes / filteredRow, 1, height));
    const int bandCount = (height + bandRows - 1) / bandRows;
    // Rows before a band that fill the deflate window.
    const int primeRows = int(std::min<int64_t>((kWindowBytes + filteredRow - 1) / filteredRow, bandRows));

    std::vector<Band> bands;
    try {
        bands.resize(size_t(bandCount));
        SxParallelEachRow(0, bandCount, int64_t(bandRows) * width, [&](int index) {
            Band& band = bands[size_t(index)];
            const int y0 = index * bandRows, y1 = std::min(height, y0 + bandRows);
            const int p0 = std::max(0, y0 - primeRows);
            // The priming rows, then the band's own, filtered in one go.
            std::unique_ptr<uint8_t[]> filtered(new uint8_t[size_t(int64_t(y1 - p0) * filteredRow)]);
            RowFilter(rows).Rows(p0, y1, filtered.get());
            const uint8_t* own = filtered.get() + int64_t(y0 - p0) * filteredRow;
            const size_t ownBytes = size_t(int64_t(y1 - y0) * filteredRow);
            const size_t primeBytes = size_t(std::min<int64_t>(kWindowBytes, int64_t(y0 - p0) * filteredRow));
            const bool first = index == 0, last = index == bandCount - 1;
            const size_t head = 8 + (first ? 2 : 0);
            Deflater deflater(level);
            const int64_t end = deflater.Run(own - primeBytes, primeBytes, own, ownBytes, last, band.chunk, head,
                                             (last ? 4 : 0) + 4);
            if (end < 0) return;
            if (first) {
                // CMF: deflate, 32 KiB window; FLEVEL as zlib names the level; FCHECK.
                const uint8_t flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
                const uint32_t cmf = 0x78, flg = uint32_t(flevel) << 6;
                band.chunk[8] = uint8_t(cmf);
                band.chunk[9] = uint8_t(flg + (31 - (cmf * 256 + flg) % 31));
            }
            band.dataBytes = uint32_t(end - 8 + (last ? 4 : 0));
            band.adler = uint32_t(adler32_z(adler32(0, Z_NULL, 0), own, ownBytes));
            band.filteredBytes = int64_t(ownBytes);
            band.chunk.resize(size_t(8 + band.dataBytes + 4));
            if (!last) SealChunk(band.chunk.data(), "IDAT", band.dataBytes);
            band.ok = true;
        });
    } catch (const std::bad_alloc&) {
        return Fail("there is not enough memory");
    }
    uLong adler = adler32(0, Z_NULL, 0);
    for (const Band& band : bands) {
        if (!band.ok) return Fail("the picture could not be compressed");
        adler = adler32_combine(adler, band.adler, z_off_t(band.filteredBytes));
    }
    Band& tail = bands.back();
    PutU32(tail.chunk.data() + 8 + tail.dataBytes - 4, uint32_t(adler));
    SealChunk(tail.chunk.data(), "IDAT", tail.dataBytes);

    std::vector<uint8_t> header(13);
    PutU32(header.data(), uint32_t(width));
    PutU32(header.data() + 4, uint32_t(height));
    header[8] = 8;   // bits per channel
    header[9] = 6;   // colour type: RGBA
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // not interlaced
    auto png = std::make_unique<SxEncodedPng>();
    try {
        std::vector<uint8_t> start(kSignature, kSignature + sizeof kSignature);
        const std::vector<uint8_t> ihdr = SmallChunk("IHDR", header);
        start.insert(start.end(), ihdr.begin(), ihdr.end());
        if (density.x > 0 || density.y > 0) {
            std::vector<uint8_t> phys(9);
            PutU32(phys.data(), uint32_t(std::max(0, density.x)));
            PutU32(phys.data() + 4, uint32_t(std::max(0, density.y)));
            phys[8] = 1;  // per metre
            const std::vector<uint8_t> chunk = SmallChunk("pHYs", phys);
            start.insert(start.end(), chunk.begin(), chunk.end());
        }
        png->pieces_.reserve(bands.size() + 2);
        png->pieces_.push_back(std::move(start));
        for (Band& band : bands) png->pieces_.push_back(std::move(band.chunk));
        png->pieces_.push_back(SmallChunk("IEND", {}));
    } catch (const std::bad_alloc&) {
        return Fail("there is not enough memory");
    }
    return {std::move(png), SxWriteStatus::Ok()};
}

size_t SxEncodedPng::Size() const {
    size_t n = 0;
    for (const std::vector<uint8_t>& piece : pieces_) n += piece.size();
    return n;
}

bool SxEncodedPng::WriteTo(SxPlatform::ByteSink& sink) const {
    for (const std::vector<uint8_t>& piece : pieces_) {
        if (!sink.Append(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()))) return false;
    }
    return true;
}

SxWriteStatus SxWritePng(const SxPictureWrite& picture, SxPlatform::ByteSink& sink) {
    const SxPngEncoding encoded = SxEncodePng(picture.rows, {picture.dotsPerMeterX, picture.dotsPerMeterY});
    if (!encoded.status.ok()) return encoded.status;
    if (!encoded.png->WriteTo(sink)) return SxWriteStatus::Make(SxWriteError::WriteFailed, "the file could not be written");
    return SxWriteStatus::Ok();
}
