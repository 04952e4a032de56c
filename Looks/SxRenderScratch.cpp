/*
 * Keeps one colour image, one grey image and the blur memory between renders. An image is
 * reallocated only when the requested size differs or, for colour, its pixels are missing.
 */
#include "Looks/SxRenderScratch.h"

#include <cstring>

#include "Image/Core/SxParallel.h"

SxImageRgbaBytes* SxRenderScratch::CopyOf(const SxImageRgbaBytes& source) {
    if (colour_ && colour_->width == source.width && colour_->height == source.height && colour_->pixels) {
        colour_->CopyPixelsFrom(source);
    } else {
        // Resetting first frees the old buffer before Clone allocates, so at peak only one full
        // image is held rather than two.
        colour_.reset();  // the old buffer goes before the new one is taken
        colour_.reset(source.Clone());
    }
    return colour_.get();
}

SxImageRgbaBytes* SxRenderScratch::Colour(int width, int height) {
    if (!colour_ || colour_->width != width || colour_->height != height || !colour_->pixels) {
        colour_.reset();
        colour_ = std::make_unique<SxImageRgbaBytes>(width, height);
    }
    return colour_.get();
}

SxImageAlphaByte* SxRenderScratch::Grey(int width, int height) {
    if (!grey_ || grey_->width != width || grey_->height != height) {
        grey_.reset();
        grey_ = std::make_unique<SxImageAlphaByte>(width, height);
    }
    return grey_.get();
}

SxImageAlphaByte* SxRenderScratch::ZeroedGrey(int width, int height) {
    // Only a reused buffer is zeroed here, row by row in parallel; a freshly made one is returned
    // as its constructor leaves it.
    const bool fresh = !grey_ || grey_->width != width || grey_->height != height;
    SxImageAlphaByte* grey = Grey(width, height);
    if (!fresh && grey->data)
        SxParallelEachRow(0, height, width, [&](int y) { std::memset(grey->GetRow(y), 0, size_t(width)); });
    return grey;
}

void SxRenderScratch::Clear() {
    colour_.reset();
    grey_.reset();
    blur_.Clear();
}
