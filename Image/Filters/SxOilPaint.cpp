#include "Image/Filters/SxOilPaint.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxParallel.h"
#include "Image/Core/SxPixelMath.h"

namespace {

bool SizeUsable(float size) { return std::isfinite(size) && size >= 0.0f && size <= kSxOilMaxSize; }

// The 256 intensity bins of one window, and which of them are in use (so
// that only those are read and cleared; empty bins add nothing).
struct OilBins {
    int32_t count[256] = {};
    int32_t red[256] = {};
    int32_t green[256] = {};
    int32_t blue[256] = {};
    uint64_t used[4] = {};

    void Add(uint8_t k, const SxRgbaBytes& p) {
        ++count[k];
        used[k >> 6] |= uint64_t(1) << (k & 63);  // without a branch: it would mispredict
        red[k] += p.red;
        green[k] += p.green;
        blue[k] += p.blue;
    }

    void Remove(uint8_t k, const SxRgbaBytes& p) {
        if (--count[k] == 0) used[k >> 6] &= ~(uint64_t(1) << (k & 63));
        red[k] -= p.red;
        green[k] -= p.green;
        blue[k] -= p.blue;
    }

    // Writes the weighted colour into `out` (alpha untouched).
    void Resolve(SxRgbaBytes* out) const {
        int32_t m = 1;
        ForEachUsed([&](int k) { m = count[k] > m ? count[k] : m; });
        float r = 0.0f, g = 0.0f, b = 0.0f, weights = 1e-6f;
        ForEachUsed([&](int k) {
            float w = float(count[k]) / float(m);
            w = w * w;
            w = w * w;
            w = w * w;
            const float n = float(count[k]);
            r += float(red[k]) * w / n;
            g += float(green[k]) * w / n;
            b += float(blue[k]) * w / n;
            weights += w;
        });
        out->red = SxTruncClampByte(r / weights);
        out->green = SxTruncClampByte(g / weights);
        out->blue = SxTruncClampByte(b / weights);
    }

    void Clear() {
        ForEachUsed([&](int k) { count[k] = red[k] = green[k] = blue[k] = 0; });
        std::memset(used, 0, sizeof used);
    }

    template <class F>
    void ForEachUsed(F f) const {
        for (int word = 0; word < 4; ++word)
            for (uint64_t bits = used[word]; bits; bits &= bits - 1) f(word * 64 + __builtin_ctzll(bits));
    }
};

// For each window row offset, the column offsets that take part, relative to
// a reference column (the pixel for the circle, the window's left edge for a
// mask).
using RowOffsets = std::vector<std::vector<int>>;

// A window shape: its row offsets, and for a window that moves one column to
// the right without being clipped, the offsets (from the window's left edge,
// x - r) whose column leaves and whose column enters, per row.
struct OilShape {
    bool circle = false;
    RowOffsets rows, leave, enter;

