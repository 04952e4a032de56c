#pragma once
// Small hostile and damaged picture files, made in memory: headers that claim
// far more pixels than their few bytes can hold (decompression bombs), and
// real pictures cut short. Header-only so that the benchmarks use the very
// same files as the tests.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BmpFiles.h"  // beside this file

namespace hostile {

// The claimed side of every bomb: 16384 x 16384 is exactly the pixel limit.
constexpr int kBombSide = 16384;

inline QImage Gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = qRgb((x * 7 + y) & 255, (y * 5) & 255, (x ^ y) & 255);
    }
    return image;
}

inline std::string Encode(const QImage& image, const char* format, int quality = -1, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes.toStdString();
}

// The JPEG with the size in its frame header (baseline SOF0 or progressive
// SOF2) replaced.
inline std::string WithJpegSize(std::string jpeg, int w, int h) {
    size_t sof = jpeg.find("\xFF\xC0");
    if (sof == std::string::npos) sof = jpeg.find("\xFF\xC2");
    if (sof == std::string::npos) return {};
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 255);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 255);
    return jpeg;
}

// A few kilobytes of JPEG claiming 16384 x 16384 pixels.
inline std::string ProgressiveJpegBomb() { return WithJpegSize(Encode(Gradient(48, 48), "jpeg", 90, true), kBombSide, kBombSide); }
inline std::string BaselineJpegBomb() { return WithJpegSize(Encode(Gradient(48, 48), "jpeg", 90), kBombSide, kBombSide); }

// The JPEG with `count` APP2 segments of 64 KiB (the largest segment, as a
// large colour profile fills them) before its tables and frame.
inline std::string JpegWithSegmentsAhead(const std::string& jpeg, int count) {
    const size_t tables = jpeg.find("\xFF\xDB");
    if (tables == std::string::npos) return {};
    std::string ahead;
    for (int i = 0; i < count; ++i) {
        ahead += "\xFF\xE2\xFF\xFF";
        ahead += std::string("ICC_PROFILE\0", 12) + char(i + 1) + char(count);
        ahead += std::string(0xFFFF - 2 - 14, char(i * 37));
    }
    return jpeg.substr(0, tables) + ahead + jpeg.substr(tables);
}

// Little-endian numbers, as BMP and TIFF headers store them.
using bmpfile::Put16;
using bmpfile::Put32;

// A 40-byte-header BMP claiming width x height at `bits` per pixel, coded
// with `compression`, with the palette (0xRRGGBB) and `data`.
inline std::string Bmp(int w, int h, int bits, uint32_t compression, std::vector<uint32_t> palette, std::string data) {
    bmpfile::Bmp bmp;
    bmp.width = w;
    bmp.height = h;
    bmp.bits = bits;
    bmp.compression = compression;
    bmp.palette = std::move(palette);
    bmp.data = std::move(data);
    return bmp.Bytes();
}

// 118 bytes: a 24-bit uncompressed BMP claiming 16384 x 16384 pixels.
inline std::string BmpBomb() { return Bmp(kBombSide, kBombSide, 24, 0, {}, std::string(64, '\x40')); }
// A run-length BMP claiming 16384 x 16384 pixels that ends after one run.
inline std::string RleBmpBomb() {
    return Bmp(kBombSide, kBombSide, 8, 1, {0x000000, 0xFFFFFF}, std::string("\xFF\x01\0\0\0\x01", 6));
}

inline void PutBig32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((v >> shift) & 255));
}

