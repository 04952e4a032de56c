// The real program driven as a person would (support/WindowSession.h):
// `velora` with a photo on an X server, mouse and keys from xdotool,
// screenshots with xwd. The session is a table of steps: each acts, waits
// until the screen shows the result and the program's timing trace says it
// is idle (Foundation/SxTrace.h), then checks pixels of its screenshot and of
// earlier ones. A check never rests on how soon something happens: what the
// program reports is waited for up to a generous limit, and a check that
// needs timing the machine cannot give skips with its reason. Skipped where
// xvfb-run, xdotool or xwd is not installed.
//
// The screenshots are kept in $VELORA_WINDOW_SHOTS when that is set.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>
#include <optional>

#include "Document/ProjectDocument.h"
#include "Foundation/SxTrace.h"
#include "support/QtTestApp.h"
#include "support/WindowSession.h"

namespace {

using WindowDriving::Distance;
using WindowDriving::Session;

// Generous limits for what the program shows and does: a loaded machine (two
// busy cores, the sanitizers) slows it down without failing the test.
constexpr int kStepTimeoutMs = 120000;
constexpr int kProgramEndTimeoutMs = 120000;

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

// The last lines of the program's timing trace, for a failure's message.
std::string TraceTail(const Session& s) {
    QFile file(s.TracePath());
    if (!file.open(QIODevice::ReadOnly)) return "(no trace)\n";
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - 20)).join('\n').toStdString() + "\n";
}

// Runs the steps in order, each until its result shows; the screenshots go
// to $VELORA_WINDOW_SHOTS (named with `prefix`) when that is set.
void RunSteps(Session& s, const std::vector<Step>& steps, const char* prefix) {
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
            screen.save(QStringLiteral("%1/%2%3 %4.png")
                            .arg(keep, QString::fromLatin1(prefix))
                            .arg(index, 2, 10, QLatin1Char('0'))
                            .arg(step.name));
        }
        ++index;
        ASSERT_TRUE(done) << "the screen never showed it; the program " << (s.Running() ? "runs" : "has ended")
                          << ", its trace ends with:\n"
                          << TraceTail(s) << "program output:\n"
                          << s.ProgramOutput();
        // Settled: the program reports that it has done and painted what it
        // was asked for (a step may end it); one more screenshot for the checks.
        while (s.Running() && !s.Idle() && clock.elapsed() < 2 * kStepTimeoutMs) QThread::msleep(20);
        ASSERT_TRUE(!s.Running() || s.Idle()) << "the program never went idle; program output:\n" << s.ProgramOutput();
        screen = s.Screenshot(QString::fromLatin1(step.sheetTitle), QString::fromLatin1(step.sheetWidget));
        s.shots[step.name] = screen;
        step.check(s, screen);
    }
}

class WindowDrivingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }

    void SetUp() override {
        for (const char* tool : {"xvfb-run", "xdotool", "xwd"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
        }
        ASSERT_TRUE(temp.isValid());
    }

    // The photo (below) as "photo.png" in the temporary folder.
    QString WritePhoto();

    QTemporaryDir temp;
};

// The photo: saturated red on the left half, blue on the right.
constexpr QSize kPhotoSize(600, 400);
const QRgb kPhotoRed = qRgb(220, 30, 20);
const QRgb kPhotoBlue = qRgb(30, 60, 220);

QString WindowDrivingTest::WritePhoto() {
    QImage photo(kPhotoSize, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, x < photo.width() / 2 ? kPhotoRed : kPhotoBlue);
    const QString path = temp.filePath("photo.png");
    EXPECT_TRUE(photo.save(path));
    return path;
}

TEST_F(WindowDrivingTest, HueShiftSheetThenASelectiveColourMaskThatPaintingRespects) {
    const QString photoPath = WritePhoto();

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

    RunSteps(s, steps, "");
}

// ---- Zoom, the layer grip and the whole selective-colour sample ----

// A wide photo (3:1): green at the left end, yellow at the right, blue
// between.
constexpr QSize kWidePhotoSize(1800, 600);

bool Greenish(QRgb p) { return qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 100; }
bool Yellowish(QRgb p) { return qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) < 100; }