    OilShape(bool isCircle, RowOffsets offsets, int r) : circle(isCircle), rows(std::move(offsets)) {
        const int shift = circle ? r : 0;
        leave.resize(rows.size());
        enter.resize(rows.size());
        for (size_t j = 0; j < rows.size(); ++j) {
            const std::vector<int>& row = rows[j];
            auto has = [&](int o) { return std::binary_search(row.begin(), row.end(), o); };
            for (int o : row) {
                if (!has(o - 1)) leave[j].push_back(o + shift);
                if (!has(o + 1)) enter[j].push_back(o + shift);
            }
        }
    }
};

std::vector<uint8_t> Intensities(const SxImageRgbaBytes& image) {
    std::vector<uint8_t> out(size_t(image.PixelCount()));
    for (int64_t i = 0; i < image.PixelCount(); ++i) {
        const SxRgbaBytes& p = image.pixels[i];
        out[size_t(i)] = uint8_t(int(0.2126 * p.red + 0.7152 * p.green + 0.0722 * p.blue));
    }
    return out;
}

// Rows y0 .. y1 - 1 of `dst` from `src`. For the circle, offsets
// rows[dy + r] relative to x, clipped to the image; for a mask,
// rows[yy - top] relative to the clipped window's left edge, limited to the
// window. Where the window is not clipped at the sides it moves along the row
// by taking the leaving columns out of the bins and the entering ones in;
// elsewhere the bins are filled afresh. Either way the bins hold the same
// counts and sums, so the result does not depend on the way.
void OilRows(const SxImageRgbaBytes& src, const uint8_t* intensity, SxImageRgbaBytes* dst, int r,
             const OilShape& shape, int y0, int y1, OilBins* bins) {
    const int W = src.width, H = src.height;
    const RowOffsets& rows = shape.rows;
    // Unclipped at both sides: x - r >= 0 and x + r < W.
    const int firstInner = r, lastInner = W - 1 - r;
    for (int y = y0; y < y1; ++y) {
        const int top = SxMaxInt(0, y - r), bottom = SxMinInt(H, y + r + 1);
        auto rowIndex = [&](int yy) { return size_t(shape.circle ? yy - y + r : yy - top); };
        SxRgbaBytes* out = dst->GetRow(y);
        for (int x = 0; x < W; ++x) {
            if (x > firstInner && x <= lastInner) {
                for (int yy = top; yy < bottom; ++yy) {
                    const size_t j = rowIndex(yy);
                    if (j >= rows.size()) break;
                    const SxRgbaBytes* row = src.GetRow(yy);
                    const uint8_t* irow = intensity + int64_t(yy) * W;
                    for (int o : shape.leave[j]) bins->Remove(irow[x - 1 - r + o], row[x - 1 - r + o]);
                    for (int o : shape.enter[j]) bins->Add(irow[x - r + o], row[x - r + o]);
                }
                bins->Resolve(out + x);
                if (x == lastInner) bins->Clear();
                continue;
            }
            const int left = SxMaxInt(0, x - r), right = SxMinInt(W, x + r + 1);
            for (int yy = top; yy < bottom; ++yy) {
                const size_t j = rowIndex(yy);
                if (j >= rows.size()) break;
                const SxRgbaBytes* row = src.GetRow(yy);
                const uint8_t* irow = intensity + int64_t(yy) * W;
                const int base = shape.circle ? x : left;
                for (int offset : rows[j]) {
                    const int xx = base + offset;
                    if (xx < left) continue;
                    if (xx >= right) break;
                    bins->Add(irow[xx], row[xx]);
                }
            }
            bins->Resolve(out + x);
            // The first unclipped window stays in the bins for the next ones.
            if (!(x == firstInner && x < lastInner)) bins->Clear();
        }
    }
}

// Runs the filter over the whole image from a private copy.
void OilWhole(SxImageRgbaBytes* image, int r, const OilShape& shape) {
    const SxImageRgbaBytes source(*image);
    const std::vector<uint8_t> intensity = Intensities(source);
    // Every row ends with empty bins, so bands of rows give the bytes of one
    // sweep; each thread's bins are had before any row is written.
    SxPerThread<OilBins> bins([] { return new OilBins(); });
    SxParallelRows(0, image->height, int64_t(image->width) * (2 * int64_t(r) + 1), [&](int y0, int y1) {
        OilRows(source, intensity.data(), image, r, shape, y0, y1, &bins.Local());
    });
}

RowOffsets CircleOffsets(int r) {
    std::vector<int> squares(size_t(r) + 1);
    for (int i = 0; i <= r; ++i) squares[size_t(i)] = i * i;
    RowOffsets rows(size_t(2 * r + 1));
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (squares[size_t(std::abs(dx))] + squares[size_t(std::abs(dy))] <= squares[size_t(r)])
                rows[size_t(dy + r)].push_back(dx);
    return rows;
}

RowOffsets MaskOffsets(const SxImageAlphaByte& mask, float size) {
    const int s = int(size);
    SxImageAlphaByte shaped(s, s);
    const SxRect from{0.0f, 0.0f, float(mask.width - 1), float(mask.height - 1)};
    const SxRect to{0.0f, 0.0f, size - 1.0f, size - 1.0f};
    shaped.ResampleRect(mask, &from, &to, SxSampleMode::Bilinear);
    RowOffsets rows(static_cast<size_t>(s));
    for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i)
            if (shaped.GetRow(j)[i] >= 128) rows[size_t(j)].push_back(i);
    return rows;
}

// The masked filter on a checked image (written only at the end, from the
// private copy).
void OilMasked(SxImageRgbaBytes* image, const SxImageAlphaByte& mask, float size) {
    const int r = int(size) / 2;
    OilWhole(image, r, OilShape(false, MaskOffsets(mask, size), r));
}

}  // namespace

void SxOilify(SxImageRgbaBytes* image, float size) {
    if (!SxHasPixels(image) || !SizeUsable(size)) return;
    const int r = int(size) / 2;
    OilWhole(image, r, OilShape(true, CircleOffsets(r), r));
}

void SxOilifyWithMask(SxImageRgbaBytes* image, const SxImageAlphaByte* mask, float size) {
    if (SxHasPixels(image) && SxHasPixels(mask) && SizeUsable(size)) OilMasked(image, *mask, size);
}

bool GimpWeightedMaskThread(const ThreadImageData& imageData, const ThreadAlphaImageData& maskData, float maskSize) {
    SxOilifyWithMask(imageData.image, maskData.image, maskSize);
    return true;
}

void SxOilifyWithMaskThreaded(SxImageRgbaBytes* image, const SxImageAlphaByte* mask, float size) {
    if (!SxHasPixels(image) || !SxHasPixels(mask) || !SizeUsable(size)) return;
    const int W = image->width, H = image->height;
    const int s = int(size), half = H / 2;
    if (SxGetCpuCount() < 2 || half < s) {
        OilMasked(image, *mask, size);
        return;
    }
    SxImageRgbaBytes top(W, half + s), bottom(W, H - half + s);
    top.CopyRect(*image, SxRect{0.0f, 0.0f, float(W - 1), float(half + s - 1)}, SxPoint{0.0f, 0.0f});
    bottom.CopyRect(*image, SxRect{0.0f, float(half - s), float(W - 1), float(H - 1)}, SxPoint{0.0f, 0.0f});
    SxRunTwoHalves([&] { OilMasked(&top, *mask, size); }, [&] { OilMasked(&bottom, *mask, size); });
    image->CopyRect(top, SxRect{0.0f, 0.0f, float(W - 1), float(half + s - 1)}, SxPoint{0.0f, 0.0f});
    image->CopyRect(bottom, SxRect{0.0f, float(s), float(W - 1), float(H - half + s - 1)}, SxPoint{0.0f, float(half)});
}
