#pragma once
// The box pass shared by the blurs of this folder (not part of the
// library's interface): the geometry of one pass, its scratch memory, the
// band sources of passes in place, the pass itself and its rows on demand.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Image/Operations/SxBoxRows.h"

namespace SxBoxPasses {

// Sums of whole numbers below this are exact in single precision.
constexpr int64_t kFloatExactLimit = int64_t(1) << 24;

// ---- Geometry of one pass ----

struct BoxPlan {
    int64_t r = 0;           // box radius
    int64_t srcW = 0;        // the image the windows read
    int64_t srcH = 0;
    int64_t x0 = 0, x1 = -1; // output columns, inclusive
    int64_t y0 = 0, y1 = -1; // output rows, inclusive
    int64_t lo = 0, hi = -1; // source columns that ever enter a row sum
    bool exact = false;      // integer sums give the float sums' bytes

    bool Empty() const { return x1 < x0 || y1 < y0; }
    int64_t Width() const { return x1 - x0 + 1; }
    int64_t Rows() const { return y1 - y0 + 1; }
    int64_t Columns() const { return hi - lo + 1; }
    // Output rows kept back when working in place.
    int64_t RingRows() const { return std::min(r, Rows()); }
};

// r = trunc(R + 0.5) for R >= 1; a box radius of max(w, h) already makes
// every window cover the whole image, so larger ones are limited to it.
inline int64_t BoxRadius(float radius, int64_t limit) {
    const float t = radius + 0.5f;
    if (!(t < float(limit))) return limit;
    return std::min(int64_t(t), limit);
}

inline BoxPlan MakePlan(int64_t srcW, int64_t srcH, int64_t x0, int64_t x1, int64_t y0, int64_t y1, float radius) {
    BoxPlan p;
    p.srcW = srcW;
    p.srcH = srcH;
    p.x0 = x0;
    p.x1 = x1;
    p.y0 = y0;
    p.y1 = y1;
    p.r = BoxRadius(radius, std::max(srcW, srcH));
    p.lo = std::max(x0 - p.r, int64_t(0));
    p.hi = std::min(x1 + p.r, srcW - 1);
    // A row sum briefly holds 2r + 1 columns (added before the old one leaves).
    const int64_t span = 2 * p.r + 1;
    p.exact = 255 * std::min(span, srcH) * std::min(span, srcW) < kFloatExactLimit;
    return p;
}

// ---- Scratch memory, reserved before a pass writes anything ----

// Pieces of one block of working memory, handed out in order, each starting
// on a cache line. PieceBytes gives the room a piece takes, so that a block
// can be sized before it is carved.
class Carver {
public:
    explicit Carver(uint8_t* block) : at_(block) {}
    static int64_t PieceBytes(int64_t bytes) { return (bytes + 63) / 64 * 64; }
    uint8_t* Take(int64_t bytes) {
        uint8_t* piece = at_;
        at_ += PieceBytes(bytes);
        return piece;
    }

private:
    uint8_t* at_;
};

// A pass on the driver's threads with all its memory taken (see ColumnPassOf).
class ColumnPass {
public:
    virtual ~ColumnPass() = default;
    virtual void Run(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride) = 0;
};
bool UseColumnPass(const BoxPlan& p);
std::unique_ptr<ColumnPass> MakeColumnPass(const BoxPlan& p, int channels, bool inPlace);

struct BoxScratch {
    std::vector<int32_t> sumsI;  // column sums (and the grey row's sums)
    std::vector<float> sumsF;
    std::vector<float> count;    // window pixel count per output column
    std::vector<uint8_t> ring;

    template <typename T>
    static void Grow(std::vector<T>& v, int64_t n) {
        if (int64_t(v.size()) < n) v.resize(size_t(n));
    }
    // Column-band passes made ahead, each used once by a pass of its plan.
    struct Prepared {
        BoxPlan plan;
        int channels;
        bool inPlace;
        std::unique_ptr<ColumnPass> pass;
    };
    std::vector<Prepared> prepared;

