// The three effects' full renders of a 6000 x 4000 photo with their default
// presets (the bundle's overlay "grunge-02.png" and grain "GrainImage.jpg"),
// each render on a fresh copy of the photo as the application does it,
// beside a memcpy of the photo's bytes; then each step of the renders alone,
// with the same arguments, to show where the time goes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "BenchImages.h"
#include "Looks/SxAldermoorEffect.h"
#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxDrawRgbaScaled.h"
#include "Looks/SxMonochromeEffect.h"
#include "Looks/SxOverlayPictures.h"
#include "Formats/SxPictureFiles.h"
#include "Image/Operations/SxBlendTables.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxEllipse.h"
#include "Image/Operations/SxGrain.h"
#include "Image/Operations/SxHsl.h"
#include "Platform/SxQtDecoder.h"

namespace {

// Pixels in one bench picture; at 6000 x 4000 this is 24,000,000, and every byte count below is
// built from it.
constexpr int64_t kPixels = int64_t(kBenchWidth) * kBenchHeight;
// The scale handed to the renders and to the steps that mirror them: 6000 / 2024 ≈ 2.964. For
// example, the black-and-white blur radius below is 0.5 * 18 * 2.964 ≈ 26.7 pixels.
constexpr float kDocScale = float(kBenchWidth) / 2024.0f;

// Shared state for every benchmark in this file. The renders write into target and never into
// photo, so photo stays the untouched source that target is reset from.
struct Fixture {
    std::unique_ptr<SxImageRgbaBytes> photo = MakeBenchImage();
    std::unique_ptr<SxImageRgbaBytes> target = std::make_unique<SxImageRgbaBytes>(kBenchWidth, kBenchHeight);
    std::unique_ptr<SxImageRgbaBytes> overlay;
    std::unique_ptr<SxGrainPicture> grain;
    // Working images kept between renders, as an effect keeps them.
    SxRenderScratch scratch;
    Fixture() {
        // Loaded once when the fixture is built. If a picture is missing, a message is printed and
        // the fixture is still created.
        overlay = SxOverlayPictures::LoadListed(SxOverlayPictures::kOverlayFolder, SxOverlayPictures::kDefaultOverlay);
        grain = std::make_unique<SxGrainPicture>(SxLoadImageAlphaByte("GrainImage.jpg").image);
        if (!overlay || !grain->Picture()) std::fprintf(stderr, "EffectsBench: the bundle's pictures are missing\n");
    }
    // A fresh copy of the photo, outside the timing.
    void Fresh(benchmark::State& state) {
        // The copy runs with the timer stopped, so only the render is measured, and each render
        // starts from the original photo instead of the previous result.
        state.PauseTiming();
        target->CopyPixelsFrom(*photo);
        state.ResumeTiming();
    }
};

// A function-local static: the photo, the overlay and grain loading, and the buffers are made on
// the first call, before any timed loop.
Fixture& Images() {
    static Fixture f;
    return f;
}

// Bytes are counted as RGBA pixels, 24,000,000 * 4 = 96,000,000 per iteration, matching
// BM_MemcpyPhoto so the throughputs compare directly.
void Report(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4); }

// Counts the photo-sized pixel allocations of the timed renders (a grey
// image of the photo's size or more) and reports them per render: renders
// after the first should take none.
struct CountFreshPhotos {
    benchmark::State& state;
    // Counting starts on construction. The benchmarks create this object after their warm-up
    // render, so that render's allocations are left out.
    explicit CountFreshPhotos(benchmark::State& s) : state(s) { SxCountPixelAllocationsFrom(size_t(kPixels)); }
    ~CountFreshPhotos() {
        // Averaged per iteration: for example, 3 counted allocations over 3 iterations report 1.
        // std::max keeps the divisor at least 1 when no iteration ran.
        state.counters["photo_allocs"] =
            double(SxCountedPixelAllocations()) / double(std::max<int64_t>(1, int64_t(state.iterations())));
        SxCountPixelAllocationsFrom(0);
    }
};

void BM_MemcpyPhoto(benchmark::State& state) {
    // Both buffers are written before timing: src is filled with 1 and dst is value-initialised to
    // zero, so the loop copies between memory already in use.
    std::vector<uint8_t> src(size_t(kPixels) * 4, 1);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        BenchMemcpy(dst, src);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state);
}
BENCHMARK(BM_MemcpyPhoto)->Unit(benchmark::kMillisecond);