TEST_F(WindowDrivingTest, ZoomKeysTheLayerGripAndTheWholeSelectiveColourSample) {
    QImage photo(kWidePhotoSize, QImage::Format_RGB32);
    photo.fill(qRgb(30, 60, 220));
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < 120; ++x) photo.setPixel(x, y, qRgb(20, 200, 30));
        for (int x = photo.width() - 120; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(230, 220, 20));
    }
    const QString photoPath = temp.filePath("wide.png");
    ASSERT_TRUE(photo.save(photoPath));

    Session s(temp.path());
    std::string why;
    ASSERT_TRUE(s.Start(QStandardPaths::findExecutable("xvfb-run"), photoPath, &why)) << why;

    auto shot = [&s](const char* name) -> const QImage& { return s.shots.at(name); };
    auto centre = [&s] { return s.Rect("documentArea").center(); };
    // Above the fitted photo (310 of the area's height), inside it from
    // zoom 0.75 (450) on.
    auto above = [&s] { return s.Rect("documentArea").center() - QPoint(0, 200); };
    auto photoAtCentre = [&](const QImage& screen) { return screen.pixel(above()) == screen.pixel(centre()); };
    // The fitted picture at a few points: the ends, the middle, above.
    auto asFitted = [&](const QImage& screen) {
        for (const QPoint p : {s.PhotoPoint(kWidePhotoSize, 0.02, 0.5), s.PhotoPoint(kWidePhotoSize, 0.98, 0.5),
                               centre(), above()}) {
            if (screen.pixel(p) != shot("rendered").pixel(p)) return false;
        }
        return true;
    };
    auto ctrlWheel = [](Session& s, const char* button) {
        const QPoint at = s.Rect("documentArea").center();
        s.Tool("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "keydown",
                           "ctrl", "click", button, "keyup", "ctrl"});
    };
    // The layer rows; the grip's first dot lies 5.5 points into the grip
    // rectangle at 21 points from the row's right end and 17 from its top.
    auto row = [&s](const char* name) { return s.Rect(QStringLiteral("layerRow:%1").arg(name)); };
    auto gripDot = [&](const char* name) {
        const QRect r = row(name);
        return QPoint(r.right() + 1 - 21 + 5, r.top() + 17 + 5);
    };
    // The lightest pixel of a row's name.
    auto nameLight = [&](const QImage& screen, const char* name) {
        const QRect r = row(name);
        int light = 0;
        for (int y = r.top() + 19; y < r.top() + 33; ++y)
            for (int x = r.left() + 30; x < r.left() + 120; ++x) light = std::max(light, qGray(screen.pixel(x, y)));
        return light;
    };
    // Points of the selective-colour preview: fractions of the sample as drawn.
    auto sampleAt = [&s](double fx) {
        const QRect view = s.Rect("hueSampleImageView");
        const QSize sample(641, 214);  // 1800 x 600 fitted into 640 x 480, plus one
        const double scale = std::min({1.0, double(view.width()) / sample.width(), double(view.height()) / sample.height()});
        const double w = sample.width() * scale;
        return QPoint(int(view.left() + (view.width() - w) / 2 + fx * w), view.center().y());
    };
    auto eraserButton = [&s] {
        const QRect r = s.Rect("brushMode2");
        return QPoint(r.left() + 4, r.center().y());
    };

    const std::vector<Step> steps = {
        {"rendered", nullptr,
         [&](Session& s, const QImage& screen) {
             return s.Shown("documentArea") && s.Shown("layerRow:Paint Layer 1") &&
                    Greyish(screen.pixel(centre())) && !photoAtCentre(screen);
         },
         [&](Session& s, const QImage& screen) {
             // The whole photo shows, fitted: both ends are on the screen.
             EXPECT_TRUE(Greyish(screen.pixel(s.PhotoPoint(kWidePhotoSize, 0.02, 0.5))));
             EXPECT_NE(screen.pixel(s.PhotoPoint(kWidePhotoSize, 0.02, 0.5)), screen.pixel(centre()));
             EXPECT_NE(screen.pixel(s.PhotoPoint(kWidePhotoSize, 0.98, 0.5)), screen.pixel(centre()));
             // No scroll bar along the bottom: the pattern as above the photo.
             const QRect area = s.Rect("documentArea");
             EXPECT_EQ(screen.pixel(area.center().x(), area.bottom() - 3),
                       screen.pixel(area.center().x(), area.top() + 3));
         }},
        {"eraser by its key, no click first", [&](Session& s) { s.Keys({"e"}); },
         [&](Session&, const QImage& screen) {
             return Distance(screen.pixel(eraserButton()), shot("rendered").pixel(eraserButton())) > 10;
         },
         [&](Session&, const QImage& screen) { EXPECT_EQ(screen.pixel(centre()), shot("rendered").pixel(centre())); }},
        {"zoomed in",
         [&](Session& s) {
             // Menu keys act in the active window only; without a window
             // manager, the program's window becomes active when it is given
             // the X input focus.
             s.Tool("xdotool", {"search", "--onlyvisible", "--name", "Velora$", "windowfocus", "--sync"});
             s.Keys({"ctrl+equal"});
         },
         [&](Session&, const QImage& screen) { return photoAtCentre(screen); },
         [&](Session& s, const QImage& screen) {
             // 0.75: the ends are beyond the area's sides.
             EXPECT_EQ(screen.pixel(s.PhotoPoint(kWidePhotoSize, 0.02, 0.5)), screen.pixel(centre()));
         }},
        {"zoomed out", [&](Session& s) { s.Keys({"ctrl+minus"}); },
         [&](Session&, const QImage& screen) { return !photoAtCentre(screen); },
         [&](Session&, const QImage& screen) {
             // 0.5: a little smaller than fitted; above it the pattern.
             EXPECT_EQ(screen.pixel(above()), shot("rendered").pixel(above()));
         }},
        {"actual pixels", [&](Session& s) { s.Keys({"ctrl+1"}); },
         [&](Session& s, const QImage& screen) {
             const QRect area = s.Rect("documentArea");
             return photoAtCentre(screen) && Greyish(screen.pixel(area.left() + 40, area.center().y())) &&
                    screen.pixel(area.left() + 40, area.center().y()) != screen.pixel(centre());
         },
         [&](Session& s, const QImage& screen) {
             // 1:1 from the left end: the green stripe's 120 pixels, then
             // the blue middle; a scroll bar along the bottom.
             const QRect area = s.Rect("documentArea");
             EXPECT_EQ(screen.pixel(area.left() + 40, area.center().y()),
                       shot("rendered").pixel(s.PhotoPoint(kWidePhotoSize, 0.02, 0.5)));
             EXPECT_EQ(screen.pixel(area.left() + 160, area.center().y()), screen.pixel(centre()));
             EXPECT_NE(screen.pixel(area.center().x(), area.bottom() - 3),
                       screen.pixel(area.center().x(), area.top() + 3));
         }},
        {"fitted again", [&](Session& s) { s.Keys({"ctrl+0"}); },
         [&](Session&, const QImage& screen) { return asFitted(screen); }, [](Session&, const QImage&) {}},
        {"control and the wheel zoom in", [&](Session& s) { ctrlWheel(s, "4"); },
         [&](Session&, const QImage& screen) { return photoAtCentre(screen); },
         [&](Session& s, const QImage& screen) {
             for (const QPoint p : {centre(), above(), s.PhotoPoint(kWidePhotoSize, 0.02, 0.5)}) {
                 EXPECT_EQ(screen.pixel(p), shot("zoomed in").pixel(p));
             }
         }},
        {"and out", [&](Session& s) { ctrlWheel(s, "5"); },
         [&](Session&, const QImage& screen) { return !photoAtCentre(screen); },
         [&](Session&, const QImage& screen) { EXPECT_EQ(screen.pixel(above()), shot("zoomed out").pixel(above())); }},
        {"second layer", [&](Session& s) { s.Click("addLayerButton"); },
         [&](Session& s, const QImage&) { return s.Shown("layerRow:Paint Layer 2"); },
         [&](Session&, const QImage& screen) {
             // The new layer on top, selected; both names light on their rows.
             EXPECT_LT(row("Paint Layer 2").top(), row("Paint Layer 1").top());
             EXPECT_GT(nameLight(screen, "Paint Layer 2"), 180);
             EXPECT_GT(nameLight(screen, "Paint Layer 1"), 180);
             // The grip's dots are drawn where the drag starts.
             EXPECT_GT(qGray(screen.pixel(gripDot("Paint Layer 2"))), 100);
         }},
        {"dragged by its grip below the other",
         [&](Session& s) {
             const QPoint from = gripDot("Paint Layer 2");
             const QPoint to(from.x(), row("Paint Layer 1").bottom() + 20);
             s.Drag({from, from + QPoint(0, 10), from + QPoint(0, 40), to});
         },
         [&](Session&, const QImage&) { return row("Paint Layer 2").top() > row("Paint Layer 1").top(); },
         [&](Session&, const QImage& screen) {
             EXPECT_GT(qGray(screen.pixel(gripDot("Paint Layer 2"))), 100);
             EXPECT_GT(nameLight(screen, "Paint Layer 2"), 180);
             EXPECT_EQ(screen.pixel(centre()), shot("and out").pixel(centre()));
         }},
        {"selective colour sheet", [&](Session& s) { s.Click("selectiveColorButton"); },
         [&](Session& s, const QImage& screen) {
             return s.Shown("hueSampleImageView") && Greenish(screen.pixel(sampleAt(0.02)));
         },
         [&](Session&, const QImage& screen) {
             // The whole sample: both ends and the middle.
             EXPECT_TRUE(Yellowish(screen.pixel(sampleAt(0.98))));
             EXPECT_GT(qBlue(screen.pixel(sampleAt(0.5))), 150);
         },
         "Selective Color", "selectiveColorSheetWindow"},
        {"a click on the green end selects green",
         [&](Session& s) {
             const QPoint at = sampleAt(0.02);
             s.Tool("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
         },
         [&](Session&, const QImage& screen) { return qGreen(screen.pixel(sampleAt(0.02))) < 60; },
         [&](Session&, const QImage& screen) {
             // Only the green is darkened.
             EXPECT_TRUE(Yellowish(screen.pixel(sampleAt(0.98))));
             EXPECT_GT(qBlue(screen.pixel(sampleAt(0.5))), 150);
         },
         "Selective Color", "selectiveColorSheetWindow"},
        {"sheet closed", [&](Session& s) { s.Keys({"Return"}); },
         [&](Session& s, const QImage&) { return !s.Shown("selectiveColorSheetWindow"); },
         [](Session&, const QImage&) {}},
    };
    RunSteps(s, steps, "zoom ");
}