inline void PngChunk(std::string& png, const char* type, const std::string& data) {
    PutBig32(png, uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    PutBig32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// `count` rows deflated as one stream at `level`, each made by
// row(y, bytes) into the same buffer of `rowBytes`, so that no full-size
// copy is ever held.
template <typename RowFn>
std::string DeflateRows(int level, size_t rowBytes, int count, RowFn row) {
    z_stream z{};
    deflateInit(&z, level);
    std::string raw(rowBytes, '\0'), compressed;
    char out[1 << 16];
    for (int y = 0; y < count; ++y) {
        row(y, raw);
        z.next_in = reinterpret_cast<Bytef*>(raw.data());
        z.avail_in = uInt(raw.size());
        const int flush = y + 1 == count ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            compressed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return compressed;
}

// An 8-bit RGBA PNG of side x side pixels whose rows come from `row(y, bytes)`
// (the filter byte first), deflated as a stream so that no full-size copy is
// ever held. `rows` limits how many rows are stored (the rest is left out).
template <typename RowFn>
std::string Png(int side, int rows, RowFn row) {
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    PutBig32(header, uint32_t(side));
    PutBig32(header, uint32_t(side));
    header += std::string("\x08\x06\0\0\0", 5);
    PngChunk(png, "IHDR", header);
    const std::string compressed = DeflateRows(6, size_t(side) * 4 + 1, rows, row);
    PngChunk(png, "IDAT", compressed);
    PngChunk(png, "IEND", {});
    return png;
}

// A PNG header claiming 16384 x 16384 RGBA pixels over one deflated row.
inline std::string PngBomb() {
    return Png(kBombSide, 1, [](int, std::string& raw) { std::fill(raw.begin(), raw.end(), '\0'); });
}

// A legal side x side RGBA PNG with a pattern in every row.
inline std::string LargePng(int side) {
    return Png(side, side, [](int y, std::string& raw) {
        raw[0] = 0;
        for (size_t i = 1; i < raw.size(); ++i) raw[i] = char((i * 3 + size_t(y)) & 255);
    });
}

// A real 16 x 16 PNG whose end chunk is replaced by the header of a text
// chunk claiming `claimed` bytes; the file ends there.
inline std::string PngWithTextClaiming(uint32_t claimed) {
    std::string png = Encode(Gradient(16, 16), "png");
    png.resize(png.size() - 12);
    PutBig32(png, claimed);
    png += "tEXt";
    return png;
}

// The first bytes of a file of `size` bytes (the rest zeros) whose 16 x 16
// PNG has a chunk that covers the tail: a text chunk in place of its end
// chunk, or its image data chunk itself (its data then its checksum, its
// end chunk and the zeros).
inline std::string PngWithTextOverTail(uint64_t size) {
    std::string png = Encode(Gradient(16, 16), "png");
    png.resize(png.size() - 12);
    PutBig32(png, uint32_t(size - png.size() - 12));
    png += "tEXt";
    return png;
}
// The same 16 x 16 picture's rows flushed but never ended in its deflate
// stream, whose image data chunk covers the tail: the zeros read as more data.
inline std::string PngWithEndlessDataOverTail(uint64_t size) {
    std::string png = Encode(Gradient(16, 16), "png");
    png.resize(png.find("IDAT") - 4);
    std::string raw;
    for (int y = 0; y < 16; ++y) {
        raw += '\0';
        for (int x = 0; x < 16; ++x) raw += {char(x * 16), char(y * 16), char(x ^ y)};
    }
    z_stream z{};
    deflateInit(&z, 6);
    std::string deflated(1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = uInt(deflated.size());
    deflate(&z, Z_SYNC_FLUSH);
    deflated.resize(deflated.size() - z.avail_out);
    deflateEnd(&z);
    PutBig32(png, uint32_t(size - png.size() - 12));
    return png + "IDAT" + deflated;
}
inline std::string PngWithDataOverTail(uint64_t size) {
    std::string png = Encode(Gradient(16, 16), "png");
    const size_t data = png.find("IDAT");
    std::string length;
    PutBig32(length, uint32_t(size - data - 8));
    png.replace(data - 4, 4, length);
    return png;
}

// A PNG of w x h (`depth` bits, colour `type`, interlaced when asked) whose
// one image data chunk holds `rows` (the filtered rows, filter bytes and
// all) and then `zeros` zero bytes, in one zlib stream (about a thousandth
// of their length). The zeros are deflated a MiB at a time after a full
// flush, so that the blocks of one MiB, which refer to nothing before them,
// are made once and repeated.
inline std::string PngOfStream(uint32_t w, uint32_t h, int depth, int type, bool interlaced, const std::string& rows,
                               uint64_t zeros) {
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    PutBig32(header, w);
    PutBig32(header, h);
    header += {char(depth), char(type), '\0', '\0', char(interlaced ? 1 : 0)};
    PngChunk(png, "IHDR", header);
    constexpr size_t kPiece = size_t(1) << 20;
    const std::string zeroPiece(kPiece, '\0');
    z_stream z{};
    deflateInit(&z, 9);
    const auto put = [&z](const char* in, size_t n, int flush) {
        std::string out;
        char buffer[1 << 16];
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        z.avail_in = uInt(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
        return out;
    };
    std::string deflated = put(rows.data(), rows.size(), Z_FULL_FLUSH);
    uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(rows.data()), uInt(rows.size()));
    const uLong pieceCheck = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeroPiece.data()), uInt(kPiece));
    if (zeros >= kPiece) {
        const std::string block = put(zeroPiece.data(), kPiece, Z_FULL_FLUSH);
        for (uint64_t i = 0; i < zeros / kPiece; ++i) {
            deflated += block;
            check = adler32_combine(check, pieceCheck, z_off_t(kPiece));
        }
    }
    const size_t rest = size_t(zeros % kPiece);
    deflated += put(zeroPiece.data(), rest, Z_FINISH);
    deflateEnd(&z);
    check = adler32_combine(check, adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeroPiece.data()), uInt(rest)),
                            z_off_t(rest));
    deflated.resize(deflated.size() - 4);
    PutBig32(deflated, uint32_t(check));
    PngChunk(png, "IDAT", deflated);
    PngChunk(png, "IEND", {});
    return png;
}

