// The real program driven as a person would (support/WindowSession.h):
// `velora` with a photo on an X server, mouse and keys from xdotool,
// screenshots with xwd. The session is a table of steps:
// each acts, waits until the screen shows the result, then checks pixels of
// its screenshot and of earlier ones. Skipped where xvfb-run, xdotool or xwd
// is not installed.
//
// The screenshots are kept in $VELORA_WINDOW_SHOTS when that is set.

#include <gtest/gtest.h>

#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>
#include <optional>

#include "support/QtTestApp.h"
#include "support/WindowSession.h"

namespace {

using WindowDriving::Distance;
using WindowDriving::Session;

constexpr int kStepTimeoutMs = 30000;

bool Greyish(QRgb p) { return std::abs(qRed(p) - qGreen(p)) <= 6 && std::abs(qGreen(p) - qBlue(p)) <= 6; }
bool Red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

// One step of the session.
struct Step {
    const char* name;
    std::function<void(Session&)> act;
    // The screen shows the step's result (polled with fresh screenshots).
    std::function<bool(Session&, const QImage&)> done;
    std::function<void(Session&, const QImage&)> check;
    // The sheet open during this step, laid into the screenshot: its window
    // title and its widget name.
    const char* sheetTitle = "";
    const char* sheetWidget = "";
};

class WindowDrivingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }

    void SetUp() override {
        for (const char* tool : {"xvfb-run", "xdotool", "xwd"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
        }
        ASSERT_TRUE(temp.isValid());
    }

    QTemporaryDir temp;
};

// The photo: saturated red on the left half, blue on the right.
constexpr QSize kPhotoSize(600, 400);
const QRgb kPhotoRed = qRgb(220, 30, 20);
const QRgb kPhotoBlue = qRgb(30, 60, 220);