// ---- Unsaved work and the export's type ----

// Paint, see the title mark the unsaved work, export with a typed ".png"
// while JPEG is selected, then quit: Cancel keeps the window, Don't Save
// ends the program.
TEST_F(WindowDrivingTest, UnsavedWorkIsAskedForAndATypedExportTypeIsWritten) {
    const QString photoPath = WritePhoto();
    Session s(temp.path());
    std::string why;
    ASSERT_TRUE(s.Start(QStandardPaths::findExecutable("xvfb-run"), photoPath, &why)) << why;

    // The window's title as the X server has it: the file, marked "*" while
    // the work has unsaved changes.
    const QString kModifiedTitle = QStringLiteral("photo\\.png\\* - Velora");
    const auto titled = [&kModifiedTitle](Session& s, bool modified) {
        return !s.WindowId(modified ? kModifiedTitle : QStringLiteral("photo\\.png - Velora")).isEmpty();
    };
    const auto onPhoto = [&s](double fx, double fy) { return s.PhotoPoint(kPhotoSize, fx, fy); };
    auto across = [&s] {
        std::vector<QPoint> points;
        for (double fx = 0.2; fx <= 0.81; fx += 0.05) points.push_back(s.PhotoPoint(kPhotoSize, fx, 0.5));
        return points;
    };
    const QString exported = temp.filePath("picture.png");
    const auto fileStart = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(8) : QByteArray();
    };

    const std::vector<Step> steps = {
        {"opened", nullptr,
         [&](Session& s, const QImage& screen) {
             return s.Shown("documentArea") && Greyish(screen.pixel(onPhoto(0.25, 0.5))) &&
                    qRed(screen.pixel(onPhoto(0.25, 0.5))) > 40 && titled(s, false);
         },
         [&](Session& s, const QImage&) { EXPECT_FALSE(titled(s, true)) << "nothing changed yet"; }},
        {"painted and marked", [&](Session& s) { s.Drag(across()); },
         [&](Session& s, const QImage& screen) {
             return Distance(screen.pixel(onPhoto(0.35, 0.5)), s.shots.at("opened").pixel(onPhoto(0.35, 0.5))) > 10 &&
                    titled(s, true);
         },
         [&](Session& s, const QImage&) { EXPECT_FALSE(titled(s, false)); }},
        {"export panel", [&](Session& s) { s.Keys({"ctrl+e"}); },
         [&](Session& s, const QImage&) { return s.Shown("fileNameEdit") && !s.WindowId("Export Picture").isEmpty(); },
         [&](Session& s, const QImage& screen) {
             EXPECT_FALSE(QFile::exists(exported));
             // The panel shows over the window with its name field.
             EXPECT_TRUE(s.Rect("exportPanel").contains(s.Rect("fileNameEdit")));
             EXPECT_GT(qGray(screen.pixel(s.Rect("exportPanel").topLeft() + QPoint(4, 4))), 150);
         },
         "Export Picture", "exportPanel"},
        {"exported as typed",
         [&](Session& s) {
             s.KeysTo("Export Picture", {"ctrl+a", "BackSpace"});
             s.TypeTo("Export Picture", "picture.png");
             s.KeysTo("Export Picture", {"Return"});
         },
         [&](Session& s, const QImage&) { return !s.Shown("fileNameEdit") && QFile::exists(exported); },
         [&](Session& s, const QImage&) {
             // PNG bytes under the typed name, and no other file beside it.
             EXPECT_TRUE(fileStart(exported).startsWith("\x89PNG\r\n")) << fileStart(exported).toHex().toStdString();
             EXPECT_FALSE(QFile::exists(exported + ".jpg"));
             EXPECT_EQ(QImage(exported).size(), kPhotoSize);
             EXPECT_TRUE(titled(s, true)) << "an export keeps no work";
         }},
        {"quit asks",
         [&](Session& s) {
             s.Focus(kModifiedTitle);
             s.Keys({"ctrl+q"});
         },
         [&](Session& s, const QImage&) { return s.Shown("unsavedChanges.dontSave") && s.Shown("unsavedChanges.cancel"); },
         [&](Session& s, const QImage& screen) {
             EXPECT_TRUE(s.Running());
             // The question shows over the window: its buttons are drawn.
             const QRect cancel = s.Rect("unsavedChanges.cancel");
             EXPECT_NE(screen.pixel(cancel.center()), screen.pixel(s.Rect("unsavedChangesBox").topLeft() + QPoint(2, 2)));
         },
         "Unsaved Changes", "unsavedChangesBox"},
        {"cancel keeps the window", [&](Session& s) { s.Click("unsavedChanges.cancel"); },
         [&](Session& s, const QImage&) { return !s.Shown("unsavedChangesBox"); },
         [&](Session& s, const QImage& screen) {
             EXPECT_TRUE(s.Running());
             EXPECT_TRUE(titled(s, true));
             EXPECT_EQ(screen.pixel(onPhoto(0.35, 0.5)), s.shots.at("painted and marked").pixel(onPhoto(0.35, 0.5)));
         }},
        {"quit asks again",
         [&](Session& s) {
             s.Focus(kModifiedTitle);
             s.Keys({"ctrl+q"});
         },
         [&](Session& s, const QImage&) { return s.Shown("unsavedChanges.dontSave"); },
         [&](Session& s, const QImage&) { EXPECT_TRUE(s.Running()); }, "Unsaved Changes", "unsavedChangesBox"},
        {"don't save quits", [&](Session& s) { s.Click("unsavedChanges.dontSave"); },
         [&](Session& s, const QImage&) { return !s.Running(); },
         [&](Session&, const QImage&) { EXPECT_TRUE(QFile::exists(exported)); }},
    };
    RunSteps(s, steps, "unsaved ");
}