// The filtered rows of a 64 x 48 RGB gradient (no filter), and its pixels
// as alpha-first words of the library (0xBBGGRRAA read little-endian).
inline std::string SmallGradientRows() {
    std::string rows;
    for (int y = 0; y < 48; ++y) {
        rows += '\0';
        for (int x = 0; x < 64; ++x) rows += {char(x * 4), char(y * 5), char(x ^ y)};
    }
    return rows;
}

// About 1 MB: the 64 x 48 gradient's rows and then 1 GiB of zeros in its
// image data's stream.
inline std::string PngRowsThenGigabyteOfZeros() {
    return PngOfStream(64, 48, 8, 2, false, SmallGradientRows(), uint64_t(1) << 30);
}

// The bytes of the filtered rows of a w x h picture of `bits` a pixel, all
// passes of it when interlaced.
inline uint64_t PngRowBytes(uint64_t w, uint64_t h, int bits, bool interlaced) {
    static constexpr int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static constexpr int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    if (!interlaced) return h * (1 + (w * uint64_t(bits) + 7) / 8);
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        if (w <= uint64_t(kStart[p][0]) || h <= uint64_t(kStart[p][1])) continue;
        const uint64_t pw = (w - uint64_t(kStart[p][0]) + uint64_t(kStep[p][0]) - 1) / uint64_t(kStep[p][0]);
        const uint64_t ph = (h - uint64_t(kStart[p][1]) + uint64_t(kStep[p][1]) - 1) / uint64_t(kStep[p][1]);
        total += ph * (1 + (pw * uint64_t(bits) + 7) / 8);
    }
    return total;
}

// A black 1-bit grey PNG of w x h (every row unfiltered zeros): 1 x
// 268,435,456 is 522 KB, 16384 x 16384 about 33 KB.
inline std::string BlackOneBitPng(uint32_t w, uint32_t h, bool interlaced) {
    return PngOfStream(w, h, 1, 0, interlaced, {}, PngRowBytes(w, h, 1, interlaced));
}

