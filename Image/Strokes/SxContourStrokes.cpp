/*
 * Turns a photo, or a grey mask, into painted strokes. A mask is made from the photo by line art,
 * or passed in, and is traced into owned outlines by SxTraceMaskToOwnedStrokes. Clean then
 * simplifies the outlines, drops the short ones and smooths them, and the helpers sample them into
 * strokes coloured from the photo. SxGenerateContourStrokes also cuts the outlines into pieces and
 * adds jittered copies of each piece, drawing seeded random numbers under SxSeededRandomMutex. New
 * strokes are only appended to the caller's vector; inputs without pixels or with non-finite
 * settings add nothing.
 */
#include "Image/Strokes/SxContourStrokes.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Image/Core/SxHelpers.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxLineArt.h"
#include "Image/Operations/SxPixelOps.h"
#include "Image/Strokes/SxBezierPath.h"
#include "Image/Strokes/SxGeneratorSupport.h"
#include "Image/Strokes/SxOutlineTrace.h"

namespace {

// Tracing limits: piece length, potrace's speckle size and the threshold rule.
constexpr int kThresholdRule = -1;

// Only anchors count toward the length; the controls are ignored.
float AnchorLength(const SxTracedPath& path) {
    float length = 0.0f;
    for (size_t i = 1; i < path.nodes.size(); ++i) length += SxPointDistance(path.nodes[i - 1].anchor, path.nodes[i].anchor);
    return length;
}

// Keeps the outlines whose anchor-to-anchor length is greater than minLength
// (when it is not 0).
void FilterByLength(SxOwnedPaths& outlines, float minLength) {
    if (minLength == 0.0f) return;
    // An outline whose length equals minLength is dropped too, while a negative minLength keeps
    // every outline.
    std::erase_if(outlines, [&](const std::unique_ptr<SxTracedPath>& p) { return !(AnchorLength(*p) > minLength); });
}

void SmoothAll(SxOwnedPaths& outlines, float smooth) {
    if (smooth == 0.0f) return;
    for (auto& p : outlines) SxSmoothPath(*p, smooth);
}

void Clean(SxOwnedPaths& outlines, float simplify, float smooth, float minLength) {
    // Simplifying comes first, so the length filter measures the simplified anchors. Smoothing
    // comes last and moves only the controls.
    if (simplify != 0.0f)
        for (auto& p : outlines) SxSimplifyPath(*p, simplify);
    FilterByLength(outlines, minLength);
    SmoothAll(outlines, smooth);
}

// One stroke per outline: its points sampled, coloured from the photo pixel
// under its middle point (0 outside the photo).
void OutlineStrokes(const SxImageRgbaBytes* photo, const SxOwnedPaths& outlines, float samplesPerSegment,
                    std::vector<SxStroke>& strokes) {
    std::vector<SxStroke> made;
    made.reserve(outlines.size());
    for (const auto& outline : outlines) {
        std::vector<SxPoint> points;
        SxSamplePath(*outline, points, samplesPerSegment);
        if (points.empty()) continue;
        // The colour index is the truncated half of the point count, so both 4 and 5 points give
        // index 2.
        const SxColorWord colour = SxPhotoColorAt(photo, points[size_t(float(points.size()) * 0.5f)]);
        made.emplace_back(points, colour, 1.0f);
    }
    strokes.insert(strokes.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
}

// Pieces a little longer than 20 pixels of every outline, one stroke each,
// coloured from the photo with the middle point clamped into it.
void PieceStrokes(const SxImageRgbaBytes* photo, const SxOwnedPaths& outlines, std::vector<SxStroke>& strokes) {
    std::vector<SxStroke> made;
    for (const auto& outline : outlines) {
        std::vector<std::vector<SxPoint>> pieces;
        // The pieces take 5 samples per segment; a tail shorter than the 20-pixel cut gives no
        // stroke.
        SxSamplePathRange(*outline, pieces, 20.0f, 5.0f);
        for (auto& piece : pieces) {
            SxStroke stroke;
            stroke.points = std::move(piece);
            made.push_back(std::move(stroke));
        }
    }
    SxSampleStrokeColors(photo, &made);
    strokes.insert(strokes.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
}

// A copy of `piece` whose anchors move by up to 2.5 pixels on each axis,
// less where the nodes lie close together; draws from *counter on.
std::unique_ptr<SxTracedPath> JitteredCopy(const SxTracedPath& piece, int64_t* counter) {
    auto copy = std::make_unique<SxTracedPath>(piece);
    std::vector<SxBezierNode>& nodes = copy->nodes;
    for (size_t j = 0; j < nodes.size(); ++j) {
        float d = 0.0f;
        if (j > 0)
            d = SxPointDistance(nodes[j - 1].anchor, nodes[j].anchor);
        else if (nodes.size() > 1)
            d = SxPointDistance(nodes[0].anchor, nodes[1].anchor);
        // The weight is d / 30 kept within 0.125..1. For d = 15 the weight is 0.5, which allows at
        // most 1.25 pixels of movement per axis. A single node has d = 0 and gets 0.125.
        const float w = SxMaxFloat(SxMinFloat(d / 30.0f, 1.0f), 0.125f);
        const float r1 = SxRandomFromSeed(int(uint32_t(*counter)), 0);
        const float r2 = SxRandomFromSeed(int(uint32_t(*counter + 1)), 0);
        *counter += 2;
        nodes[j].anchor.x += (5.0f * r1 - 2.5f) * w;
        nodes[j].anchor.y += (5.0f * r2 - 2.5f) * w;
    }
    return copy;
}

}  // namespace

void SxGenerateContourStrokes(const SxImageRgbaBytes* photo, std::vector<SxStroke>& strokes, float simplify,
                              float smooth, float minLength) {
    if (!SxHasPixels(photo) || !SxAllFinite(simplify, smooth, minLength)) return;
    SxOwnedPaths outlines;
    {
        SxImageAlphaByte mask(*photo);
        // The line-art size grows with the photo: width × 24 / 1024, so a 1024-wide photo uses 24.
        SxLineArtRgbaToAlpha(photo, &mask, float(photo->width) * 0.0009765625f * 24.0f, 0.95f, 0.05f);
        SxBrightnessContrastAlpha(&mask, &mask, -0.25f, 0.95f);
        // The mask lives only in this block and is freed once the outlines are traced.
        SxTraceMaskToOwnedStrokes(outlines, &mask, 2000, 10, kThresholdRule, kThresholdRule);
    }
    Clean(outlines, simplify, smooth, minLength);

    SxOwnedPaths pieces;
    for (const auto& outline : outlines) {
        std::vector<SxTracedPath*> cut = SxSplitPathByLength(*outline, 200.0f);
        SxAdoptPaths(pieces, cut);
    }
    outlines.clear();

    SxOwnedPaths drawn;
    {
        // The lock is held for the whole loop, so every number comes from one uninterrupted seeded
        // run. Since the counter restarts at 0 on each call, the same pieces get the same copies
        // and the same jitter.
        std::lock_guard<std::recursive_mutex> lock(SxSeededRandomMutex());
        int64_t counter = 0;
        for (auto& piece : pieces) {
            // The raw pointer stays valid after the move because the unique_ptr transfers the
            // object without relocating it, even when `drawn` reallocates.
            const SxTracedPath* source = piece.get();
            // The copy count is trunc(r × 10 + 1); for example, r = 0.35 gives 4 copies.
            const int copies = int(std::trunc(SxRandomFromSeed(int(uint32_t(counter)), 0) * 10.0f + 1.0f));
            counter += 1;
            drawn.push_back(std::move(piece));
            for (int c = 0; c < copies; ++c) drawn.push_back(JitteredCopy(*source, &counter));
        }
    }
    pieces.clear();
    // The filter and smoothing run again because the jitter changes the anchor lengths, and the
    // copies have not been smoothed yet.
    FilterByLength(drawn, minLength);
    SmoothAll(drawn, smooth);
    OutlineStrokes(photo, drawn, 20.0f, strokes);
}

void SxGenerateTwoPassContourStrokes(const SxImageRgbaBytes* photo, std::vector<SxStroke>& strokes,
                                     float lineSetting, float simplify, float smooth, float minLength) {
    if (!SxHasPixels(photo) || !SxAllFinite(lineSetting, simplify, smooth, minLength)) return;
    SxOwnedPaths outlines;
    {
        SxImageRgbaBytes work(*photo);
        SxImageAlphaByte mask(photo->width, photo->height);
        // The first pass traces the photo's inverted line art at 0.3625. `work` serves as scratch,
        // and `mask` is overwritten by the second pass.
        SxInvertedLineArtMask(*photo, work, lineSetting, 0.3625f, mask);
        SxTraceMaskToOwnedStrokes(outlines, &mask, 20, 10, kThresholdRule, kThresholdRule);

        SxImageRgbaBytes inverse(*photo);
        inverse.InvertColors();
        SxBoxBlur(&inverse, &inverse, 3.0f);
        SxBlendOverlay(&inverse, &inverse, photo);
        // The second pass uses the inverted photo, box-blurred and overlay-blended with the
        // original, at the weaker 0.23625. Its outlines join the first pass's outlines in the same
        // list.
        SxInvertedLineArtMask(inverse, work, lineSetting, 0.23625f, mask);
        SxTraceMaskToOwnedStrokes(outlines, &mask, 20, 10, kThresholdRule, kThresholdRule);
    }
    Clean(outlines, simplify, smooth, minLength);
    OutlineStrokes(photo, outlines, 5.0f, strokes);
}

void SxGenerateStrokesFromTracedImage(const SxImageRgbaBytes* photo, const SxImageAlphaByte* mask,
                                      std::vector<SxStroke>& strokes, float simplify, float smooth, float minLength) {
    if (!SxHasPixels(mask) || !SxAllFinite(simplify, smooth, minLength)) return;
    SxOwnedPaths outlines;
    SxTraceMaskToOwnedStrokes(outlines, mask, 20, 5, kThresholdRule, kThresholdRule);
    Clean(outlines, simplify, smooth, minLength);
    PieceStrokes(photo, outlines, strokes);
}

void SxGenerateStrokesFromTracedBand(const SxImageRgbaBytes* photo, const SxImageAlphaByte* mask, int low, int high,
                                     std::vector<SxStroke>& strokes) {
    if (!SxHasPixels(mask)) return;
    SxOwnedPaths outlines;
    // The caller's low and high bounds replace the -1 threshold rule used elsewhere, and these
    // outlines go to strokes without cleaning.
    SxTraceMaskToOwnedStrokes(outlines, mask, 20, 5, low, high);
    PieceStrokes(photo, outlines, strokes);
}
