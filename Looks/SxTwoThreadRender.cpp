/*
 * Runs an effect's hooks over a picture, either split into two overlapping horizontal parts on two
 * threads or whole on one thread. The split is computed first. Each part then gets a kept image
 * filled with its rows of the target, and is rendered from a view of the untouched target. Finally
 * the non-overlapping rows are copied back. Working images come from SxTwoThreadMemory slots 0 and
 * 1, reused while sizes stay the same.
 */
#include "Looks/SxTwoThreadRender.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxParallel.h"

SxTwoThreadSplit SxSplitForTwoThreads(int height, int overlapAtScaleOne, float docScale) {
    SxTwoThreadSplit s;
    if (height < 0) height = 0;
    s.half = height / 2;
    const float product = float(overlapAtScaleOne) * docScale;
    int overlap = 0;
    // A NaN product fails both comparisons and leaves 0. Example: height 101, overlap 8, scale 0.5
    // gives half 50, overlap 4, upper rows 0..53 and lower rows 46..100 (55 rows).
    if (product >= float(s.half)) {
        overlap = s.half;
    } else if (product > 0.0f) {
        overlap = int(product);  // not NaN, below half: fits an int
    }
    s.overlap = overlap;
    s.upperHeight = s.half + overlap;
    s.lowerStart = s.half - overlap;
    s.lowerHeight = height - s.lowerStart;
    return s;
}

namespace {

void CopyRows(SxImageRgbaBytes& to, int toRow, const SxImageRgbaBytes& from, int fromRow, int rows) {
    if (rows <= 0) return;
    // Copies all the rows in one block, so it relies on each image's rows being contiguous at
    // width × 4 bytes.
    std::memcpy(static_cast<void*>(to.GetRow(toRow)), from.GetRow(fromRow), size_t(rows) * size_t(from.width) * 4);
}

// One part: a copy of its rows of the target, in a kept image, as its output
// and a view of them as its input.
struct Part {
    SxImageRgbaBytes* target;
    SxImageRgbaBytes input;

    // The kept image is the part's output, and the input is a view onto the target's own rows
    // starting at `first`.
    Part(SxTwoThreadMemory& memory, int slot, SxImageRgbaBytes* whole, int first, int rows)
        : target(memory.Image(slot, whole->width, rows)), input(whole->width, rows, whole->GetRow(first)) {}
    void Fill() { CopyRows(*target, 0, input, 0, input.height); }
};

void RenderOnOneThread(SxTwoThreadRenderHooks& hooks, SxImageRgbaBytes* target, float docScale, bool isHiRes,
                       SxTwoThreadMemory& memory) {
    // Only slot 0 is used on one thread, so a kept second part is released.
    memory.Drop(1);
    // The hook reads its input while writing the target: a copy of the pixels.
    SxImageRgbaBytes* input = memory.Image(0, target->width, target->height);
    CopyRows(*input, 0, *target, 0, target->height);
    hooks.RenderPart(target, input, docScale, isHiRes);
}

void RenderOnTwoThreads(SxTwoThreadRenderHooks& hooks, SxImageRgbaBytes* target, float docScale, bool isHiRes,
                        const SxTwoThreadSplit& split, SxTwoThreadMemory& memory) {
    Part upper(memory, 0, target, 0, split.upperHeight);
    Part lower(memory, 1, target, split.lowerStart, split.lowerHeight);
    upper.Fill();
    lower.Fill();
    SxRunTwoHalves([&] { hooks.RenderPart(upper.target, &upper.input, docScale, isHiRes); },
                   [&] { hooks.RenderPart(lower.target, &lower.input, docScale, isHiRes); });
    // With the split above, target rows 0..49 come from the upper part, and rows 50..100 from
    // lower rows 4..54, dropping each part's overlap.
    CopyRows(*target, 0, *upper.target, 0, split.half);
    CopyRows(*target, split.half, *lower.target, split.overlap, split.lowerHeight - split.overlap);
}

}  // namespace

SxImageRgbaBytes* SxTwoThreadMemory::Image(int slot, int width, int height) {
    std::unique_ptr<SxImageRgbaBytes>& kept = images_[slot];
    // A missing image, a size change, or an image without pixels makes a fresh one; otherwise the
    // old pixels stay and each render overwrites them.
    if (!kept || kept->width != width || kept->height != height || !kept->pixels) {
        kept.reset();  // the old buffer goes before the new one is taken
        kept = std::make_unique<SxImageRgbaBytes>(width, height);
    }
    return kept.get();
}

void SxRenderInTwoThreads(SxTwoThreadRenderHooks& hooks, SxImageRgbaBytes* target, SxImageRgbaBytes* original,
                          float docScale, bool isHiRes, int overlapAtScaleOne, SxTwoThreadMemory* memory) {
    if (!SxHasPixels(target)) return;
    SxTwoThreadMemory own;
    // Without caller memory, the working images live in `own` and are freed on return.
    SxTwoThreadMemory& kept = memory ? *memory : own;
    hooks.PreRender(target, original, docScale, isHiRes);
    // A single-row picture would have half 0, so it goes to the one-thread path.
    if (SxGetCpuCount() > 1 && target->height >= 2) {
        RenderOnTwoThreads(hooks, target, docScale, isHiRes,
                           SxSplitForTwoThreads(target->height, overlapAtScaleOne, docScale), kept);
    } else {
        RenderOnOneThread(hooks, target, docScale, isHiRes, kept);
    }
    hooks.PostRender(target, original, docScale, isHiRes);
}
