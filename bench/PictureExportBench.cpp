// The PNG export of a 6000 x 4000 picture (straight alpha, 8-bit RGBA) as the
// export writes it (SxSavePicture "png": our band encoder and the atomic
// write), beside Qt's own PNG writer of the same picture (the encoder it
// replaces), `vips pngsave` of the same pixels (libvips at its default
// compression 6, started as a program on a raw file, when `vips` is on the
// path), and a memcpy of the picture's bytes. Each reports the file's size.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchImages.h"
#include "Foundation/SxByteSink.h"
#include "Foundation/SxFiles.h"
#include "Platform/SxPngEncoder.h"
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
        const std::unique_ptr<SxEncodedPng> png = SxEncodePng(picture, int(state.range(0))).png;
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
        if (!SxSavePicture(picture, QString::fromStdString(path), "png", -1, -1).ok()) {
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

}  // namespace
