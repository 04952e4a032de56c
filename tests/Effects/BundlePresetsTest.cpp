// The presets that come with the application: each effect has a handful, each
// reads as a full preset of its effect, names an overlay the bundle has, and
// has its 200 x 200 thumbnail.

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "Looks/SxAldermoorEffect.h"
#include "Looks/SxMonochromeEffect.h"
#include "Looks/SxOverlayPictures.h"
#include "Effects/PresetLocations.h"
#include "Effects/PresetStore.h"
#include "Looks/SxPresetText.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"

namespace {

// Copies each entry into a std::string so gtest can compare the result with the vectors that
// SxAldermoorPresetLines and SxMonochromePresetLines return and print any mismatch line by line.
std::vector<std::string> Lines(const QStringList& list) {
    std::vector<std::string> lines;
    for (const QString& s : list) lines.push_back(s.toStdString());
    return lines;
}

TEST(BundlePresets, EveryEffectHasAHandful) {
    TestApplication();
    // Only "Aldermoor" presets are parsed with the Aldermoor layout; the other two effects both go
    // through the monochrome branch below.
    for (const char* effect : {"Black and White", "Aldermoor", "Zavidezezav"}) {
        SCOPED_TRACE(effect);
        const QString folder = BundlePresetFolder(QString::fromUtf8(effect));
        const QStringList names = PresetStore::List(folder);
        // An empty or missing folder fails here, and the loop below then runs zero times for that
        // effect.
        EXPECT_GE(names.size(), 5);
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            const PresetStore::PresetLines read =
                PresetStore::ReadLines(PresetStore::FilePath(folder, name, PresetStore::kPresetExtension));
            // ASSERT returns from the whole test body, so one unreadable preset stops the checks
            // for every later preset and effect.
            ASSERT_TRUE(read.status.ok()) << read.status.message;
            const std::vector<std::string> lines = Lines(read.lines);
            std::string overlay;
            if (std::string(effect) == "Aldermoor") {
                ASSERT_EQ(lines.size(), size_t(kSxAldermoorPresetLines));
                SxAldermoorSettings s;
                ASSERT_TRUE(SxReadAldermoorPreset(lines, &s));
                // Reading and then writing back must give the very same lines, so each bundled
                // file is already in the form the effect itself writes.
                EXPECT_EQ(SxAldermoorPresetLines(s), lines);  // written as the effect writes
                overlay = s.backGroundFileName;
            } else {
                ASSERT_EQ(lines.size(), size_t(kSxMonochromePresetLines));
                SxMonochromeSettings s;
                ASSERT_TRUE(SxReadMonochromePreset(lines, &s));
                EXPECT_EQ(SxMonochromePresetLines(s), lines);
                // The three channel weights must add up to one within 1e-6; for example 0.3, 0.59
                // and 0.11 pass.
                EXPECT_NEAR(s.red + s.green + s.blue, 1.0f, 1e-6f);
                overlay = s.backGroundFileName;
            }
            // The overlay name comes from whichever branch ran; it is printed on failure so the
            // broken preset can be found.
            EXPECT_TRUE(SxOverlayPictures::FromPreset(overlay).picture) << overlay;
            // The thumbnail shares the preset's name with the thumbnail extension; a missing or
            // unreadable file gives a null image, whose size fails the check.
            const QImage thumb(PresetStore::FilePath(folder, name, PresetStore::kThumbExtension));
            EXPECT_EQ(thumb.size(), QSize(200, 200));
        }
    }
}

}  // namespace