TEST_F(WindowDrivingTest, HueShiftSheetThenASelectiveColourMaskThatPaintingRespects) {
    QImage photo(kPhotoSize, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, x < photo.width() / 2 ? kPhotoRed : kPhotoBlue);
    const QString photoPath = temp.filePath("photo.png");
    ASSERT_TRUE(photo.save(photoPath));

    Session s(temp.path());
    std::string why;
    ASSERT_TRUE(s.Start(QStandardPaths::findExecutable("xvfb-run"), photoPath, &why)) << why;

    // Points on the photo: the first stroke runs at 60 % of its height, the
    // second at 70 %, both across the red and the blue half (below where the
    // sheets open).
    auto strokeLeft = [&s] { return s.PhotoPoint(kPhotoSize, 0.35, 0.6); };
    auto strokeRight = [&s] { return s.PhotoPoint(kPhotoSize, 0.65, 0.6); };
    auto maskedLeft = [&s] { return s.PhotoPoint(kPhotoSize, 0.35, 0.7); };
    auto maskedRight = [&s] { return s.PhotoPoint(kPhotoSize, 0.65, 0.7); };
    auto across = [&s](double fy) {
        std::vector<QPoint> points;
        for (double fx = 0.2; fx <= 0.81; fx += 0.05) points.push_back(s.PhotoPoint(kPhotoSize, fx, fy));
        return points;
    };
    // A point on the red frame: inside the document area at its left edge.
    auto frameLeft = [&s] {
        const QRect area = s.Rect("documentArea");
        return QPoint(area.left() + 1, area.center().y());
    };
    auto frameTop = [&s] {
        const QRect area = s.Rect("documentArea");
        return QPoint(area.center().x(), area.top() + 1);
    };
    auto shot = [&s](const char* name) -> const QImage& { return s.shots.at(name); };
    // Points above the strokes on the red and on the blue half.
    auto redHalf = [&s] { return s.PhotoPoint(kPhotoSize, 0.25, 0.3); };
    auto blueHalf = [&s] { return s.PhotoPoint(kPhotoSize, 0.75, 0.3); };
    auto sameAsBefore = [&](const QImage& screen, const char* before) {
        return screen.pixel(redHalf()) == shot(before).pixel(redHalf()) &&
               screen.pixel(blueHalf()) == shot(before).pixel(blueHalf());
    };
    auto sampleView = [&s](double fx) {
        const QRect view = s.Rect("hueSampleImageView");
        return QPoint(view.left() + int(fx * view.width()), view.center().y());
    };

    const std::vector<Step> steps = {
        {"rendered", nullptr,
         [&](Session& s, const QImage& screen) {
             return s.Shown("documentArea") && Greyish(screen.pixel(s.PhotoPoint(kPhotoSize, 0.25, 0.5))) &&
                    Greyish(screen.pixel(s.PhotoPoint(kPhotoSize, 0.75, 0.5))) &&
                    qRed(screen.pixel(s.PhotoPoint(kPhotoSize, 0.25, 0.5))) > 40;
         },
         [&](Session& s, const QImage& screen) {
             // Black and White: both halves grey, of different greys.
             EXPECT_NE(screen.pixel(s.PhotoPoint(kPhotoSize, 0.25, 0.5)),
                       screen.pixel(s.PhotoPoint(kPhotoSize, 0.75, 0.5)));
             EXPECT_FALSE(Red(screen.pixel(frameLeft())));
         }},
        {"painted", [&](Session& s) { s.Drag(across(0.6)); },
         [&](Session&, const QImage& screen) {
             return Distance(screen.pixel(strokeLeft()), shot("rendered").pixel(strokeLeft())) > 10 &&
                    Distance(screen.pixel(strokeRight()), shot("rendered").pixel(strokeRight())) > 10;
         },
         [&](Session&, const QImage& screen) {
             const QPoint beside = s.PhotoPoint(kPhotoSize, 0.35, 0.1);
             EXPECT_EQ(screen.pixel(beside), shot("rendered").pixel(beside));
         }},
        {"hue sheet open", [&](Session& s) { s.Keys({"alt+l", "h"}); },
         [&](Session& s, const QImage&) { return s.Shown("hueShiftPanel") && s.Shown("hueShiftSlider"); },
         [&](Session& s, const QImage& screen) {
             // The sheet shows over the window; the picture is untouched.
             const QRect sheet = s.Rect("hueShiftPanel");
             EXPECT_GT(qGray(screen.pixel(sheet.left() + 4, sheet.top() + 4)), 150);
             EXPECT_EQ(screen.pixel(strokeLeft()), shot("painted").pixel(strokeLeft()));
         },
         "Hue Shift", "hueShiftPanel"},
        {"hue shifted", [&](Session& s) { s.KeysTo("Hue Shift", {"Page_Up", "Page_Up", "Page_Up"}); },
         [&](Session&, const QImage& screen) {
             return Distance(screen.pixel(strokeLeft()), shot("painted").pixel(strokeLeft())) > 4;
         },
         [&](Session&, const QImage& screen) {
             // Only the paint turns: the photo beside the stroke stays.
             const QPoint beside = s.PhotoPoint(kPhotoSize, 0.35, 0.1);
             EXPECT_EQ(screen.pixel(beside), shot("painted").pixel(beside));
         },
         "Hue Shift", "hueShiftPanel"},
        {"hue sheet closed", [&](Session& s) { s.Keys({"Return"}); },
         [&](Session& s, const QImage&) { return !s.Shown("hueShiftPanel"); },
         [&](Session&, const QImage& screen) {
             // Closing keeps the shifted paint.
             EXPECT_EQ(screen.pixel(strokeLeft()), shot("hue shifted").pixel(strokeLeft()));
             EXPECT_EQ(screen.pixel(strokeRight()), shot("hue shifted").pixel(strokeRight()));
         }},
        {"selective colour sheet open", [&](Session& s) { s.Click("selectiveColorButton"); },
         [&](Session& s, const QImage&) { return s.Shown("selectiveColorSheetWindow") && s.Shown("hueSampleImageView"); },
         [&](Session&, const QImage& screen) {
             // Hue 0.5 (cyan) selects neither half: the sample shows the photo.
             EXPECT_GT(qRed(screen.pixel(sampleView(0.25))), 150);
             EXPECT_GT(qBlue(screen.pixel(sampleView(0.75))), 150);
         },
         "Selective Color", "selectiveColorSheetWindow"},
        {"red selected", [&](Session& s) { s.KeysTo("Selective Color", {"Home", "Tab", "End"}); },
         [&](Session&, const QImage& screen) { return qRed(screen.pixel(sampleView(0.25))) < 60; },
         [&](Session&, const QImage& screen) {
             // The selected red half is darkened, the blue half is not.
             EXPECT_GT(qBlue(screen.pixel(sampleView(0.75))), 150);
         },
         "Selective Color", "selectiveColorSheetWindow"},
        {"mask set", [&](Session& s) { s.Keys({"Return"}); },
         [&](Session& s, const QImage& screen) {
             return !s.Shown("selectiveColorSheetWindow") && Red(screen.pixel(frameLeft()));
         },
         [&](Session&, const QImage& screen) {
             EXPECT_TRUE(Red(screen.pixel(frameTop())));
             EXPECT_EQ(screen.pixel(maskedLeft()), shot("rendered").pixel(maskedLeft()));
         }},
        {"painted through the mask", [&](Session& s) { s.Drag(across(0.7)); },
         [&](Session&, const QImage& screen) {
             return Distance(screen.pixel(maskedLeft()), shot("mask set").pixel(maskedLeft())) > 10;
         },
         [&](Session&, const QImage& screen) {
             // Paint lands on the red half only; the frame lets the strokes through.
             EXPECT_EQ(screen.pixel(maskedRight()), shot("mask set").pixel(maskedRight()));
             EXPECT_TRUE(Red(screen.pixel(frameLeft())));
         }},
        {"mask cleared", [&](Session& s) { s.Click("selectiveColorClearButton"); },
         [&](Session&, const QImage& screen) { return !Red(screen.pixel(frameLeft())); },
         [&](Session&, const QImage& screen) {
             EXPECT_FALSE(Red(screen.pixel(frameTop())));
             EXPECT_EQ(screen.pixel(maskedLeft()), shot("painted through the mask").pixel(maskedLeft()));
         }},
        {"style tab", [&](Session& s) { s.Click("tab.Style"); },
         [&](Session& s, const QImage&) {
             return s.Shown("presetCategoryList") && s.Shown("presetCategory2") && s.Shown("preset:Classic");
         },
         [&](Session& s, const QImage& screen) {
             // The three categories in one row inside the panel, the first
             // category's grid below them as wide as the panel allows;
             // showing the tab renders nothing.
             const QRect list = s.Rect("presetCategoryList");
             for (const char* name : {"presetCategory0", "presetCategory1", "presetCategory2", "presetBottomBar"}) {
                 SCOPED_TRACE(name);
                 EXPECT_FALSE(s.Rect(name).isEmpty());
                 EXPECT_TRUE(list.contains(s.Rect(name)));
             }
             EXPECT_EQ(s.Rect("presetCategory2").top(), s.Rect("presetCategory0").top());
             const QRect grid = s.Rect("presetScroller");
             EXPECT_GT(grid.top(), s.Rect("presetCategory0").bottom());
             for (const char* name : {"preset:Classic", "preset:Red Filter"}) {
                 SCOPED_TRACE(name);
                 const QRect button = s.Rect(name);
                 EXPECT_EQ(button.size(), QSize(100, 100));
                 EXPECT_TRUE(button.left() >= grid.left() && button.right() <= grid.right());
             }
             EXPECT_TRUE(sameAsBefore(screen, "mask cleared"));
         }},
        {"aldermoor category", [&](Session& s) { s.Click("presetCategory1"); },
         [&](Session& s, const QImage& screen) {
             return s.Shown("preset:Sepia") && !s.Shown("preset:Classic") &&
                    Distance(screen.pixel(redHalf()), shot("style tab").pixel(redHalf())) > 10;
         },
         [&](Session&, const QImage& screen) {
             // The toned look: the picture is no longer grey.
             EXPECT_FALSE(Greyish(screen.pixel(redHalf())));
         }},
        {"black and white category", [&](Session& s) { s.Click("presetCategory0"); },
         [&](Session& s, const QImage& screen) {
             return s.Shown("preset:Red Filter") && !s.Shown("preset:Sepia") && Greyish(screen.pixel(redHalf())) &&
                    Greyish(screen.pixel(blueHalf()));
         },
         [&](Session&, const QImage& screen) {
             // Back to the look's defaults: the picture as first rendered.
             EXPECT_TRUE(sameAsBefore(screen, "style tab"));
         }},
        {"red filter preset",
         [&](Session& s) {
             s.ScrollTo("preset:Red Filter", "presetScroller");
             s.Click("preset:Red Filter");
         },
         [&](Session&, const QImage& screen) {
             return !sameAsBefore(screen, "black and white category") && Greyish(screen.pixel(redHalf())) &&
                    Greyish(screen.pixel(blueHalf()));
         },
         [&](Session& s, const QImage& screen) {
             // A red filter lightens the red half and darkens the blue one,
             // so that red now shows lighter than blue.
             const QImage& before = shot("black and white category");
             EXPECT_GT(qGray(screen.pixel(redHalf())), qGray(before.pixel(redHalf())) + 20);
             EXPECT_LT(qGray(screen.pixel(blueHalf())), qGray(before.pixel(blueHalf())) - 20);
             EXPECT_GT(qGray(screen.pixel(redHalf())), qGray(screen.pixel(blueHalf())) + 40);
             // The chosen preset's button is framed in blue.
             const QRect button = s.Rect("preset:Red Filter");
             const QRgb edge = screen.pixel(button.left(), button.center().y());
             EXPECT_TRUE(qBlue(edge) > 200 && qRed(edge) < 60 && qGreen(edge) < 60) << std::hex << edge;
             const QRect classic = s.Rect("preset:Classic");
             EXPECT_FALSE(qBlue(screen.pixel(classic.left(), classic.center().y())) > 200);
         }},
    };

    const QString keep = qEnvironmentVariable("VELORA_WINDOW_SHOTS");
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(s.Running()) << s.ProgramOutput();
        if (step.act) step.act(s);
        QImage screen;
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        while (!done && clock.elapsed() < kStepTimeoutMs) {
            screen = s.Screenshot(QString::fromLatin1(step.sheetTitle), QString::fromLatin1(step.sheetWidget));
            done = !screen.isNull() && step.done(s, screen);
            if (!done) QThread::msleep(150);
        }
        if (!keep.isEmpty() && !screen.isNull()) {
            QDir().mkpath(keep);
            screen.save(QStringLiteral("%1/%2 %3.png").arg(keep).arg(index, 2, 10, QLatin1Char('0')).arg(step.name));
        }
        ++index;
        ASSERT_TRUE(done) << "the screen never showed it; program output:\n" << s.ProgramOutput();
        // Settled: one more screenshot for the checks.
        QThread::msleep(300);
        screen = s.Screenshot(QString::fromLatin1(step.sheetTitle), QString::fromLatin1(step.sheetWidget));
        s.shots[step.name] = screen;
        step.check(s, screen);
    }
}

}  // namespace
