#pragma once
// Outline tracing: an 8-bit mask becomes a one-bit bitmap (by a threshold or a
// value band), potrace traces it into closed outlines of Bezier and corner
// segments, and the outlines come back as paths in mask pixel coordinates
// (x to the right, y down the rows).
//
// Bitmap rule: low == -1 sets the pixels of value 76 and above (high is then
// ignored); any other low sets the pixels with low <= value <= high.
//
// Failures: a bitmap that cannot be allocated traces nothing; potrace failing
// to give its parameters or to trace writes "Error allocating parameters: ..."
// or "Error tracing bitmap: ..." to standard error and adds no path. Out of
// memory while building the paths throws std::bad_alloc and adds no path.
// Every potrace object is released on every path out.

#include <memory>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Strokes/SxBezierPath.h"

// A list that owns its paths: what the stroke generators hold while they work.
using SxOwnedPaths = std::vector<std::unique_ptr<SxTracedPath>>;

// Takes the paths of `raw` into `owned` (raw is emptied). When room cannot be
// had the paths are deleted before std::bad_alloc goes on.
void SxAdoptPaths(SxOwnedPaths& owned, std::vector<SxTracedPath*>& raw);
// Hands the paths of `owned` to `out` (appended); owned is emptied. When room
// cannot be had, owned keeps them and std::bad_alloc goes on.
void SxReleasePaths(std::vector<SxTracedPath*>& out, SxOwnedPaths& owned);

// Open pieces of every outline, appended to `paths` (new heap paths, owned by
// the caller): a piece ends after the first segment at which its running
// length (whole pixels, truncated after each node) passes maxLength; the next
// piece starts at that piece's last anchor. turdsize is potrace's speckle
// size (areas up to it are dropped).
void SxTraceMaskToStrokes(std::vector<SxTracedPath*>& paths, const SxImageAlphaByte* mask, int maxLength,
                          int turdsize, int low, int high);
// One closed path per outline, appended to `paths`; its first and last
// anchors coincide.
void SxTraceMaskToClosedPaths(std::vector<SxTracedPath*>& paths, const SxImageAlphaByte* mask, int turdsize,
                              int low, int high);

// The same as SxTraceMaskToStrokes with the pieces held by an owning list.
void SxTraceMaskToOwnedStrokes(SxOwnedPaths& paths, const SxImageAlphaByte* mask, int maxLength, int turdsize,
                               int low, int high);
