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
// pixels_MB; the memcpy's is 2).

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "BenchImages.h"
#include "Document/Document.h"
#include "Document/ProjectDocument.h"
#include "Foundation/SxFiles.h"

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
ChildResult RunInChild(const std::function<bool()>& prepare, const std::function<bool()>& step) {
    int fds[2];
    ChildResult result;
    if (::pipe(fds) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ChildResult r;
        if (prepare()) {
            r.base = StatusMegabytes("VmRSS");
            const auto start = std::chrono::steady_clock::now();
            r.ok = step();
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.peak = StatusMegabytes("VmHWM");
        }
        (void)!::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid > 0) {
        if (::read(fds[0], &result, sizeof result) != ssize_t(sizeof result)) result.ok = false;
        ::waitpid(pid, nullptr, 0);
    }
    ::close(fds[0]);
    return result;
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
                              ProjectContents contents;
                              if (!ReadProjectFile(DocumentPath(), &contents).ok()) return false;
                              return doc->applyProject(std::move(contents)).ok();
                          }));
    }
}
BENCHMARK(BM_OpenProject)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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

}  // namespace
