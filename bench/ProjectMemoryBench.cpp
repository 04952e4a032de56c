// Saving and reopening a project document of eight 6000 x 4000 layers: the
// time and the peak resident memory of the whole process for each step. Every
// run happens in a child process of its own, so that the peak (VmHWM) belongs
// to that step alone: the save's child builds the work and then writes it, the
// open's child reads the file and makes it the document. Beside them, in the
// same way, a memcpy of the same pixel bytes (the photo and the eight layers)
// into a second buffer.
//
// Counters: peak_MB (VmHWM of the child), base_MB (resident before the step),
// pixels_MB (the bytes of photo and layers) and peak_per_pixels (peak_MB /
// pixels_MB; the memcpy's is 2). The base64 benchmarks decode and encode
// the text of one layer beside a memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "BenchChild.h"
#include "BenchImages.h"
#include "Document/Document.h"
#include "Document/ProjectDocument.h"
#include "Foundation/SxFiles.h"
#include "Image/Core/SxBase64.h"
#include "Image/Core/SxSimd.h"

namespace {

constexpr int kLayers = 8;

double PixelMegabytes() { return double(kBenchWidth) * kBenchHeight * 4 * (kLayers + 1) / (1024.0 * 1024.0); }

// A value of /proc/self/status in megabytes ("VmHWM", "VmRSS").
double StatusMegabytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
    }
    return 0.0;
}

struct ChildResult {
    double seconds = 0, peak = 0, base = 0;
    bool ok = false;
};

// Runs prepare() then step() in a child process; reports step()'s time, the
// resident size before it and the peak of the whole child.
// `check`, when given, runs after the measurement and must pass too.
ChildResult RunInChild(const std::function<bool()>& prepare, const std::function<bool()>& step,
                       const std::function<bool()>& check = {}) {
    return BenchChild::InChild<ChildResult>([&] {
        ChildResult r;
        if (prepare()) {
            r.base = StatusMegabytes("VmRSS");
            const auto start = std::chrono::steady_clock::now();
            r.ok = step();
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.peak = StatusMegabytes("VmHWM");
            if (r.ok && check) r.ok = check();
        }
        return r;
    });
}

void Report(benchmark::State& state, const ChildResult& r) {
    if (!r.ok) {
        state.SkipWithError("the step failed");
        return;
    }
    state.SetIterationTime(r.seconds);
    state.counters["peak_MB"] = r.peak;
    state.counters["base_MB"] = r.base;
    state.counters["pixels_MB"] = PixelMegabytes();
    state.counters["peak_per_pixels"] = r.peak / PixelMegabytes();
}

std::string DocumentPath() {
    static const std::string path = SxPlatform::TemporaryDirectory() + "/bench-project.vlx";
    return path;
}

// The photo and eight layers, each its own picture (the first layer is the
// empty one a new photo starts with, painted over here).
bool BuildWork(Document* doc) {
    if (!doc->openPhoto(MakeBenchImage()).ok()) return false;
    LayerManager& stack = doc->layerManager();
    for (int i = 1; i < kLayers; ++i) {
        if (!stack.AddLayer(MakeBenchImage(kBenchWidth, kBenchHeight, true).release())) return false;
    }
    SxImageRgbaBytes* first = const_cast<SxImageRgbaBytes*>(stack.LayerAt(0)->image());
    std::memset(static_cast<void*>(first->pixels), 0x5A, size_t(first->PixelCount()) * 4);
    return stack.LayerCount() == kLayers;
}

