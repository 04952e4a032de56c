// Wet-paint rendering: the dab blend tables, the wet dab and the renderer.

#include "Image/Strokes/SxWetPaint.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Strokes/SxDabStamp.h"
#include "Image/Strokes/SxPolyline.h"

namespace {

// Filled once through gTablesOnce and read through SxGetDabBlendTables, which builds the tables on
// first use.
SxDabBlendTables gTables;
std::once_flag gTablesOnce;

// multiply[i][j] is i * j / 255 rounded. divide[i][j] is i * 255 / j rounded and limited to 255.
// over[i][j] is alpha j laid over alpha i, j * (255 - i) / 255 + i, truncated.
void BuildTables() {
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            const float m = std::round(float(j) / 255.0f * float(i));
            gTables.multiply[i][j] = uint8_t(std::clamp(m, 0.0f, 255.0f));
            // i / 0 is no number: it counts as below 0.
            const double q = j == 0 ? 0.0 : std::round(double(i) / double(j) * 255.0);
            gTables.divide[i][j] = uint8_t(std::clamp(q, 0.0, 255.0));
            gTables.over[i][j] = uint8_t(float(j * (255 - i)) / 255.0f + float(i));
        }
    }
}

// Lays the colour bytes of `from` over `to` at alpha k (0 < k < 255) through
// the tables; the two weights add up to 255, so no sum leaves the byte range.
inline void LayOver(const SxDabBlendTables& t, const SxRgbaBytes& from, SxRgbaBytes& to, uint32_t k) {
    // Example: to.alpha 128 and k 100 give nA 177 and wt = round(100 / 177 * 255) = 144, so the
    // new colour takes 144 / 255 of `from` and 111 / 255 of `to`.
    const uint32_t nA = t.over[to.alpha][k];
    if (nA == 0) return;
    to.alpha = uint8_t(nA);
    const uint32_t wt = t.divide[k][nA];
    to.red = uint8_t(t.multiply[from.red][wt] + t.multiply[to.red][255 - wt]);
    to.green = uint8_t(t.multiply[from.green][wt] + t.multiply[to.green][255 - wt]);
    to.blue = uint8_t(t.multiply[from.blue][wt] + t.multiply[to.blue][255 - wt]);
}

}  // namespace

void SxInitDabBlendTables() { std::call_once(gTablesOnce, BuildTables); }

const SxDabBlendTables& SxGetDabBlendTables() {
    SxInitDabBlendTables();
    return gTables;
}

// Each dab pixel first lays the image pixel into the buffer (pickup), then the buffer pixel back
// onto the image (deposit). Paint picked up here is therefore deposited in the same step, and the
// buffer carries picked-up colour on to the later dabs of the stroke.
void SxStampWetDab(SxImageRgbaBytes* target, SxImageRgbaBytes* buffer, const SxPoint* centre, SxBrush* brush,
                   const SxRotatedDabTable* table, float deposit, float angle, float pickup) {
    if (!SxHasPixels(target) || !SxHasPixels(buffer) || centre == nullptr) return;
    const SxImageAlphaByte* dab = SxDirectionDab(table, brush, angle);
    if (!SxHasPixels(dab)) return;
    SxDabPlacement p;
    if (!SxPlaceDab(*centre, dab->width, dab->height, target->width, target->height, &p)) return;
    // Dab pixel (i, j) meets buffer pixel (i, j): stop at the buffer's edge.
    const int right = int(std::min<int64_t>(p.right, int64_t(p.x0) + buffer->width));
    const int bottom = int(std::min<int64_t>(p.bottom, int64_t(p.y0) + buffer->height));
    const uint32_t u = SxTruncClampByte(pickup * 255.0f);
    const uint32_t w = SxTruncClampByte(deposit * 255.0f);
    const SxDabBlendTables& t = SxGetDabBlendTables();
    for (int y = p.top; y < bottom; ++y) {
        // Both rows are offset by -x0 so they can be indexed with image x.
        const SxAlphaByte* dabRow = dab->GetRow(y - p.y0) - p.x0;
        SxRgbaBytes* bufferRow = buffer->GetRow(y - p.y0) - p.x0;
        SxRgbaBytes* row = target->GetRow(y);
        for (int x = p.left; x < right; ++x) {
            const uint32_t d = dabRow[x];
            if (d == 0) continue;
            SxRgbaBytes& P = row[x];
            SxRgbaBytes& Q = bufferRow[x];
            if (P.alpha != 0 && u != 0) {
                // This is the image alpha times the pickup byte, over 256. Alpha 200 and pickup
                // 0.5 (u = 127) give k = 99.
                const uint32_t k = (uint32_t(P.alpha) * u) >> 8;
                if (k == 255)
                    Q = P;
                else if (k > 0)
                    LayOver(t, P, Q, k);
            }
            if (Q.alpha != 0 && d * w != 0) {
                // This is over 65536. Buffer alpha 255, dab 255 and deposit 0.6 (w = 153) give k =
                // 151.
                const uint32_t k = (uint32_t(Q.alpha) * d * w) >> 16;
                if (k == 255)
                    P = Q;
                else if (k > 0)
                    LayOver(t, Q, P, k);
            }
        }
    }
}

