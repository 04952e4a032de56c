#include "Image/Operations/SxMedian.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxParallel.h"
#include "Image/Core/SxSimd.h"

#if SX_HAVE_SSE2
#define SX_MEDIAN_SSE2 1
#endif

namespace {

constexpr int kMaxRadius = 127;
// One histogram: 16 coarse and 256 fine 16-bit counts.
constexpr unsigned long kHistogramBytes = 544;

// ---- Arithmetic on 16 counts (one coarse histogram or one fine segment) ----
// Every run of 16 counts starts on a 16-byte boundary.

inline void Add16(const uint16_t* x, uint16_t* y) {
#if SX_MEDIAN_SSE2
    const __m128i* xv = reinterpret_cast<const __m128i*>(x);
    __m128i* yv = reinterpret_cast<__m128i*>(y);
    _mm_store_si128(yv, _mm_add_epi16(_mm_load_si128(yv), _mm_load_si128(xv)));
    _mm_store_si128(yv + 1, _mm_add_epi16(_mm_load_si128(yv + 1), _mm_load_si128(xv + 1)));
#else
    for (int i = 0; i < 16; ++i) y[i] = uint16_t(y[i] + x[i]);
#endif
}

inline void Sub16(const uint16_t* x, uint16_t* y) {
#if SX_MEDIAN_SSE2
    const __m128i* xv = reinterpret_cast<const __m128i*>(x);
    __m128i* yv = reinterpret_cast<__m128i*>(y);
    _mm_store_si128(yv, _mm_sub_epi16(_mm_load_si128(yv), _mm_load_si128(xv)));
    _mm_store_si128(yv + 1, _mm_sub_epi16(_mm_load_si128(yv + 1), _mm_load_si128(xv + 1)));
#else
    for (int i = 0; i < 16; ++i) y[i] = uint16_t(y[i] - x[i]);
#endif
}

// y += a * x.
inline void MulAdd16(int a, const uint16_t* x, uint16_t* y) {
#if SX_MEDIAN_SSE2
    const __m128i av = _mm_set1_epi16(short(a));
    const __m128i* xv = reinterpret_cast<const __m128i*>(x);
    __m128i* yv = reinterpret_cast<__m128i*>(y);
    _mm_store_si128(yv, _mm_add_epi16(_mm_load_si128(yv), _mm_mullo_epi16(_mm_load_si128(xv), av)));
    _mm_store_si128(yv + 1, _mm_add_epi16(_mm_load_si128(yv + 1), _mm_mullo_epi16(_mm_load_si128(xv + 1), av)));
#else
    for (int i = 0; i < 16; ++i) y[i] = uint16_t(y[i] + a * x[i]);
#endif
}

// The kernel histogram of one channel: coarse counts, fine segments, and for
// each segment the column up to which it has been brought (exclusive).
struct Kernel {
    alignas(16) uint16_t coarse[16];
    alignas(16) uint16_t fine[16][16];
    int upTo[16];
};

// A zeroed, 16-byte aligned array of counts.
class AlignedCounts {
public:
    explicit AlignedCounts(size_t count) : count_(count) {
        if (count > SIZE_MAX / sizeof(uint16_t)) throw std::bad_alloc();
        void* p = nullptr;
        if (posix_memalign(&p, 16, (count == 0 ? 1 : count) * sizeof(uint16_t)) != 0) throw std::bad_alloc();
        counts_ = static_cast<uint16_t*>(p);
        Zero();
    }
    ~AlignedCounts() { std::free(counts_); }
    AlignedCounts(const AlignedCounts&) = delete;
    AlignedCounts& operator=(const AlignedCounts&) = delete;

