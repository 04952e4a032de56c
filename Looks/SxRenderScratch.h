#pragma once
// Full-size working images that an effect keeps from one render to the next.
// A render of a 24-megapixel photo needs a copy of it (the glow or photo
// layer) and a grey image (the vignette mask or the overlay's grey); taking
// fresh memory for them on every render costs more than the work done in
// them, since every page of a new buffer must first be mapped in. Kept
// buffers are only reused at the same size; their contents never carry over
// into a result (each use overwrites or clears them).

#include <memory>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxBlur.h"

class SxRenderScratch {
public:
    // A colour image of the source's size holding a copy of its pixels.
    SxImageRgbaBytes* CopyOf(const SxImageRgbaBytes& source);
    // A colour image of width x height whose pixels the caller overwrites all.
    SxImageRgbaBytes* Colour(int width, int height);
    // A grey image of width x height with every byte 0.
    SxImageAlphaByte* ZeroedGrey(int width, int height);
    // A grey image of width x height whose bytes the caller overwrites all.
    SxImageAlphaByte* Grey(int width, int height);
    // The blurs' working memory, kept like the images.
    SxBlurMemory* BlurMemory() { return &blur_; }
    // Frees the kept images and memory.
    void Clear();

private:
    SxBlurMemory blur_;
    std::unique_ptr<SxImageRgbaBytes> colour_;
    std::unique_ptr<SxImageAlphaByte> grey_;
};
