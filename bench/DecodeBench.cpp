// Decoding a 6000 x 4000 JPEG into a new image with the platform decoder
// (libjpeg-turbo straight into a zeroed buffer from the image allocator),
// beside libjpeg-turbo alone decoding the same file into new memory as djpeg
// would (RGB), and beside Qt's own JPEG reader, which the decoder bypasses.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchChild.h"
#include "BenchImages.h"
#include "Foundation/SxFiles.h"
#include "Foundation/SxTrace.h"
#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFiles.h"
#include "Formats/SxPictureFormats.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"

#ifdef VELORA_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

namespace {

// The test photo as a quality-90 JPEG, made once.
const std::string& BenchJpeg() {
    static const std::string jpeg = [] {
        const auto image = MakeBenchImage();
        const QImage platform = CreateCGImage(*image, true);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        if (!writer.write(platform)) std::fprintf(stderr, "DecodeBench: cannot make the JPEG\n");
        return bytes.toStdString();
    }();
    return jpeg;
}

void BM_DecodeJpegToImage(benchmark::State& state) {
    const std::string& jpeg = BenchJpeg();
    for (auto _ : state) {
        const std::unique_ptr<SxImageRgbaBytes> image = SxDecodePictureRgba(jpeg).image;
        if (!image) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image->pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kBenchWidth) * kBenchHeight);
}
BENCHMARK(BM_DecodeJpegToImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's JPEG reader alone, without the conversion to our pixels.
void BM_QtJpegReaderOnly(benchmark::State& state) {
    const std::string& jpeg = BenchJpeg();
    for (auto _ : state) {
        QByteArray data = QByteArray::fromRawData(jpeg.data(), qsizetype(jpeg.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        QImageReader::setAllocationLimit(2048);
        QImage image = reader.read();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kBenchWidth) * kBenchHeight);
}
BENCHMARK(BM_QtJpegReaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VELORA_HAVE_LIBJPEG
// djpeg-style: libjpeg-turbo alone decoding into a new buffer in memory (not
// zeroed), in its default RGB output or straight in the alpha-first order.
std::unique_ptr<unsigned char[]> DecodeWithLibjpeg(const std::string& jpeg, J_COLOR_SPACE space, int channels) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = space;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * size_t(channels);
    std::unique_ptr<unsigned char[]> out(new unsigned char[stride * cinfo.output_height]);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.get() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// A fresh buffer per decode, in the given libjpeg colour space.
void DecodeJpegEachTime(benchmark::State& state, J_COLOR_SPACE space, int components) {
    const std::string& jpeg = BenchJpeg();
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> out = DecodeWithLibjpeg(jpeg, space, components);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kBenchWidth) * kBenchHeight);
}

void BM_LibjpegTurboToMemory(benchmark::State& state) { DecodeJpegEachTime(state, JCS_RGB, 3); }
BENCHMARK(BM_LibjpegTurboToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibjpegTurboToArgb(benchmark::State& state) { DecodeJpegEachTime(state, JCS_EXT_ARGB, 4); }
BENCHMARK(BM_LibjpegTurboToArgb)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decode alone: the same RGB decode into one buffer used again and again,
// so that no time goes to the system handing out fresh memory.
void BM_LibjpegTurboReusedBuffer(benchmark::State& state) {
    const std::string& jpeg = BenchJpeg();
    std::vector<unsigned char> out;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * 3;
        out.resize(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.data() + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kBenchWidth) * kBenchHeight);
}
BENCHMARK(BM_LibjpegTurboReusedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif


// Reading a photo's file of 12 MiB into memory, each time in a process of its
// own, so that the memory read into is fresh as at an open: into a
// std::string (cleared first, then copied into, as ReadFile does) and into
// FileBytes (parts read on several threads into huge pages; parted 2: after a
// look at its first bytes, as a picture file is read), beside a memcpy
// of the same bytes (into memory already in use).
struct ReadTime {
    double ms = 0.0;
    size_t bytes = 0;
};

const std::string& PhotoFile() {
    static QTemporaryDir folder;
    static const std::string path = [] {
        const std::string file = folder.filePath(QStringLiteral("photo.jpg")).toStdString();
        std::string bytes(size_t(12) << 20, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 24);
        if (!SxPlatform::WriteFileAtomically(file, bytes).ok()) std::fprintf(stderr, "DecodeBench: cannot write\n");
        return file;
    }();
    return path;
}

void BM_ReadPhotoFile(benchmark::State& state) {
    const std::string& path = PhotoFile();
    const bool parted = state.range(0) >= 1;
    for (auto _ : state) {
        const ReadTime read = BenchChild::InChild<ReadTime>([&path, parted, &state] {
            const int64_t start = SxPlatform::MonotonicNanoseconds();
            size_t bytes = 0;
            if (state.range(0) == 2) {
                // As a picture file is read: its first bytes looked at first.
                const SxPlatform::FileBytesRead r = SxPlatform::ReadFileBytes(
                    path, SxPlatform::kMaxReadFileBytes, kSxPictureHeadBytes, [](std::string_view, uint64_t) { return true; });
                bytes = r.bytes.size();
            } else if (parted) {
                const SxPlatform::FileBytesRead r = SxPlatform::ReadFileBytes(path);
                bytes = r.bytes.size();
            } else {
                const SxPlatform::FileRead r = SxPlatform::ReadFile(path);
                bytes = r.bytes.size();
            }
            return ReadTime{double(SxPlatform::MonotonicNanoseconds() - start) / 1e6, bytes};
        });
        if (read.bytes != size_t(12) << 20) state.SkipWithError("the file was not read whole");
        state.SetIterationTime(read.ms / 1e3);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t(12) << 20));
}
BENCHMARK(BM_ReadPhotoFile)->ArgName("parted")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MemcpyPhotoFile(benchmark::State& state) { RunMemcpyReference(state, size_t(12) << 20); }
BENCHMARK(BM_MemcpyPhotoFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
