// The PNG export of a 6000 x 4000 picture (straight alpha, 8-bit RGBA) as the
// export writes it (SxSavePicture of PNG: our band encoder and the atomic
// write), beside Qt's own PNG writer of the same picture (the encoder it
// replaces), `vips pngsave` of the same pixels (libvips at its default
// compression 6, started as a program on a raw file, when `vips` is on the
// path), and a memcpy of the picture's bytes. Each reports the file's size.
//
// The JPEG export of the same picture at quality 100 (4:4:4), 90 (4:4:4) and
// 75 (4:2:0): the encoder alone (libjpeg-turbo from the picture's rows into a
// sink that drops the bytes) beside `cjpeg` of the same pixels from a PPM
// file at the same quality and sampling (libjpeg-turbo's own program, its
// start and the PPM's reading included, its file to /dev/null); and the
// export's whole write (SxSavePicture of JPEG: encoded into the atomic write,
// flushed to the disk) beside the path it replaces (Qt's writer into memory,
// always 4:2:0, then the same atomic write). Both writes also report
// peak_MB: the peak resident memory one write adds, measured in a child
// process, beyond the picture itself.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BenchChild.h"
#include "BenchImages.h"
#include "Foundation/SxByteSink.h"
#include "Foundation/SxFiles.h"
#include "Formats/SxJpegEncoder.h"
#include "Formats/SxPngEncoder.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtWriters.h"

