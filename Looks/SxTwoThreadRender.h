#pragma once
// Renders a picture in two halves at once: the upper and the lower half, each
// with an overlap of rows beyond the middle so that neighbourhood operations
// see across the seam, on two worker threads; the halves are then joined.
// A slow effect implements the three hooks; the driver does the splitting.

#include <memory>

#include "Image/Core/SxImage.h"

// How a picture of `height` rows is split.
struct SxTwoThreadSplit {
    int half = 0;         // height / 2: rows 0 .. half - 1 come from the upper part
    int overlap = 0;      // rows each part reaches beyond the middle
    int upperHeight = 0;  // half + overlap: rows 0 .. upperHeight - 1
    int lowerStart = 0;   // half - overlap
    int lowerHeight = 0;  // height - lowerStart: rows lowerStart .. height - 1
};

// The overlap is trunc(overlapAtScaleOne x docScale) in single precision,
// limited to 0 .. half: a larger one would reach outside the picture (an
// upper part past the last row, a lower part starting above the first). A
// product that is not a number counts as 0.
SxTwoThreadSplit SxSplitForTwoThreads(int height, int overlapAtScaleOne, float docScale);

// The hooks of a two-thread render.
class SxTwoThreadRenderHooks {
public:
    virtual ~SxTwoThreadRenderHooks() = default;
    // Once, on the calling thread, before the parts; with the render target
    // and the original photo.
    virtual void PreRender(SxImageRgbaBytes* target, SxImageRgbaBytes* original, float docScale, bool isHiRes) = 0;
    // Once per part, on that part's thread (or once for the whole picture):
    // renders `input` into `target`, which has the input's size. The input
    // holds the render target's pixels as they were before the parts
    // started; it is shared read-only with the other part, and the hook
    // touches nothing else the other part uses.
    virtual void RenderPart(SxImageRgbaBytes* target, SxImageRgbaBytes* input, float docScale, bool isHiRes) = 0;
    // Once, on the calling thread, after the parts are joined into the target.
    virtual void PostRender(SxImageRgbaBytes* target, SxImageRgbaBytes* original, float docScale, bool isHiRes) = 0;
};

// The working images of a two-thread render (the parts, or the copy of the
// picture on one thread), kept by a caller that renders pictures of one size
// again and again, so that a render after the first takes no fresh memory for
// them. An image of another size replaces the kept one (the old one goes
// first); the one-thread render frees the second part. Their contents never
// reach a result: each render overwrites them.
class SxTwoThreadMemory {
public:
    // Kept image `slot` (0 or 1) of width x height, its pixels left from its
    // last use. Throws std::bad_alloc.
    SxImageRgbaBytes* Image(int slot, int width, int height);
    // Frees image `slot`.
    void Drop(int slot) { images_[slot].reset(); }
    void Clear() {
        Drop(0);
        Drop(1);
    }

private:
    std::unique_ptr<SxImageRgbaBytes> images_[2];
};

// PreRender; then, with one processor (SxGetCpuCount() == 1) or a picture
// lower than 2 rows, RenderPart once with the target and a copy of its pixels
// as input; otherwise:
//  - the upper part U, a copy of the target's rows 0 .. upperHeight - 1, and
//    the lower part L, a copy of rows lowerStart .. height - 1, each rendered
//    by RenderPart on its own thread (SxRunTwoHalves; on the calling thread
//    when no thread can be started) from a view of the same rows of the
//    target (the target is not written meanwhile);
//  - the target's rows 0 .. half - 1 taken from U, rows half .. height - 1
//    from L (its rows overlap .. lowerHeight - 1);
// then PostRender. The calling thread waits for both threads. An exception
// from a hook on a worker thread is passed on to the caller after both
// threads have ended. A null or empty target does nothing. The parts and the
// copy come from `memory` when one is given (kept for the next render), else
// they are made for this render.
void SxRenderInTwoThreads(SxTwoThreadRenderHooks& hooks, SxImageRgbaBytes* target, SxImageRgbaBytes* original,
                          float docScale, bool isHiRes, int overlapAtScaleOne, SxTwoThreadMemory* memory = nullptr);