// ---- Whole renders ----

void BM_BlackAndWhiteDefault(benchmark::State& state) {
    Fixture& f = Images();
    const SxMonochromeSettings s = SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite);
    // The warm-up render works on a fresh copy of the photo, like the timed ones.
    f.target->CopyPixelsFrom(*f.photo);
    SxRenderBlackAndWhite(f.target.get(), s, f.overlay.get(), kDocScale, {}, &f.scratch);  // warm: later renders reuse its memory
    // Created after the warm-up, so photo_allocs counts only the timed renders; it is destroyed
    // when the function returns, after Report.
    CountFreshPhotos counted(state);
    for (auto _ : state) {
        f.Fresh(state);
        SxRenderBlackAndWhite(f.target.get(), s, f.overlay.get(), kDocScale, {}, &f.scratch);
    }
    Report(state);
}
BENCHMARK(BM_BlackAndWhiteDefault)->Unit(benchmark::kMillisecond);

// Every step of the render: glow and overlay grain on.
void BM_BlackAndWhiteGlowAndGrain(benchmark::State& state) {
    Fixture& f = Images();
    SxMonochromeSettings s = SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite);
    // These three settings differ from the defaults, so this render takes the steps the default
    // one skips.
    s.softness = 0.5f;
    s.textureStrength = 0.5f;
    s.contrast = 0.6f;
    f.target->CopyPixelsFrom(*f.photo);
    SxRenderBlackAndWhite(f.target.get(), s, f.overlay.get(), kDocScale, {}, &f.scratch);  // warm: later renders reuse its memory
    CountFreshPhotos counted(state);
    for (auto _ : state) {
        f.Fresh(state);
        SxRenderBlackAndWhite(f.target.get(), s, f.overlay.get(), kDocScale, {}, &f.scratch);
    }
    Report(state);
}
BENCHMARK(BM_BlackAndWhiteGlowAndGrain)->Unit(benchmark::kMillisecond);

void BM_AldermoorDefault(benchmark::State& state) {
    Fixture& f = Images();
    // A default-constructed settings object is the Aldermoor default preset.
    const SxAldermoorSettings s;
    f.target->CopyPixelsFrom(*f.photo);
    SxRenderAldermoor(f.target.get(), s, f.overlay.get(), f.grain.get(), kDocScale, {}, &f.scratch);  // warm: later renders reuse its memory
    CountFreshPhotos counted(state);
    for (auto _ : state) {
        f.Fresh(state);
        SxRenderAldermoor(f.target.get(), s, f.overlay.get(), f.grain.get(), kDocScale, {}, &f.scratch);
    }
    Report(state);
}
BENCHMARK(BM_AldermoorDefault)->Unit(benchmark::kMillisecond);

// The first render of a photo also resizes the grain to its size and takes
// fresh memory for its working images.
void BM_AldermoorDefaultFirstRender(benchmark::State& state) {
    Fixture& f = Images();
    const SxAldermoorSettings s;
    for (auto _ : state) {
        f.Fresh(state);
        // Dropping the resized grain and clearing the scratch inside the timed part makes every
        // iteration pay for the grain resize and the fresh working images, as a first render does.
        f.grain->DropResized();
        f.scratch.Clear();
        SxRenderAldermoor(f.target.get(), s, f.overlay.get(), f.grain.get(), kDocScale, {}, &f.scratch);
    }
    Report(state);
}
BENCHMARK(BM_AldermoorDefaultFirstRender)->Unit(benchmark::kMillisecond);

void BM_ZavidezezavDefault(benchmark::State& state) {
    Fixture& f = Images();
    const SxMonochromeSettings s = SxMonochromeSettings::Defaults(SxMonochromeLook::Zavidezezav);
    f.target->CopyPixelsFrom(*f.photo);
    SxRenderZavidezezav(f.target.get(), s, f.overlay.get(), kDocScale, {}, &f.scratch);  // warm: later renders reuse its memory
    CountFreshPhotos counted(state);
    for (auto _ : state) {
        f.Fresh(state);
        SxRenderZavidezezav(f.target.get(), s, f.overlay.get(), kDocScale, {}, &f.scratch);
    }
    Report(state);
}
BENCHMARK(BM_ZavidezezavDefault)->Unit(benchmark::kMillisecond);

