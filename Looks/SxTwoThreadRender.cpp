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
    std::memcpy(static_cast<void*>(to.GetRow(toRow)), from.GetRow(fromRow), size_t(rows) * size_t(from.width) * 4);
}

// One part: a copy of its rows of the target as its output and a view of
// them as its input.
struct Part {
    SxImageRgbaBytes target;
    SxImageRgbaBytes input;

    Part(SxImageRgbaBytes* whole, int first, int rows)
        : target(whole->width, rows), input(whole->width, rows, whole->GetRow(first)) {
        CopyRows(target, 0, *whole, first, rows);
    }
};

void RenderOnOneThread(SxTwoThreadRenderHooks& hooks, SxImageRgbaBytes* target, float docScale, bool isHiRes) {
    // The hook reads its input while writing the target: a copy of the pixels.
    const std::unique_ptr<SxImageRgbaBytes> input(target->Clone());
    hooks.RenderPart(target, input.get(), docScale, isHiRes);
}

void RenderOnTwoThreads(SxTwoThreadRenderHooks& hooks, SxImageRgbaBytes* target, float docScale, bool isHiRes,
                        const SxTwoThreadSplit& split) {
    Part upper(target, 0, split.upperHeight);
    Part lower(target, split.lowerStart, split.lowerHeight);
    SxRunTwoHalves([&] { hooks.RenderPart(&upper.target, &upper.input, docScale, isHiRes); },
                   [&] { hooks.RenderPart(&lower.target, &lower.input, docScale, isHiRes); });
    CopyRows(*target, 0, upper.target, 0, split.half);
    CopyRows(*target, split.half, lower.target, split.overlap, split.lowerHeight - split.overlap);
}

}  // namespace

void SxRenderInTwoThreads(SxTwoThreadRenderHooks& hooks, SxImageRgbaBytes* target, SxImageRgbaBytes* original,
                          float docScale, bool isHiRes, int overlapAtScaleOne) {
    if (!SxHasPixels(target)) return;
    hooks.PreRender(target, original, docScale, isHiRes);
    if (SxGetCpuCount() > 1 && target->height >= 2) {
        RenderOnTwoThreads(hooks, target, docScale, isHiRes,
                           SxSplitForTwoThreads(target->height, overlapAtScaleOne, docScale));
    } else {
        RenderOnOneThread(hooks, target, docScale, isHiRes);
    }
    hooks.PostRender(target, original, docScale, isHiRes);
}
