// The real program on an X server: `velora --screenshot` under xvfb-run,
// first without a photo (the start picture), then with a photo named on the
// command line (its first render). The screenshots' pixels are checked.
// Skipped where xvfb-run is not installed.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/QtTestApp.h"
#include "support/WindowSession.h"

#ifndef VELORA_APP_EXECUTABLE
#error "VELORA_APP_EXECUTABLE is set by tests/CMakeLists.txt"
#endif

namespace {

bool Greyish(QRgb pixel) {
    return std::abs(qRed(pixel) - qGreen(pixel)) <= 6 && std::abs(qGreen(pixel) - qBlue(pixel)) <= 6;
}

class WindowScreenshotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }

    void SetUp() override {
        xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfbRun.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_TRUE(temp.isValid());
    }

    // Runs the program with the arguments; the screenshot it saved.
    QImage Run(const QStringList& arguments, const QString& screenshot) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the X server, not offscreen
        env.insert(QStringLiteral("XDG_DATA_HOME"), temp.filePath("data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath("config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path());
        // libxkbcommon-x11 hands strndup buffers that are not NUL-terminated,
        // which AddressSanitizer's strict string checks report although
        // strndup reads only n bytes: the X program runs without them.
        if (env.contains(QStringLiteral("ASAN_OPTIONS"))) {
            QStringList options = env.value(QStringLiteral("ASAN_OPTIONS")).split(QLatin1Char(':'));
            options.removeIf([](const QString& o) { return o.startsWith(QLatin1String("strict_string_checks")); });
            env.insert(QStringLiteral("ASAN_OPTIONS"), options.join(QLatin1Char(':')));
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList all = WindowDriving::ServerNumberArguments();
        all << QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1400x1000x24"),
                           QStringLiteral(VELORA_APP_EXECUTABLE), QStringLiteral("--screenshot"), screenshot};
        all << arguments;
        process.start(xvfbRun, all);
        const bool finished = process.waitForFinished(120000);
        const std::string output = process.readAll().toStdString();
        EXPECT_TRUE(finished) << output;
        EXPECT_EQ(process.exitCode(), 0) << output;
        return QImage(screenshot).convertToFormat(QImage::Format_RGB32);
    }

    QString xvfbRun;
    QTemporaryDir temp;
};

TEST_F(WindowScreenshotTest, StartPictureThenTheRenderedPhoto) {
    // A saturated photo: red to yellow. Black and White renders it grey.
    QImage photo(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(230, x * 200 / photo.width(), 20));
    }
    const QString photoPath = temp.filePath("photo.png");
    ASSERT_TRUE(photo.save(photoPath));

    const QImage before = Run({}, temp.filePath("before.png"));
    ASSERT_FALSE(before.isNull());
    const QImage after = Run({photoPath}, temp.filePath("after.png"));
    ASSERT_FALSE(after.isNull());
    ASSERT_EQ(before.size(), after.size());

    // The header strip below the menu bar: its dark grey, in both.
    const QPoint header(before.width() / 2, 45);
    EXPECT_EQ(before.pixel(header), qRgb(58, 58, 60));
    EXPECT_EQ(after.pixel(header), qRgb(58, 58, 60));

    // The document area's centre: the start picture's dark ground before, a
    // grey rendered photo after (no trace of the red).
    const QPoint centre((before.width() - 290) / 2, 66 + (before.height() - 66) / 2);
    const QRgb start = before.pixel(centre);
    const QRgb rendered = after.pixel(centre);
    EXPECT_LT(qRed(start), 80);
    EXPECT_NE(start, rendered);
    EXPECT_TRUE(Greyish(rendered)) << std::hex << rendered;
    EXPECT_GT(qRed(rendered), 60);

    // The Layers panel is open and, after the photo, shows its layer's row
    // (a blue row picture) at the top of the side column.
    auto bluishIn = [](const QImage& shot, QRect area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = shot.pixel(x, y);
                if (qBlue(p) > qRed(p) + 40) ++count;
            }
        }
        return count;
    };
    const QRect rows(before.width() - 285, 90, 280, 110);
    EXPECT_EQ(bluishIn(before, rows), 0);
    EXPECT_GT(bluishIn(after, rows), 2000);
    // The Layers tab button is the active one (its blue mark) in both.
    const QRect tabs(before.width() - 360, 20, 360, 66);
    EXPECT_GT(bluishIn(before, tabs), 30);
    EXPECT_GT(bluishIn(after, tabs), 30);
}

}  // namespace