// The first bytes of a file of `size` bytes: a 16-bit RGBA PNG header of
// 16384 x 16384 and an image data chunk over the rest (zeros, which no zlib
// stream starts with).
inline std::string Png16BitHeaderWithDataOverTail(uint64_t size) {
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    PutBig32(header, uint32_t(kBombSide));
    PutBig32(header, uint32_t(kBombSide));
    header += std::string("\x10\x06\0\0\0", 5);
    PngChunk(png, "IHDR", header);
    PutBig32(png, uint32_t(size - png.size() - 12));
    return png + "IDAT";
}

// ---- TIFF ----

inline void Put32At(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(value >> (8 * i));
}

struct TiffEntry {
    uint16_t tag, type;  // type 3 SHORT, 4 LONG
    std::vector<uint32_t> values;
};

// A little-endian TIFF of the given directory entries (sorted by tag), with
// `data` placed after the directory; the value kDataOffset in an entry stands
// for the data's offset, kDataOffset + n for n bytes into it.
constexpr uint32_t kDataOffset = 0x40000000;
inline std::string Tiff(std::vector<TiffEntry> entries, const std::string& data) {
    std::string head = std::string("II*\0", 4);
    Put32(head, 8);
    const uint32_t directoryEnd = uint32_t(8 + 2 + entries.size() * 12 + 4);
    std::string extra;  // values longer than four bytes
    uint32_t extraSize = 0;
    for (const TiffEntry& e : entries) {
        const uint32_t size = uint32_t(e.values.size()) * (e.type == 3 ? 2 : 4);
        if (size > 4) extraSize += size;
    }
    const uint32_t dataOffset = directoryEnd + extraSize;
    const auto resolve = [dataOffset](uint32_t v) { return v >= kDataOffset ? dataOffset + (v - kDataOffset) : v; };
    Put16(head, uint16_t(entries.size()));
    for (const TiffEntry& e : entries) {
        Put16(head, e.tag);
        Put16(head, e.type);
        Put32(head, uint32_t(e.values.size()));
        std::string values;
        for (uint32_t v : e.values) {
            if (e.type == 3) Put16(values, uint16_t(resolve(v)));
            else Put32(values, resolve(v));
        }
        if (values.size() > 4) {
            Put32(head, directoryEnd + uint32_t(extra.size()));
            extra += values;
        } else {
            values.resize(4, '\0');
            head += values;
        }
    }
    Put32(head, 0);
    return head + extra + data;
}

// An 8-bit RGB TIFF of w x h in one strip of `data` coded with `compression`.
inline std::string RgbTiff(uint32_t w, uint32_t h, uint16_t compression, const std::string& data) {
    return Tiff({{256, 4, {w}}, {257, 4, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {compression}}, {262, 3, {2}},
                 {273, 4, {kDataOffset}}, {277, 3, {3}}, {278, 4, {h}}, {279, 4, {uint32_t(data.size())}}},
                data);
}

inline std::string Deflate(const std::string& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
    out.resize(size);
    return out;
}

// About 200 bytes: an uncompressed RGB TIFF claiming 16384 x 16384 pixels.
inline std::string TiffBomb() { return RgbTiff(kBombSide, kBombSide, 1, std::string(32, '\x40')); }
// The same claim over a few deflated rows.
inline std::string DeflateTiffBomb() {
    return RgbTiff(kBombSide, kBombSide, 8, Deflate(std::string(size_t(kBombSide) * 3 * 4, '\0')));
}

