// Decoding hostile and damaged pictures (JPEG, BMP, PNG, TIFF, GIF and WebP
// bombs, animated WebPs with canvases their frames cannot cover) beside
// decoding a real 24-megapixel JPEG (6000 x 4000, quality 90) in the same
// run: a refused decompression bomb must cost far less than a real photo.
// Each case reports its time and, as peak_MB, the peak resident memory of one
// decode in a child process above that of a child that decodes nothing; a
// picture that opens also reports picture_MB, the size of its pixels.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <fcntl.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tiffio.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchChild.h"
#include "BenchImages.h"
#include "Formats/SxJpegDecoder.h"
#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Foundation/SxSystem.h"
#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxParallel.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"
#include "tests/support/BmpFiles.h"
#include "tests/support/CameraRawFiles.h"
#include "tests/support/HostilePictures.h"

namespace {

const std::string& RealPhoto() {
    static const std::string jpeg = [] {
        const QImage platform = CreateCGImage(BenchPhoto(), true);
        return hostile::Encode(platform, "jpeg", 90);
    }();
    return jpeg;
}

using BenchChild::ChildPeakKb;

void Decode(benchmark::State& state, const std::string& bytes, bool expectPicture) {
    double pictureBytes = 0;
    const auto once = [&] {
        const std::unique_ptr<SxImageRgbaBytes> image = SxDecodePictureRgba(bytes).image;
        benchmark::DoNotOptimize(image.get());
        if (image) pictureBytes = double(image->PixelCount()) * 4;
        return image != nullptr;
    };
    if (once() != expectPicture) {
        state.SkipWithError(expectPicture ? "the picture was refused" : "the bomb was decoded");
        return;
    }
    if (expectPicture) state.counters["picture_MB"] = pictureBytes / (1024.0 * 1024.0);
    for (auto _ : state) once();
    const long base = ChildPeakKb([] {});
    const long peak = ChildPeakKb([&] { once(); });
    state.counters["peak_MB"] = double(peak - base) / 1024.0;
    state.counters["file_KB"] = double(bytes.size()) / 1024.0;
    // The pixels of the picture made, which the peak includes.
    const std::unique_ptr<SxImageRgbaBytes> image = SxDecodePictureRgba(bytes).image;
    state.counters["picture_MB"] = image ? double(image->PixelCount()) * 4.0 / (1024.0 * 1024.0) : 0.0;
}

void BM_RealPhotoJpeg24MP(benchmark::State& state) { Decode(state, RealPhoto(), true); }
BENCHMARK(BM_RealPhotoJpeg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RealPhotoJpegCutAt20Percent(benchmark::State& state) {
    static const std::string cut = RealPhoto().substr(0, RealPhoto().size() / 5);
    Decode(state, cut, true);
}
BENCHMARK(BM_RealPhotoJpegCutAt20Percent)->Unit(benchmark::kMillisecond)->UseRealTime();

// The real photo cut short in the other ways: a progressive JPEG cut inside a
// Huffman table between its scans opens as damaged with the scans before it;
// a PNG cut at half opens as damaged with the rows it holds;
// the PNG with a text chunk ahead of its header is refused as no picture.
const std::string& RealPhotoProgressiveJpeg() {
    static const std::string jpeg = [] {
        const QImage platform = CreateCGImage(BenchPhoto(), true);
        return hostile::Encode(platform, "jpeg", 90, true);
    }();
    return jpeg;
}

const std::string& RealPhotoPng() {
    static const std::string png = [] {
        const QImage platform = CreateCGImage(BenchPhoto(), true);
        return hostile::Encode(platform, "png");
    }();
    return png;
}

// The real photo as an 8-bit RGB TIFF written by libtiff (uncompressed or
// LZW, its default strips), decoded on one core and on all, beside libtiff
// alone reading the same bytes: its strips into one buffer of RGB rows, and
// its RGBA reader into one of RGBA pixels.
std::string RealPhotoTiff(uint16_t compression) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    const std::string path = SxPlatform::TemporaryDirectory() + "/bench-photo-" + std::to_string(::getpid()) + ".tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(photo.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(photo.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<unsigned char> row(size_t(photo.width) * 3);
    for (int y = 0; y < photo.height; ++y) {
        const SxRgbaBytes* in = photo.pixels + size_t(y) * size_t(photo.width);
        for (int x = 0; x < photo.width; ++x) {
            row[size_t(x) * 3] = in[x].red, row[size_t(x) * 3 + 1] = in[x].green, row[size_t(x) * 3 + 2] = in[x].blue;
        }
        TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
    std::string bytes = SxPlatform::ReadFile(path).bytes;
    ::unlink(path.c_str());
    return bytes;
}

const std::string& RealPhotoTiffOf(int compression) {
    static const std::string none = RealPhotoTiff(COMPRESSION_NONE), lzw = RealPhotoTiff(COMPRESSION_LZW);
    return compression == COMPRESSION_NONE ? none : lzw;
}

// Arguments: the compression, and the threads (0: every core).
void BM_RealPhotoTiff24MP(benchmark::State& state) {
    SxPlatform::SetThreadCountOverride(int(state.range(1)));
    Decode(state, RealPhotoTiffOf(int(state.range(0))), true);
    SxPlatform::SetThreadCountOverride(0);
}
BENCHMARK(BM_RealPhotoTiff24MP)
    ->ArgNames({"compression", "threads"})
    ->Args({COMPRESSION_NONE, 1})
    ->Args({COMPRESSION_NONE, 0})
    ->Args({COMPRESSION_LZW, 1})
    ->Args({COMPRESSION_LZW, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// libtiff over the bytes in memory, mapped.
struct MemoryTiff {
    const std::string* bytes;
    uint64_t at = 0;
};
TIFF* OpenMemoryTiff(MemoryTiff& m) {
    return TIFFClientOpen(
        "bench", "r", &m,
        [](thandle_t h, void* out, tmsize_t n) -> tmsize_t {
            auto& s = *static_cast<MemoryTiff*>(h);
            const uint64_t left = s.at < s.bytes->size() ? s.bytes->size() - s.at : 0;
            const size_t count = size_t(std::min<uint64_t>(uint64_t(n), left));
            std::memcpy(out, s.bytes->data() + s.at, count);
            s.at += count;
            return tmsize_t(count);
        },
        [](thandle_t, void*, tmsize_t) -> tmsize_t { return -1; },
        [](thandle_t h, toff_t offset, int whence) -> toff_t {
            auto& s = *static_cast<MemoryTiff*>(h);
            s.at = (whence == SEEK_CUR ? s.at : whence == SEEK_END ? s.bytes->size() : 0) + offset;
            return s.at;
        },
        [](thandle_t) { return 0; }, [](thandle_t h) -> toff_t { return static_cast<MemoryTiff*>(h)->bytes->size(); },
        [](thandle_t h, void** base, toff_t* size) {
            auto& s = *static_cast<MemoryTiff*>(h);
            *base = const_cast<char*>(s.bytes->data());
            *size = s.bytes->size();
            return 1;
        },
        [](thandle_t, void*, toff_t) {});
}

// Argument: the compression.
void BM_LibtiffAloneStripsPhoto24MP(benchmark::State& state) {
    const std::string& bytes = RealPhotoTiffOf(int(state.range(0)));
    for (auto _ : state) {
        MemoryTiff m{&bytes};
        TIFF* t = OpenMemoryTiff(m);
        const tmsize_t strip = TIFFStripSize(t);
        std::unique_ptr<unsigned char[]> rgb(new unsigned char[size_t(kBenchWidth) * kBenchHeight * 3]);
        size_t at = 0;
        for (uint32_t i = 0; i < TIFFNumberOfStrips(t); ++i) {
            const tmsize_t got = TIFFReadEncodedStrip(t, i, rgb.get() + at, strip);
            if (got < 0) state.SkipWithError("libtiff failed");
            at += size_t(got);
        }
        benchmark::DoNotOptimize(rgb.get());
        TIFFClose(t);
    }
}
BENCHMARK(BM_LibtiffAloneStripsPhoto24MP)->ArgName("compression")->Arg(COMPRESSION_NONE)->Arg(COMPRESSION_LZW)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibtiffAloneRgbaPhoto24MP(benchmark::State& state) {
    const std::string& bytes = RealPhotoTiffOf(int(state.range(0)));
    for (auto _ : state) {
        MemoryTiff m{&bytes};
        TIFF* t = OpenMemoryTiff(m);
        std::unique_ptr<uint32_t[]> rgba(new uint32_t[size_t(kBenchWidth) * kBenchHeight]);
        if (!TIFFReadRGBAImageOriented(t, kBenchWidth, kBenchHeight, rgba.get(), ORIENTATION_TOPLEFT, 1)) {
            state.SkipWithError("libtiff failed");
        }
        benchmark::DoNotOptimize(rgba.get());
        TIFFClose(t);
    }
}
BENCHMARK(BM_LibtiffAloneRgbaPhoto24MP)->ArgName("compression")->Arg(COMPRESSION_NONE)->Arg(COMPRESSION_LZW)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole pictures, for their cut forms to be read beside.
void BM_RealPhotoProgressiveJpeg24MP(benchmark::State& state) { Decode(state, RealPhotoProgressiveJpeg(), true); }
BENCHMARK(BM_RealPhotoProgressiveJpeg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG on one thread and on every core (threads 0), beside libpng alone
// reading the same file into rows of alpha-first pixels.
void BM_RealPhotoPng24MP(benchmark::State& state) {
    SxPlatform::SetThreadCountOverride(int(state.range(0)));
    Decode(state, RealPhotoPng(), true);
    SxPlatform::SetThreadCountOverride(0);
}
BENCHMARK(BM_RealPhotoPng24MP)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

struct PngMemory {
    const std::string& bytes;
    size_t at = 0;
};

void PngMemoryRead(png_structp png, png_bytep out, size_t n) {
    auto* memory = static_cast<PngMemory*>(png_get_io_ptr(png));
    if (n > memory->bytes.size() - memory->at) png_error(png, "the file ends");
    std::memcpy(out, memory->bytes.data() + memory->at, n);
    memory->at += n;
}

// libpng alone: the picture's rows (alpha first, 8 bits) in new memory.
bool LibpngDecode(const std::string& bytes) {
    PngMemory memory{bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::unique_ptr<unsigned char[]> pixels;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &memory, PngMemoryRead);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    png_set_swap_alpha(png);
    png_read_update_info(png, info);
    const size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    pixels.reset(new unsigned char[w * h * 4]);
    std::vector<png_bytep> rows(h);
    for (size_t y = 0; y < h; ++y) rows[y] = pixels.get() + y * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.get());
    return true;
}

void BM_RealPhotoPng24MPLibpngAlone(benchmark::State& state) {
    if (!LibpngDecode(RealPhotoPng())) {
        state.SkipWithError("libpng refused the picture");
        return;
    }
    for (auto _ : state) LibpngDecode(RealPhotoPng());
    const long base = ChildPeakKb([] {});
    const long peak = ChildPeakKb([] { LibpngDecode(RealPhotoPng()); });
    state.counters["peak_MB"] = double(peak - base) / 1024.0;
}
BENCHMARK(BM_RealPhotoPng24MPLibpngAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RealPhotoProgressiveJpegCutInATable(benchmark::State& state) {
    static const std::string cut = [] {
        const std::string& jpeg = RealPhotoProgressiveJpeg();
        const size_t table = jpeg.find("\xFF\xC4", jpeg.find("\xFF\xDA"));
        return table == std::string::npos ? std::string() : jpeg.substr(0, table + 10);
    }();
    Decode(state, cut, true);
}
BENCHMARK(BM_RealPhotoProgressiveJpegCutInATable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RealPhotoPngCutAtHalf(benchmark::State& state) {
    static const std::string cut = RealPhotoPng().substr(0, RealPhotoPng().size() / 2);
    Decode(state, cut, true);
}
BENCHMARK(BM_RealPhotoPngCutAtHalf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RealPhotoPngWithoutItsHeaderFirst(benchmark::State& state) {
    static const std::string png = [] {
        std::string first = RealPhotoPng().substr(0, 8);
        hostile::PngChunk(first, "tEXt", std::string("\0\1\0\0\0\1\0\0\x08\x06\0\0\0", 13));
        return first + RealPhotoPng().substr(8);
    }();
    Decode(state, png, false);
}
BENCHMARK(BM_RealPhotoPngWithoutItsHeaderFirst)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The decompression bombs, each refused: a few bytes claiming 16384 x 16384.
const bool kBombsRegistered = [] {
    const struct {
        const char* name;
        std::string (*make)();
    } bombs[] = {
        {"BM_BombProgressiveJpeg", &hostile::ProgressiveJpegBomb}, {"BM_BombBaselineJpeg", &hostile::BaselineJpegBomb},
        {"BM_BombBmp", &hostile::BmpBomb},                         {"BM_BombRleBmp", &hostile::RleBmpBomb},
        {"BM_BombPng", &hostile::PngBomb},
        {"BM_BombTiff", &hostile::TiffBomb},
        {"BM_BombDeflateTiff", &hostile::DeflateTiffBomb},
        {"BM_BombGif", &hostile::GifBomb},
        {"BM_BombWebp", &hostile::WebpBomb},
        {"BM_BombWebpCanvas16384WithOne1x1Frame", &hostile::WebpHugeCanvasBomb},
        {"BM_BombWebpCanvasHeightByteChanged", &hostile::WebpTallCanvasBomb},
        {"BM_BombWebp2000FramesOn16384Canvas", &hostile::WebpThousandsOfFramesBomb},
        {"BM_BombBmpPaletteCountOutOfRange", [] {
             return bmpfile::Bmp{40, hostile::kBombSide, hostile::kBombSide, 8, 0, {}, {0xFFFFFF}, 100000, -1,
                                 std::string(64, '\0')}.Bytes();
         }},
        {"BM_BombBmp56ByteHeader", [] {
             return bmpfile::Bmp{56, hostile::kBombSide, hostile::kBombSide, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                 {}, -1, -1, std::string(64, '\0')}.Bytes();
         }},
    };
    for (const auto& bomb : bombs) {
        benchmark::RegisterBenchmark(bomb.name, [make = bomb.make](benchmark::State& state) {
            Decode(state, make(), false);
        })->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    return true;
}();

// A legal 8192 x 8192 RGBA PNG (256 MB of pixels): decoded straight into the
// image's buffer, its peak stays near one picture, not two.
void BM_LegalPng8192(benchmark::State& state) {
    static const std::string png = hostile::LargePng(8192);
    Decode(state, png, true);
}
BENCHMARK(BM_LegalPng8192)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// PNGs whose cost was not that of their pictures: a 64 x 48 picture whose
// image data holds its rows and then 1 GiB of zeros (libpng inflated all of
// it after the last row: 3.5-7 s); 1-bit pictures of 16384 x 16384 pixels
// square, interlaced (a byte a pixel was held beside the picture), and 1 x
// 268,435,456 (a row of one pixel cost as much as a row of thousands: 29 s).
const bool kPngCostsRegistered = [] {
    const struct {
        const char* name;
        std::string (*make)();
    } cases[] = {
        {"BM_PngRowsThenGigabyteOfZeros", &hostile::PngRowsThenGigabyteOfZeros},
        {"BM_PngOneBit16384Square", [] { return hostile::BlackOneBitPng(16384, 16384, false); }},
        {"BM_PngOneBit16384SquareInterlaced", [] { return hostile::BlackOneBitPng(16384, 16384, true); }},
        {"BM_PngOneBit1x268435456", [] { return hostile::BlackOneBitPng(1, 268435456, false); }},
    };
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark(c.name, [make = c.make](benchmark::State& state) {
            const std::string png = make();
            Decode(state, png, true);
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    }
    return true;
}();

// A picture the way it was decoded before: Qt's picture, then a converted
// copy of it, two full-size buffers at the peak.
void DecodeThroughQImageCopy(benchmark::State& state, const std::string& bytes) {
    const auto once = [&] {
        const QImage decoded = SxDecodeQImage(bytes).image;
        std::unique_ptr<SxImageRgbaBytes> image(SxImageRgbaBytesFromQImage(decoded));
        benchmark::DoNotOptimize(image.get());
    };
    for (auto _ : state) once();
    const long base = ChildPeakKb([] {});
    const long peak = ChildPeakKb(once);
    state.counters["peak_MB"] = double(peak - base) / 1024.0;
    state.counters["file_KB"] = double(bytes.size()) / 1024.0;
}

// The real photo's PNG through Qt's reader and the conversion of its
// picture, as PNGs were decoded before the decoder of Formats (libpng).
void BM_RealPhotoPng24MPThroughQImageCopy(benchmark::State& state) { DecodeThroughQImageCopy(state, RealPhotoPng()); }
BENCHMARK(BM_RealPhotoPng24MPThroughQImageCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LegalPng8192ThroughQImageCopy(benchmark::State& state) {
    static const std::string png = hostile::LargePng(8192);
    DecodeThroughQImageCopy(state, png);
}
BENCHMARK(BM_LegalPng8192ThroughQImageCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A legal lossy WebP of the 24-megapixel photo: decoded straight into the
// image's buffer, its peak stays near one picture, where Qt's reader and the
// conversion of its picture held two.
const std::string& RealPhotoWebp() {
    static const std::string webp = [] {
        const QImage platform = CreateCGImage(BenchPhoto(), true);
        return hostile::Encode(platform, "webp", 80);
    }();
    return webp;
}

void BM_RealPhotoWebp24MP(benchmark::State& state) { Decode(state, RealPhotoWebp(), true); }
BENCHMARK(BM_RealPhotoWebp24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RealPhotoWebp24MPThroughQImageCopy(benchmark::State& state) { DecodeThroughQImageCopy(state, RealPhotoWebp()); }
BENCHMARK(BM_RealPhotoWebp24MPThroughQImageCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Hostile BMPs within the budget, which open: a run-length 16384 x 16384
// whose 2 MB of data are moves only (a 1 GB transparent picture), and the
// same canvas claimed by a 56-byte header over the 1 GB of its rows.
void BM_RleBmpOfMovesOnly16384(benchmark::State& state) {
    static const std::string bmp = [] {
        std::string moves;
        const size_t pixels = size_t(hostile::kBombSide) * size_t(hostile::kBombSide);
        while (moves.size() * 128 < pixels) moves += std::string("\0\x02\xFF\x00", 4);
        moves += std::string("\0\x01", 2);
        return bmpfile::Bmp{40, hostile::kBombSide, hostile::kBombSide, 8, 1, {}, {0xFFFFFF}, -1, -1, moves}.Bytes();
    }();
    Decode(state, bmp, true);
}
BENCHMARK(BM_RleBmpOfMovesOnly16384)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The real 24-megapixel photo as a 24-bit BMP: the decoder of this project
// beside Qt's reader and the conversion of its picture.
const std::string& RealPhotoBmp() {
    static const std::string bmp = [] {
        const QImage platform = CreateCGImage(BenchPhoto(), true);
        return hostile::Encode(platform.convertToFormat(QImage::Format_RGB888), "bmp");
    }();
    return bmp;
}

void BM_RealPhotoBmp24MP(benchmark::State& state) { Decode(state, RealPhotoBmp(), true); }
BENCHMARK(BM_RealPhotoBmp24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RealPhotoBmp24MPThroughQImageCopy(benchmark::State& state) { DecodeThroughQImageCopy(state, RealPhotoBmp()); }
BENCHMARK(BM_RealPhotoBmp24MPThroughQImageCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Lossless WebP: libwebp keeps the whole decoded picture for back-references
// while it writes into ours, so a still one peaks near twice its picture. The
// real photo lossless (24 MP), and an animation whose first frame covers an
// 8192 x 8192 canvas in a few bytes (a flat frame) beside the same frame as
// a still picture.
void BM_RealPhotoLosslessWebp24MP(benchmark::State& state) {
    static const std::string webp = [] {
        const QImage platform = CreateCGImage(BenchPhoto(), true);
        return hostile::Encode(platform, "webp", 100);
    }();
    Decode(state, webp, true);
}
BENCHMARK(BM_RealPhotoLosslessWebp24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

QImage Flat(int side) {
    QImage flat(side, side, QImage::Format_RGB32);
    flat.fill(qRgb(10, 20, 30));
    return flat;
}

constexpr int kFlatSide = 8192;

void BM_FlatLosslessWebpStill8192(benchmark::State& state) {
    static const std::string webp = hostile::Encode(Flat(kFlatSide), "webp", 100);
    Decode(state, webp, true);
}
BENCHMARK(BM_FlatLosslessWebpStill8192)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FlatLosslessWebpAnimation8192(benchmark::State& state) {
    static const std::string webp = hostile::AnimatedWebp(
        kFlatSide, kFlatSide, {{0, 0, kFlatSide, kFlatSide, hostile::LosslessFrame(Flat(kFlatSide))}});
    Decode(state, webp, true);
}
BENCHMARK(BM_FlatLosslessWebpAnimation8192)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Large files opened as a user's files, each a sparse file of 2 GiB - 1
// bytes (the most a picture file may hold) made with ftruncate after its
// first bytes. Zeros named like a JPEG, and the real photo's JPEG header (its
// segments up to its first scan) followed by zeros, are refused on a look at
// their first bytes, before the rest is read (they used to be read whole:
// seconds and 2 GB). A JPEG whose header runs through its first scan's
// header, or that is whole, is decoded from the open file as it is read, up
// to the most its frame can plausibly take: the 24-megapixel photo's header
// then zeros opens as damaged after its frame's worth of zeros, the photo
// whole then zeros as the photo, a small frame's header then zeros at once.
// `opened` tells whether a picture came out. Beside them: the photo's own
// file opened (read through its source as libjpeg decodes), and small pictures of
// the other formats followed by the same tail: a PNG, GIF, WebP or BMP is
// read only as far as its picture can go, a TIFF where libtiff looks.
// `end` is written as the file's last bytes; `extension` names its kind
// where the name tells it (camera raw).
void OpenLargeFile(benchmark::State& state, const std::string& start, off_t size = off_t(SxPlatform::kMaxReadFileBytes),
                   const std::string& end = {}, const char* extension = ".jpg") {
    const std::string path = SxPlatform::TemporaryDirectory() + "/bench-large-" + std::to_string(::getpid()) + extension;
    if (!SxPlatform::WriteFileAtomically(path, start).ok() || ::truncate(path.c_str(), size) != 0) {
        state.SkipWithError("the large file could not be made");
        return;
    }
    if (!end.empty()) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        const bool written = fd >= 0 && ::pwrite(fd, end.data(), end.size(), size - off_t(end.size())) == ssize_t(end.size());
        if (fd >= 0) ::close(fd);
        if (!written) {
            state.SkipWithError("the large file's end could not be written");
            return;
        }
    }
    const auto once = [&] { return SxOpenPicture(path).image != nullptr; };
    if (SxIsCameraRawPath(path)) {
        // libraw develops on OpenMP threads, which a child forked after they
        // started cannot use: camera raw is opened in children only, each
        // timing its own open (the benchmark's time is set by hand).
        struct Timed {
            double seconds;
            bool opened;
        };
        Timed timed{};
        for (auto _ : state) {
            timed = BenchChild::InChild<Timed>([&] {
                const auto start = std::chrono::steady_clock::now();
                const bool opened = once();
                return Timed{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), opened};
            });
            state.SetIterationTime(timed.seconds);
        }
        state.counters["opened"] = timed.opened ? 1 : 0;
    } else {
        state.counters["opened"] = once() ? 1 : 0;
        for (auto _ : state) once();
    }
    const long base = ChildPeakKb([] {});
    const long peak = ChildPeakKb([&] { once(); });
    state.counters["peak_MB"] = double(peak - base) / 1024.0;
    state.counters["file_KB"] = double(size) / 1024.0;
    ::unlink(path.c_str());
}

void BM_Open2GBOfZerosNamedJpg(benchmark::State& state) { OpenLargeFile(state, std::string()); }
BENCHMARK(BM_Open2GBOfZerosNamedJpg)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Open2GBJpegHeaderThenZeros(benchmark::State& state) {
    const std::string& jpeg = RealPhoto();
    OpenLargeFile(state, jpeg.substr(0, jpeg.find("\xFF\xDA")));
}
BENCHMARK(BM_Open2GBJpegHeaderThenZeros)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The JPEG up to the end of its first scan's header.
std::string ThroughScanHeader(const std::string& jpeg) {
    const size_t scan = jpeg.find("\xFF\xDA");
    if (scan == std::string::npos || scan + 4 > jpeg.size()) return std::string();
    return jpeg.substr(0, scan + 2 + size_t(uint8_t(jpeg[scan + 2])) * 256 + uint8_t(jpeg[scan + 3]));
}

void BM_Open2GBJpegThroughScanHeaderThenZeros(benchmark::State& state) {
    OpenLargeFile(state, ThroughScanHeader(RealPhoto()));
}
BENCHMARK(BM_Open2GBJpegThroughScanHeaderThenZeros)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open2GBProgressiveJpegThroughScanHeaderThenZeros(benchmark::State& state) {
    OpenLargeFile(state, ThroughScanHeader(RealPhotoProgressiveJpeg()));
}
BENCHMARK(BM_Open2GBProgressiveJpegThroughScanHeaderThenZeros)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open2GBSmallJpegThroughScanHeaderThenZeros(benchmark::State& state) {
    OpenLargeFile(state, ThroughScanHeader(hostile::Encode(hostile::Gradient(64, 48), "jpeg", 90)));
}
BENCHMARK(BM_Open2GBSmallJpegThroughScanHeaderThenZeros)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Open2GBRealPhotoThenZeros(benchmark::State& state) { OpenLargeFile(state, RealPhoto()); }
BENCHMARK(BM_Open2GBRealPhotoThenZeros)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame of 16384 x 16384 through its first scan's header, then zeros: a
// picture of 1 GiB that its file can plausibly hold whole. It is decoded
// through the source in pieces (it used to be read whole first: 3,098 MB).
void BM_Open2GBJpegFrame16384ThenZeros(benchmark::State& state) {
    OpenLargeFile(state, ThroughScanHeader(hostile::BaselineJpegBomb()));
}
BENCHMARK(BM_Open2GBJpegFrame16384ThenZeros)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// libjpeg-turbo alone on the same bytes from memory, as far as the open reads
// them (the frame's header, then zeros up to the most its blocks can
// plausibly take; then the end marker with the warning of a cut file): its
// rows into one reused row, then (arg 1) its finish, which reads on to an
// end marker.
struct ZerosAfterHeader {
    jpeg_source_mgr manager{};
    std::string header;
    uint64_t left = 0;  // zeros still to give
};

void BM_ReferenceLibjpegAloneFrame16384ThenZeros(benchmark::State& state) {
    static const std::string header = ThroughScanHeader(hostile::BaselineJpegBomb());
    static const std::vector<JOCTET> zeros(size_t(256) << 10, 0);
    static const JOCTET end[2] = {0xFF, JPEG_EOI};
    const uint64_t plausible = SxJpegPlausibleBytes(header);
    const bool finish = state.range(0) != 0;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        errors.emit_message = [](j_common_ptr, int) {};
        jpeg_create_decompress(&cinfo);
        ZerosAfterHeader source;
        source.header = header;
        source.left = plausible - header.size();
        source.manager.next_input_byte = reinterpret_cast<const JOCTET*>(source.header.data());
        source.manager.bytes_in_buffer = source.header.size();
        source.manager.init_source = [](j_decompress_ptr) {};
        source.manager.term_source = [](j_decompress_ptr) {};
        source.manager.resync_to_restart = jpeg_resync_to_restart;
        source.manager.skip_input_data = [](j_decompress_ptr, long) {};
        source.manager.fill_input_buffer = [](j_decompress_ptr c) -> boolean {
            auto* s = reinterpret_cast<ZerosAfterHeader*>(c->src);
            if (s->left == 0) {
                WARNMS(c, JWRN_JPEG_EOF);
                s->manager.next_input_byte = end;
                s->manager.bytes_in_buffer = 2;
                return TRUE;
            }
            const size_t n = size_t(std::min<uint64_t>(s->left, zeros.size()));
            s->left -= n;
            s->manager.next_input_byte = zeros.data();
            s->manager.bytes_in_buffer = n;
            return TRUE;
        };
        cinfo.src = &source.manager;
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_ARGB;
        jpeg_start_decompress(&cinfo);
        std::vector<JSAMPLE> row(size_t(cinfo.output_width) * 4);
        JSAMPROW rows[1] = {row.data()};
        while (cinfo.output_scanline < cinfo.output_height) {
            if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
        }
        benchmark::DoNotOptimize(row.data());
        if (finish) jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
    }
}
BENCHMARK(BM_ReferenceLibjpegAloneFrame16384ThenZeros)->ArgName("finish")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 16 x 16 JPEG whose header runs past the first 256 KiB (five segments of
// 64 KiB before its frame) in the same sparse file: its header is walked in
// the file to its frame, and the file read only as far as that frame can take.
void BM_Open2GBJpegWithItsHeaderPastTheHead(benchmark::State& state) {
    OpenLargeFile(state, hostile::JpegWithSegmentsAhead(hostile::Encode(hostile::Gradient(16, 16), "jpeg", 90), 5));
}
BENCHMARK(BM_Open2GBJpegWithItsHeaderPastTheHead)->Unit(benchmark::kMillisecond)->UseRealTime();

// A real 16 x 16 PNG whose end chunk is replaced by a text chunk's header
// claiming 2^31 - 1 or 600,000,000 bytes (Qt's reader allocated and cleared
// what the chunk claimed: 14 s and 2 GB, 5.2 s and 600 MB); decoded from
// memory, it opens whole as a cut file.
void BM_PngTextClaiming2GB(benchmark::State& state) {
    Decode(state, hostile::PngWithTextClaiming(0x7FFFFFFF), true);
}
BENCHMARK(BM_PngTextClaiming2GB)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PngTextClaiming600MB(benchmark::State& state) {
    Decode(state, hostile::PngWithTextClaiming(600000000), true);
}
BENCHMARK(BM_PngTextClaiming600MB)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 16 x 16 PNG in the 2 GiB file whose text chunk, or whose image data
// chunk, covers the tail (they were read whole: 21 s and 4.1 GB, 8.1 s and
// 2.07 GB): the text chunk is passed over, the data read as far as the rows go.
void BM_Open2GBPngTextOverTail(benchmark::State& state) {
    OpenLargeFile(state, hostile::PngWithTextOverTail(SxPlatform::kMaxReadFileBytes));
}
BENCHMARK(BM_Open2GBPngTextOverTail)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Open2GBPngDataOverTail(benchmark::State& state) {
    OpenLargeFile(state, hostile::PngWithDataOverTail(SxPlatform::kMaxReadFileBytes));
}
BENCHMARK(BM_Open2GBPngDataOverTail)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with a deflate stream that never ends: read as far as the rows
// can plausibly take, and opened as damaged.
void BM_Open2GBPngEndlessDataOverTail(benchmark::State& state) {
    OpenLargeFile(state, hostile::PngWithEndlessDataOverTail(SxPlatform::kMaxReadFileBytes));
}
BENCHMARK(BM_Open2GBPngEndlessDataOverTail)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 2 GiB file of a 16-bit RGBA PNG header of 16384 x 16384 whose image
// data chunk covers the tail of zeros: no zlib stream starts with them (it
// was read whole, 13-26 s and 2 GB, before it was refused).
void BM_Open2GBPng16BitHeaderThenZeros(benchmark::State& state) {
    OpenLargeFile(state, hostile::Png16BitHeaderWithDataOverTail(SxPlatform::kMaxReadFileBytes), off_t(SxPlatform::kMaxReadFileBytes),
                  {}, ".png");
}
BENCHMARK(BM_Open2GBPng16BitHeaderThenZeros)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Reference: the photo's own file, read whole and decoded from memory.
void BM_OpenRealPhotoFile(benchmark::State& state) {
    OpenLargeFile(state, RealPhoto(), off_t(RealPhoto().size()));
}
BENCHMARK(BM_OpenRealPhotoFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Small whole pictures of the other formats (64 x 48) followed by the tail.
const bool kTailsRegistered = [] {
    const struct {
        const char* name;
        std::string (*make)();
    } formats[] = {
        {"BM_Open2GBPngThenZeros", [] { return hostile::Encode(hostile::Gradient(64, 48), "png"); }},
        {"BM_Open2GBTiffThenZeros", [] { return hostile::StripTiff(64, 48, 8, 16); }},
        {"BM_Open2GBGifThenZeros", [] {
             std::vector<uint8_t> indices(64 * 48);
             for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 37);
             return hostile::GifOfIndices(64, 48, indices, false, indices.size());
         }},
        {"BM_Open2GBWebpThenZeros", [] { return hostile::Encode(hostile::Gradient(64, 48), "webp", 90); }},
        {"BM_Open2GBBmpThenZeros", [] { return hostile::Encode(hostile::Gradient(64, 48), "bmp"); }},
    };
    for (const auto& f : formats) {
        benchmark::RegisterBenchmark(f.name, [make = f.make](benchmark::State& state) {
            OpenLargeFile(state, make());
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
    }
    return true;
}();

// Small pictures in files of 2 GiB - 1 bytes whose headers point far past
// them, each read only as far as it can need (each used to be read whole,
// 1 to 3.6 s and 2 GB): a 16 x 16 PSD of its header then zeros, WebP whose
// RIFF size covers the tail, BMP whose rows lie 2 GB in, GIF whose screen is
// 65535 x 65535 (refused on its first bytes), a 16 x 8 TIFF whose directory
// is the file's last bytes, and a 64 x 48 DNG (libraw develops nothing
// smaller than 22 pixels a side) then zeros named .nef and .cr2.
const bool kSmallPicturesRegistered = [] {
    constexpr uint32_t kSize = uint32_t(SxPlatform::kMaxReadFileBytes);
    constexpr uint32_t kFar = 2000000000;
    const struct {
        const char* name;
        hostile::FileEnds (*make)();
        off_t size;  // 0: the BMP's rows 2 GB in and no more
        const char* extension;
    } cases[] = {
        {"BM_Open2GBPsdHeaderThenZeros", [] { return hostile::FileEnds{hostile::PsdHeader(16, 16), {}}; }, kSize, ".psd"},
        {"BM_Open2GBWebpWhoseRiffCoversTheTail",
         [] {
             const std::string webp = hostile::Encode(hostile::Gradient(16, 16), "webp", 90);
             return hostile::FileEnds{hostile::WithRiffCovering(webp, kSize), {}};
         },
         kSize, ".webp"},
        {"BM_Open2GBBmpWhoseRowsAre2GBIn",
         [] { return hostile::BmpRowsAt(hostile::Encode(hostile::Gradient(16, 16), "bmp"), kFar); },
         0, ".bmp"},
        {"BM_Open2GBGifOfScreen65535",
         [] {
             std::vector<uint8_t> indices(16 * 16);
             for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 37);
             const std::string gif = hostile::GifOfIndices(16, 16, indices, false, indices.size());
             return hostile::FileEnds{hostile::WithGifScreen(gif, 65535, 65535), {}};
         },
         kSize, ".gif"},
        {"BM_Open2GBTiffWhoseDirectoryIsLast", [] { return hostile::TurnedGreyTiffDirectoryLast(kSize); }, kSize, ".tif"},
        {"BM_Open2GBNefThenZeros", [] { return hostile::FileEnds{rawfile::MinimalDng(64, 48, 30000), {}}; }, kSize, ".nef"},
        {"BM_Open2GBCr2ThenZeros", [] { return hostile::FileEnds{rawfile::MinimalDng(64, 48, 30000), {}}; }, kSize, ".cr2"},
    };
    for (const auto& c : cases) {
        benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(c.name, [c](benchmark::State& state) {
            const hostile::FileEnds ends = c.make();
            OpenLargeFile(state, ends.start, c.size != 0 ? c.size : off_t(kFar) + off_t(ends.end.size()), ends.end,
                          c.extension);
        });
        bench->Unit(benchmark::kMillisecond)->Iterations(2);
        if (SxIsCameraRawPath(std::string("a") + c.extension)) {
            bench->UseManualTime();
        } else {
            bench->UseRealTime();
        }
    }
    return true;
}();

// A legal animation whose frames cover little of its canvas: three 160 x 120
// sprites on 4000 x 4000 (within a photo's size, so it opens; its cost is
// that of its canvas).
void BM_SpriteWebpAnimationOn4000Canvas(benchmark::State& state) {
    static const std::string webp = [] {
        std::vector<hostile::WebpFrame> frames;
        const std::string sprite = hostile::LosslessFrame(hostile::Gradient(160, 120));
        for (int i = 0; i < 3; ++i) frames.push_back({1200 + 200 * i, 800, 160, 120, sprite});
        return hostile::AnimatedWebp(4000, 4000, frames);
    }();
    Decode(state, webp, true);
}
BENCHMARK(BM_SpriteWebpAnimationOn4000Canvas)->Unit(benchmark::kMillisecond)->UseRealTime();

// TIFFs whose directories name tiles or strips far beyond their pictures
// (they used to be allocated as named): a 530-byte 1-bit 4096 x 16 picture
// in one tile of 2^31 x 16, refused (4 GB and 25 s before); a 64 x 48 grey
// picture in one tile of 65536 x 65536 (4.1 GB); 16384 x 16 16-bit grey and
// 4096 x 16 16-bit RGBA in tiles of 16 x 65536 sharing one deflate stream
// (2 GB each), beside square pictures of the same kind and count of pixels
// (512 x 512 and 256 x 256) in the same tiles; 16384 x 16384 RGB in one
// deflate strip (1.8 GB for its 1 GB picture).
const bool kTiffTilesRegistered = [] {
    const struct {
        const char* name;
        std::string (*make)();
        bool opens;
    } cases[] = {
        {"BM_TiffOneBitInTileOf2To31", &hostile::TiffOneBitInTileOf2To31, false},
        {"BM_TiffGrey64x48InTileOf65536", &hostile::TiffGreyInTileOf65536, true},
        {"BM_TiffGrey16_16384x16InTallTilesSharingOneStream",
         [] { return hostile::TiffTallTilesSharingOneStream(16384, 16, 1); }, true},
        {"BM_TiffGrey16_512x512InTallTilesSharingOneStream",
         [] { return hostile::TiffTallTilesSharingOneStream(512, 512, 1); }, true},
        {"BM_TiffRgba16_4096x16InTallTilesSharingOneStream",
         [] { return hostile::TiffTallTilesSharingOneStream(4096, 16, 4); }, true},
        {"BM_TiffRgba16_256x256InTallTilesSharingOneStream",
         [] { return hostile::TiffTallTilesSharingOneStream(256, 256, 4); }, true},
    };
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark(c.name, [c](benchmark::State& state) { Decode(state, c.make(), c.opens); })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    }
    return true;
}();

const std::string& TiffRgb16384InOneDeflateStrip() {
    static const std::string tiff = hostile::TiffRgbInOneDeflateStrip(hostile::kBombSide);
    return tiff;
}

void BM_TiffRgb16384InOneDeflateStrip(benchmark::State& state) { Decode(state, TiffRgb16384InOneDeflateStrip(), true); }
BENCHMARK(BM_TiffRgb16384InOneDeflateStrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor under it in the same run: zlib alone inflating the same strip
// (768 MB of RGB rows) into one reused band of 4 MiB, as a zlib stream (its
// checksum computed as it goes, as libtiff has zlib do row by row) and as raw
// deflate (arg 1: none); libtiff alone decoding the strip whole; and a fresh
// picture of 1 GiB written once, on one thread and in bands on every core
// (threads 0).
void BM_ReferenceZlibAloneRgb16384Strip(benchmark::State& state) {
    static const std::string strip = [] {
        const std::string& tiff = TiffRgb16384InOneDeflateStrip();
        MemoryTiff m{&tiff};
        TIFF* t = OpenMemoryTiff(m);
        if (!t) return std::string();
        const uint64_t at = TIFFGetStrileOffset(t, 0), count = TIFFGetStrileByteCount(t, 0);
        TIFFClose(t);
        return at + count <= tiff.size() ? tiff.substr(size_t(at), size_t(count)) : std::string();
    }();
    const bool raw = state.range(0) != 0;
    std::vector<unsigned char> band(size_t(4) << 20);
    uint64_t inflated = 0;
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, raw ? -15 : 15);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strip.data())) + (raw ? 2 : 0);
        z.avail_in = uInt(strip.size() - (raw ? 2 : 0));
        inflated = 0;
        int result = Z_OK;
        while (result == Z_OK) {
            z.next_out = band.data();
            z.avail_out = uInt(band.size());
            result = inflate(&z, Z_NO_FLUSH);
            inflated += band.size() - z.avail_out;
            benchmark::DoNotOptimize(band.data());
        }
        inflateEnd(&z);
    }
    if (inflated != uint64_t(hostile::kBombSide) * hostile::kBombSide * 3) state.SkipWithError("zlib did not inflate the rows");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(inflated));
}
BENCHMARK(BM_ReferenceZlibAloneRgb16384Strip)->ArgName("raw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// libtiff alone decoding the same strip whole (its inflater then is
// libdeflate's) into one reused buffer of its 768 MB of rows, already in
// memory.
void BM_ReferenceLibtiffAloneRgb16384WholeStrip(benchmark::State& state) {
    const std::string& tiff = TiffRgb16384InOneDeflateStrip();
    const size_t rows = size_t(hostile::kBombSide) * hostile::kBombSide * 3;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[rows]);
    std::memset(buffer.get(), 1, rows);  // resident before timing
    for (auto _ : state) {
        MemoryTiff m{&tiff};
        TIFF* t = OpenMemoryTiff(m);
        if (!t || TIFFReadEncodedStrip(t, 0, buffer.get(), tmsize_t(rows)) != tmsize_t(rows)) state.SkipWithError("libtiff failed");
        benchmark::DoNotOptimize(buffer.get());
        if (t) TIFFClose(t);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows));
}
BENCHMARK(BM_ReferenceLibtiffAloneRgb16384WholeStrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReferenceWriteFreshPicture16384(benchmark::State& state) {
    SxPlatform::SetThreadCountOverride(int(state.range(0)));
    const int side = hostile::kBombSide;
    const size_t row = size_t(side) * 4;
    for (auto _ : state) {
        SxPixelBuffer<SxRgbaBytes> picture(SxAllocPixels<SxRgbaBytes>(side, side));
        unsigned char* bytes = reinterpret_cast<unsigned char*>(picture.get());
        SxParallelRows(0, side, side, [&](int b, int e) { std::memset(bytes + size_t(b) * row, 1, size_t(e - b) * row); });
        benchmark::DoNotOptimize(bytes);
    }
    SxPlatform::SetThreadCountOverride(0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(row) * side);
}
BENCHMARK(BM_ReferenceWriteFreshPicture16384)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reference in the same run: copying the 24-megapixel photo's 96 MB of pixels.
void BM_ReferenceMemcpyPhotoPixels(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    const size_t n = size_t(photo.PixelCount()) * 4;
    std::unique_ptr<unsigned char[]> target(new unsigned char[n]);
    std::memset(target.get(), 1, n);  // resident before timing
    for (auto _ : state) {
        std::memcpy(target.get(), photo.pixels, n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_ReferenceMemcpyPhotoPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// ---- Project documents and keyed archives ----
// Hostile documents beside the real photo above: each is refused on its
// first bytes or on its sizes, without building what it claims to hold.

#include <cstdint>

#include "Document/ProjectDocument.h"
#include "Formats/SxKeyedArchive.h"
#include "Formats/SxXmlPlist.h"
#include "Formats/SxImageArchive.h"

namespace {

using SxPlatform::PlistValue;

void Refused(benchmark::State& state, const std::function<bool()>& opens, double fileBytes) {
    if (opens()) {
        state.SkipWithError("the hostile document was opened");
        return;
    }
    for (auto _ : state) opens();
    const long base = ChildPeakKb([] {});
    const long peak = ChildPeakKb([&] { opens(); });
    state.counters["peak_MB"] = double(peak - base) / 1024.0;
    state.counters["file_KB"] = fileBytes / 1024.0;
}

bool OpensDocument(const std::string& text) {
    return ReadProjectDocument(text).status.ok();
}

// A project document of these entries, as the property-list writer lays it out.
std::string DocumentOf(const std::string& photoArchive, int64_t width, int64_t height, const std::string& layers) {
    PlistValue root = PlistValue::Dictionary();
    root.Set("origPhotoData", PlistValue::Data(photoArchive));
    root.Set("origWidth", PlistValue::Integer(width));
    root.Set("origHeight", PlistValue::Integer(height));
    root.Set("bufferSize", PlistValue::Integer(0));
    root.Set("imagePath", PlistValue::String("/tmp/hostile.vlx"));
    root.Set("currentEffect", PlistValue::Integer(0));
    root.Set("effectPresetData", PlistValue::String(""));
    root.Set("layerManagerData", PlistValue::Data(layers));
    SxPlatform::XmlPlistText written = SxPlatform::PlistToXml(root);
    if (!written.status.ok()) return {};
    return std::move(written.xml);
}

// 2 GB of zeros named like a project, given as the reader asks for them.
void BM_ProjectOf2GBZeros(benchmark::State& state) {
    constexpr uint64_t kSize = uint64_t(2) << 30;
    Refused(
        state,
        [] {
            uint64_t given = 0;
            const auto zeros = [&given](char* out, size_t n) -> int64_t {
                n = size_t(std::min<uint64_t>(n, kSize - given));
                std::memset(out, 0, n);
                given += n;
                return int64_t(n);
            };
            return ReadProjectStream(zeros).status.ok();
        },
        double(kSize));
}
BENCHMARK(BM_ProjectOf2GBZeros)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 3 KB document claiming a 16384 x 16384 photo and eight layers, none with
// pixel data.
void BM_ProjectWithoutPixelData(benchmark::State& state) {
    static const std::string text = [] {
        PlistValue image = PlistValue::Dictionary();
        image.Set("width", PlistValue::Integer(16384));
        image.Set("height", PlistValue::Integer(16384));
        const std::string imageArchive = SxPlatform::KeyedArchive("ImageDictionaryKey", image).bytes;
        PlistValue layer = PlistValue::Dictionary();
        layer.Set("image", PlistValue::MutableData(imageArchive));
        layer.Set("layerName", PlistValue::String("Layer"));
        const std::string layerArchive = SxPlatform::KeyedArchive("LayerDictionaryKey", layer).bytes;
        PlistValue stack = PlistValue::Dictionary();
        stack.Set("activeLayer", PlistValue::Integer(0));
        stack.Set("layersSize", PlistValue::Integer(8));
        for (int i = 0; i < 8; ++i) stack.Set(std::to_string(i), PlistValue::MutableData(layerArchive));
        return DocumentOf(imageArchive, 16384, 16384,
                          SxPlatform::KeyedArchive("LayerManagerDictionaryKey", stack).bytes);
    }();
    Refused(state, [] { return OpensDocument(text); }, double(text.size()));
}
BENCHMARK(BM_ProjectWithoutPixelData)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A keyed archive that is one array of ten million references to one string
// (about 10 MB), alone and as the layer archive of a 13.5 MB document.
const std::string& ArrayOf10MReferences() {
    static const std::string archive = [] {
        PlistValue::Items items(10000000, PlistValue::String("x"));
        return SxPlatform::KeyedArchive("LayerManagerDictionaryKey", PlistValue::Array(std::move(items))).bytes;
    }();
    return archive;
}

void BM_ArchiveArrayOf10MReferences(benchmark::State& state) {
    Refused(state, [] { return SxPlatform::KeyedUnarchive(ArrayOf10MReferences()).status.ok(); },
            double(ArrayOf10MReferences().size()));
}
BENCHMARK(BM_ArchiveArrayOf10MReferences)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectWithArrayOf10MReferences(benchmark::State& state) {
    static const std::string text = [] {
        SxImageRgbaBytes photo(4, 4);
        return DocumentOf(SxImageArchive::CreateArchivedData(photo), 4, 4, ArrayOf10MReferences());
    }();
    Refused(state, [] { return OpensDocument(text); }, double(text.size()));
}
BENCHMARK(BM_ProjectWithArrayOf10MReferences)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
