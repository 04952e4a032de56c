#include "Looks/SxTwoThreadRender.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "Image/Core/SxHelpers.h"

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

// One part's work on its own thread; a hook's exception is kept for the caller.
struct Part {
    std::unique_ptr<SxImageRgbaBytes> target;
    std::unique_ptr<SxImageRgbaBytes> input;  // a view of the render target's rows
    std::exception_ptr failure;
    std::thread thread;

    void Run(SxTwoThreadRenderHooks& hooks, float docScale, bool isHiRes) {
        try {
            hooks.RenderPart(target.get(), input.get(), docScale, isHiRes);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Starts Run on a new thread; false when no thread can be had.
    bool Start(SxTwoThreadRenderHooks& hooks, float docScale, bool isHiRes) {
        try {
            thread = std::thread([this, &hooks, docScale, isHiRes] { Run(hooks, docScale, isHiRes); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
    void Join() {
        if (thread.joinable()) thread.join();
    }
};

// The part of `rows` rows from row `first`: a copy of those rows of the
// target as its output and a view of them as its input.
void MakePart(Part& part, SxImageRgbaBytes* target, int first, int rows) {
    part.target = std::make_unique<SxImageRgbaBytes>(target->width, rows);
    CopyRows(*part.target, 0, *target, first, rows);
    part.input = std::make_unique<SxImageRgbaBytes>(target->width, rows, target->GetRow(first));
}

void RenderOnOneThread(SxTwoThreadRenderHooks& hooks, SxImageRgbaBytes* target, float docScale, bool isHiRes) {
    // The hook reads its input while writing the target: a copy of the pixels.
    const std::unique_ptr<SxImageRgbaBytes> input(target->Clone());
    hooks.RenderPart(target, input.get(), docScale, isHiRes);
}

// The two parts; false when the first worker thread could not be started
// (nothing was rendered then).
bool RenderOnTwoThreads(SxTwoThreadRenderHooks& hooks, SxImageRgbaBytes* target, float docScale, bool isHiRes,
                        const SxTwoThreadSplit& split) {
    Part upper, lower;
    MakePart(upper, target, 0, split.upperHeight);
    MakePart(lower, target, split.lowerStart, split.lowerHeight);
    if (!upper.Start(hooks, docScale, isHiRes)) return false;
    if (!lower.Start(hooks, docScale, isHiRes)) lower.Run(hooks, docScale, isHiRes);  // the caller takes its turn
    upper.Join();
    lower.Join();
    if (upper.failure) std::rethrow_exception(upper.failure);
    if (lower.failure) std::rethrow_exception(lower.failure);
    upper.input.reset();  // views: the target's pixels stay
    lower.input.reset();
    CopyRows(*target, 0, *upper.target, 0, split.half);
    CopyRows(*target, split.half, *lower.target, split.overlap, split.lowerHeight - split.overlap);
    return true;
}

}  // namespace

void SxRenderInTwoThreads(SxTwoThreadRenderHooks& hooks, SxImageRgbaBytes* target, SxImageRgbaBytes* original,
                          float docScale, bool isHiRes, int overlapAtScaleOne) {
    if (!target || !target->pixels || target->width <= 0 || target->height <= 0) return;
    hooks.PreRender(target, original, docScale, isHiRes);
    bool rendered = false;
    if (SxGetCpuCount() > 1 && target->height >= 2) {
        rendered = RenderOnTwoThreads(hooks, target, docScale, isHiRes,
                                      SxSplitForTwoThreads(target->height, overlapAtScaleOne, docScale));
    }
    if (!rendered) RenderOnOneThread(hooks, target, docScale, isHiRes);
    hooks.PostRender(target, original, docScale, isHiRes);
}
