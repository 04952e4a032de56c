#pragma once
// Colour filters on CImg: a watershed segmentation that turns a photo into
// flat colour regions grown from seeds at its calm places (optionally split
// over two worker threads), a bilateral smoothing, and a Lanczos resize.
// Alpha keeps its values except in the resize, which resizes it like the
// colours. Null or empty images and arguments that are not finite do
// nothing. Running out of memory (in CImg too, also inside a worker thread)
// throws std::bad_alloc with the image as it was.

#include "Image/Core/SxThreadData.h"
#include "Image/Filters/SxCImgBridge.h"

// Segments the image in place. The grey (red + green + blue) / 3, divided by
// 255, gives the gradient G (SxGradientMagnitude with sigma = smoothness,
// power 1); seeds are the pixels SxWatershedFromSeeds picks with the
// threshold edgeThreshold, compared unscaled. The colours, Deriche-blurred
// with sigma = smoothness when it is not 0, are spread from the seeds in
// order of -G, each region taking its seed's colour (rounded to whole
// levels); without any seed every colour becomes 0. Images narrower or lower than 3 pixels and a negative
// smoothness are left unchanged.
//
// Threaded: overlap o = trunc((1 + smoothness) * 15), half = height / 2. Two
// worker threads segment copies of rows 0 .. half + o - 1 and of rows
// half - o .. height - 1; rows 0 .. half - 1 are then taken from the first
// and rows half .. from the second (from its row o on). An image whose half
// is lower than the overlap is segmented on the calling thread, as is a
// part whose thread cannot be started.
void SxWatershedColorSegment(SxImageRgbaBytes* image, bool threaded, float edgeThreshold, float smoothness);

// Worker body: the segmentation on the payload image; true.
bool WatershedColorThread(const ThreadImageData& data, float smoothness, float edgeThreshold);

// CImg's bilateral blur of red, green and blue with the image as its own
// guide, spatial sigma SxBilateralSpatialSigma and range sigma sigmaRange (in
// 0..255 units); alpha kept.
void SxBilateralSmooth(SxImageRgbaBytes* image, float sigmaSpatial, float sigmaRange);
// A negative sigma is that percentage of the larger side:
// max(width, height) * sigma / -100.
float SxBilateralSpatialSigma(int width, int height, float sigmaSpatial);

// Resizes the image in place to trunc(width) x trunc(height) by CImg's
// Lanczos interpolation of red, green, blue and alpha (values kept within
// 0..255); the image then owns the new pixels. Sizes below 1 or above
// kSxMaxImportPixelCount pixels do nothing.
void SxResizeRgbaCImg(SxImageRgbaBytes* image, float width, float height);