    uint16_t* get() const { return counts_; }
    void Zero() { std::memset(counts_, 0, count_ * sizeof(uint16_t)); }

private:
    uint16_t* counts_ = nullptr;
    size_t count_ = 0;
};

// The column histograms of one stripe: coarse[16 * (n * c + j) + bin] and
// fine[16 * (n * (16 * c + segment) + j) + bin], so that one segment of all
// columns lies together.
struct ColumnHistograms {
    AlignedCounts coarse;
    AlignedCounts fine;
    explicit ColumnHistograms(size_t columnsTimesChannels)
        : coarse(16 * columnsTimesChannels), fine(256 * columnsTimesChannels) {}
};

inline const uint8_t* RowAt(const uint8_t* base, int64_t step, int row) { return base + step * row; }
inline uint8_t* RowAt(uint8_t* base, int64_t step, int row) { return base + step * row; }

// Filters one stripe of n columns and m rows (both at least 2r + 1). Only
// the columns whose window lies inside the stripe are written, except that
// padLeft / padRight mark the image's own left and right border, where the
// first / last column is repeated.
void FilterStripe(const uint8_t* src, uint8_t* dst, int n, int m, int64_t srcStep, int64_t dstStep, int r, int cn,
                  bool padLeft, bool padRight, ColumnHistograms& histograms) {
    histograms.coarse.Zero();
    histograms.fine.Zero();
    uint16_t* const hc = histograms.coarse.get();
    uint16_t* const hf = histograms.fine.get();
    auto coarseOf = [&](int c, int j) { return hc + 16 * (size_t(n) * c + size_t(j)); };
    auto segmentsOf = [&](int c, int k) { return hf + 16 * size_t(n) * (16 * size_t(c) + size_t(k)); };
    auto count = [&](int c, int j, unsigned v, int delta) {
        coarseOf(c, j)[v >> 4] = uint16_t(coarseOf(c, j)[v >> 4] + delta);
        uint16_t* fine = segmentsOf(c, int(v >> 4)) + 16 * size_t(j) + (v & 15);
        *fine = uint16_t(*fine + delta);
    };

    // Row 0 counted r + 1 times, rows 0 .. r - 1 once more: the window of the
    // row before the first, with the first row repeated above the image.
    for (int j = 0; j < n; ++j) {
        for (int c = 0; c < cn; ++c) count(c, j, src[cn * j + c], r + 1);
    }
    for (int i = 0; i < r; ++i) {
        const uint8_t* row = RowAt(src, srcStep, i);
        for (int j = 0; j < n; ++j) {
            for (int c = 0; c < cn; ++c) count(c, j, row[cn * j + c], 1);
        }
    }

    const uint32_t t = uint32_t(2 * r * r + 2 * r);
    Kernel kernels[4];
    for (int i = 0; i < m; ++i) {
        // Every column histogram moves down one row: the row leaving the
        // window out, the row entering it in (first and last rows repeated).
        const uint8_t* out = RowAt(src, srcStep, i - r - 1 > 0 ? i - r - 1 : 0);
        const uint8_t* in = RowAt(src, srcStep, i + r < m - 1 ? i + r : m - 1);
        for (int j = 0; j < n; ++j) {
            for (int c = 0; c < cn; ++c) {
                const uint8_t leaving = out[cn * j + c], entering = in[cn * j + c];
                if (leaving == entering) continue;  // the histogram stays as it is
                count(c, j, leaving, -1);
                count(c, j, entering, 1);
            }
        }

        // The kernel at the row's first output column.
        for (int c = 0; c < cn; ++c) {
            Kernel& h = kernels[c];
            std::memset(&h, 0, sizeof h);
            if (padLeft) MulAdd16(r, coarseOf(c, 0), h.coarse);
            for (int j = 0; j < (padLeft ? r : 2 * r); ++j) Add16(coarseOf(c, j), h.coarse);
            for (int k = 0; k < 16; ++k) MulAdd16(2 * r + 1, segmentsOf(c, k), h.fine[k]);
        }

        uint8_t* const dstRow = RowAt(dst, dstStep, i);
        const int jEnd = padRight ? n : n - r;
        for (int j = padLeft ? 0 : r; j < jEnd; ++j) {
            for (int c = 0; c < cn; ++c) {
                Kernel& h = kernels[c];
                Add16(coarseOf(c, j + r < n - 1 ? j + r : n - 1), h.coarse);

                // The coarse bin holding the median, and the count below it.
                uint32_t sum = 0;
                int k = 0;
                for (; k < 16; ++k) {
                    if (sum + h.coarse[k] > t) break;
                    sum += h.coarse[k];
                }
                if (k == 16) k = 15;  // consistent histograms never get here

                // Bring that fine segment to the window j - r .. j + r.
                uint16_t* const segment = h.fine[k];
                const uint16_t* const columns = segmentsOf(c, k);
                int& upTo = h.upTo[k];
                if (upTo <= j - r) {
                    std::memset(segment, 0, sizeof h.fine[k]);
                    const int last = j + r + 1 < n ? j + r + 1 : n;
                    for (upTo = j - r; upTo < last; ++upTo) Add16(columns + 16 * size_t(upTo), segment);
                    if (upTo < j + r + 1) {
                        MulAdd16(j + r + 1 - n, columns + 16 * size_t(n - 1), segment);
                        upTo = j + r + 1;
                    }
                } else {
                    for (; upTo < j + r + 1; ++upTo) {
                        const int leaving = upTo - 2 * r - 1 > 0 ? upTo - 2 * r - 1 : 0;
                        const int entering = upTo < n - 1 ? upTo : n - 1;
                        Sub16(columns + 16 * size_t(leaving), segment);
                        Add16(columns + 16 * size_t(entering), segment);
                    }
                }

                Sub16(coarseOf(c, j - r > 0 ? j - r : 0), h.coarse);

                int b = 0;
                for (; b < 15; ++b) {
                    sum += segment[b];
                    if (sum > t) break;
                }
                dstRow[cn * j + c] = uint8_t(16 * k + b);
            }
        }
    }
}

void CopyPlane(const uint8_t* src, uint8_t* dst, int height, int64_t srcStep, int64_t dstStep, size_t rowBytes) {
    if (src == dst && srcStep == dstStep) return;
    for (int y = 0; y < height; ++y) std::memmove(RowAt(dst, dstStep, y), RowAt(src, srcStep, y), rowBytes);
}

bool SameSize(const SxImageAlphaByte* a, const SxImageAlphaByte* b) {
    return a->width == b->width && a->height == b->height;
}
bool SameSize(const SxImageRgbaBytes* a, const SxImageRgbaBytes* b) {
    return a->width == b->width && a->height == b->height;
}

// The radius a worker reads: trunc(radius), or -1 (a copy) for a value that
// has no integer form.
int WorkerRadius(float radius) { return std::isfinite(radius) && std::fabs(radius) < 1.0e6f ? int(radius) : -1; }

// Filters `image` in place as two halves on two threads: a copy of rows
// 0 .. half + r - 1 and a copy of rows half - r .. height - 1, each filtered
// by `whole`, then rows 0 .. half - 1 and half .. height - 1 taken from them.
// `Image` is SxImageAlphaByte or SxImageRgbaBytes; `whole` filters an image
// in place on the calling thread.
template <class Image, class Whole>
void FilterTwoThreads(Image* image, int radius, Whole whole) {
    if (!SxHasPixels(image)) return;
    const int h = image->height;
    if (radius <= 0 || radius > kMaxRadius || h < 2 * radius + 2) {
        whole(image, radius);
        return;
    }
    using Pixel = std::remove_pointer_t<decltype(image->GetRow(0))>;
    const int w = image->width;
    const int half = h / 2;
    const int topRows = half + radius;
    const int bottomFirst = half - radius;
    Image top(w, topRows);
    Image bottom(w, h - bottomFirst);
    std::memcpy(static_cast<void*>(top.GetRow(0)), image->GetRow(0), size_t(top.PixelCount()) * sizeof(Pixel));
    std::memcpy(static_cast<void*>(bottom.GetRow(0)), image->GetRow(bottomFirst),
                size_t(bottom.PixelCount()) * sizeof(Pixel));
    SxRunTwoHalves([&] { whole(&top, radius); }, [&] { whole(&bottom, radius); });
    std::memcpy(static_cast<void*>(image->GetRow(0)), top.GetRow(0), size_t(half) * size_t(w) * sizeof(Pixel));
    std::memcpy(static_cast<void*>(image->GetRow(half)), bottom.GetRow(radius),
                size_t(h - half) * size_t(w) * sizeof(Pixel));
}

}  // namespace

