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

#include <cstdint>
#include <string>
#include <string_view>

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

inline void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 255));
    s.push_back(char(v >> 8));
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, uint16_t(v & 0xFFFF));
    Put16(s, uint16_t(v >> 16));
}

// A BMP header claiming width x height at `bits` per pixel, coded with
// `compression`, followed by `data`.
inline std::string Bmp(int w, int h, int bits, uint32_t compression, const std::string& palette, const std::string& data) {
    std::string s = "BM";
    const uint32_t offset = uint32_t(14 + 40 + palette.size());
    Put32(s, uint32_t(offset + data.size()));
    Put32(s, 0);
    Put32(s, offset);
    Put32(s, 40);
    Put32(s, uint32_t(w));
    Put32(s, uint32_t(h));
    Put16(s, 1);
    Put16(s, uint16_t(bits));
    Put32(s, compression);
    Put32(s, uint32_t(data.size()));
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, uint32_t(palette.size() / 4));
    Put32(s, 0);
    return s + palette + data;
}

// 118 bytes: a 24-bit uncompressed BMP claiming 16384 x 16384 pixels.
inline std::string BmpBomb() { return Bmp(kBombSide, kBombSide, 24, 0, {}, std::string(64, '\x40')); }
// A run-length BMP claiming 16384 x 16384 pixels that ends after one run.
inline std::string RleBmpBomb() {
    return Bmp(kBombSide, kBombSide, 8, 1, std::string("\0\0\0\0\xFF\xFF\xFF\0", 8), std::string("\xFF\x01\0\0\0\x01", 6));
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
    z_stream z{};
    deflateInit(&z, 6);
    std::string raw(size_t(side) * 4 + 1, '\0'), compressed;
    char out[1 << 16];
    for (int y = 0; y < rows; ++y) {
        row(y, raw);
        z.next_in = reinterpret_cast<Bytef*>(raw.data());
        z.avail_in = uInt(raw.size());
        const int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            compressed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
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

// A gradient JPEG of w x h cut to `fraction` of its length.
inline std::string TruncatedJpeg(int w, int h, double fraction, bool progressive = false) {
    const std::string whole = Encode(Gradient(w, h), "jpeg", 90, progressive);
    return whole.substr(0, size_t(double(whole.size()) * fraction));
}

}  // namespace hostile