// Undo and redo move the title's unsaved mark with the saved state: a photo
// never saved keeps it after undo; once the work is saved as a project
// document, undo back to that state clears it and Quit asks nothing.
TEST_F(WindowDrivingTest, UndoBackToTheSavedProjectClearsTheTitlesMark) {
    const QString photoPath = WritePhoto();
    Session s(temp.path());
    std::string why;
    ASSERT_TRUE(s.Start(QStandardPaths::findExecutable("xvfb-run"), photoPath, &why)) << why;

    const QString project = temp.filePath("kept.vlx");
    // The window's title as the X server has it, marked "*" while unsaved.
    const auto titled = [](Session& s, const char* name, bool modified) {
        return !s.WindowId(QString::fromLatin1(name) + (modified ? "\\* - Velora" : " - Velora")).isEmpty();
    };
    const auto onPhoto = [&s](double fx, double fy) { return s.PhotoPoint(kPhotoSize, fx, fy); };
    const auto across = [&s](double fy) {
        std::vector<QPoint> points;
        for (double fx = 0.2; fx <= 0.81; fx += 0.05) points.push_back(s.PhotoPoint(kPhotoSize, fx, fy));
        return points;
    };
    // The pixel at (0.35, fy) of the photo as the named step's screenshot showed it.
    const auto same = [&](Session& s, const QImage& screen, const char* step, double fy) {
        return Distance(screen.pixel(onPhoto(0.35, fy)), s.shots.at(step).pixel(onPhoto(0.35, fy))) <= 2;
    };
    const auto undo = [](Session& s) { s.Keys({"ctrl+z"}); };
    const auto redo = [](Session& s) { s.Keys({"ctrl+shift+z"}); };

    const std::vector<Step> steps = {
        {"opened", nullptr,
         [&](Session& s, const QImage& screen) {
             return s.Shown("documentArea") && qRed(screen.pixel(onPhoto(0.25, 0.5))) > 40 &&
                    titled(s, "photo\\.png", false);
         },
         [](Session&, const QImage&) {}},
        {"painted", [&](Session& s) { s.Drag(across(0.5)); },
         [&](Session& s, const QImage& screen) {
             return !same(s, screen, "opened", 0.5) && titled(s, "photo\\.png", true);
         },
         [](Session&, const QImage&) {}},
        {"undo keeps the photo's mark", undo,
         [&](Session& s, const QImage& screen) { return same(s, screen, "opened", 0.5); },
         [&](Session& s, const QImage&) { EXPECT_TRUE(titled(s, "photo\\.png", true)) << "never saved"; }},
        {"redo", redo, [&](Session& s, const QImage& screen) { return same(s, screen, "painted", 0.5); },
         [](Session&, const QImage&) {}},
        {"save project panel", [](Session& s) { s.Keys({"ctrl+shift+s"}); },
         [](Session& s, const QImage&) { return !s.WindowId("Save Project").isEmpty(); },
         [](Session&, const QImage&) {}},
        {"saved",
         [&](Session& s) {
             s.Focus("Save Project");
             s.KeysTo("Save Project", {"ctrl+a", "BackSpace"});
             s.TypeTo("Save Project", project);
             s.KeysTo("Save Project", {"Return"});
         },
         [&](Session& s, const QImage&) { return QFile::exists(project) && titled(s, "kept\\.vlx", false); },
         [&](Session& s, const QImage& screen) { EXPECT_TRUE(same(s, screen, "painted", 0.5)); }},
        {"painted again",
         [&](Session& s) {
             s.Focus("kept\\.vlx - Velora");
             s.Drag(across(0.7));
         },
         [&](Session& s, const QImage& screen) {
             return !same(s, screen, "saved", 0.7) && titled(s, "kept\\.vlx", true);
         },
         [](Session&, const QImage&) {}},
        {"undo back to the saved state", undo,
         [&](Session& s, const QImage& screen) {
             return same(s, screen, "saved", 0.7) && titled(s, "kept\\.vlx", false);
         },
         [&](Session& s, const QImage& screen) { EXPECT_TRUE(same(s, screen, "painted", 0.5)); }},
        {"redo away from it", redo,
         [&](Session& s, const QImage& screen) {
             return same(s, screen, "painted again", 0.7) && titled(s, "kept\\.vlx", true);
         },
         [](Session&, const QImage&) {}},
        {"undo before it", [](Session& s) { s.Keys({"ctrl+z", "ctrl+z"}); },
         [&](Session& s, const QImage& screen) {
             return same(s, screen, "opened", 0.5) && titled(s, "kept\\.vlx", true);
         },
         [](Session&, const QImage&) {}},
        {"redo to it", redo,
         [&](Session& s, const QImage& screen) {
             return same(s, screen, "saved", 0.5) && titled(s, "kept\\.vlx", false);
         },
         [](Session&, const QImage&) {}},
        {"quit asks nothing", [](Session& s) { s.Keys({"ctrl+q"}); },
         [](Session& s, const QImage&) { return !s.Running(); },
         [&](Session&, const QImage&) { EXPECT_TRUE(QFile::exists(project)); }},
    };
    RunSteps(s, steps, "saved state ");
}

