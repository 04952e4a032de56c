// The application controller on a decoded 6000 x 4000 photo: redrawPreview
// per effect (the effect's render into a fresh copy of the photo plus the
// full composite), and one undo of a stroke (the layer stack rebuilt from the
// state before plus the full recomposition 0.05 s later), each beside a memcpy
// of the photo's bytes. The controller runs headless with stand-ins for the
// window and a hand-moved clock.
//
// BM_FirstTime measures what the user's first action of a kind costs: each
// repetition runs this program again in a fresh process, which opens the
// 6000 x 4000 JPEG (argument 0: loadImage to the end of the first render),
// then, a second after the first picture, as a user's first action comes,
// does one action once: switch to look 1 or look 2 (the render and the
// composite), or the first move of the hue-shift slider (the deferred
// adjustment and composite); argument 4 is a working session instead (eight
// layers painted, each look rendered, a hue shift), for its memory. Counters: idle_rss_mb, the process's resident
// memory in that second's end, once the buffers made ready after the first
// picture are (ready_wait_ms: how long beyond the second that took, on a
// loaded machine); peak_rss_mb, its peak after the action.
// VELORA_FRESH_PROGRAM names another build of this program to run as the
// fresh process (an earlier one, for its figures beside these).

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Document/LayerManager.h"
#include "Effects/GenericEffectController.h"
#include "HeadlessController.h"

namespace {

// One controller with the bench photo opened and rendered, made once.
struct Scene : BenchController::Headless {
    Scene() {
        // The photo goes through a file and the decoder, as a user's would.
        const QString path = temp.filePath("photo.png");
        BenchController::BenchPhotoImage().save(path, "PNG", 100);
        controller->loadImage(path);
        clock.runAll();
    }
};

Scene& TheScene() {
    static Scene* scene = new Scene;
    return *scene;
}

int64_t PhotoBytes() { return int64_t(kBenchWidth) * kBenchHeight * 4; }

void BM_RedrawPreview(benchmark::State& state) {
    Scene& scene = TheScene();
    Velora_MacAppDelegate& c = *scene.controller;
    if (!c.document().hasPhoto()) {
        state.SkipWithError("the photo did not open");
        return;
    }
    c.setActiveEffect(c.effects()[size_t(state.range(0))]);
    state.SetLabel(c.effects()[size_t(state.range(0))]->getEffectName().toStdString());
    RunWarmedUp(state, PhotoBytes(), [&] { c.redrawPreview(); });
}
BENCHMARK(BM_RedrawPreview)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoStroke(benchmark::State& state) {
    Scene& scene = TheScene();
    Velora_MacAppDelegate& c = *scene.controller;
    if (!c.document().paintPreviewImage()) {
        state.SkipWithError("the photo did not render");
        return;
    }
    c.mouseClick(QPointF(1000, 1000));
    c.mouseDrag(QPointF(3000, 2000));
    c.mouseRelease(QPointF(3000, 2000));
    for (auto _ : state) {
        c.undo();
        scene.clock.runAll();
        state.PauseTiming();
        c.redo();
        scene.clock.runAll();
        state.ResumeTiming();
    }
    SetBenchBytes(state, PhotoBytes());
}
BENCHMARK(BM_UndoStroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 6000 x 4000 JPEG from loadImage to the end of its first render: reading
// and decoding the file, the new document, the palette, the render and the
// composite (the deferred steps run at once on the hand-moved clock), for each
// look (the argument is its index).
void BM_OpenJpegToFirstRender(benchmark::State& state) {
    Scene& scene = TheScene();
    Velora_MacAppDelegate& c = *scene.controller;
    const QString path = scene.temp.filePath("photo.jpg");
    if (!QFile::exists(path)) BenchController::BenchPhotoImage().save(path, "JPEG", 90);
    if (state.range(0) >= int64_t(c.effects().size())) {
        state.SkipWithError("no such look");
        return;
    }
    c.setActiveEffect(c.effects()[size_t(state.range(0))]);
    for (auto _ : state) {
        c.loadImage(path);
        scene.clock.runAll();
        if (!c.document().paintPreviewImage()) {
            state.SkipWithError("the JPEG did not open");
            return;
        }
    }
    SetBenchBytes(state, PhotoBytes());
}
BENCHMARK(BM_OpenJpegToFirstRender)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();


// ---- First times, each in a fresh process ----

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM").
double StatusMb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
    }
    return 0.0;
}

