// The selective-colour preview in its view: the sample fitted into the view
// and clicks mapped back to the sample's pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "App/SheetDialogs.h"

namespace {

// The preview of a 641 x 361 sample (a 16:9 photo) in views of several
// sizes: drawn whole, scaled down and centred, never enlarged; view points
// map back through the scale to the sample's pixels.
TEST(SampleViewFitTest, TheWholeSampleIsShownAndClicksMapBackThroughTheScale) {
    const QSize sample(641, 361);
    struct Case {
        const char* what;
        QSize view;
        QRectF target;
        std::vector<std::pair<QPointF, std::optional<QPoint>>> clicks;
    } cases[] = {
        {"narrower: scaled by 324 / 641",
         {324, 240},
         {0, (240 - 361 * 324.0 / 641) / 2, 324, 361 * 324.0 / 641},
         {{{0, 120}, QPoint(0, 180)},
          {{323.9, 120}, QPoint(640, 180)},
          {{162, 120}, QPoint(320, 180)},
          // The middle of the unscaled view would have been column 162.
          {{81, 120}, QPoint(160, 180)},
          {{100, 20}, std::nullopt},
          {{100, 220}, std::nullopt}}},
        {"lower: scaled by 120 / 361",
         {640, 120},
         {(640 - 641 * 120.0 / 361) / 2, 0, 641 * 120.0 / 361, 120},
         {{{320, 0}, QPoint(320, 0)}, {{320, 119.9}, QPoint(320, 360)}, {{10, 60}, std::nullopt}}},
        {"larger: not enlarged",
         {800, 500},
         {79.5, 69.5, 641, 361},
         {{{79.5, 69.5}, QPoint(0, 0)}, {{79.4, 69.5}, std::nullopt}, {{720.4, 430.4}, QPoint(640, 360)}}},
        {"empty view", {0, 0}, {}, {{{0, 0}, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SampleViewFit fit = SampleViewFit::Make(sample, c.view);
        EXPECT_NEAR(fit.target.left(), c.target.left(), 1e-9);
        EXPECT_NEAR(fit.target.top(), c.target.top(), 1e-9);
        EXPECT_NEAR(fit.target.width(), c.target.width(), 1e-9);
        EXPECT_NEAR(fit.target.height(), c.target.height(), 1e-9);
        for (const auto& [point, pixel] : c.clicks) {
            EXPECT_EQ(fit.SamplePixelAt(point), pixel) << point.x() << ", " << point.y();
        }
    }
    EXPECT_EQ(SampleViewFit::Make(sample, {324, 240}).SamplePixelAt(QPointF(std::nan(""), 10)), std::nullopt);
}

}  // namespace
