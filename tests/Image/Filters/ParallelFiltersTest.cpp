// The filters that run in bands of rows give the same bytes on one thread and
// on several, on sizes whose rows do not divide evenly between threads.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Image/Filters/SxLocalEqualize.h"
#include "Image/Filters/SxLuminanceRecolour.h"
#include "Image/Filters/SxMorphology.h"
#include "Image/Filters/SxNewsprint.h"
#include "Image/Filters/SxOilPaint.h"
#include "Image/Filters/SxSusan.h"
#include "Image/Filters/SxTensorSmooth.h"
#include "support/ForcedThreads.h"
#include "support/RandomImages.h"

namespace {

// Width and height of one test picture.
struct Size {
    int width, height;
};
// The sizes include a single column, a single row and odd heights.
constexpr Size kSizes[] = {{37, 101}, {1, 57}, {61, 1}, {90, 70}};

// Each step gets the target, a second image of the same size and a 9 x 9 mask. Steps that read the
// second image use it as the source and write into the target.
TEST(ParallelFilters, FiltersAreTheSameOnAnyThreadCount) {
    using Step = std::function<void(SxImageRgbaBytes& target, const SxImageRgbaBytes& other, const SxImageAlphaByte& mask)>;
    // Oilify size 150 and line integral lengths 30 and 100 reach past the smaller pictures.
    const std::pair<const char*, Step> steps[] = {
        {"oilify", [](auto& t, auto&, auto&) { SxOilify(&t, 5.0f); }},
        {"oilify beyond the image", [](auto& t, auto&, auto&) { SxOilify(&t, 150.0f); }},
        {"oilify with mask", [](auto& t, auto&, auto& m) { SxOilifyWithMask(&t, &m, 7.0f); }},
        {"newsprint in place", [](auto& t, auto&, auto&) { SxNewsprint(&t, &t, 3, 0, 1, 4.5f); }},
        {"newsprint", [](auto& t, auto& o, auto&) { SxNewsprint(&o, &t, 2, 1, 0, 6.0f); }},
        {"luminance recolour", [](auto& t, auto& o, auto&) {
             // One accumulator entry per pixel, in a fixed pattern from -200 to 200 (i * 37 % 401
             // is 0..400), so every run sees the same input.
             std::vector<int16_t> acc(size_t(t.width) * size_t(t.height));
             for (size_t i = 0; i < acc.size(); ++i) acc[i] = int16_t(int(i * 37 % 401) - 200);
             SxLuminanceRecolour(&o, &t, acc.data(), t.width, t.height, 1);
         }},
        {"local equalize", [](auto& t, auto& o, auto&) { SxLocalHistogramEqualize(&t, &o, 0.5f, 1.0f, 3.0f, 0.0f, 0.45f); }},
        {"local equalize, tall windows", [](auto& t, auto&, auto&) { SxLocalHistogramEqualize(&t, &t, 3.0f, 0.7f, 2.0f, 0.0f, 0.2f); }},
        {"local equalize, smoothed", [](auto& t, auto&, auto&) { SxLocalHistogramEqualize(&t, &t, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f); }},
        {"line integral smooth", [](auto& t, auto&, auto&) { SxLineIntegralSmoothRgba(&t, nullptr, 2.0f, 0.8f, 45.0f, 1.0f); }},
        {"long line integral paths", [](auto& t, auto&, auto&) { SxLineIntegralSmoothRgba(&t, nullptr, 30.0f, 0.5f, 100.0f, 2.0f); }},
    };
    for (const Size& size : kSizes) {
        // Fixed seeds make the pictures repeatable, so runs differ only in thread count.
        const auto base = RandomTestImage(size.width, size.height, 51);
        const auto other = RandomTestImage(size.width, size.height, 52);
        const auto mask = RandomTestGrey(9, 9, 53);
        ExpectStepsSameBytesOnThreads(steps, *base, *other, *mask);
    }
}

// The round-kernel morphology in bands of rows: each band finds the boundary
// rows above it again. Shapes with many boundaries (thresholded noise) and
// few (a disc), radii from none to beyond the image, in place and not.
TEST(ParallelFilters, MorphologyIsTheSameOnAnyThreadCount) {
    // Noise that keeps only values above 200 gives scattered boundaries. The disc centred at (w /
    // 2, h / 3) with radius w / 3 gives one long boundary; at width 1 every pixel lies 0.5 from
    // the centre column, so that disc is empty.
    auto shapes = [](int w, int h, uint32_t seed) {
        auto noise = RandomTestGrey(w, h, seed);
        auto disc = std::make_unique<SxImageAlphaByte>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t& v = noise->GetRow(y)[x];
                v = v > 200 ? v : 0;
                disc->GetRow(y)[x] = std::hypot(x - w / 2.0, y - h / 3.0) < w / 3.0 ? 255 : 0;
            }
        return std::pair{std::move(noise), std::move(disc)};
    };
    const Size sizes[] = {{37, 101}, {1, 57}, {61, 1}, {90, 70}, {23, 260}};
    for (const Size& size : sizes) {
        const auto [noise, disc] = shapes(size.width, size.height, 55);
        for (const SxImageAlphaByte* picture : {noise.get(), disc.get()}) {
            // Radius 300 exceeds every size, so each window covers the whole picture.
            for (int radius : {0, 1, 3, 10, 40, 300}) {
                for (bool dilate : {true, false}) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " radius " << radius
                                                    << (dilate ? " dilate" : " erode"));
                    // Each call copies picture, so repeated calls start from the same bytes; this
                    // one works in place.
                    ExpectSameBytesOnThreads([&] {
                        SxImageAlphaByte out(*picture);
                        SxMorphologyAlpha(&out, &out, radius, dilate, nullptr);
                        return BytesOf(out);
                    });
                    // The band output, written into a separate image.
                    ExpectSameBytesOnThreads([&] {
                        SxImageAlphaByte out(size.width, size.height);
                        SxMorphologyAlphaTo(picture, &out, radius, dilate, nullptr);
                        return BytesOf(out);
                    });
                }
            }
        }
    }
}