namespace {

constexpr int64_t kBytes = int64_t(kBenchWidth) * kBenchHeight * 4;

// The picture as the export hands it to the writer, made once.
const QImage& Picture() {
    static const QImage picture = CreateCGImage(BenchPhoto(), true);
    return picture;
}

std::string Scratch(const char* name) { return SxPlatform::TemporaryDirectory() + "/velora-bench-" + name; }

void BM_MemcpyPicture(benchmark::State& state) { RunMemcpyReference(state, size_t(kBytes)); }
BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encoding alone, into memory, at the export's deflate level and others.
void BM_EncodePng(benchmark::State& state) {
    const QImage& picture = Picture();
    size_t size = 0;
    for (auto _ : state) {
        const std::unique_ptr<SxEncodedPng> png = SxEncodePng(SxQImageRows(picture), {picture.dotsPerMeterX(), picture.dotsPerMeterY()}, int(state.range(0))).png;
        if (!png) {
            state.SkipWithError("the encoder failed");
            return;
        }
        size = png->Size();
    }
    state.counters["file_MB"] = double(size) / 1e6;
    SetBenchBytes(state, kBytes);
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(kSxPngLevel)->Arg(1)->Arg(6);

// The export's write: encoded and written to a file atomically.
void BM_ExportPng(benchmark::State& state) {
    const QImage& picture = Picture();
    const std::string path = Scratch("export.png");
    for (auto _ : state) {
        if (!SxSavePicture(picture, QString::fromStdString(path), SxPictureFormat::Png, -1, -1).ok()) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    state.counters["file_MB"] = double(QFile(QString::fromStdString(path)).size()) / 1e6;
    std::remove(path.c_str());
    SetBenchBytes(state, kBytes);
}
BENCHMARK(BM_ExportPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// Qt's PNG writer at its defaults (libpng, adaptive filters, level 6), into memory.
void BM_QtPngWriter(benchmark::State& state) {
    const QImage& picture = Picture();
    qint64 size = 0;
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(picture)) {
            state.SkipWithError("Qt's writer failed");
            return;
        }
        size = bytes.size();
    }
    state.counters["file_MB"] = double(size) / 1e6;
    SetBenchBytes(state, kBytes);
}
BENCHMARK(BM_QtPngWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// vips pngsave of the same pixels (bytes red, green, blue, alpha) from a raw file.
void BM_VipsPngsave(benchmark::State& state) {
    if (std::system("command -v vips >/dev/null 2>&1") != 0) {
        state.SkipWithError("vips is not installed (scripts/bench installs libvips-tools)");
        return;
    }
    const QImage& picture = Picture();
    std::string raw(size_t(kBytes), '\0');
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* row = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const size_t at = (size_t(y) * size_t(picture.width()) + size_t(x)) * 4;
            raw[at] = char(row[4 * x + 2]);  // the words are 0xAARRGGBB in memory order B, G, R, A
            raw[at + 1] = char(row[4 * x + 1]);
            raw[at + 2] = char(row[4 * x]);
            raw[at + 3] = char(row[4 * x + 3]);
        }
    }
    const std::string rawPath = Scratch("pixels.raw"), pngPath = Scratch("vips.png");
    if (!SxPlatform::WriteFileAtomically(rawPath, raw).ok()) {
        state.SkipWithError("cannot write the raw pixels");
        return;
    }
    const std::string command = "vips rawload " + rawPath + " " + pngPath + " " + std::to_string(kBenchWidth) + " " +
                                std::to_string(kBenchHeight) + " 4";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("vips failed");
            break;
        }
    }
    state.counters["file_MB"] = double(QFile(QString::fromStdString(pngPath)).size()) / 1e6;
    std::remove(rawPath.c_str());
    std::remove(pngPath.c_str());
    SetBenchBytes(state, kBytes);
}
BENCHMARK(BM_VipsPngsave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- JPEG ----

using BenchChild::ChildPeakKb;

// What one run adds to the resident memory of a process that holds the picture.
double PeakMb(const std::function<void()>& once) {
    const long base = ChildPeakKb([] {});
    const long peak = ChildPeakKb(once);
    return double(peak - base) / 1024.0;
}

// Processor time (user and system) in milliseconds of the calling thread, or
// of the finished child processes: on a busy machine steadier than the wall time.
double CpuMs(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A sink that only counts the bytes.
class CountingSink : public SxPlatform::ByteSink {
public:
    bool Append(std::string_view bytes) override {
        size += bytes.size();
        return true;
    }
    size_t size = 0;
};

// The encoder alone, from the picture's rows, its bytes counted and dropped.
void BM_EncodeJpeg(benchmark::State& state) {
    const QImage& picture = Picture();
    SxPixelRowSource rows;
    rows.first = picture.constBits();
    rows.stride = size_t(picture.bytesPerLine());
    rows.width = picture.width();
    rows.height = picture.height();
    rows.layout = SxPixelLayout::Bgra;
    SxJpegSettings settings;
    settings.quality = int(state.range(0));
    size_t size = 0;
    const double cpuBefore = CpuMs(RUSAGE_THREAD);
    for (auto _ : state) {
        CountingSink sink;
        if (!SxEncodeJpeg(rows, settings, sink).ok()) {
            state.SkipWithError("the encoder failed");
            return;
        }
        size = sink.size;
    }
    state.counters["cpu_ms"] = (CpuMs(RUSAGE_THREAD) - cpuBefore) / double(state.iterations());
    state.counters["file_MB"] = double(size) / 1e6;
    SetBenchBytes(state, kBytes);
}
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(100)->Arg(90)->Arg(75);

// Times `once` (a write of the picture to `path`) over the iterations, with
// its processor time, the file's size and the memory one write adds, then
// removes the file.
void MeasureWrites(benchmark::State& state, const std::string& path, const std::function<bool()>& once) {
    const double cpuBefore = CpuMs(RUSAGE_THREAD);
    for (auto _ : state) once();
    state.counters["cpu_ms"] = (CpuMs(RUSAGE_THREAD) - cpuBefore) / double(state.iterations());
    state.counters["file_MB"] = double(QFile(QString::fromStdString(path)).size()) / 1e6;
    state.counters["peak_MB"] = PeakMb([&] { once(); });
    std::remove(path.c_str());
    SetBenchBytes(state, kBytes);
}

// The export's JPEG write.
void BM_ExportJpeg(benchmark::State& state) {
    const QImage& picture = Picture();
    const int quality = int(state.range(0));
    const std::string path = Scratch("export.jpg");
    const auto once = [&] { return SxSavePicture(picture, QString::fromStdString(path), SxPictureFormat::Jpeg, quality, -1).ok(); };
    if (!once()) {
        state.SkipWithError("the export failed");
        return;
    }
    MeasureWrites(state, path, once);
}
BENCHMARK(BM_ExportJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(100)->Arg(90)->Arg(75);

// The JPEG write it replaces: Qt's writer into memory, then the atomic write.
void BM_QtJpegWriter(benchmark::State& state) {
    const QImage& picture = Picture();
    const int quality = int(state.range(0));
    const std::string path = Scratch("qt.jpg");
    const auto once = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        return writer.write(picture) &&
               SxPlatform::WriteFileAtomically(path, std::string_view(bytes.constData(), size_t(bytes.size()))).ok();
    };
    if (!once()) {
        state.SkipWithError("Qt's writer failed");
        return;
    }
    MeasureWrites(state, path, once);
}
BENCHMARK(BM_QtJpegWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(100)->Arg(90)->Arg(75);

// cjpeg of the same colour bytes, written once as a PPM, at the export's
// quality and sampling; its file goes to /dev/null (beside BM_EncodeJpeg),
// and once more to a file for its size.
void BM_Cjpeg(benchmark::State& state) {
    if (std::system("command -v cjpeg >/dev/null 2>&1") != 0) {
        state.SkipWithError("cjpeg is not installed (libjpeg-turbo-progs)");
        return;
    }
    const QImage& picture = Picture();
    const int quality = int(state.range(0));
    const std::string ppmPath = Scratch("pixels.ppm"), jpegPath = Scratch("cjpeg.jpg");
    std::string ppm = "P6\n" + std::to_string(kBenchWidth) + " " + std::to_string(kBenchHeight) + "\n255\n";
    const size_t header = ppm.size();
    ppm.resize(header + size_t(kBenchWidth) * kBenchHeight * 3);
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* row = picture.constScanLine(y);
        char* out = ppm.data() + header + size_t(y) * size_t(kBenchWidth) * 3;
        for (int x = 0; x < picture.width(); ++x) {  // words 0xAARRGGBB: bytes B, G, R, A
            out[3 * x] = char(row[4 * x + 2]);
            out[3 * x + 1] = char(row[4 * x + 1]);
            out[3 * x + 2] = char(row[4 * x]);
        }
    }
    if (!SxPlatform::WriteFileAtomically(ppmPath, ppm).ok()) {
        state.SkipWithError("cannot write the PPM");
        return;
    }
    ppm = std::string();
    const std::string command = "cjpeg -quality " + std::to_string(quality) + " -sample " +
                                (quality >= kSxJpegFullChromaQuality ? "1x1" : "2x2") + " -outfile ";
    if (std::system((command + jpegPath + " " + ppmPath).c_str()) != 0) {
        state.SkipWithError("cjpeg failed");
        return;
    }
    // The program's own processor time.
    const double cpuBefore = CpuMs(RUSAGE_CHILDREN);
    for (auto _ : state) {
        if (std::system((command + "/dev/null " + ppmPath).c_str()) != 0) {
            state.SkipWithError("cjpeg failed");
            break;
        }
    }
    state.counters["cpu_ms"] = (CpuMs(RUSAGE_CHILDREN) - cpuBefore) / double(state.iterations());
    state.counters["file_MB"] = double(QFile(QString::fromStdString(jpegPath)).size()) / 1e6;
    std::remove(ppmPath.c_str());
    std::remove(jpegPath.c_str());
    SetBenchBytes(state, kBytes);
}
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(100)->Arg(90)->Arg(75);

}  // namespace
