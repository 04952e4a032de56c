// The first strokes on a fresh 24-megapixel document of eight layers: what a
// stroke's end (EndStroke: the commit into the layer and its undo state) and
// the next dab (that end plus the next stroke's first dab) cost the first five
// times, when every buffer they write may be fresh memory. Each repetition
// runs in a child process of its own, so that nothing is warm from the one
// before. Beside them, in the same child and after the strokes: a memcpy of
// the bytes of each stroke's rectangle of one layer into fresh memory, and a
// memcpy of one whole layer into fresh memory.
//
// Argument 0: a photo opened and seven layers added (empty, as the Layers
// panel adds them; the strokes go on the top one); 1: a project of eight
// layers painted all over.
//
// Counters (milliseconds): end1..end5 (EndStroke of stroke k), dab1..dab5
// (EndStroke of stroke k and the first dab of the next), rect1..rect5 (memcpy
// of stroke k's rectangle), layer (memcpy of a whole layer), rect_MP (the
// first stroke's rectangle in megapixels).

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "BenchChild.h"
#include "BenchImages.h"
#include "Document/Document.h"
#include "Image/Operations/SxLayerBlend.h"

namespace {

constexpr int kStrokes = 5;
constexpr int kLayers = 8;

struct FirstStrokes {
    double end[kStrokes] = {}, dab[kStrokes] = {}, rect[kStrokes] = {};
    double layer = 0.0, rectPixels = 0.0;
    bool ok = false;
};

double Milliseconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// The time of a memcpy of `bytes` from `source` into memory never touched before.
double FreshMemcpy(const void* source, size_t bytes) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
    std::memcpy(copy.get(), source, bytes);
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
    return Milliseconds(start);
}

bool BuildDocument(Document& doc, bool painted) {
    if (!painted) {
        if (!doc.openPhoto(MakeBenchImage()).ok() || !doc.RenderEffect(nullptr).ok()) return false;
        for (int i = 1; i < kLayers; ++i) doc.layerManager().addLayerButton();
        return doc.layerManager().LayerCount() == kLayers;
    }
    ProjectContents project;
    project.photo = MakeBenchImage();
    for (int i = 0; i < kLayers; ++i) {
        auto image = std::make_unique<SxImageRgbaBytes>(kBenchWidth, kBenchHeight);
        image->Fill(SxMakeColorWord(uint8_t(40 + 20 * i), uint8_t(30 * i), 120, uint8_t(200 - 20 * i)));
        LayerData d;
        d.image = LayerImageRef::Adopt(image.release());
        d.visible = true;
        d.selected = i == kLayers - 1;
        d.opacity = 0.5f;
        d.layerName = "Layer " + std::to_string(i + 1);
        project.layers.layers.push_back(std::move(d));
    }
    project.layers.activeLayer = kLayers - 1;
    return doc.applyProject(std::move(project)).ok() && doc.RenderEffect(nullptr).ok();
}

// Five strokes of twelve mouse moves each, 1500 pixels long, in bands down the picture.
FirstStrokes RunFirstStrokes(bool painted) {
    FirstStrokes r;
    Document doc;
    if (!BuildDocument(doc, painted)) return r;
    const double x0 = 600.0, x1 = 2100.0;
    auto y = [](int stroke) { return 400.0 + 700.0 * stroke; };
    if (!doc.BeginStroke(x0, y(0)).ok()) return r;
    SxRect rects[kStrokes];
    for (int k = 0; k < kStrokes; ++k) {
        for (int m = 1; m <= 12; ++m)
            if (!doc.ContinueStroke(x0 + (x1 - x0) * m / 12.0, y(k) + 40.0 * (m % 3)).ok()) return r;
        const auto start = std::chrono::steady_clock::now();
        if (!doc.EndStroke().ok()) return r;
        r.end[k] = Milliseconds(start);
        rects[k] = doc.paintingUpdateRect();
        if (!doc.BeginStroke(x0, y(k + 1)).ok()) return r;
        r.dab[k] = Milliseconds(start);
    }
    if (!doc.EndStroke().ok()) return r;
    const SxImageRgbaBytes* layer = doc.layerManager().CurrentLayer()->image();
    for (int k = 0; k < kStrokes; ++k) {
        const SxPixelSpan span = SxRectSpan(rects[k], layer->width, layer->height);
        const size_t bytes = size_t(span.x1 - span.x0 + 1) * size_t(span.y1 - span.y0 + 1) * 4;
        r.rect[k] = FreshMemcpy(layer->GetRow(span.y0) + span.x0, bytes);
        if (k == 0) r.rectPixels = double(bytes / 4);
    }
    r.layer = FreshMemcpy(layer->pixels, size_t(layer->PixelCount()) * 4);
    r.ok = doc.undoHistory().count() == kStrokes + 2 || doc.undoHistory().count() == UndoHistory::kMaxStates;
    return r;
}

// RunFirstStrokes in a child process of its own.
FirstStrokes RunInChild(bool painted) {
    return BenchChild::InChild<FirstStrokes>([painted] { return RunFirstStrokes(painted); });
}

void BM_FirstStrokes(benchmark::State& state) {
    FirstStrokes r;
    for (auto _ : state) {
        r = RunInChild(state.range(0) != 0);
        double total = 0.0;
        for (double e : r.end) total += e;
        state.SetIterationTime(total / 1000.0);
    }
    if (!r.ok) {
        state.SkipWithError("the strokes failed");
        return;
    }
    for (int k = 0; k < kStrokes; ++k) {
        const std::string n = std::to_string(k + 1);
        state.counters["end" + n] = r.end[k];
        state.counters["dab" + n] = r.dab[k];
        state.counters["rect" + n] = r.rect[k];
    }
    state.counters["layer"] = r.layer;
    state.counters["rect_MP"] = r.rectPixels / 1e6;
}
BENCHMARK(BM_FirstStrokes)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