void SxMedianFilterPlane(const uint8_t* src, uint8_t* dst, int width, int height, int srcStep, int dstStep,
                         int radius, int channels, unsigned long memsize) {
    if (!src || !dst || width < 1 || height < 1 || channels < 1 || channels > 4 || srcStep == 0 || dstStep == 0)
        return;
    const int r = radius;
    const size_t rowBytes = size_t(width) * size_t(channels);
    if (r <= 0 || r > kMaxRadius || width < 2 * r + 1 || height < 2 * r + 1) {
        CopyPlane(src, dst, height, srcStep, dstStep, rowBytes);
        return;
    }

    // The same plane as source and destination: filter from a private copy.
    std::vector<uint8_t> privateCopy;
    int64_t readStep = srcStep;
    if (src == dst) {
        privateCopy.resize(rowBytes * size_t(height));
        CopyPlane(src, privateCopy.data(), height, srcStep, int64_t(rowBytes), rowBytes);
        src = privateCopy.data();
        readStep = int64_t(rowBytes);
    }

    // Equal stripes, as few as keep a stripe's column histograms within
    // memsize; each overlaps its neighbours by 2r columns. A budget below
    // 2r + 1 histograms wraps the unsigned denominator to a huge value, which
    // makes one stripe of the whole width.
    const uint64_t denominator = uint64_t(memsize / kHistogramBytes) - uint64_t(2 * r);
    const int stripes =
        denominator == 0 ? 1 : int(std::ceil(double(width - 2 * r) / double(denominator)));
    const int64_t stripeSize =
        int64_t(std::ceil(double(int64_t(width) + int64_t(stripes) * 2 * r - 2 * r) / double(stripes)));

    struct Stripe {
        int first, columns;
    };
    std::vector<Stripe> plan;
    int widest = 0;
    for (int64_t i = 0; i < width; i += stripeSize - 2 * r) {
        int64_t stripe = stripeSize;
        if (i + stripeSize - 2 * r >= width || width - (i + stripeSize - 2 * r) < 2 * r + 1) stripe = width - i;
        plan.push_back({int(i), int(stripe)});
        if (stripe > widest) widest = int(stripe);
        if (stripe == width - i) break;
    }

    ColumnHistograms histograms(size_t(widest) * size_t(channels));
    for (const Stripe& s : plan) {
        const size_t offset = size_t(channels) * size_t(s.first);
        FilterStripe(src + offset, dst + offset, s.columns, height, readStep, dstStep, r, channels, s.first == 0,
                     s.first + s.columns == width, histograms);
    }
}

