// Peak resident memory of a painting session on a 24-megapixel photo: a
// project document of eight painted layers is opened (the first undo state
// keeps every layer), the look is rendered, and five strokes fill the undo
// history to its six states. Reported beside what the pixels alone need:
// the photo and eight layers, and each picture the session holds besides;
// and the memory held while idle after the open and the render (resident,
// VmRSS), and after the strokes. The peak is the process's high-water mark
// (VmHWM), so this program runs the session once and nothing else.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "BenchImages.h"
#include "Document/Document.h"

namespace {

// A value of /proc/self/status in MiB ("VmHWM": the peak resident memory,
// "VmRSS": the resident memory now), or -1.
double StatusMiB(const char* key) {
    const size_t keyLength = std::strlen(key);
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1.0;
    char line[256];
    double kib = -1.0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            kib = std::strtod(line + keyLength + 1, nullptr);
            break;
        }
    }
    std::fclose(f);
    return kib / 1024.0;
}

// A painted layer: every pixel written, so that each layer is resident.
std::unique_ptr<SxImageRgbaBytes> PaintedLayer(int index) {
    auto layer = std::make_unique<SxImageRgbaBytes>(kBenchWidth, kBenchHeight);
    layer->Fill(SxMakeColorWord(uint8_t(40 + 20 * index), uint8_t(30 * index), 120, uint8_t(200 - 20 * index)));
    return layer;
}

void BM_UndoHistoryPeakMemory(benchmark::State& state) {
    const double pixelsMiB = double(kBenchWidth) * kBenchHeight * 4 / (1024.0 * 1024.0);
    double idleAfterOpen = -1.0, idleAfterStrokes = -1.0;
    for (auto _ : state) {
        Document doc;
        ProjectContents project;
        project.photo = MakeBenchImage();
        for (int i = 0; i < LayerManager::kMaxLayers; ++i) {
            LayerData d;
            d.image = LayerImageRef::Adopt(PaintedLayer(i).release());
            d.visible = true;
            d.selected = i == LayerManager::kMaxLayers - 1;
            d.opacity = 1.0f;
            d.layerName = "Layer " + std::to_string(i + 1);
            d.mode = LayerModeNormal;
            project.layers.layers.push_back(std::move(d));
        }
        project.layers.activeLayer = LayerManager::kMaxLayers - 1;
        if (!doc.applyProject(std::move(project)).ok()) state.SkipWithError("the project did not open");
        // The look's picture: the photo as it is.
        if (!doc.RenderEffect([](SxImageRgbaBytes*, const SxImageRgbaBytes*, float) {}).ok())
            state.SkipWithError("no picture");
        idleAfterOpen = StatusMiB("VmRSS");
        for (int stroke = 0; stroke < UndoHistory::kMaxStates - 1; ++stroke) {
            const double y = 500.0 + 600.0 * stroke;
            if (!doc.BeginStroke(300.0, y).ok() || !doc.ContinueStroke(5700.0, y).ok() || !doc.EndStroke().ok())
                state.SkipWithError("a stroke failed");
        }
        if (doc.undoHistory().count() != UndoHistory::kMaxStates) state.SkipWithError("the history is not full");
        benchmark::DoNotOptimize(doc.paintPreviewImage());
        idleAfterStrokes = StatusMiB("VmRSS");
    }
    state.counters["peak_MiB"] = StatusMiB("VmHWM");
    state.counters["idle_after_open_MiB"] = idleAfterOpen;
    state.counters["idle_after_strokes_MiB"] = idleAfterStrokes;
    // The photo and eight layers, the least any session of them holds.
    state.counters["photo_and_layers_MiB"] = pixelsMiB * (1 + LayerManager::kMaxLayers);
    state.counters["one_picture_MiB"] = pixelsMiB;
}
BENCHMARK(BM_UndoHistoryPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
