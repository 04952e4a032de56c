// Box, double box and fractional blurs, on the box pass (SxBoxPass.h).
//
// The double and fractional forms chain and combine passes row by row
// (BoxStream, a pass whose rows are computed when the next stage asks for
// them), so that between images of one size they need rings of a few rows
// instead of image-sized copies, and read and write each picture once.

#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxBoxPass.h"
#include "Image/Operations/SxBoxRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxPixelMath.h"


using namespace SxBoxPasses;

namespace {

// A radius argument this large already covers every possible image; larger
// values (and +inf) are limited to it so that ceil, trunc and halving stay finite.
constexpr float kMaxRadiusArg = 16777216.0f;

// The double box blur of a whole image as rows: the source itself where the
// radius copies, otherwise two chained streams at half the radius. Reading
// row y leaves source rows up to y unread from then on (both passes have the
// same radius), so the caller may then overwrite source row y.
struct DoubleRows {
    std::unique_ptr<SxBoxRowStream> first, second;
    SxRowSource* rows = nullptr;

    // Rows y0..y1 (inclusive) of the blur, on memory of their own or carved
    // from a block of Bytes().
    DoubleRows(SxRowSource& source, int64_t w, int64_t h, int channels, float radius, bool copies, int64_t y0,
               int64_t y1, Carver* memory) {
        if (copies) {
            rows = &source;
            return;
        }
        const Plans p(w, h, radius, y0, y1);
        first = MakeStream(source, p.first, channels, p.firstKeep, memory);
        second = MakeStream(*first, p.second, channels, 1, memory);
        rows = second.get();
    }
    static int64_t Bytes(int64_t w, int64_t h, int channels, float radius, bool copies, int64_t y0, int64_t y1) {
        if (copies) return 0;
        const Plans p(w, h, radius, y0, y1);
        return StreamBytes(p.first, channels, p.firstKeep) + StreamBytes(p.second, channels, 1);
    }

    // The two passes at half the radius: the second reads rows y - r .. y + r
    // of the first.
    struct Plans {
        BoxPlan first, second;
        int64_t firstKeep;
        Plans(int64_t w, int64_t h, float radius, int64_t y0, int64_t y1) {
            const float half = radius / 2.0f;
            const int64_t r = SxBoxRadiusFor(half, w, h);
            first = MakePlan(w, h, 0, w - 1, std::max<int64_t>(y0 - r, 0), std::min(y1 + r, h - 1), half);
            second = MakePlan(w, h, 0, w - 1, y0, y1, half);
            firstKeep = 2 * r + 1;
        }
    };

