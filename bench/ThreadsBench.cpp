// The looks and the compositor on 1, 2, 4 and 8 threads (the argument), beside
// a memcpy of the photo's bytes in the same run: each look's repeat render
// (working images kept from the render before) and first render (fresh
// working images and the grain resized again, as after switching effects) of
// a 6000 x 4000 photo, the composite of eight layers in mixed modes and a
// 300 x 300 brush rectangle over them. Wall-clock times.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "BenchImages.h"
#include "BenchLayerScene.h"
#include "Foundation/SxJobs.h"
#include "Foundation/SxSystem.h"
#include "Foundation/SxTrace.h"
#include "Formats/SxPictureFiles.h"
#include "Image/Operations/SxBlur.h"
#include "Looks/SxAldermoorEffect.h"
#include "Looks/SxMonochromeEffect.h"
#include "Looks/SxOverlayPictures.h"
#include "Platform/SxQtDecoder.h"

namespace {

constexpr int64_t kPixels = int64_t(kBenchWidth) * kBenchHeight;
constexpr float kDocScale = float(kBenchWidth) / 2024.0f;
constexpr int kRectSize = kBenchRectSize;

// The thread count of one benchmark run.
struct Threads {
    explicit Threads(benchmark::State& state) { SxPlatform::SetThreadCountOverride(int(state.range(0))); }
    ~Threads() { SxPlatform::SetThreadCountOverride(0); }
};

struct Pictures {
    std::unique_ptr<SxImageRgbaBytes> photo = MakeBenchImage();
    std::unique_ptr<SxImageRgbaBytes> target = std::make_unique<SxImageRgbaBytes>(kBenchWidth, kBenchHeight);
    std::unique_ptr<SxImageRgbaBytes> overlay;
    std::unique_ptr<SxImageAlphaByte> grainPicture;
    Pictures() {
        overlay = SxOverlayPictures::LoadListed(SxOverlayPictures::kOverlayFolder, SxOverlayPictures::kDefaultOverlay);
        grainPicture = SxLoadImageAlphaByte("GrainImage.jpg").image;
        if (!overlay || !grainPicture) std::fprintf(stderr, "ThreadsBench: the bundle's pictures are missing\n");
    }
};

Pictures& Images() {
    static Pictures p;
    return p;
}

enum Look { kBlackAndWhite, kBlackAndWhiteGlowGrain, kAldermoor, kZavidezezav };

// A look with its kept state, as an effect controller holds it.
struct LookState {
    SxRenderScratch scratch;
    std::unique_ptr<SxGrainPicture> grain;
    explicit LookState(const SxImageAlphaByte* picture)
        : grain(std::make_unique<SxGrainPicture>(picture ? std::make_unique<SxImageAlphaByte>(*picture) : nullptr)) {}
};

void Render(Look look, SxImageRgbaBytes* target, LookState& state) {
    const Pictures& p = Images();
    switch (look) {
        case kBlackAndWhite:
            SxRenderBlackAndWhite(target, SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite),
                                  p.overlay.get(), kDocScale, {}, &state.scratch);
            break;
        case kBlackAndWhiteGlowGrain: {
            SxMonochromeSettings s = SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite);
            s.softness = 0.5f;
            s.textureStrength = 0.5f;
            s.contrast = 0.6f;
            SxRenderBlackAndWhite(target, s, p.overlay.get(), kDocScale, {}, &state.scratch);
            break;
        }
        case kAldermoor:
            SxRenderAldermoor(target, SxAldermoorSettings(), p.overlay.get(), state.grain.get(), kDocScale, {},
                              &state.scratch);
            break;
        case kZavidezezav:
            SxRenderZavidezezav(target, SxMonochromeSettings::Defaults(SxMonochromeLook::Zavidezezav),
                                p.overlay.get(), kDocScale, {}, &state.scratch);
            break;
    }
}