// A w x h gradient as an RGB TIFF coded with `compression` (1 none, 8
// deflate), in strips of `rowsPerStrip` rows.
inline std::string StripTiff(int w, int h, uint16_t compression, int rowsPerStrip) {
    const QImage image = Gradient(w, h);
    std::vector<uint32_t> offsets, counts;
    std::string data;
    for (int y0 = 0; y0 < h; y0 += rowsPerStrip) {
        std::string raw;
        for (int y = y0; y < std::min(h, y0 + rowsPerStrip); ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb c = image.pixel(x, y);
                raw += {char(qRed(c)), char(qGreen(c)), char(qBlue(c))};
            }
        }
        const std::string coded = compression == 8 ? Deflate(raw) : raw;
        offsets.push_back(kDataOffset + uint32_t(data.size()));
        counts.push_back(uint32_t(coded.size()));
        data += coded;
    }
    return Tiff({{256, 4, {uint32_t(w)}}, {257, 4, {uint32_t(h)}}, {258, 3, {8, 8, 8}}, {259, 3, {compression}},
                 {262, 3, {2}}, {273, 4, offsets}, {277, 3, {3}}, {278, 4, {uint32_t(rowsPerStrip)}}, {279, 4, counts}},
                data);
}

// 530 bytes: a 1-bit 4096 x 16 picture in one tile of 2^31 x 16 (a tile
// of 4 GiB, 256 MiB a row), its data 396 bytes of PackBits runs.
inline std::string TiffOneBitInTileOf2To31() {
    std::string runs;
    for (int i = 0; i < 198; ++i) runs += "\x81\xAA";
    std::string tiff = Tiff({{256, 4, {4096}}, {257, 4, {16}}, {258, 3, {1}}, {259, 3, {32773}}, {262, 3, {1}},
                             {277, 3, {1}}, {322, 4, {0}}, {323, 4, {16}}, {324, 4, {kDataOffset}},
                             {325, 4, {uint32_t(runs.size())}}},
                            runs);
    Put32At(tiff, 8 + 2 + 6 * 12 + 8, 0x80000000u);  // the tile width, past what Tiff() takes for a value
    return tiff;
}

// The grey level of the small tiled pictures at (x, y).
inline uint8_t TileLevel(uint32_t x, uint32_t y) { return uint8_t((x * 3 + y * 5) & 255); }

// About 7 KB: a 64 x 48 grey picture in one deflated tile of 65536 x 65536
// (4 GiB), its stream holding the 48 rows the picture covers.
inline std::string TiffGreyInTileOf65536() {
    constexpr uint32_t kTile = 65536;
    const std::string data = DeflateRows(9, kTile, 48, [](int y, std::string& row) {
        for (uint32_t x = 0; x < 64; ++x) row[x] = char(TileLevel(x, uint32_t(y)));
    });
    return Tiff({{256, 4, {64}}, {257, 4, {48}}, {258, 3, {8}}, {259, 3, {8}}, {262, 3, {1}}, {277, 3, {1}},
                 {322, 4, {kTile}}, {323, 4, {kTile}}, {324, 4, {kDataOffset}}, {325, 4, {uint32_t(data.size())}}},
                data);
}

// A w x h 16-bit grey (one sample) or RGBA (four, straight alpha) picture
// in tiles of 16 x 65536 that all point to one deflate stream of a whole
// tile (2 or 8 MiB), whose first 16 rows hold levels and the rest zeros:
// 16384 x 16 grey and 4096 x 16 RGBA are 11 and 12 KB.
inline std::string TiffTallTilesSharingOneStream(uint32_t w, uint32_t h, uint16_t samples) {
    constexpr uint32_t kTileWidth = 16, kTileHeight = 65536;
    const size_t tileRow = size_t(kTileWidth) * samples * 2;
    std::string start(tileRow * 16, '\0');
    for (size_t i = 0; i < start.size(); i += 2) {
        const uint32_t v = uint32_t(i * 977 + 12345) & 0xFFFF;
        start[i] = char(v & 255), start[i + 1] = char(v >> 8);
        if (samples == 4 && i % 8 == 6) start[i] = start[i + 1] = char(0xFF);  // opaque
    }
    const std::string data = DeflateRows(9, tileRow, int(kTileHeight), [&](int y, std::string& row) {
        if (y < 16) row = start.substr(size_t(y) * tileRow, tileRow);
        else if (y == 16) std::fill(row.begin(), row.end(), '\0');
    });
    const uint32_t tiles = ((w + kTileWidth - 1) / kTileWidth) * ((h + kTileHeight - 1) / kTileHeight);
    std::vector<TiffEntry> entries = {{256, 4, {w}}, {257, 4, {h}}, {258, 3, std::vector<uint32_t>(samples, 16)},
                                      {259, 3, {8}}, {262, 3, {samples == 4 ? 2u : 1u}}, {277, 3, {samples}},
                                      {322, 4, {kTileWidth}}, {323, 4, {kTileHeight}},
                                      {324, 4, std::vector<uint32_t>(tiles, kDataOffset)},
                                      {325, 4, std::vector<uint32_t>(tiles, uint32_t(data.size()))}};
    if (samples == 4) entries.push_back({338, 3, {2}});
    return Tiff(entries, data);
}

