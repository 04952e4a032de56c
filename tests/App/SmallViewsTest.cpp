// The small views' mouse behaviour and drawing.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "App/SmallViews.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"

namespace {

// Every test here builds widgets, so the suite calls TestApplication once, before any of its tests
// run.
class SmallViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApplication();
    }
};

// The log records the order of events: the mouse-down action must run on the press alone, before
// the release produces clicked.
TEST_F(SmallViews, MouseDownButtonActsOnPressAndOnRelease) {
    MouseDownButton button("Original");
    QObject owner;
    std::vector<std::string> log;
    button.setTarget(&owner);
    button.setMouseDownEvent([&](MouseDownButton* sender) {
        EXPECT_EQ(sender, &button);
        log.push_back("down");
    });
    QObject::connect(&button, &QPushButton::clicked, [&] { log.push_back("clicked"); });
    button.show();

    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(log, std::vector<std::string>{"down"});
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"down", "clicked"}));
    // The target set before the events is still held after them.
    EXPECT_EQ(button.target(), &owner);
    EXPECT_TRUE(button.acceptsFirstMouse());
}

// Together the cases show that the mouse-down action runs only when the button is enabled, has a
// target, and is pressed with the left button. Without a target or an action, the ordinary clicked
// signal still fires.
TEST_F(SmallViews, MouseDownButtonWithoutActionOrEnabledState) {
    struct Case {
        const char* what;
        bool enabled, withTarget, withAction;
        Qt::MouseButton mouse;
        std::vector<std::string> expected;
    } cases[] = {
        {"disabled", false, true, true, Qt::LeftButton, {}},
        {"no target", true, false, true, Qt::LeftButton, {"clicked"}},
        {"no action", true, true, false, Qt::LeftButton, {"clicked"}},
        {"right button", true, true, true, Qt::RightButton, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a fresh button, owner and log, so no event or target carries over from
        // the case before.
        MouseDownButton button("B");
        QObject owner;
        std::vector<std::string> log;
        if (c.withTarget) button.setTarget(&owner);
        if (c.withAction) button.setMouseDownEvent([&](MouseDownButton*) { log.push_back("down"); });
        QObject::connect(&button, &QPushButton::clicked, [&] { log.push_back("clicked"); });
        button.setEnabled(c.enabled);
        button.show();
        QTest::mouseClick(&button, c.mouse);
        EXPECT_EQ(log, c.expected);
    }
}

// The button holds its target weakly: deleting the owner makes target() return null, and later
// clicks no longer run the action.
TEST_F(SmallViews, MouseDownButtonForgetsADeletedTarget) {
    MouseDownButton button("B");
    auto owner = std::make_unique<QObject>();
    int downs = 0;
    button.setTarget(owner.get());
    button.setMouseDownEvent([&](MouseDownButton*) { ++downs; });
    button.show();
    owner.reset();
    EXPECT_EQ(button.target(), nullptr);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(downs, 0);
}

// A window with a button and the progress overlay over it; clicks are sent
// through the window, so they reach whatever widget lies under the pointer.
class HudWindow {
public:
    // Layout: the button covers 10..190 by 10..90, and the overlay covers the whole window on top
    // of it. The overlay's label spans 20..180 by 40..60, so (100, 50) lies on the label and (30,
    // 20) on bare overlay over the button.
    HudWindow() {
        window.resize(200, 100);
        button = new QPushButton("Below", &window);
        button->setGeometry(10, 10, 180, 80);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        hud = new HUDView(&window);
        hud->setGeometry(0, 0, 200, 100);
        text = new QLabel("Rendering...", hud);
        text->setGeometry(20, 40, 160, 20);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitLimitMs));
    }
    // Sending the click to the window handle, not to a widget, lets Qt pick the receiver by
    // position, as a real pointer would.
    void Click(QPoint p) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, p); }

    QWidget window;
    QPushButton* button;
    HUDView* hud;
    QLabel* text;
    int clicks = 0;
};

// Neither click reaches the button, whether on the label or on bare overlay. childAt is expected
// to name the overlay itself, even at a point on its label.
TEST_F(SmallViews, VisibleOverlaySwallowsClicks) {
    HudWindow w;
    w.Click(QPoint(100, 50));  // on the overlay's text
    w.Click(QPoint(30, 20));
    EXPECT_EQ(w.clicks, 0);
    EXPECT_EQ(w.window.childAt(100, 50), w.hud);
    EXPECT_EQ(w.hud->hitTest(QPoint(100, 50)), w.hud);
    EXPECT_TRUE(w.hud->acceptsFirstMouse());

    // Once the overlay is hidden, the same point hit-tests to nothing, and clicks reach the button
    // beneath.
    w.hud->hide();
    EXPECT_EQ(w.hud->hitTest(QPoint(100, 50)), nullptr);
    w.Click(QPoint(30, 20));
    EXPECT_EQ(w.clicks, 1);
    EXPECT_EQ(w.window.childAt(100, 50), w.button);
}

// Unlike the overlay, the frame passes a click at its centre through to the button under it.
TEST_F(SmallViews, SelectiveColorFrameIsRedAndLetsClicksThrough) {
    QWidget window;
    window.resize(120, 80);
    auto* button = new QPushButton("Below", &window);
    button->setGeometry(0, 0, 120, 80);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto* frame = new HUDSelectiveColor(&window);
    frame->setGeometry(0, 0, 120, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitLimitMs));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_EQ(clicks, 1);

    QImage image(frame->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Rendering into a transparent image makes every pixel the frame leaves undrawn read with
    // alpha 0.
    frame->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // 5 wide and centred on the bounds: two and a half pixels fall inside.
    EXPECT_EQ(image.pixel(0, 40), qRgba(255, 0, 0, 255));
    EXPECT_EQ(image.pixel(1, 40), qRgba(255, 0, 0, 255));
    // (60, 79) is on the bottom row, so the bottom edge is drawn as well as the left.
    EXPECT_EQ(image.pixel(60, 79), qRgba(255, 0, 0, 255));
    // Column 3 lies past the 2.5-pixel band, and the centre is empty: only the border is painted.
    EXPECT_EQ(qAlpha(image.pixel(3, 40)), 0);
    EXPECT_EQ(qAlpha(image.pixel(60, 40)), 0);
}

TEST_F(SmallViews, BackgroundPatternTiles) {
    BackgroundDocPattern pattern;
    ASSERT_FALSE(pattern.backgroundImage().isNull()) << "bkgnd-pattern.png is missing from the resources";
    const QSize tile = pattern.backgroundImage().size();
    // Two tiles plus 5 pixels, so the render must repeat the tile and also cut a partial tile at
    // the right and bottom.
    pattern.resize(tile.width() * 2 + 5, tile.height() * 2 + 5);
    QImage image(pattern.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    pattern.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The tile is converted to the render target's format, so its pixel values compare directly.
    const QImage opaqueTile = pattern.backgroundImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Every third pixel is compared with the tile pixel at x mod width and y mod height.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            ASSERT_EQ(image.pixel(x, y), opaqueTile.pixel(x % tile.width(), y % tile.height())) << x << "," << y;
}

TEST_F(SmallViews, FirstClickViews) {
    AcceptsFirstMouse view;
    AcceptsFirstMouseImageView image;
    EXPECT_TRUE(view.acceptsFirstMouse());
    EXPECT_TRUE(image.acceptsFirstMouse());
}

}  // namespace
