/*
 * Transforms the ordered point lists of the stroke code: spline sampling, neighbour smoothing,
 * thinning by distance, even subdivision, spacing-based resampling, sharp-turn cleanup, copying,
 * polygon filling and line drawing. Resampling thins a copy with SxPolylineMinDistance and counts
 * every output point before it allocates, so a failed check returns empty and leaves the caller's
 * list untouched. Subdivision and resampling both cap their output at SxMaxPolylinePoints; filling
 * hands off to SxScanFillPolygon and drawing to the image's DrawLine.
 */
#include "Image/Strokes/SxPolyline.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPolygonFill.h"
#include "Image/Strokes/SxSplineSegment.h"

void SxPolylineCatmullRom(SxPolyline& line) {
    const size_t n = line.size();
    if (n == 0) return;
    SxPolyline out;
    out.push_back(line[0]);
    for (size_t i = 1; i + 1 < n; ++i) {
        const SxPoint p0 = line[i - 1], p1 = line[i], p2 = line[i + 1];
        // The last segment (i = n - 2) takes the first point as its fourth control point: with
        // four points the segments use points 0,1,2,3 and then 1,2,3,0.
        const SxPoint p3 = i + 2 < n ? line[i + 2] : line[0];
        for (float t = 0.0f; t < 1.0f; t += 0.05f) out.push_back(SxSplineBlend(p0, p1, p2, p3, t));
    }
    line.swap(out);
}

void SxPolylineSmooth(SxPolyline& line, float k) {
    if (line.size() < 3 || std::isnan(k)) return;
    const float keep = 1.0f - k;
    // Sequential: line[i - 1] has already moved when point i is averaged. Example:
    // (0,0),(1,4),(2,0) with k = 0.5 gives midpoint (1,0) and a new middle point (1,2).
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        const float mx = (line[i - 1].x + line[i + 1].x) / 2.0f;
        const float my = (line[i - 1].y + line[i + 1].y) / 2.0f;
        line[i] = SxPoint(line[i].x * keep + mx * k, line[i].y * keep + my * k);
    }
}

void SxPolylineMinDistance(SxPolyline& line, float d) {
    const size_t n = line.size();
    if (n < 2) return;
    SxPolyline kept;
    kept.push_back(line[0]);
    for (size_t i = 1; i < n; ++i)
        if (i == n - 1 || SxPointDistance(line[i], kept.back()) >= d) kept.push_back(line[i]);
    line.swap(kept);
}

SxPolyline SxPolylineSubdivide(const SxPolyline& line, int64_t n) {
    if (float(n) <= 1.0f) return line;
    if (line.empty()) return {};
    const int64_t segments = int64_t(line.size()) - 1;
    // Keeps segments * n + 1 at or below SxMaxPolylinePoints before reserving; a single point has
    // no segments and comes back alone.
    if (segments > 0 && n > (SxMaxPolylinePoints - 1) / segments) return {};
    SxPolyline out;
    out.reserve(size_t(segments * n + 1));
    out.push_back(line[0]);
    const float nf = float(n);
    for (size_t i = 1; i < line.size(); ++i) {
        const SxPoint a = line[i - 1];
        const SxPoint step((line[i].x - a.x) / nf, (line[i].y - a.y) / nf);
        for (int64_t j = 1; j <= n; ++j) {
            const float jf = float(j);
            out.push_back(SxPoint(a.x + step.x * jf, a.y + step.y * jf));
        }
    }
    return out;
}

SxPolyline SxPolylineResample(SxPolyline& line, float s) {
    if (line.empty() || !std::isfinite(s) || !(s > 0.0f)) return {};
    for (const SxPoint& p : line)
        if (std::isnan(p.x) || std::isnan(p.y)) return {};
    SxPolyline thinned = line;
    SxPolylineMinDistance(thinned, s);
    // Count first, so a hostile line cannot loop forever or exhaust memory.
    std::vector<float> spans(thinned.size(), 0.0f);
    // Two for the first point and for the last point appended at the end; the ceil(k) added per
    // span matches how many times the inner loop below runs.
    int64_t total = 2;
    for (size_t i = 1; i < thinned.size(); ++i) {
        const double len = double(SxPointDistance(thinned[i - 1], thinned[i]));
        const float k = float(std::max(len / double(s), 1.0));
        if (!std::isfinite(k) || k > float(SxMaxPolylinePoints)) return {};
        spans[i] = k;
        total += int64_t(std::ceil(k));
        if (total > SxMaxPolylinePoints) return {};
    }
    // Only here, after every check has passed, is the caller's list replaced by the thinned copy.
    line.swap(thinned);
    SxPolyline out;
    out.reserve(size_t(total));
    out.push_back(line[0]);
    for (size_t i = 1; i < line.size(); ++i) {
        const SxPoint a = line[i - 1], b = line[i];
        const float k = spans[i];
        const SxPoint step((b.x - a.x) / k, (b.y - a.y) / k);
        // Example: a = (0,0), b = (5,0), s = 2 gives k = 2.5 and step 2, so points at x = 2, 4, 6,
        // the last past b; b itself is appended at the end.
        for (int64_t t = 1; float(t - 1) < k; ++t) {
            const float tf = float(t);
            out.push_back(SxPoint(a.x + step.x * tf, a.y + step.y * tf));
        }
    }
    out.push_back(line.back());
    return out;
}

void SxPolylineCleanup(SxPolyline& line) {
    if (line.size() < 3) return;
    size_t i = 1;
    do {
        const SxPoint prev = line[i - 1], cur = line[i], next = line[i + 1];
        const float dot = (next.x - cur.x) * (cur.x - prev.x) + (next.y - cur.y) * (cur.y - prev.y);
        // A dot product below 0.1 catches turns of about 90 degrees or more and zero-length steps;
        // after the erase, the points within three places of the gap are set, in order, to the
        // midpoints of their neighbours.
        if (double(dot) < 0.1) {
            line.erase(line.begin() + std::ptrdiff_t(i));
            const size_t first = i > 4 ? i - 3 : 1;
            const size_t last = std::min(i + 3, line.size() - 2);
            for (size_t j = first; j <= last && j + 1 < line.size(); ++j)
                line[j] = SxPoint((line[j - 1].x + line[j + 1].x) / 2.0f, (line[j - 1].y + line[j + 1].y) / 2.0f);
        } else if (SxPointDistance(prev, cur) < 4.0f) {
            line.erase(line.begin() + std::ptrdiff_t(i));
        }
        // Also taken after an erase, so the point that moves into slot i is not tested.
        ++i;
    } while (line.size() >= 2 && i < line.size() - 1);
}

void SxPolylineCopy(SxPolyline& destination, const SxPolyline& source) {
    if (&destination == &source) return;
    destination.assign(source.begin(), source.end());
}

void SxFillPolygon(SxPolyline& polygon, SxImageAlphaByte* target, int value) {
    SxScanFillPolygon(target, &polygon, SxAlphaByte(value));
}

void SxDrawPolyline(const SxPolyline& line, SxImageRgbaBytes* target) {
    if (target == nullptr || target->pixels == nullptr) return;
    SxPolyline thinned = line;
    SxPolylineMinDistance(thinned, 1.0f);
    for (size_t i = 2; i < thinned.size(); ++i) target->DrawLine(thinned[i - 1], thinned[i], 0xFFFFFFFFu);
}