// A side x side 8-bit RGB picture in one deflate strip, each row one grey
// level ((y * 7) & 255): 16384 x 16384 is 783 KB.
inline std::string TiffRgbInOneDeflateStrip(uint32_t side) {
    return RgbTiff(side, side, 8, DeflateRows(9, size_t(side) * 3, int(side), [](int y, std::string& row) {
                       std::fill(row.begin(), row.end(), char((y * 7) & 255));
                   }));
}

// ---- GIF ----

// A GIF screen of w x h with one frame of the same size, no colour table and
// `data` as its LZW data (minimum code size 2), in one sub-block.
inline std::string Gif(int w, int h, const std::string& data) {
    std::string s = "GIF89a";
    Put16(s, uint16_t(w));
    Put16(s, uint16_t(h));
    s += std::string("\0\0\0", 3);
    s += ',';
    Put32(s, 0);
    Put16(s, uint16_t(w));
    Put16(s, uint16_t(h));
    s += std::string("\0\x02", 2);
    s += char(data.size());
    s += data;
    s += std::string("\0;", 2);
    return s;
}

// A w x h GIF of colour indices (a grey ramp table of 256 entries) coded
// with 9-bit codes only (a clear code before every 250), its rows stored
// interlaced when asked; the LZW data ends (with its end code) after `count`
// pixels.
inline std::string GifOfIndices(int w, int h, const std::vector<uint8_t>& indices, bool interlaced, size_t count) {
    std::string s = "GIF89a";
    Put16(s, uint16_t(w));
    Put16(s, uint16_t(h));
    s += std::string("\xF7\0\0", 3);
    for (int i = 0; i < 256; ++i) s += {char(i), char(i), char(i)};
    s += ',';
    Put32(s, 0);
    Put16(s, uint16_t(w));
    Put16(s, uint16_t(h));
    s += char(interlaced ? 0x40 : 0);
    std::vector<int> rows;
    if (interlaced) {
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = start; y < h; y += step) rows.push_back(y);
        }
    } else {
        for (int y = 0; y < h; ++y) rows.push_back(y);
    }
    std::vector<int> codes;
    for (size_t i = 0; i < count; ++i) {
        if (i % 250 == 0) codes.push_back(256);
        codes.push_back(indices[size_t(rows[i / size_t(w)]) * size_t(w) + i % size_t(w)]);
    }
    codes.push_back(257);
    std::string data;
    uint32_t bits = 0;
    int held = 0;
    for (int code : codes) {
        bits |= uint32_t(code) << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8) data += char(bits & 255);
    }
    if (held > 0) data += char(bits & 255);
    s += '\x08';
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        s += char(block.size());
        s += block;
    }
    return s + std::string("\0;", 2);
}

// 30 bytes: a GIF claiming 2047 x 65535 pixels whose data ends after a few codes.
inline std::string GifBomb() { return Gif(2047, 65535, std::string("\x84\x01\0", 3)); }

// ---- WebP ----