void BM_SaveProject(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<Document> doc;
        Report(state, RunInChild(
                          [&] {
                              doc = std::make_unique<Document>();
                              return BuildWork(doc.get());
                          },
                          [&] { return doc->writeProjectFile(DocumentPath()).ok(); }));
    }
}
BENCHMARK(BM_SaveProject)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenProject(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<Document> doc;
        Report(state, RunInChild(
                          [&] {
                              doc = std::make_unique<Document>();
                              return SxPlatform::FileExists(DocumentPath());
                          },
                          [&] {
                              ProjectRead read = ReadProjectFile(DocumentPath());
                              if (!read.status.ok()) std::fprintf(stderr, "%s\n", read.status.message.c_str());
                              return read.status.ok() && doc->applyProject(std::move(read.contents)).ok();
                          }));
    }
}
BENCHMARK(BM_OpenProject)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The save the user waits for most: of a project just opened, whose layers
// hold the pixels the open put there.
void BM_SaveOpenedProject(benchmark::State& state) {
    const std::string copy = SxPlatform::TemporaryDirectory() + "/bench-project-again.vlx";
    for (auto _ : state) {
        std::unique_ptr<Document> doc;
        Report(state, RunInChild(
                          [&] {
                              doc = std::make_unique<Document>();
                              ProjectRead read = ReadProjectFile(DocumentPath());
                              return read.status.ok() && doc->applyProject(std::move(read.contents)).ok();
                          },
                          [&] { return doc->writeProjectFile(copy).ok(); }));
    }
    std::remove(copy.c_str());
}
BENCHMARK(BM_SaveOpenedProject)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference: the same pixel bytes copied once into a second buffer.
void BM_MemcpyReference(benchmark::State& state) {
    const size_t bytes = size_t(kBenchWidth) * kBenchHeight * 4 * (kLayers + 1);
    for (auto _ : state) {
        std::unique_ptr<char[]> from, to;
        Report(state, RunInChild(
                          [&] {
                              from.reset(new char[bytes]);
                              to.reset(new char[bytes]);
                              std::memset(from.get(), 0x5A, bytes);
                              return true;
                          },
                          [&] {
                              std::memcpy(to.get(), from.get(), bytes);
                              benchmark::DoNotOptimize(to.get());
                              return true;
                          }));
    }
}
BENCHMARK(BM_MemcpyReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Base64 of one layer's pixels (96 MB), on each vector level ----

const std::string& LayerBytes() {
    static const std::string bytes = [] {
        std::string b(size_t(kBenchWidth) * kBenchHeight * 4, '\0');
        uint32_t x = 12345;
        for (char& c : b) c = char((x = x * 1664525u + 1013904223u) >> 24);
        return b;
    }();
    return bytes;
}

// The text as the writer lays it out: lines of 68 digits, a tab before, a newline after.
const std::string& LayerText() {
    static const std::string text = [] {
        const std::string& bytes = LayerBytes();
        const size_t groups = bytes.size() / 3;
        std::string digits(groups * 4, '\0');
        SxBase64EncodeGroups(reinterpret_cast<const uint8_t*>(bytes.data()), groups, digits.data());
        std::string t;
        t.reserve(digits.size() / 68 * 70 + 80);
        for (size_t i = 0; i < digits.size(); i += 68) t.append("\t").append(digits, i, 68).append("\n");
        return t;
    }();
    return text;
}

void BM_Base64DecodeLayer(benchmark::State& state) {
    SxSetVectorLevelCap(SxVectorLevel(state.range(0)));
    const std::string& text = LayerText();
    std::unique_ptr<uint8_t[]> out(new uint8_t[SxBase64Decoder::MaxDecodedSize(text.size())]);
    std::memset(out.get(), 0, SxBase64Decoder::MaxDecodedSize(text.size()));  // resident before timing
    for (auto _ : state) {
        SxBase64Decoder decoder;
        size_t written = 0;
        if (!decoder.Decode(text, out.get(), &written)) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(out.get());
    }
    SxSetVectorLevelCap(SxVectorLevel::Avx2);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Base64DecodeLayer)->Arg(int(SxVectorLevel::Sse2))->Arg(int(SxVectorLevel::Avx2))->Unit(benchmark::kMillisecond);

void BM_Base64EncodeLayer(benchmark::State& state) {
    SxSetVectorLevelCap(SxVectorLevel(state.range(0)));
    const std::string& bytes = LayerBytes();
    const size_t groups = bytes.size() / 3;
    std::unique_ptr<char[]> out(new char[groups * 4]);
    std::memset(out.get(), 0, groups * 4);
    for (auto _ : state) {
        SxBase64EncodeGroups(reinterpret_cast<const uint8_t*>(bytes.data()), groups, out.get());
        benchmark::DoNotOptimize(out.get());
    }
    SxSetVectorLevelCap(SxVectorLevel::Avx2);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(groups * 4));
}
BENCHMARK(BM_Base64EncodeLayer)->Arg(int(SxVectorLevel::Sse2))->Arg(int(SxVectorLevel::Avx2))->Unit(benchmark::kMillisecond);