// The child's side: VELORA_FRESH_ACTION names the action, VELORA_FRESH_PHOTO
// the JPEG, VELORA_FRESH_OUT the file for "milliseconds idle_rss peak_rss".
void BM_FreshProcessChild(benchmark::State& state) {
    const int action = std::atoi(std::getenv("VELORA_FRESH_ACTION"));
    const QString photo = QString::fromLocal8Bit(std::getenv("VELORA_FRESH_PHOTO"));
    for (auto _ : state) {
        BenchController::Headless h;
        Velora_MacAppDelegate& c = *h.controller;
        double start = NowMs();
        c.loadImage(photo);
        h.clock.runAll();
        double ms = NowMs() - start;
        if (!c.document().paintPreviewImage()) {
            state.SkipWithError("the photo did not open");
            return;
        }
        double idle = 0.0, readyWait = 0.0;
        if (action > 0) {
            QThread::msleep(1000);
            // The buffers made ready after the first picture take well under
            // that second on an idle machine; on a loaded one their worker
            // of low priority may still be at it.
            const double waitFrom = NowMs();
            c.waitForBuffersAhead();
            // Their end is reported through the clock, as the program's
            // event loop delivers it at once: the paint buffers are renewed.
            h.clock.runAll();
            readyWait = NowMs() - waitFrom;
            idle = StatusMb("VmRSS");
            if (action == 4) {
                // A working session's memory: eight layers painted, each
                // look rendered, a hue shift; its time is the whole session.
                start = NowMs();
                LayerManager& stack = c.document().layerManager();
                for (int layer = 0; layer < LayerManager::kMaxLayers; ++layer) {
                    if (layer > 0) stack.addLayerButton();
                    const double y = kBenchHeight * (0.08 + 0.11 * layer);
                    c.mouseClick(QPointF(500 + 200 * layer, y));
                    for (double x = 700; x < 5000; x += 250) c.mouseDrag(QPointF(x + 100 * layer, y + 200 * std::sin(x)));
                    c.mouseRelease(QPointF(5000, y));
                }
                for (int look : {1, 2, 0}) {
                    c.setActiveEffect(c.effects()[size_t(look)]);
                    c.redrawPreview();
                }
                c.hueShiftDialogOpen();
                h.clock.runAll();
                c.colorShiftDialogSliderChanged(0.1f);
                h.clock.runAll();
                c.closeHueShiftDialog();
                h.clock.runAll();
                ms = NowMs() - start;
            } else if (action <= 2) {
                start = NowMs();
                c.setActiveEffect(c.effects()[size_t(action)]);
                c.redrawPreview();
                ms = NowMs() - start;
            } else {
                c.hueShiftDialogOpen();
                h.clock.runAll();
                start = NowMs();
                c.colorShiftDialogSliderChanged(0.1f);
                h.clock.runAll();
                ms = NowMs() - start;
                c.closeHueShiftDialog();
            }
        }
        std::FILE* out = std::fopen(std::getenv("VELORA_FRESH_OUT"), "w");
        if (out) {
            std::fprintf(out, "%.3f %.1f %.1f %.1f\n", ms, idle, StatusMb("VmHWM"), readyWait);
            std::fclose(out);
        }
    }
}
const bool kFreshChild = std::getenv("VELORA_FRESH_ACTION") && std::getenv("VELORA_FRESH_OUT") &&
                         std::getenv("VELORA_FRESH_PHOTO") &&
                         benchmark::RegisterBenchmark("BM_FreshProcessChild", BM_FreshProcessChild)->Iterations(1);

void BM_FirstTime(benchmark::State& state) {
    if (kFreshChild) {
        state.SkipWithError("not in a child");
        return;
    }
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    static QTemporaryDir* folder = new QTemporaryDir;
    const QString photo = folder->filePath("fresh.jpg");
    if (!QFile::exists(photo)) BenchController::BenchPhotoImage().save(photo, "JPEG", 90);
    const QString out = folder->filePath("fresh.txt");
    const char* names[] = {"open", "switch to look 1", "switch to look 2", "hue-shift move", "eight layers"};
    state.SetLabel(names[state.range(0)]);
    for (auto _ : state) {
        QFile::remove(out);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORA_FRESH_ACTION"), QString::number(state.range(0)));
        env.insert(QStringLiteral("VELORA_FRESH_PHOTO"), photo);
        env.insert(QStringLiteral("VELORA_FRESH_OUT"), out);
        child.setProcessEnvironment(env);
        const char* program = std::getenv("VELORA_FRESH_PROGRAM");
        child.start(program ? QString::fromLocal8Bit(program) : QStringLiteral("/proc/self/exe"),
                    {QStringLiteral("--benchmark_filter=^BM_FreshProcessChild")});
        child.waitForFinished(-1);
        double ms = 0.0, idle = 0.0, peak = 0.0, readyWait = 0.0;
        std::FILE* in = std::fopen(out.toLocal8Bit().constData(), "r");
        // An earlier build writes no wait.
        const bool read = in && std::fscanf(in, "%lf %lf %lf %lf", &ms, &idle, &peak, &readyWait) >= 3;
        if (in) std::fclose(in);
        if (!read) {
            state.SkipWithError("the fresh process did not report");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        state.counters["idle_rss_mb"] = idle;
        state.counters["peak_rss_mb"] = peak;
        state.counters["ready_wait_ms"] = readyWait;
    }
    SetBenchBytes(state, PhotoBytes());
}
BENCHMARK(BM_FirstTime)
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MemcpyPhoto(benchmark::State& state) { RunMemcpyReference(state, size_t(PhotoBytes())); }
BENCHMARK(BM_MemcpyPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