// A lossy WebP with the size in its frame header replaced.
inline std::string WithWebpSize(std::string webp, int w, int h) {
    if (webp.size() < 30 || webp.compare(12, 4, "VP8 ") != 0) return {};
    webp[26] = char(w & 255);
    webp[27] = char((w >> 8) & 0x3F);
    webp[28] = char(h & 255);
    webp[29] = char((h >> 8) & 0x3F);
    return webp;
}

// A few kilobytes of lossy WebP claiming 16383 x 16383 pixels (its largest).
inline std::string WebpBomb() { return WithWebpSize(Encode(Gradient(48, 48), "webp", 80), 16383, 16383); }

// ---- Animated WebP ----

inline void Put24(std::string& s, uint32_t v) {
    for (int shift = 0; shift < 24; shift += 8) s.push_back(char((v >> shift) & 255));
}

// A RIFF chunk: its name, size and data, padded to an even length.
inline std::string RiffChunk(const char* name, const std::string& data) {
    std::string chunk(name, 4);
    Put32(chunk, uint32_t(data.size()));
    chunk += data;
    if (data.size() % 2) chunk += '\0';
    return chunk;
}

// The VP8L chunk of a lossless WebP of `image` made by libwebp's encoder
// (Qt's writer at quality 100).
inline std::string LosslessFrame(const QImage& image) {
    const std::string webp = Encode(image, "webp", 100);
    const size_t at = webp.find("VP8L");
    if (at == std::string::npos || webp.size() < at + 8) return {};
    const uint32_t size = uint32_t(uint8_t(webp[at + 4])) | uint32_t(uint8_t(webp[at + 5])) << 8 |
                          uint32_t(uint8_t(webp[at + 6])) << 16 | uint32_t(uint8_t(webp[at + 7])) << 24;
    return webp.substr(at, 8 + size + (size % 2));
}

struct WebpFrame {
    int left = 0, top = 0;  // even
    int width = 0, height = 0;
    std::string chunk;      // the frame's VP8L chunk (or ALPH and VP8 chunks)
};

// An animated WebP: the extended header of a canvas of w x h, the animation
// header (a transparent background, looping forever) and one ANMF chunk per
// frame (100 ms each, no blending).
inline std::string AnimatedWebp(int w, int h, const std::vector<WebpFrame>& frames) {
    std::string vp8x;
    vp8x += char(0x12);  // animation, alpha
    vp8x += std::string(3, '\0');
    Put24(vp8x, uint32_t(w - 1));
    Put24(vp8x, uint32_t(h - 1));
    std::string anim;
    Put32(anim, 0);
    Put16(anim, 0);
    std::string body = "WEBP" + RiffChunk("VP8X", vp8x) + RiffChunk("ANIM", anim);
    for (const WebpFrame& f : frames) {
        std::string anmf;
        Put24(anmf, uint32_t(f.left / 2));
        Put24(anmf, uint32_t(f.top / 2));
        Put24(anmf, uint32_t(f.width - 1));
        Put24(anmf, uint32_t(f.height - 1));
        Put24(anmf, 100);
        anmf += char(0x02);  // do not blend
        body += RiffChunk("ANMF", anmf + f.chunk);
    }
    std::string riff = "RIFF";
    Put32(riff, uint32_t(body.size()));
    return riff + body;
}

// About 90 bytes: a 16384 x 16384 canvas with one 1 x 1 frame.
inline std::string WebpHugeCanvasBomb() {
    return AnimatedWebp(kBombSide, kBombSide, {{0, 0, 1, 1, LosslessFrame(Gradient(1, 1))}});
}

// A 32 x 24 animation of three frames.
inline std::string SmallWebpAnimation() {
    std::vector<WebpFrame> frames;
    for (int i = 0; i < 3; ++i) frames.push_back({0, 0, 32, 24, LosslessFrame(Gradient(32 + i, 24).copy(i, 0, 32, 24))});
    return AnimatedWebp(32, 24, frames);
}