void BM_ZavidezezavDefaultFirstRender(benchmark::State& state) {
    Fixture& f = Images();
    const SxMonochromeSettings s = SxMonochromeSettings::Defaults(SxMonochromeLook::Zavidezezav);
    for (auto _ : state) {
        f.Fresh(state);
        // The same first-render cost as above, but without grain, because this effect takes none.
        f.scratch.Clear();
        SxRenderZavidezezav(f.target.get(), s, f.overlay.get(), kDocScale, {}, &f.scratch);
    }
    Report(state);
}
BENCHMARK(BM_ZavidezezavDefaultFirstRender)->Unit(benchmark::kMillisecond);

// ---- The steps alone ----

void BM_StepClone(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) {
        // Each iteration allocates and fills a new copy, and the unique_ptr frees it at the end of
        // the iteration, so both the allocation and the release are timed.
        std::unique_ptr<SxImageRgbaBytes> copy(f.photo->Clone());
        benchmark::DoNotOptimize(copy->pixels);
    }
    Report(state);
}
BENCHMARK(BM_StepClone)->Unit(benchmark::kMillisecond);

void BM_StepDesaturate(benchmark::State& state) {
    Fixture& f = Images();
    // Photo is the source and target the destination, so every iteration reads unchanged input.
    for (auto _ : state) SxDesaturate(f.target.get(), f.photo.get(), 0.25f, 0.5f, 0.25f, 1.0f);
    Report(state);
}
BENCHMARK(BM_StepDesaturate)->Unit(benchmark::kMillisecond);

void BM_StepContrast(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) SxBrightnessContrast(f.target.get(), f.photo.get(), 0.0f, 0.1f);
    Report(state);
}
BENCHMARK(BM_StepContrast)->Unit(benchmark::kMillisecond);

void BM_StepFractionalBlurBlackAndWhite(benchmark::State& state) {
    Fixture& f = Images();
    // Radius 0.5 * 18 * kDocScale ≈ 26.7 pixels. The Zavidezezav step below uses 20, giving ≈
    // 29.6.
    for (auto _ : state) SxFractionalBlur(f.photo.get(), f.target.get(), 0.5f * 18.0f * kDocScale);
    Report(state);
}
BENCHMARK(BM_StepFractionalBlurBlackAndWhite)->Unit(benchmark::kMillisecond);

void BM_StepFractionalBlurZavidezezav(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) SxFractionalBlur(f.photo.get(), f.target.get(), 0.5f * 20.0f * kDocScale);
    Report(state);
}
BENCHMARK(BM_StepFractionalBlurZavidezezav)->Unit(benchmark::kMillisecond);

void BM_StepBlendTowardImage(benchmark::State& state) {
    Fixture& f = Images();
    f.target->CopyPixelsFrom(*f.photo);
    // Target is copied once, before the loop, and not reset, so each iteration blends the result
    // of the previous one toward the photo again.
    for (auto _ : state) f.target->BlendTowardImage(*f.photo, 0.45f);
    Report(state);
}
BENCHMARK(BM_StepBlendTowardImage)->Unit(benchmark::kMillisecond);

void BM_StepBlendScreen(benchmark::State& state) {
    Fixture& f = Images();
    // Target is both the destination and the first source, and is not reset, so the screen blend
    // builds on the previous iteration's result.
    for (auto _ : state) SxBlendScreen(f.target.get(), f.target.get(), f.photo.get());
    Report(state);
}
BENCHMARK(BM_StepBlendScreen)->Unit(benchmark::kMillisecond);

void BM_StepDrawOverlayGrey(benchmark::State& state) {
    Fixture& f = Images();
    // A one-byte-per-pixel target, so the byte count below is kPixels without the factor of 4.
    SxImageAlphaByte grey(kBenchWidth, kBenchHeight);
    // The whole overlay, whatever its size, is scaled onto the whole 6000 x 4000 area.
    const SxRect source(0, 0, float(f.overlay->width), float(f.overlay->height));
    const SxRect whole(0, 0, float(kBenchWidth), float(kBenchHeight));
    for (auto _ : state) SxDrawRgbaScaled(&grey, f.overlay.get(), source, whole, SxSampleMode::Bilinear);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_StepDrawOverlayGrey)->Unit(benchmark::kMillisecond);