    // Whether rows of the blur are the same bytes whichever row they start at.
    static bool Splits(int64_t w, int64_t h, float radius, bool copies) {
        return copies || SxBoxRowStream::SumsExact(w, h, radius / 2.0f);
    }
};

void BoxPassColour(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, const BoxPlan& p, BoxScratch& s) {
    BoxPass<4>(reinterpret_cast<const uint8_t*>(src.pixels), int64_t(src.width) * 4, reinterpret_cast<uint8_t*>(dst.pixels),
               int64_t(dst.width) * 4, p, s);
}

void BoxPassGrey(const SxImageAlphaByte& src, SxImageAlphaByte& dst, const BoxPlan& p, BoxScratch& s) {
    BoxPass<1>(src.data, src.width, dst.data, dst.width, p, s);
}

// ---- Plans of the public operations ----

// Whole area both images cover.
BoxPlan ColourPlan(const SxImageRgbaBytes& src, const SxImageRgbaBytes& dst, float radius) {
    return MakePlan(src.width, src.height, 0, std::min(src.width, dst.width) - 1, 0, std::min(src.height, dst.height) - 1,
                    radius);
}

BoxPlan GreyPlan(const SxImageAlphaByte& src, const SxImageAlphaByte& dst, const SxRect* rect, float radius) {
    int64_t x0 = 0, y0 = 0;
    int64_t x1 = std::min(src.width, dst.width) - 1;
    int64_t y1 = std::min(src.height, dst.height) - 1;
    if (rect) {
        x0 = std::max<int64_t>(x0, SxTruncCoord(rect->left));
        y0 = std::max<int64_t>(y0, SxTruncCoord(rect->top));
        x1 = std::min<int64_t>(x1, SxTruncCoord(rect->right));
        y1 = std::min<int64_t>(y1, SxTruncCoord(rect->bottom));
    }
    return MakePlan(src.width, src.height, x0, x1, y0, y1, radius);
}

// ---- Copies ----

void CopyColour(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst) { dst.CopyPixelsFrom(src); }

void CopyGrey(const SxImageAlphaByte& src, SxImageAlphaByte& dst) {
    if (src.data == dst.data) return;
    if (src.width == dst.width && src.height == dst.height) {
        std::memcpy(dst.data, src.data, size_t(src.PixelCount()));
        return;
    }
    const int w = std::min(src.width, dst.width);
    const int h = std::min(src.height, dst.height);
    for (int y = 0; y < h; ++y) std::memcpy(dst.GetRow(y), src.GetRow(y), size_t(w));
}

float LimitRadius(float radius) { return std::min(radius, kMaxRadiusArg); }

// ---- Multi-pass forms on checked images (scratch reserved by the caller) ----

// Two box passes at R / 2 (R > 2): source into destination, then the
// destination in place (the same bytes as blurring a clone of it).
struct DoublePlan {
    BoxPlan first, second;
};

DoublePlan DoubleColourPlan(const SxImageRgbaBytes& src, const SxImageRgbaBytes& dst, float radius) {
    const float half = radius / 2.0f;
    return {ColourPlan(src, dst, half), ColourPlan(dst, dst, half)};
}
DoublePlan DoubleGreyPlan(const SxImageAlphaByte& src, const SxImageAlphaByte& dst, const SxRect* rect, float radius) {
    const float half = radius / 2.0f;
    return {GreyPlan(src, dst, rect, half), GreyPlan(dst, dst, rect, half)};
}

bool ColourDoubleCopies(float radius) { return !(radius > 2.0f); }
bool GreyDoubleCopies(float radius) { return !(radius >= 2.0f); }

void ReserveDoubleColour(BoxScratch& s, const SxImageRgbaBytes& src, const SxImageRgbaBytes& dst, float radius) {
    if (ColourDoubleCopies(radius)) return;
    const DoublePlan d = DoubleColourPlan(src, dst, radius);
    s.ReservePass(d.first, 4, src.pixels == dst.pixels);
    s.ReservePass(d.second, 4, true);
}
void ReserveDoubleGrey(BoxScratch& s, const SxImageAlphaByte& src, const SxImageAlphaByte& dst, const SxRect* rect,
                       float radius) {
    if (GreyDoubleCopies(radius)) return;
    const DoublePlan d = DoubleGreyPlan(src, dst, rect, radius);
    s.ReservePass(d.first, 1, src.data == dst.data);
    s.ReservePass(d.second, 1, true);
}

void DoubleColour(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, float radius, BoxScratch& s) {
    if (ColourDoubleCopies(radius)) {
        CopyColour(src, dst);
        return;
    }
    const DoublePlan d = DoubleColourPlan(src, dst, radius);
    BoxPassColour(src, dst, d.first, s);
    BoxPassColour(dst, dst, d.second, s);
}

void DoubleGrey(const SxImageAlphaByte& src, SxImageAlphaByte& dst, const SxRect* rect, float radius, BoxScratch& s) {
    if (GreyDoubleCopies(radius)) {
        CopyGrey(src, dst);
        return;
    }
    const DoublePlan d = DoubleGreyPlan(src, dst, rect, radius);
    BoxPassGrey(src, dst, d.first, s);
    BoxPassGrey(dst, dst, d.second, s);
}

// The 8.8 fixed-point mix of the grey fractional blur over n bytes: t blurred
// at ceil(R), d at trunc(R). `out` may be either input.
void MixGreyRow(uint8_t* out, const uint8_t* d, const uint8_t* t, int n, uint32_t k) {
    const uint32_t j = 256u - k;
    for (int i = 0; i < n; ++i) out[i] = uint8_t((t[i] * k + d[i] * j + 127u) >> 8);
}

bool SameSize(const SxImageRgbaBytes& a, const SxImageRgbaBytes& b) { return a.width == b.width && a.height == b.height; }
bool SameSize(const SxImageAlphaByte& a, const SxImageAlphaByte& b) { return a.width == b.width && a.height == b.height; }
const uint8_t* Bytes(const SxImageRgbaBytes& image) { return reinterpret_cast<const uint8_t*>(image.pixels); }
uint8_t* Bytes(SxImageRgbaBytes& image) { return reinterpret_cast<uint8_t*>(image.pixels); }

// Fractional blur of an image into one of the same size, streamed: the double
// blurs at trunc(R) and ceil(R) are computed side by side and
// mix(out, lower, upper) combines each pair of rows into the destination row.
// Both blurs are done with source row y before it is written. A copying
// upper blur implies a copying lower one, so `upper` only aliases `out` when
// `lower` does too.
template <typename Mix>
void StreamFractional(const uint8_t* src, uint8_t* dst, int64_t w, int64_t h, int channels, float whole,
                      bool wholeCopies, float ceiling, bool ceilingCopies, SxBlurMemory* memory, Mix&& mix) {
    const int64_t rowBytes = w * channels;
    const bool inPlace = src == dst;
    // With an odd trunc(R) both radii halve to the same box radius: the two
    // blurs are then the same rows, computed once.
    const bool same = wholeCopies == ceilingCopies &&
                      (wholeCopies || SxBoxRadiusFor(whole / 2.0f, w, h) == SxBoxRadiusFor(ceiling / 2.0f, w, h));
    // Source rows a row of the blurs reads beyond itself.
    const int64_t reach = 2 * SxBoxRadiusFor(ceiling / 2.0f, w, h) + 1;
    // The rows y0..y1 of both blurs, mixed into the destination; in place,
    // with copies of the neighbouring bands' rows they read. The bands'
    // memory is one block, taken before any band starts and first written by
    // the band it belongs to.
    struct Band {
        BandSource source;
        std::optional<DoubleRows> upper, lower;
    };
    auto bandRowsOf = [&](int64_t y0, int64_t y1) { return BandSource::Rows{y0, y1, 0, h - 1, reach}; };
    auto bandBytes = [&](int64_t y0, int64_t y1) {
        return Carver::PieceBytes(BandSource::CopyBytes(rowBytes, bandRowsOf(y0, y1), inPlace)) +
               DoubleRows::Bytes(w, h, channels, ceiling, ceilingCopies, y0, y1) +
               (same ? 0 : DoubleRows::Bytes(w, h, channels, whole, wholeCopies, y0, y1));
    };
    SxBlurMemory ownMemory;
    if (!memory) memory = &ownMemory;
    std::optional<Carver> carver;
    auto makeBand = [&](int64_t y0, int64_t y1) {
        const BandSource::Rows rows = bandRowsOf(y0, y1);
        uint8_t* copies = carver->Take(BandSource::CopyBytes(rowBytes, rows, inPlace));
        auto band = std::make_unique<Band>(Band{BandSource(src, rowBytes, rowBytes, rows, inPlace, copies), {}, {}});
        band->upper.emplace(band->source, w, h, channels, ceiling, ceilingCopies, y0, y1, &*carver);
        if (!same) band->lower.emplace(band->source, w, h, channels, whole, wholeCopies, y0, y1, &*carver);
        return band;
    };
    auto runBand = [&](Band& band, int64_t y0, int64_t y1) {
        SxRowSource* lower = same ? band.upper->rows : band.lower->rows;
        for (int64_t y = y0; y <= y1; ++y) {
            const uint8_t* t = band.upper->rows->Row(y);
            const uint8_t* d = same ? t : lower->Row(y);
            mix(dst + y * rowBytes, d, t);
        }
    };
    // Bands of rows on the driver's threads where the sums are whole numbers
    // (float sums depend on where a band starts); every band's memory is taken
    // and, in place, every band's copies made before any row is written. A
    // few bands per thread keep the threads busy to the end; a band holds at
    // least the rows its first pass reads beyond it.
    // Float sums: whole passes on the driver's threads instead, with the
    // upper blur in a block of the blur memory.
    if (!ceilingCopies && SxParallelSlotCount() > 1 && w * h >= 2 * int64_t(SxParallelBandRows(1)) &&
        (!DoubleRows::Splits(w, h, ceiling, ceilingCopies) || !DoubleRows::Splits(w, h, whole, wholeCopies))) {
        // The upper blur in the kept memory (the bands below are not used on this path).
        const int64_t bytes = rowBytes * h;
        uint8_t* const upper = memory->Take(size_t(bytes));
        const BoxPlan pc = MakePlan(w, h, 0, w - 1, 0, h - 1, ceiling / 2.0f);
        const BoxPlan pw = MakePlan(w, h, 0, w - 1, 0, h - 1, whole / 2.0f);
        const bool lowerPasses = !same && !wholeCopies;
        BoxScratch s;
        s.ReservePass(pc, channels, false);
        s.ReservePass(pc, channels, true);
        if (lowerPasses) {
            s.ReservePass(pw, channels, src == dst);
            s.ReservePass(pw, channels, true);
        }
        auto pass = [&](const uint8_t* from, uint8_t* to, const BoxPlan& p) {
            if (channels == 4) BoxPass<4>(from, rowBytes, to, rowBytes, p, s);
            else BoxPass<1>(from, rowBytes, to, rowBytes, p, s);
        };
        pass(src, upper, pc);
        pass(upper, upper, pc);
        if (lowerPasses) {
            pass(src, dst, pw);
            pass(dst, dst, pw);
        }
        const uint8_t* lower = same ? upper : wholeCopies ? src : dst;
        SxParallelEachRow(0, int(h), w, [&](int y) {
            mix(dst + y * rowBytes, lower + y * rowBytes, upper + y * rowBytes);
        });
        return;
    }
    const int64_t bandRows = std::max<int64_t>(SxParallelBandRows(w), reach);
    const int bands = int(std::min<int64_t>(int64_t(4) * SxParallelSlotCount(), h / bandRows));
    if (bands <= 1 || !DoubleRows::Splits(w, h, ceiling, ceilingCopies) ||
        !DoubleRows::Splits(w, h, whole, wholeCopies)) {
        carver.emplace(memory->Take(size_t(bandBytes(0, h - 1))));
        runBand(*makeBand(0, h - 1), 0, h - 1);
        return;
    }
    auto bandFirst = [&](int i) { return h * i / bands; };
    int64_t total = 0;
    for (int i = 0; i < bands; ++i) total += bandBytes(bandFirst(i), bandFirst(i + 1) - 1);
    carver.emplace(memory->Take(size_t(total)));
    std::vector<std::unique_ptr<Band>> work;
    work.reserve(size_t(bands));
    for (int i = 0; i < bands; ++i) work.push_back(makeBand(bandFirst(i), bandFirst(i + 1) - 1));
    if (inPlace) SxParallelRows(0, bands, 0, [&](int b, int e) {
        for (int i = b; i < e; ++i) work[size_t(i)]->source.CopyRows();
    });
    SxParallelRows(0, bands, 0, [&](int b, int e) {
        for (int i = b; i < e; ++i) runBand(*work[size_t(i)], bandFirst(i), bandFirst(i + 1) - 1);
    });
}

// Double box blur (radius beyond the copy threshold) of an image into one of
// the same size, streamed: each destination row is written once both passes
// are done with the source row it replaces, so no image-sized buffer is needed
// in place either. The fractional stream with both radii the same.
void StreamDouble(const uint8_t* src, uint8_t* dst, int64_t w, int64_t h, int channels, float radius,
                  SxBlurMemory* memory = nullptr) {
    const size_t rowBytes = size_t(w * channels);
    StreamFractional(src, dst, w, h, channels, radius, false, radius, false, memory,
                     [rowBytes](uint8_t* out, const uint8_t*, const uint8_t* blurred) {
                         if (out != blurred) std::memcpy(out, blurred, rowBytes);
                     });
}

}  // namespace

