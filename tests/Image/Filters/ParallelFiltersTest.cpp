// The filters that run in bands of rows give the same bytes on one thread and
// on several, on sizes whose rows do not divide evenly between threads.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Image/Filters/SxLuminanceRecolour.h"
#include "Image/Filters/SxNewsprint.h"
#include "Image/Filters/SxOilPaint.h"
#include "support/ForcedThreads.h"
#include "support/RandomImages.h"

namespace {

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{37, 101}, {1, 57}, {61, 1}, {90, 70}};

TEST(ParallelFilters, FiltersAreTheSameOnAnyThreadCount) {
    using Step = std::function<void(SxImageRgbaBytes& target, const SxImageRgbaBytes& other, const SxImageAlphaByte& mask)>;
    const std::pair<const char*, Step> steps[] = {
        {"oilify", [](auto& t, auto&, auto&) { SxOilify(&t, 5.0f); }},
        {"oilify beyond the image", [](auto& t, auto&, auto&) { SxOilify(&t, 150.0f); }},
        {"oilify with mask", [](auto& t, auto&, auto& m) { SxOilifyWithMask(&t, &m, 7.0f); }},
        {"newsprint in place", [](auto& t, auto&, auto&) { SxNewsprint(&t, &t, 3, 0, 1, 4.5f); }},
        {"newsprint", [](auto& t, auto& o, auto&) { SxNewsprint(&o, &t, 2, 1, 0, 6.0f); }},
        {"luminance recolour", [](auto& t, auto& o, auto&) {
             std::vector<int16_t> acc(size_t(t.width) * size_t(t.height));
             for (size_t i = 0; i < acc.size(); ++i) acc[i] = int16_t(int(i * 37 % 401) - 200);
             SxLuminanceRecolour(&o, &t, acc.data(), t.width, t.height, 1);
         }},
    };
    for (const Size& size : kSizes) {
        const auto base = RandomTestImage(size.width, size.height, 51);
        const auto other = RandomTestImage(size.width, size.height, 52);
        const auto mask = RandomTestGrey(9, 9, 53);
        ExpectStepsSameBytesOnThreads(steps, *base, *other, *mask);
    }
}

}  // namespace