// ---- Quitting right after a save ----

// Save Project As... under a new name, and Quit 20 ms after the panel's
// Return: the program writes the document first, its overlay "Saving
// Document..." showing over the picture, and then ends without a question
// (the work is kept). Once for a photo saved as a project for the first
// time, once for that project opened from its file. The program's timing
// trace shows that the Quit arrived while the save waited (a round whose
// Quit came later, or was lost to the panel, is run again) and that the
// overlay was painted before the save began; every screen dump taken while
// the trace shows the save running (the program paints nothing then) shows
// the overlay, as many as the save's time allows, none on a quick one. Each
// round has an X server of its own. Whenever the window is found gone the
// file is there, and it opens as a project. The first such dump of each
// round is kept as "save quit <round> saving.png" in $VELORA_WINDOW_SHOTS.
TEST_F(WindowDrivingTest, QuitRightAfterSaveAsWritesTheProjectFirst) {
    // A photo large enough that its document takes a moment to write.
    constexpr QSize kSize(4000, 3000);
    QImage photo(kSize, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            photo.setPixel(x, y, qRgb(x * 255 / kSize.width(), 120, y * 255 / kSize.height()));
        }
    }
    const QString photoPath = temp.filePath("photo.png");
    ASSERT_TRUE(photo.save(photoPath));
    const QString trace = temp.filePath("trace.txt");
    std::string why;

    const struct {
        const char* name;
        QString open, title, saved;
    } rounds[] = {
        {"photo", photoPath, "photo\\.png", temp.filePath("first.vlx")},
        {"project", temp.filePath("first.vlx"), "first\\.vlx", temp.filePath("kept.vlx")},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        // Each round on an X server of its own.
        const QString folder = temp.filePath(QString::fromLatin1(round.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        Session s(folder);
        ASSERT_TRUE(s.StartServer(QStandardPaths::findExecutable("xvfb-run"), &why)) << why;
        const QString title = round.title + " - Velora";
        bool quitWhileSaveWaited = false;
        constexpr int kAttempts = 4;
        for (int attempt = 0; attempt < kAttempts && !quitWhileSaveWaited; ++attempt) {
            SCOPED_TRACE(attempt);
            s.StopProgram();
            QFile::remove(round.saved);
            QFile::remove(trace);
            ASSERT_TRUE(s.StartProgram({round.open}, {{"VELORA_TRACE", trace}}, &why)) << why;
            // Where the overlay's dark panel lies: in the middle of the
            // document area, up and left of its text.
            const auto panelPoint = [](Session& s) { return s.Rect("documentArea").center() - QPoint(100, 36); };
            const std::vector<Step> steps = {
                {"opened", nullptr,
                 [&](Session& s, const QImage&) {
                     return s.Shown("documentArea") && !s.Shown("progressOverlay") && !s.WindowId(title).isEmpty() &&
                            s.Rect("tab.Layers").isValid();
                 },
                 [&](Session& s, const QImage& screen) {
                     EXPECT_TRUE(s.Running());
                     EXPECT_GT(qGray(screen.pixel(panelPoint(s))), 60) << "the picture shows there";
                 }},
                {"save project panel",
                 [&](Session& s) {
                     s.Focus(title);
                     s.Keys({"ctrl+shift+s"});
                 },
                 [](Session& s, const QImage&) { return !s.WindowId("Save Project").isEmpty(); },
                 [&](Session&, const QImage&) { EXPECT_FALSE(QFile::exists(round.saved)); }},
            };
            RunSteps(s, steps, (std::string("save quit ") + round.name + " ").c_str());
            if (HasFatalFailure()) return;
            const QImage opened = s.shots.at("opened");
            const QPoint panel = panelPoint(s);
            // The overlay: its dark panel over the picture, with light text
            // across its middle.
            const auto overlayShown = [&](const QImage& screen) {
                const int dark = qGray(screen.pixel(panel));
                int light = 0;
                for (int y = panel.y() + 14; y < panel.y() + 30; ++y) {
                    for (int x = panel.x() + 30; x < panel.x() + 170; ++x) light += qGray(screen.pixel(x, y)) > 180;
                }
                return dark > 10 && dark < qGray(opened.pixel(panel)) - 40 && light > 3;
            };

            s.Focus("Save Project");
            s.KeysTo("Save Project", {"ctrl+a", "BackSpace"});
            s.TypeTo("Save Project", QFileInfo(round.saved).fileName());
            // Return in the panel, and Quit in the window 20 ms later (in one
            // run of the tool, for the timing). The Return is typed into the
            // focused panel, as KeysTo does: aimed at the panel's window, its
            // release would go to that window alone, gone by then, and the
            // tool would stop there.
            const QString panelId = s.WindowId("Save Project"), windowId = s.WindowId(title);
            ASSERT_FALSE(panelId.isEmpty());
            ASSERT_FALSE(windowId.isEmpty());
            const qint64 returnNs = SxPlatform::MonotonicNanoseconds();
            s.Tool("xdotool", {"windowfocus", "--sync", panelId, "key", "Return", "sleep", "0.02", "windowfocus",
                               "--sync", windowId, "key", "ctrl+q"});

            // The Quit (the first shortcut after the Return) reached the
            // window before the save began; else it came too late to show
            // anything, or was lost.
            const auto quitWhileSaveWaited = [&] {
                const qint64 quitNs = s.TracedNs("input.shortcut", returnNs);
                const qint64 saveNs = s.TracedNs("project.save.start", returnNs);
                return quitNs >= 0 && (saveNs < 0 || quitNs < saveNs);
            };
            // While the trace shows the save begun and not done, the main
            // thread is in it and paints nothing: the screen shows what was
            // painted before it. Screen dumps begun and ended in that time
            // are kept (and read afterwards: a dump alone is quick).
            const auto saving = [&] {
                return s.TracedNs("project.save.start", returnNs) >= 0 &&
                       s.TracedNs("project.save.done", returnNs) < 0;
            };
            QElapsedTimer clock;
            clock.start();
            qint64 windowGoneMs = -1, fileMs = -1;
            bool fileWhenWindowGone = false;
            QStringList dumps;
            while (clock.elapsed() < kProgramEndTimeoutMs) {
                const bool running = s.Running();
                // The window first, then the file: a window found gone before
                // the file was there is never taken for one that waited. (The
                // title names the new document once it is written.)
                const bool shown = running && !s.WindowId(".* - Velora").isEmpty();
                const bool file = QFile::exists(round.saved);
                if (file && fileMs < 0) fileMs = clock.elapsed();
                if (!shown && windowGoneMs < 0) {
                    windowGoneMs = clock.elapsed();
                    fileWhenWindowGone = file;
                }
                if (!running) break;
                // Written, and a while later the trace shows no Quit that came
                // while the save waited: the Quit was lost, or came after the
                // save began (one that came in time ends the program, however
                // long that takes).
                if (fileMs >= 0 && clock.elapsed() > fileMs + 3000 && !quitWhileSaveWaited()) break;
                if (shown && dumps.size() < 10 && saving()) {
                    const QString dump = temp.filePath(QStringLiteral("saving %1.xwd").arg(dumps.size()));
                    s.Tool("xwd", {"-root", "-silent", "-out", dump});
                    if (saving()) {
                        dumps << dump;
                    } else {
                        QFile::remove(dump);
                    }
                }
                QThread::msleep(10);
            }
            if (!quitWhileSaveWaited() && attempt < kAttempts - 1) continue;
            // Only the timing: a machine too loaded to hand the key over
            // within the save's wait cannot show what follows it (the
            // controller's tests cover that order with a clock of their own).
            if (!quitWhileSaveWaited())
                GTEST_SKIP() << "the Quit never arrived while the save waited, in " << kAttempts
                             << " tries: the machine is too slow for this timing";

            ASSERT_FALSE(s.Running()) << "the program never ended:\n" << s.ProgramOutput();
            ASSERT_GE(fileMs, 0) << "the document was never written";
            EXPECT_TRUE(fileWhenWindowGone) << "the window went " << windowGoneMs
                                            << " ms after Quit, before the file (" << fileMs << " ms)";
            // The overlay, as the program reports it: painted after the
            // Return and before the save began.
            const qint64 overlayNs = s.TracedNs("overlay.frame", returnNs);
            const qint64 saveNs = s.TracedNs("project.save.start", returnNs);
            EXPECT_TRUE(overlayNs >= 0 && overlayNs < saveNs)
                << "the overlay was not painted before the document was written (overlay " << overlayNs
                << " ns, save " << saveNs << " ns)";
            // And on the screen, in every dump taken while the save ran (a
            // quick save may leave none).
            const QString keep = qEnvironmentVariable("VELORA_WINDOW_SHOTS");
            for (int i = 0; i < dumps.size(); ++i) {
                SCOPED_TRACE(dumps[i].toStdString());
                const QImage screen = WindowDriving::ReadXwd(dumps[i]);
                QFile::remove(dumps[i]);
                ASSERT_FALSE(screen.isNull());
                EXPECT_TRUE(overlayShown(screen)) << "a screen dump taken while the save ran shows no overlay";
                if (!keep.isEmpty() && i == 0) {
                    QDir().mkpath(keep);
                    screen.save(
                        QStringLiteral("%1/save quit %2 saving.png").arg(keep, QString::fromLatin1(round.name)));
                }
            }
            const ProjectRead read = ReadProjectFile(QFile::encodeName(round.saved).toStdString());
            ASSERT_TRUE(read.status.ok()) << read.status.message;
            EXPECT_EQ(QFileInfo(round.saved).dir().entryList({"*.vlx"}, QDir::Files).size(),
                      &round == &rounds[0] ? 1 : 2)
                << "nothing else beside it";
        }
    }
}

// ---- Quitting while an export is written ----

// A 24-megapixel photo with fine detail everywhere (its PNG takes a while to
// encode), as a JPEG.
QString WriteLargePhoto(const QString& path) {
    QImage photo(6000, 4000, QImage::Format_RGB32);
    uint32_t seed = 2463534242u;
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const int n = int(seed & 31);
            row[x] = qRgb((x / 7 + n) & 255, (y / 5 + 2 * n) & 255, ((x + y) / 11 + n) & 255);
        }
    }
    return photo.save(path, "JPEG", 90) ? path : QString();
}