uint8_t* SxBlurMemory::Take(size_t bytes) {
    if (size_ < bytes || !block_) {
        Clear();
        // From the pixel allocator, so that a large block starts on a huge page.
        block_.reset(SxAllocPixels<uint8_t>(int64_t(std::max<size_t>(bytes, 1)), 1));
        size_ = bytes;
    }
    return block_.get();
}

void SxBlurMemory::Clear() {
    block_.reset();
    size_ = 0;
}

void SxBoxBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius >= 1.0f)) {
        CopyColour(*source, *destination);
        return;
    }
    BoxScratch s;
    const BoxPlan p = ColourPlan(*source, *destination, radius);
    s.ReservePass(p, 4, source->pixels == destination->pixels);
    BoxPassColour(*source, *destination, p, s);
}

void SxBoxBlurAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, const SxRect* rect, float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius >= 1.0f)) {
        CopyGrey(*source, *destination);
        return;
    }
    BoxScratch s;
    const BoxPlan p = GreyPlan(*source, *destination, rect, radius);
    s.ReservePass(p, 1, source->data == destination->data);
    BoxPassGrey(*source, *destination, p, s);
}

namespace {

void DoubleBoxBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius, SxBlurMemory* memory) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    radius = LimitRadius(radius);
    if (ColourDoubleCopies(radius)) {
        CopyColour(*source, *destination);
        return;
    }
    if (SameSize(*source, *destination)) {
        StreamDouble(Bytes(*source), Bytes(*destination), source->width, source->height, 4, radius, memory);
        return;
    }
    BoxScratch s;
    ReserveDoubleColour(s, *source, *destination, radius);
    DoubleColour(*source, *destination, radius, s);
}

}  // namespace

void SxDoubleBoxBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius) {
    DoubleBoxBlur(source, destination, radius, nullptr);
}

void SxDoubleBoxBlurAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, const SxRect* rect,
                          float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    radius = LimitRadius(radius);
    if (GreyDoubleCopies(radius)) {
        CopyGrey(*source, *destination);
        return;
    }
    if (!rect && SameSize(*source, *destination)) {
        StreamDouble(source->data, destination->data, source->width, source->height, 1, radius);
        return;
    }
    // With a rectangle the second pass also reads the destination's own
    // bytes around it, so the passes run one after the other.
    BoxScratch s;
    ReserveDoubleGrey(s, *source, *destination, rect, radius);
    DoubleGrey(*source, *destination, rect, radius, s);
}

void SxFractionalBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius,
                      SxBlurMemory* memory) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius > 1.0f)) {
        CopyColour(*source, *destination);
        return;
    }
    radius = LimitRadius(radius);
    const float c = std::ceil(radius);
    const float f = 1.0f - (c - radius);
    if (f == 1.0f) {
        DoubleBoxBlur(source, destination, radius, memory);
        return;
    }
    const float whole = std::trunc(radius);
    if (SameSize(*source, *destination)) {
        const int w = source->width;
        StreamFractional(Bytes(*source), Bytes(*destination), w, source->height, 4, whole, ColourDoubleCopies(whole), c,
                         ColourDoubleCopies(c), memory, [w, f](uint8_t* out, const uint8_t* lower, const uint8_t* upper) {
                             if (out != lower) std::memcpy(out, lower, size_t(w) * 4);
                             SxImageRgbaBytes d(w, 1, reinterpret_cast<SxRgbaBytes*>(out));
                             const SxImageRgbaBytes t(w, 1, reinterpret_cast<SxRgbaBytes*>(const_cast<uint8_t*>(upper)));
                             d.BlendTowardImage(t, f);
                         });
        return;
    }
    // Different sizes: the blur at c goes to an image of the source's
    // size, so that the destination is written last.
    BoxScratch s;
    SxImageRgbaBytes upper(source->width, source->height);
    ReserveDoubleColour(s, *source, upper, c);
    ReserveDoubleColour(s, *source, *destination, whole);
    DoubleColour(*source, upper, c, s);
    DoubleColour(*source, *destination, whole, s);
    // Mix over the area both cover, one row at a time (images of
    // different widths are not walked in step).
    const int w = std::min(destination->width, upper.width);
    const int h = std::min(destination->height, upper.height);
    SxParallelEachRow(0, h, w, [&](int y) {
        SxImageRgbaBytes d(w, 1, destination->GetRow(y));
        const SxImageRgbaBytes t(w, 1, upper.GetRow(y));
        d.BlendTowardImage(t, f);
    });
}

void SxFractionalBlurAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius > 1.0f)) {
        CopyGrey(*source, *destination);
        return;
    }
    radius = LimitRadius(radius);
    const float c = std::ceil(radius);
    const float f = 1.0f - (c - radius);
    if (f == 1.0f) {
        SxDoubleBoxBlurAlpha(source, destination, nullptr, radius);
        return;
    }
    const float whole = std::trunc(radius);
    const uint32_t k = uint32_t(f * 256.0f);  // 0 < f < 1
    if (SameSize(*source, *destination)) {
        const int w = source->width;
        StreamFractional(source->data, destination->data, w, source->height, 1, whole, GreyDoubleCopies(whole), c,
                         GreyDoubleCopies(c), nullptr, [w, k](uint8_t* out, const uint8_t* lower, const uint8_t* upper) {
                             MixGreyRow(out, lower, upper, w, k);
                         });
        return;
    }
    BoxScratch s;
    SxImageAlphaByte upper(source->width, source->height);
    ReserveDoubleGrey(s, *source, upper, nullptr, c);
    ReserveDoubleGrey(s, *source, *destination, nullptr, whole);
    DoubleGrey(*source, upper, nullptr, c, s);
    DoubleGrey(*source, *destination, nullptr, whole, s);
    const int w = std::min(destination->width, upper.width);
    const int h = std::min(destination->height, upper.height);
    SxParallelEachRow(0, h, w,
                      [&](int y) { MixGreyRow(destination->GetRow(y), destination->GetRow(y), upper.GetRow(y), w, k); });
}