void RunLook(benchmark::State& state, Look look, bool first) {
    Pictures& p = Images();
    Threads threads(state);
    LookState kept(p.grainPicture.get());
    p.target->CopyPixelsFrom(*p.photo);
    Render(look, p.target.get(), kept);  // the render before
    for (auto _ : state) {
        state.PauseTiming();
        p.target->CopyPixelsFrom(*p.photo);
        if (first) {
            kept.scratch.Clear();
            kept.grain->DropResized();
        }
        state.ResumeTiming();
        Render(look, p.target.get(), kept);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
}

void BM_RepeatBlackAndWhite(benchmark::State& s) { RunLook(s, kBlackAndWhite, false); }
void BM_FirstBlackAndWhite(benchmark::State& s) { RunLook(s, kBlackAndWhite, true); }
void BM_RepeatBlackAndWhiteGlowGrain(benchmark::State& s) { RunLook(s, kBlackAndWhiteGlowGrain, false); }
void BM_FirstBlackAndWhiteGlowGrain(benchmark::State& s) { RunLook(s, kBlackAndWhiteGlowGrain, true); }
void BM_RepeatAldermoor(benchmark::State& s) { RunLook(s, kAldermoor, false); }
void BM_FirstAldermoor(benchmark::State& s) { RunLook(s, kAldermoor, true); }
void BM_RepeatZavidezezav(benchmark::State& s) { RunLook(s, kZavidezezav, false); }
void BM_FirstZavidezezav(benchmark::State& s) { RunLook(s, kZavidezezav, true); }

#define VELORA_THREAD_ARGS(name) BENCHMARK(name)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()
VELORA_THREAD_ARGS(BM_RepeatBlackAndWhite)->Unit(benchmark::kMillisecond);
VELORA_THREAD_ARGS(BM_FirstBlackAndWhite)->Unit(benchmark::kMillisecond);
VELORA_THREAD_ARGS(BM_RepeatBlackAndWhiteGlowGrain)->Unit(benchmark::kMillisecond);
VELORA_THREAD_ARGS(BM_FirstBlackAndWhiteGlowGrain)->Unit(benchmark::kMillisecond);
VELORA_THREAD_ARGS(BM_RepeatAldermoor)->Unit(benchmark::kMillisecond);
VELORA_THREAD_ARGS(BM_FirstAldermoor)->Unit(benchmark::kMillisecond);
VELORA_THREAD_ARGS(BM_RepeatZavidezezav)->Unit(benchmark::kMillisecond);
VELORA_THREAD_ARGS(BM_FirstZavidezezav)->Unit(benchmark::kMillisecond);

// The glow of Black and White alone: the fractional blur of the photo into
// another image at the default preset's radius with glow.
void BM_GlowBlur(benchmark::State& state) {
    Pictures& p = Images();
    Threads threads(state);
    SxImageRgbaBytes glow(kBenchWidth, kBenchHeight);
    for (auto _ : state) {
        SxFractionalBlur(p.photo.get(), &glow, 0.5f * 18.0f * kDocScale);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
}
VELORA_THREAD_ARGS(BM_GlowBlur)->Unit(benchmark::kMillisecond);

// ---- Compositor: eight layers, modes 0..6 and 6, mixed alpha ----

BenchLayerScene& GetScene() {
    BenchLayerScene& scene = BenchLayerScene::Get();
    scene.SetModes(-1);
    return scene;
}

void BM_CompositeEightLayers(benchmark::State& state) {
    BenchLayerScene& s = GetScene();
    Threads threads(state);
    const SxRect full(0, 0, kBenchWidth - 1, kBenchHeight - 1);
    for (auto _ : state) {
        s.stack.Render(s.target.get(), &full);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
}
VELORA_THREAD_ARGS(BM_CompositeEightLayers)->Unit(benchmark::kMillisecond);

void BM_BrushRectEightLayers(benchmark::State& state) {
    BenchLayerScene& s = GetScene();
    Threads threads(state);
    const SxRect& brush = kBenchBrushRect;
    for (auto _ : state) {
        s.stack.Render(s.target.get(), &brush);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRectSize * kRectSize * 4);
}
VELORA_THREAD_ARGS(BM_BrushRectEightLayers)->Unit(benchmark::kMicrosecond);

// ---- Background jobs: from the start to the work running ----

// A job that notes when its work begins, waited for: the time from the call
// that starts it to its first instruction, on a kept thread (the job before
// has left its thread), beside a thread started afresh for the same work (the
// reference: how background work started before it had jobs).
void BM_JobStartToWork(benchmark::State& state) {
    int64_t began = 0;
    for (auto _ : state) {
        const int64_t start = SxPlatform::MonotonicNanoseconds();
        SxStartJob("bench", SxJobPriority::Normal, [&began](const SxJobStop&) {
            began = SxPlatform::MonotonicNanoseconds();
        }).Wait();
        state.SetIterationTime(double(began - start) / 1e9);
    }
}
BENCHMARK(BM_JobStartToWork)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FreshThreadStartToWork(benchmark::State& state) {
    int64_t began = 0;
    for (auto _ : state) {
        const int64_t start = SxPlatform::MonotonicNanoseconds();
        std::thread([&began] { began = SxPlatform::MonotonicNanoseconds(); }).join();
        state.SetIterationTime(double(began - start) / 1e9);
    }
}
BENCHMARK(BM_FreshThreadStartToWork)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

VELORA_BENCH_MEMCPY_REFERENCES();