// Quit 0.1 s after a large PNG export starts: the window stays, its overlay
// saying "Finishing Export...", until the file is complete; then the
// program ends. The program's timing trace shows that the Quit arrived
// before the file was named (else the run skips: the machine was too slow
// for the timing) and that the overlay was painted after the Quit and
// before the file was named. Whenever the window is found gone the file is
// there, and right after the program ends it decodes in full, with nothing
// half written beside it. Screenshots taken while the trace shows the
// overlay painted after the Quit and the file not yet named show it (as many
// as the write's time allows); the first is kept as "export quit 02
// finishing export.png" in $VELORA_WINDOW_SHOTS.
TEST_F(WindowDrivingTest, QuitWhileALargeExportIsWrittenKeepsTheWindowUntilTheFileIsComplete) {
    ASSERT_TRUE(QDir(temp.path()).mkdir("pictures"));
    const QString photoPath = WriteLargePhoto(temp.filePath("pictures/photo.jpg"));
    ASSERT_FALSE(photoPath.isEmpty());
    const QString exported = temp.filePath("pictures/big.png");
    Session s(temp.path());
    // On one processor the PNG takes seconds to encode (on many, the file
    // could be complete before a screenshot of the overlay is).
    s.RunProgramsOnOneCore();
    std::string why;
    ASSERT_TRUE(s.Start(QStandardPaths::findExecutable("xvfb-run"), photoPath, &why)) << why;
    const QString kTitle = QStringLiteral("photo\\.jpg - Velora");

    const std::vector<Step> steps = {
        {"large photo opened", nullptr,
         [&](Session& s, const QImage&) {
             return s.Shown("documentArea") && !s.Shown("progressOverlay") && !s.WindowId(kTitle).isEmpty() &&
                    s.Rect("tab.Layers").isValid();
         },
         [&](Session& s, const QImage&) { EXPECT_TRUE(s.Running()); }},
        {"export panel",
         [&](Session& s) {
             s.Focus(kTitle);
             s.Keys({"ctrl+e"});
         },
         [&](Session& s, const QImage&) { return s.Shown("fileNameEdit") && !s.WindowId("Export Picture").isEmpty(); },
         [&](Session&, const QImage&) { EXPECT_FALSE(QFile::exists(exported)); }, "Export Picture", "exportPanel"},
    };
    RunSteps(s, steps, "export quit ");
    if (HasFatalFailure()) return;

    s.KeysTo("Export Picture", {"ctrl+a", "BackSpace"});
    s.TypeTo("Export Picture", "big.png");
    // The export starts with Return; the program is told to quit 0.1 s later
    // (the window has the keyboard again once it takes input).
    const qint64 returnNs = SxPlatform::MonotonicNanoseconds();
    s.KeysTo("Export Picture", {"Return"});
    QThread::msleep(100);
    s.Focus(kTitle);
    s.Keys({"ctrl+q"});

    // From the trace: the Quit (the first shortcut after the Return), the
    // export's file named (the first file named after it), and the overlay's
    // frames painted after the Quit.
    const auto quitNs = [&] { return s.TracedNs("input.shortcut", returnNs); };
    const auto namedNs = [&] { return s.TracedNs("file.rename.start", returnNs); };
    const auto overlayFrames = [&] {
        const qint64 quit = quitNs();
        return quit < 0 ? std::vector<qint64>() : s.TracedTimes("overlay.frame", quit);
    };
    QElapsedTimer clock;
    clock.start();
    qint64 windowGoneMs = -1, fileMs = -1, overlaySeenMs = -1;
    bool overlayLost = false;
    bool fileWhenWindowGone = false;
    // Screenshots with the overlay's place (260 x 90 in the middle of the
    // document area).
    std::vector<std::pair<QImage, QRect>> finishing;
    while (clock.elapsed() < kProgramEndTimeoutMs) {
        const bool running = s.Running();
        // The window first, then the file: a window found gone before the
        // file was there is never taken for one that waited.
        const bool shown = running && !s.WindowId(kTitle).isEmpty();
        const bool file = QFile::exists(exported);
        if (file && fileMs < 0) fileMs = clock.elapsed();
        if (!shown && windowGoneMs < 0) {
            windowGoneMs = clock.elapsed();
            fileWhenWindowGone = file;
        }
        if (!running) break;
        // Written, and a while later no Quit in the trace: it was lost.
        if (fileMs >= 0 && clock.elapsed() > fileMs + 10000 && quitNs() < 0) break;
        // Once it shows, the overlay stays for as long as the file is missing.
        const bool overlayShown = shown && s.Shown("progressOverlay");
        if (overlayShown && overlaySeenMs < 0) overlaySeenMs = clock.elapsed();
        if (overlaySeenMs >= 0 && shown && !overlayShown && !QFile::exists(exported) && s.Running() &&
            !s.WindowId(kTitle).isEmpty()) {
            overlayLost = true;
        }
        // A screenshot begun after the overlay's second frame since the Quit
        // (so the first is on the screen) and ended before the file is named
        // (the overlay stays until then).
        if (shown && finishing.size() < 5 && overlayFrames().size() >= 2 && namedNs() < 0) {
            const QRect area = s.Rect("documentArea");
            const QImage screen = s.Screenshot(QString(), QString());
            if (!screen.isNull() && area.isValid() && namedNs() < 0) {
                finishing.emplace_back(screen, QRect(area.left() + (area.width() - 260) / 2,
                                                     area.top() + (area.height() - 90) / 2, 260, 90));
            }
        }
        QThread::msleep(20);
    }
    // Only the timing: a Quit that arrived once the file was named, or never,
    // shows nothing of the wait.
    if (quitNs() < 0 || (namedNs() >= 0 && quitNs() > namedNs())) {
        GTEST_SKIP() << "the Quit arrived after the export was written, or never: the machine is too slow for "
                        "this timing";
    }
    if (s.Running()) {
        const QString keep = qEnvironmentVariable("VELORA_WINDOW_SHOTS");
        if (!keep.isEmpty()) s.Screenshot(QString(), QString()).save(keep + QStringLiteral("/export quit 03 still running.png"));
    }
    ASSERT_FALSE(s.Running()) << "the program never ended:\n" << s.ProgramOutput();
    ASSERT_GE(windowGoneMs, 0);
    ASSERT_GE(fileMs, 0) << "nothing was written";
    EXPECT_TRUE(fileWhenWindowGone) << "the window went " << windowGoneMs << " ms after Quit, before the file ("
                                    << fileMs << " ms)";
    EXPECT_FALSE(overlayLost) << "the overlay went while the file was written";
    // The overlay, as the program reports it: painted after the Quit, before
    // the file was named.
    const std::vector<qint64> frames = overlayFrames();
    EXPECT_TRUE(!frames.empty() && frames.front() < namedNs())
        << "the overlay was not painted while the file was written (Quit " << quitNs() << " ns, overlay "
        << (frames.empty() ? -1 : frames.front()) << " ns, file named " << namedNs() << " ns)";
    // And on the screen: a dark panel with light text over the picture.
    const QString keep = qEnvironmentVariable("VELORA_WINDOW_SHOTS");
    for (size_t i = 0; i < finishing.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [screen, overlay] = finishing[i];
        if (!keep.isEmpty() && i == 0) {
            QDir().mkpath(keep);
            screen.save(keep + QStringLiteral("/export quit 02 finishing export.png"));
        }
        int light = 0;
        for (int x = overlay.left() + 10; x < overlay.right() - 10; ++x) {
            if (qGray(screen.pixel(x, overlay.center().y() - overlay.height() / 6)) > 180) ++light;
        }
        EXPECT_LT(qGray(screen.pixel(overlay.topLeft() + QPoint(12, 12))), 110);
        EXPECT_GT(light, 3) << "the overlay's text";
    }

    // Right after the end: the whole picture, and nothing else beside the photo.
    QImageReader reader(exported);
    const QImage written = reader.read();
    EXPECT_EQ(written.size(), QSize(6000, 4000)) << reader.errorString().toStdString();
    EXPECT_EQ(QDir(temp.filePath("pictures")).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"big.png", "photo.jpg"}));
}

}  // namespace
