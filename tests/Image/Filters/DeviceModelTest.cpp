/*
 * Checks the device-model predicates, first against the name the default model service reports and
 * then against a table of names, and after that the small numeric helpers, the seeded random point
 * and the pixel-buffer release callback. The random-point test reseeds the C library generator and
 * rebuilds the point from random(), so it relies on SxRandomPoint drawing from that sequence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxHelpers.h"
#include "Image/Filters/SxDeviceModel.h"

namespace {

TEST(DeviceModel, StandInServiceAnswersSimulatorSoEveryPredicateTakesTheUnlistedAnswer) {
    // The default service reports "Simulator", which is on no list, so each device predicate gives
    // its answer for an unlisted name and only SxIsFastDevice is true.
    EXPECT_EQ(SxDeviceModelService().ModelName(), "Simulator");
    EXPECT_FALSE(SxIsFirstGenerationDevice());
    EXPECT_FALSE(SxIsOriginalDevice());
    EXPECT_FALSE(SxIsSecondGenerationDevice());
    EXPECT_FALSE(SxIsOldDevice());
    EXPECT_TRUE(SxIsFastDevice());
}

TEST(DeviceModel, NamesAreClassifiedIgnoringLetterCase) {
    struct Case {
        const char* name;
        bool first, fast, original, second, old;
    };
    // Columns are first, fast, original, second, old. Upper, lower and mixed case of one name
    // classify alike, while "iPad 2" and "iPad Mini" fall in no group and are not fast either.
    const Case cases[] = {
        {"iPhone 3G", true, false, false, true, true},
        {"IPHONE 3g", true, false, false, true, true},
        {"iphone 1g", false, true, true, false, false},
        {"iPod Touch 1G", true, false, true, false, true},
        {"ipod touch 2g", false, false, false, true, true},
        {"iPad 2", false, false, false, false, false},
        {"iPad Mini", false, false, false, false, false},
        {"iPhone 3GS", false, false, false, true, true},
        {"iPhone 3G ", false, true, false, false, false},  // a trailing blank is another name
        {"iPhone 6", false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SxIsFirstGenerationModel(c.name), c.first);
        EXPECT_EQ(SxIsFastModel(c.name), c.fast);
        EXPECT_EQ(SxIsOriginalModel(c.name), c.original);
        EXPECT_EQ(SxIsSecondGenerationModel(c.name), c.second);
        EXPECT_EQ(SxIsOldModel(c.name), c.old);
    }
}

TEST(DeviceModel, NumericHelpers) {
    // A 3-4-5 triangle gives distance 5, and equal points give 0.
    EXPECT_EQ(SxPointDistanceDouble(0, 0, 3, 4), 5.0f);
    EXPECT_EQ(SxPointDistanceDouble(1, 1, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(SxNegatedAngle({1.0, 0.0, 1.0, 0.0}), float(-M_PI / 4));
    EXPECT_FLOAT_EQ(SxNegatedAngle({-1.0, 5.0, 0.0, 7.0}), float(-M_PI));
}

TEST(DeviceModel, RandomPointIsTwoDrawsOfTheSeededSequence) {
    SxSeedRandom(11);
    const SxPointDouble a = SxRandomPoint();
    SxSeedRandom(11);
    const SxPointDouble b = SxRandomPoint();
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    SxSeedRandom(11);
    // After reseeding with 11, x is the first draw mod 256 and y the second mod 350. The loop then
    // checks 200 more points against [0, 256) x [0, 350).
    const double x = double(random() % 256);
    const double y = double(random() % 350);
    EXPECT_EQ(a.x, x);
    EXPECT_EQ(a.y, y);
    for (int i = 0; i < 200; ++i) {
        const SxPointDouble p = SxRandomPoint();
        EXPECT_TRUE(p.x >= 0 && p.x < 256 && p.y >= 0 && p.y < 350);
    }
}

TEST(DeviceModel, ReleaseCallbackFreesAPixelBuffer) {
    // The leak checker of the sanitizer build reports a buffer left behind.
    SxRgbaBytes* pixels = SxAllocPixels<SxRgbaBytes>(16, 16);
    // The second argument is the buffer to free, and a null buffer is accepted as well.
    SxReleaseDataCallback(nullptr, pixels);
    SxReleaseDataCallback(nullptr, nullptr);
}

}  // namespace