void SxMedianFilterAlpha(const SxImageAlphaByte* src, SxImageAlphaByte* dst, int radius) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !SameSize(src, dst)) return;
    SxMedianFilterPlane(src->data, dst->data, dst->width, dst->height, dst->width, dst->width, radius, 1,
                        kSxMedianMemSize);
}

void SxMedianFilterColor(const SxImageRgbaBytes* src, SxImageRgbaBytes* dst, int radius) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !SameSize(src, dst)) return;
    const int w = dst->width, h = dst->height;
    const int64_t count = dst->PixelCount();
    // Channel by channel (byte offsets 1, 2, 3 of a pixel) into planes of
    // their own, all filtered before dst is written: src may be dst, and
    // running out of memory leaves dst as it was.
    const SxPixelBuffer<uint8_t> plane(SxAllocPixels<uint8_t>(w, h));
    SxPixelBuffer<uint8_t> filtered[3];
    for (SxPixelBuffer<uint8_t>& f : filtered) f.reset(SxAllocPixels<uint8_t>(w, h));
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src->pixels);
    uint8_t* const a = plane.get();
    for (int channel = 1; channel <= 3; ++channel) {
        for (int64_t i = 0; i < count; ++i) a[i] = s[4 * i + channel];
        SxMedianFilterPlane(a, filtered[channel - 1].get(), w, h, w, w, radius, 1, kSxMedianMemSize);
    }
    uint8_t* d = reinterpret_cast<uint8_t*>(dst->pixels);
    if (src != dst) {
        for (int64_t i = 0; i < count; ++i) d[4 * i] = s[4 * i];
    }
    for (int channel = 1; channel <= 3; ++channel) {
        const uint8_t* b = filtered[channel - 1].get();
        for (int64_t i = 0; i < count; ++i) d[4 * i + channel] = b[i];
    }
}

bool MedianFilterThread(const ThreadAlphaImageData& data, float radius) {
    SxMedianFilterAlpha(data.image, data.image, WorkerRadius(radius));
    return true;
}

bool MedianFilterColorThread(const ThreadImageData& data, float radius) {
    SxMedianFilterColor(data.image, data.image, WorkerRadius(radius));
    return true;
}

void SxMedianFilterAlphaTwoThreads(SxImageAlphaByte* image, int radius) {
    FilterTwoThreads(image, radius, [](SxImageAlphaByte* im, int r) { SxMedianFilterAlpha(im, im, r); });
}

void SxMedianFilterColorTwoThreads(SxImageRgbaBytes* image, int radius) {
    FilterTwoThreads(image, radius, [](SxImageRgbaBytes* im, int r) { SxMedianFilterColor(im, im, r); });
}