// The reference: a memcpy of the layer's text.
void BM_MemcpyLayerText(benchmark::State& state) {
    const std::string& text = LayerText();
    std::unique_ptr<char[]> out(new char[text.size()]);
    std::memset(out.get(), 0, text.size());
    for (auto _ : state) {
        std::memcpy(out.get(), text.data(), text.size());
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MemcpyLayerText)->Unit(benchmark::kMillisecond);

// A document over 2 GiB (a 8256 x 5504 photo, 45 MP, and eight layers: about
// 2.25 GB of text) is written and opened again, every pixel compared. Its
// children report like the steps above; the file is removed afterwards.
constexpr int kLargeWidth = 8256, kLargeHeight = 5504;

std::string LargeDocumentPath() { return SxPlatform::TemporaryDirectory() + "/bench-project-45mp.vlx"; }

// Layer i is filled with a byte pattern of its own, so that a layer read
// into another's place shows.
void FillLarge(SxImageRgbaBytes* image, int seed) {
    auto* bytes = reinterpret_cast<uint8_t*>(image->pixels);
    const size_t n = size_t(image->PixelCount()) * 4;
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 131 + size_t(seed) * 17 + (i >> 12));
}

bool LargeMatches(const SxImageRgbaBytes& image, int seed) {
    if (image.width != kLargeWidth || image.height != kLargeHeight) return false;
    SxImageRgbaBytes expected(kLargeWidth, kLargeHeight);
    FillLarge(&expected, seed);
    return std::memcmp(image.pixels, expected.pixels, size_t(image.PixelCount()) * 4) == 0;
}

void BM_SaveProjectOver2GiB(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<Document> doc;
        Report(state, RunInChild(
                          [&] {
                              doc = std::make_unique<Document>();
                              auto photo = std::make_unique<SxImageRgbaBytes>(kLargeWidth, kLargeHeight);
                              FillLarge(photo.get(), 0);
                              if (!doc->openPhoto(std::move(photo)).ok()) return false;
                              LayerManager& stack = doc->layerManager();
                              FillLarge(const_cast<SxImageRgbaBytes*>(stack.LayerAt(0)->image()), 1);
                              for (int i = 1; i < kLayers; ++i) {
                                  auto layer = std::make_unique<SxImageRgbaBytes>(kLargeWidth, kLargeHeight);
                                  FillLarge(layer.get(), i + 1);
                                  if (!stack.AddLayer(layer.release())) return false;
                              }
                              return true;
                          },
                          [&] {
                              return doc->writeProjectFile(LargeDocumentPath()).ok() &&
                                     std::filesystem::file_size(LargeDocumentPath()) > 0x7FFFFFFFu;
                          }));
    }
}
BENCHMARK(BM_SaveProjectOver2GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenProjectOver2GiB(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<Document> doc;
        Report(state, RunInChild(
                          [&] {
                              doc = std::make_unique<Document>();
                              return SxPlatform::FileExists(LargeDocumentPath());
                          },
                          [&] {
                              ProjectRead read = ReadProjectFile(LargeDocumentPath());
                              if (!read.status.ok()) return false;
                              return doc->applyProject(std::move(read.contents)).ok();
                          },
                          [&] {
                              const LayerManager& stack = doc->layerManager();
                              bool same = LargeMatches(*doc->origPhoto(), 0) && stack.LayerCount() == kLayers;
                              for (int i = 0; same && i < kLayers; ++i)
                                  same = LargeMatches(*stack.LayerAt(i)->image(), i + 1);
                              return same;
                          }));
    }
    std::remove(LargeDocumentPath().c_str());
}
BENCHMARK(BM_OpenProjectOver2GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