void BM_StepAddGrain(benchmark::State& state) {
    Fixture& f = Images();
    // Resized once, outside the loop, so this measures only adding the grain. BM_StepResizeGrain
    // times the resize.
    const SxImageAlphaByte* texture = f.grain->Resized(kBenchWidth, kBenchHeight);
    for (auto _ : state) SxAddGrain(f.target.get(), texture, 0, 6.0f, kDocScale, 0.125f);
    Report(state);
}
BENCHMARK(BM_StepAddGrain)->Unit(benchmark::kMillisecond);

void BM_StepVignetteMask(benchmark::State& state) {
    SxImageAlphaByte mask(kBenchWidth, kBenchHeight);
    SxEllipse e;
    // Centre (3000, 2000) and radii 5775 x 3850, that is 0.9625 of the picture's width and height.
    e.center = SxPoint(kBenchWidth / 2.0f, kBenchHeight / 2.0f);
    e.radius = SxPoint(kBenchWidth * 0.9625f, kBenchHeight * 0.9625f);
    for (auto _ : state) e.RenderMask(&mask, true);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_StepVignetteMask)->Unit(benchmark::kMillisecond);

void BM_StepColorize(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) {
        // Colorize works in place on target, so target is reset from the photo, untimed, before
        // each iteration.
        f.Fresh(state);
        SxColorizeImage(f.target.get(), SxMakeColorWord(255, 181, 159, 137), 0.8875f);
    }
    Report(state);
}
BENCHMARK(BM_StepColorize)->Unit(benchmark::kMillisecond);

void BM_StepFadeAndMask(benchmark::State& state) {
    Fixture& f = Images();
    SxImageAlphaByte mask(kBenchWidth, kBenchHeight);
    // Every mask pixel is set to 200, once, outside the timing.
    std::fill_n(mask.data, mask.PixelCount(), SxAlphaByte(200));
    for (auto _ : state) {
        // Target is not reset, so each iteration fades and masks the alpha left by the previous
        // one.
        f.target->FadeAlpha(0.2125f);
        f.target->MultiplyAlphaByMask(mask);
    }
    Report(state);
}
BENCHMARK(BM_StepFadeAndMask)->Unit(benchmark::kMillisecond);

void BM_StepResampleOverlay(benchmark::State& state) {
    Fixture& f = Images();
    const SxRect source(0, 0, float(f.overlay->width), float(f.overlay->height));
    const SxRect whole(0, 0, float(kBenchWidth), float(kBenchHeight));
    // Overwrites the whole of target with the overlay scaled to the picture's size.
    for (auto _ : state) f.target->ResampleRect(*f.overlay, &source, &whole, SxSampleMode::Bilinear);
    Report(state);
}
BENCHMARK(BM_StepResampleOverlay)->Unit(benchmark::kMillisecond);

void BM_StepBlendTowardColor(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) f.target->BlendTowardColor(SxMakeColorWord(255, 181, 159, 137), 0.1275f);
    Report(state);
}
BENCHMARK(BM_StepBlendTowardColor)->Unit(benchmark::kMillisecond);

void BM_StepCompositeOver(benchmark::State& state) {
    Fixture& f = Images();
    // The layer is made once, outside the loop, with the same third argument as the alpha-mixed
    // overlay in the effect-ops benchmarks.
    auto layer = MakeBenchImage(kBenchWidth, kBenchHeight, true);
    for (auto _ : state) {
        // Compositing changes target, so it is reset first, with the timer stopped.
        f.Fresh(state);
        f.target->CompositeOver(*layer);
    }
    Report(state);
}
BENCHMARK(BM_StepCompositeOver)->Unit(benchmark::kMillisecond);

void BM_StepResizeGrain(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) {
        // Dropping the cached copy forces Resized to build it again. DoNotOptimize keeps the
        // returned pointer, so the call is not removed.
        f.grain->DropResized();
        benchmark::DoNotOptimize(f.grain->Resized(kBenchWidth, kBenchHeight));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_StepResizeGrain)->Unit(benchmark::kMillisecond);

}  // namespace