    // Everything a whole pass of the plan needs.
    void ReservePass(const BoxPlan& p, int channels, bool inPlace) {
        if (p.Empty()) return;
        if (UseColumnPass(p)) prepared.push_back({p, channels, inPlace, MakeColumnPass(p, channels, inPlace)});
        else Reserve(p, channels, inPlace);
    }
    // Column sums, then the grey row's sums or prefix sums with room for a last group of four.
    static int64_t SumsCount(const BoxPlan& p, int channels) {
        return p.Columns() * channels + std::max(p.Width(), p.Columns() + 1) + 4;
    }
    // The memory of one row kernel of the plan.
    void Reserve(const BoxPlan& p, int channels, bool inPlace) {
        if (p.Empty()) return;
        const int64_t n = SumsCount(p, channels);
        if (p.exact) Grow(sumsI, n);
        else Grow(sumsF, n);
        Grow(count, p.Width());
        if (inPlace) Grow(ring, p.RingRows() * p.Width() * channels);
    }
};

// The source rows of one band of an operation that works an image in place,
// split into bands of rows [own0, own1]. Rows that other bands write (those
// in [written0, written1] outside its own) are read from copies made before
// any band starts: it reads up to `reach` rows beyond its own. Its own rows
// and rows no band writes come from the image. Not in place, every row comes
// from the image.
class BandSource final : public SxRowSource {
public:
    struct Rows {
        int64_t own0, own1, written0, written1, reach;
    };
    BandSource(const uint8_t* image, int64_t stride, int64_t rowBytes, const Rows& rows, bool inPlace,
               uint8_t* copies)
        : image_(image), stride_(stride), rowBytes_(rowBytes), own0_(rows.own0), own1_(rows.own1),
          above0_(inPlace ? std::max(rows.own0 - rows.reach, rows.written0) : rows.own0),
          below1_(inPlace ? std::min(rows.own1 + rows.reach, rows.written1) : rows.own1), copies_(copies) {}
    // The bytes of the copies of the rows of `rows`.
    static int64_t CopyBytes(int64_t rowBytes, const Rows& rows, bool inPlace) {
        if (!inPlace) return 0;
        return (std::max(rows.own0 - std::max(rows.own0 - rows.reach, rows.written0), int64_t(0)) +
                std::max(std::min(rows.own1 + rows.reach, rows.written1) - rows.own1, int64_t(0))) *
               rowBytes;
    }
    // Copies the other bands' rows; every band does so before any band writes.
    void CopyRows() {
        uint8_t* to = copies_;
        for (int64_t y = above0_; y < own0_; ++y, to += rowBytes_) std::memcpy(to, image_ + y * stride_, size_t(rowBytes_));
        for (int64_t y = own1_ + 1; y <= below1_; ++y, to += rowBytes_)
            std::memcpy(to, image_ + y * stride_, size_t(rowBytes_));
    }
    const uint8_t* Row(int64_t y) override {
        if (y < above0_ || y > below1_ || (y >= own0_ && y <= own1_)) return image_ + y * stride_;
        if (y < own0_) return copies_ + (y - above0_) * rowBytes_;
        return copies_ + (own0_ - above0_ + y - own1_ - 1) * rowBytes_;
    }

private:
    const uint8_t* image_;
    int64_t stride_, rowBytes_, own0_, own1_, above0_, below1_;
    uint8_t* copies_;
};

// One box pass of Channels bytes per pixel (4: colour, 1: grey) from src into
// dst (the same rows in place), with the memory `s` reserved for it.
template <int Channels>
void BoxPass(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, const BoxPlan& p, BoxScratch& s);
extern template void BoxPass<1>(const uint8_t*, int64_t, uint8_t*, int64_t, const BoxPlan&, BoxScratch&);
extern template void BoxPass<4>(const uint8_t*, int64_t, uint8_t*, int64_t, const BoxPlan&, BoxScratch&);

// A stream of the plan's rows (see SxBoxRowStream::CreateRows), on memory of
// its own or carved from a block of StreamBytes.
std::unique_ptr<SxBoxRowStream> MakeStream(SxRowSource& source, const BoxPlan& p, int channels, int64_t keep,
                                           Carver* memory);
int64_t StreamBytes(const BoxPlan& p, int channels, int64_t keep);

}  // namespace SxBoxPasses