void SxRenderWetStrokes(SxImageRgbaBytes* target, std::vector<SxStroke>* strokes, SxBrush* brush, int seed,
                        bool resample, float depositFactor, float pickup) {
    if (!SxHasPixels(target) || strokes == nullptr || brush == nullptr) return;
    const float size = brush->size;
    const SxRotatedDabTable table = SxBuildRotatedDabTable(brush);
    if (table.empty()) return;  // a size that is no number from 0 to 16384
    // Spacing grows with the brush: size 19 gives 4.5, and sizes below about 3.9 get the floor
    // 0.25.
    const float spacing = std::max(4.5f * (size - 3.0f) / 16.0f, 0.25f);
    const int side = int(size + 1.0f);
    SxImageRgbaBytes buffer(side, side);
    // The drift constant is the single-precision 0.0775, widened.
    constexpr double kDrift = double(0.0775f);

    for (size_t i = 0; i < strokes->size(); ++i) {
        // Seeded by stroke index, so the same seed gives the same drift on every run.
        const float r = SxRandomFromSeed(int(i), seed);
        SxStroke& stroke = (*strokes)[i];
        if (stroke.points.empty()) continue;
        if (resample) {
            std::vector<SxPoint> resampled = SxPolylineResample(stroke.points, spacing);
            if (resampled.empty()) continue;  // points that cannot be respaced paint nothing
            stroke.points = std::move(resampled);
        }
        // Refilled with each stroke's colour, so picked-up paint never passes from one stroke to
        // the next.
        buffer.Fill(stroke.color);
        const float deposit = stroke.opacity * depositFactor;
        const std::vector<SxPoint>& pts = stroke.points;
        // Strokes of fewer than six points are skipped, even though resampling has already
        // replaced their points.
        if (pts.size() < 6) continue;
        // r = 0.5 gives no drift, and r = 1 gives 0.0775 per point.
        const double delta = (2.0 * double(r) - 1.0) * kDrift;
        // pts[1] mirrored through pts[0], so the first dab's direction is pts[0] to pts[1].
        SxPoint before(2.0f * pts[0].x - pts[1].x, 2.0f * pts[0].y - pts[1].y);
        for (size_t k = 0; k < pts.size(); ++k) {
            const SxPoint& at = pts[k];
            // atan2 of (dx, dy) measures the direction from the y axis. The drift grows with k: at
            // k = 9 with r = 1 it adds 0.775.
            const float angle =
                float(std::atan2(double(at.x - before.x), double(at.y - before.y)) + double(k + 1) * delta);
            SxStampWetDab(target, &buffer, &at, brush, &table, deposit * 0.6f, angle, pickup);
            before = at;
        }
    }
}