// SUSAN's responses, marks and drawing run in bands of rows (the thinning
// between them stays in row order): on noise, where nearly every point is an
// edge candidate, and on smooth rings, where lines must be found and drawn.
TEST(ParallelFilters, SusanIsTheSameOnAnyThreadCount) {
    // Rings of 200 and 40 alternate as sin(distance / 3) changes sign, about every 9.4 pixels (3
    // pi), around (w / 3, h / 2).
    auto rings = [](int w, int h) {
        auto image = std::make_unique<SxImageAlphaByte>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image->GetRow(y)[x] = uint8_t(std::sin(std::hypot(x - w / 3.0, y - h / 2.0) / 3.0) > 0 ? 200 : 40);
        return image;
    };
    const Size sizes[] = {{37, 101}, {1, 57}, {61, 1}, {90, 70}, {6, 9}};
    for (const Size& size : sizes) {
        const std::unique_ptr<SxImageAlphaByte> pictures[] = {RandomTestGrey(size.width, size.height, 54),
                                                              rings(size.width, size.height)};
        for (const auto& picture : pictures) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
            ExpectSameBytesOnThreads([&] {
                SxImageAlphaByte image(*picture);
                SxSusanEdgeDetect(&image);
                return BytesOf(image);
            });
            // The 37-point disc and drawing without the white border.
            ExpectSameBytesOnThreads([&] {
                std::vector<uint8_t> table;
                SxSusanSetupBrightnessLut(&table, 20, 2);
                const size_t n = size_t(picture->PixelCount());
                std::vector<int32_t> response(n);
                // Marks start at 100 in every pixel, so an entry that some band leaves unwritten
                // still shows in the compared bytes.
                std::vector<uint8_t> marks(n, 100);
                SxSusanEdges(picture->data, response.data(), marks.data(), table, 2650, size.width, size.height);
                SxImageAlphaByte image(*picture);
                SxSusanEdgeDraw(image.data, marks.data(), size.width, size.height, 1);
                // The marks, the raw bytes of the responses and the drawn image are joined into
                // one string, so a difference in any of them fails the comparison.
                return std::string(marks.begin(), marks.end()) +
                       std::string(reinterpret_cast<const char*>(response.data()), n * sizeof(int32_t)) + BytesOf(image);
            });
        }
    }
}

}  // namespace