// The same with one byte of its canvas height changed: 32 x 6,029,336.
inline std::string WebpTallCanvasBomb() {
    std::string webp = SmallWebpAnimation();
    webp[29] = char(0x5C);  // the height's top byte: 0x5C0017 + 1
    return webp;
}

// About 92 KB: 2000 frames of 1 x 1 on a 16384 x 16384 canvas.
inline std::string WebpThousandsOfFramesBomb() {
    const std::string pixel = LosslessFrame(Gradient(1, 1));
    std::vector<WebpFrame> frames;
    for (int i = 0; i < 2000; ++i) frames.push_back({(i * 2) % kBombSide, (i / 8192) * 2, 1, 1, pixel});
    return AnimatedWebp(kBombSide, kBombSide, frames);
}

// ---- Small pictures in far larger files ----

// A file's first bytes and its last (the zeros between them make its size).
struct FileEnds {
    std::string start, end;
};

// The 26-byte header of an 8-bit RGB PSD of w x h (up to 65535).
inline std::string PsdHeader(int w, int h) {
    std::string psd("8BPS\0\1\0\0\0\0\0\0\0\3", 14);
    PutBig32(psd, uint32_t(h));
    PutBig32(psd, uint32_t(w));
    return psd + std::string("\0\x08\0\3", 4);
}

// The WebP with its RIFF chunk's size set to cover a file of `fileSize` bytes.
inline std::string WithRiffCovering(std::string webp, uint32_t fileSize) {
    Put32At(webp, 4, fileSize - 8);
    return webp;
}

// The GIF with its logical screen set to w x h.
inline std::string WithGifScreen(std::string gif, int w, int h) {
    gif[6] = char(w & 255), gif[7] = char(w >> 8), gif[8] = char(h & 255), gif[9] = char(h >> 8);
    return gif;
}

// A BMP's headers pointing at rows `at` bytes into its file, and the rows as
// the file's last bytes (a file of `at` plus the rows).
inline FileEnds BmpRowsAt(const std::string& bmp, uint32_t at) {
    const size_t rows = size_t(uint8_t(bmp[10])) | size_t(uint8_t(bmp[11])) << 8 | size_t(uint8_t(bmp[12])) << 16;
    FileEnds ends{bmp.substr(0, rows), bmp.substr(rows)};
    Put32At(ends.start, 10, at);
    return ends;
}

// A grey 16 x 8 TIFF stored turned (orientation 6), its directory (all of
// its values in its entries) after its strip.
inline std::string TurnedGreyTiff() {
    std::string grey;
    for (int i = 0; i < 16 * 8; ++i) grey += char(i * 5);
    return Tiff({{256, 4, {16}}, {257, 4, {8}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}}, {273, 4, {kDataOffset}},
                 {274, 3, {6}}, {277, 3, {1}}, {278, 4, {8}}, {279, 4, {uint32_t(grey.size())}}},
                grey);
}

// The same with its strip right after the header and its directory as the
// last bytes of a file of `fileSize` bytes.
inline FileEnds TurnedGreyTiffDirectoryLast(uint32_t fileSize) {
    const std::string tiff = TurnedGreyTiff();
    constexpr size_t kDirectory = 2 + 10 * 12 + 4;
    FileEnds ends{tiff.substr(0, 8) + tiff.substr(8 + kDirectory), tiff.substr(8, kDirectory)};
    Put32At(ends.end, 2 + 5 * 12 + 8, 8);  // the strip's offset, in its entry
    Put32At(ends.start, 4, fileSize - uint32_t(kDirectory));
    return ends;
}

// A gradient JPEG of w x h cut to `fraction` of its length.
inline std::string TruncatedJpeg(int w, int h, double fraction, bool progressive = false) {
    const std::string whole = Encode(Gradient(w, h), "jpeg", 90, progressive);
    return whole.substr(0, size_t(double(whole.size()) * fraction));
}

}  // namespace hostile
