// The side panels and their tabs, the progress overlay and the deferred calls
// on the event loop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/PanelTabs.h"
#include "App/ProgressOverlay.h"
#include "App/QtScheduler.h"
#include "Foundation/SxJobs.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"

namespace {

class PanelTabsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApplication();
    }
};

// Each row gives the panels a tab shows and the five button images it expects. The loop reads
// images by the tab's integer value, so each list must follow PanelTab's order (the one in the
// field comment), and kPanelTabCount must not exceed five. Only Borders shows no panel.
TEST(PanelTabState, TheTabTable) {
    struct Case {
        PanelTab tab;
        bool layers, adjust, overlay, style;
        std::vector<QString> images;  // Layers, Style, Adjust, Overlay, Borders
    } cases[] = {
        {PanelTab::Layers, true, false, false, false,
         {"tab-layers-active.png", "tab-style.png", "tab-adjust.png", "tab-overlay.png", "tab-border-filler.png"}},
        {PanelTab::Style, false, false, false, true,
         {"tab-layers.png", "tab-style-active.png", "tab-adjust.png", "tab-overlay.png", "tab-border-filler.png"}},
        {PanelTab::Adjust, false, true, false, false,
         {"tab-layers.png", "tab-style.png", "tab-adjust-active.png", "tab-overlay.png", "tab-border-filler.png"}},
        {PanelTab::Overlay, false, false, true, false,
         {"tab-layers.png", "tab-style.png", "tab-adjust.png", "tab-overlay-active.png", "tab-border-filler.png"}},
        {PanelTab::Borders, false, false, false, false,
         {"tab-layers.png", "tab-style.png", "tab-adjust.png", "tab-overlay.png", "tab-border-filler.png"}},
    };
    for (const Case& c : cases) {
        // Failures are tagged with the tab's integer, so a broken row can be told apart from the
        // others.
        SCOPED_TRACE(int(c.tab));
        const PanelTabState state = PanelTabStateFor(c.tab);
        EXPECT_EQ(state.Shows(SidePanel::Layers), c.layers);
        EXPECT_EQ(state.Shows(SidePanel::Adjust), c.adjust);
        EXPECT_EQ(state.Shows(SidePanel::Overlay), c.overlay);
        EXPECT_EQ(state.Shows(SidePanel::Style), c.style);
        // Only the pressed tab's own button takes the "-active" picture; every other button, and
        // every button for Borders, keeps its plain one.
        for (int i = 0; i < kPanelTabCount; ++i) EXPECT_EQ(state.ButtonImage(PanelTab(i)), c.images[size_t(i)]);
    }
}

// Nothing links the buttons to the panels except the lambda below, which passes each pressed tab
// to both. The test therefore checks what the buttons emit and how each side reacts to the same
// tab.
TEST_F(PanelTabsTest, ButtonsReportTabsAndPanelsFollow) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* tabs = new TabButtons(&window);
    auto* panels = new SidePanels(&window);
    column->addWidget(tabs);
    column->addWidget(panels);
    QObject::connect(tabs, &TabButtons::tabPressed, [&](PanelTab tab) {
        tabs->showTab(tab);
        panels->showTab(tab);
    });
    window.resize(340, 500);
    window.show();
    // Visibility and synthetic clicks only mean something once the window is really exposed; the
    // wait is capped by kWaitLimitMs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitLimitMs));

    // Before the first tab no panel is shown and every button is normal.
    for (int i = 0; i < kSidePanelCount; ++i) EXPECT_FALSE(panels->panel(SidePanel(i))->isVisible());
    // With no tab chosen yet, buttonImage returns the plain picture, not the active one.
    EXPECT_EQ(tabs->buttonImage(PanelTab::Layers), "tab-layers.png");
    // The buttons show the pictures at their size.
    EXPECT_EQ(tabs->button(PanelTab::Layers)->size(), QSize(67, 32));
    EXPECT_FALSE(tabs->button(PanelTab::Layers)->icon().isNull());

    // Collects visibility by SidePanel index. The Style press gives {false, false, false, true},
    // so Style is panel 3; Overlay gives index 2.
    const auto visible = [&] {
        std::vector<bool> v;
        for (int i = 0; i < kSidePanelCount; ++i) v.push_back(panels->panel(SidePanel(i))->isVisible());
        return v;
    };
    QTest::mouseClick(tabs->button(PanelTab::Style), Qt::LeftButton);
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(tabs->buttonImage(PanelTab::Style), "tab-style-active.png");
    // Pressing the active tab again keeps the same state.
    QTest::mouseClick(tabs->button(PanelTab::Style), Qt::LeftButton);
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false, true}));
    QTest::mouseClick(tabs->button(PanelTab::Overlay), Qt::LeftButton);
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(tabs->buttonImage(PanelTab::Style), "tab-style.png");
    // Borders hides every panel and shows every button normal.
    QTest::mouseClick(tabs->button(PanelTab::Borders), Qt::LeftButton);
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false, false}));
    // The expected names come from TabButtonImage with the active flag off, not from literal
    // strings.
    for (int i = 0; i < kPanelTabCount; ++i)
        EXPECT_EQ(tabs->buttonImage(PanelTab(i)), TabButtonImage(PanelTab(i), false));
    // A disabled button sends nothing.
    tabs->button(PanelTab::Layers)->setEnabled(false);
    // A disabled QToolButton emits no click, so tabPressed never fires and every panel stays
    // hidden.
    QTest::mouseClick(tabs->button(PanelTab::Layers), Qt::LeftButton);
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false, false}));
}

// The panels are a top-level widget here. Adjust is chosen before show so its view is visible and
// fills the whole 253 by 400 area.
TEST_F(PanelTabsTest, PanelsPlaceTheirViews) {
    SidePanels panels;
    panels.resize(253, 400);
    panels.showTab(PanelTab::Adjust);
    panels.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panels, kWaitLimitMs));
    SidePanelView* adjust = panels.effectControls();
    ASSERT_EQ(adjust->size(), QSize(253, 400));

    // Controls shorter than the panel sit at its top edge at full width.
    auto controls = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(controls.get());
    auto* label = new QLabel("Brightness");
    label->setFixedHeight(100);
    layout->addWidget(label);
    // setContentView reparents the controls into the view. The expected height comes from
    // sizeHint: the 100 pixel label plus the layout's margins, which stays under 400.
    adjust->setContentView(controls.get());
    EXPECT_EQ(controls->parentWidget(), adjust);
    EXPECT_EQ(controls->geometry(), QRect(0, 0, 253, controls->sizeHint().height()));
    EXPECT_LT(controls->height(), 400);
    EXPECT_TRUE(controls->isVisible());
    panels.resize(300, 400);
    // The resize reaches the children only through events, so they are processed before the new
    // 300 width is checked.
    QApplication::processEvents();
    EXPECT_EQ(controls->width(), 300);

    // The next effect's controls replace them; the old ones leave the panel
    // but stay alive for their effect.
    auto next = std::make_unique<QWidget>();
    next->resize(50, 30);
    // The replaced view is detached, not deleted. Its unique_ptr still owns it and frees it at
    // scope end.
    adjust->setContentView(next.get());
    EXPECT_EQ(controls->parentWidget(), nullptr);
    EXPECT_FALSE(controls->isVisible());
    EXPECT_EQ(adjust->contentView(), next.get());
    EXPECT_EQ(next->width(), 300);

    // The overlay picker keeps its origin and fills the panel.
    panels.showTab(PanelTab::Overlay);
    auto picker = std::make_unique<QWidget>();
    // The picker starts at the origin, so its expected rectangle is the view's full size placed at
    // (0, 0).
    picker->move(0, 0);
    panels.overlayView()->setContentView(picker.get());
    EXPECT_EQ(picker->geometry(), QRect(QPoint(0, 0), panels.overlayView()->size()));
    // Passing nullptr clears each view's content, as the contentView check confirms.
    panels.overlayView()->setContentView(nullptr);
    adjust->setContentView(nullptr);
    EXPECT_EQ(adjust->contentView(), nullptr);
}

TEST_F(PanelTabsTest, ProgressOverlayShowsItsTextAndSwallowsClicks) {
    // The HUD strings are fixed, including their trailing three dots.
    EXPECT_EQ(ProgressText::RenderingVelora, "Rendering Velora...");
    EXPECT_EQ(ProgressText::Rendering, "Rendering...");
    EXPECT_EQ(ProgressText::SavingDocument, "Saving Document...");
    EXPECT_EQ(ProgressText::OpeningDocument, "Opening Document...");

    QWidget window;
    window.resize(300, 200);
    auto* below = new QPushButton("Open", &window);
    below->setGeometry(10, 10, 280, 180);
    int clicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&] { ++clicks; });
    // As the later sibling, the overlay is stacked above the button, and its geometry covers the
    // whole window.
    auto* hud = new ProgressOverlay(&window);
    hud->setGeometry(0, 0, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitLimitMs));
    EXPECT_FALSE(hud->isVisible());

    hud->showHUD(ProgressText::RenderingVelora);
    EXPECT_TRUE(hud->isVisible());
    EXPECT_TRUE(hud->animating());
    EXPECT_EQ(hud->text(), "Rendering Velora...");
    // A range of 0 to 0 makes QProgressBar show a busy bar instead of a percentage.
    EXPECT_EQ(hud->progressBar()->maximum(), 0);  // the busy indicator
    // Clicks on the text, the indicator or elsewhere reach nothing below.
    for (QPoint p : {QPoint(150, 100), hud->progressBar()->geometry().center(), hud->hudText()->geometry().center(),
                     QPoint(20, 20)}) {
        // Clicks go to the window handle in window coordinates, so Qt delivers each one to the
        // topmost widget at that point.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, p);
    }
    EXPECT_EQ(clicks, 0);

    hud->showHUD(ProgressText::SavingDocument);
    EXPECT_EQ(hud->text(), "Saving Document...");
    hud->killHUD();
    EXPECT_FALSE(hud->isVisible());
    EXPECT_FALSE(hud->animating());
    // (20, 20) lies inside the button's 10..290 by 10..190 rectangle, so once the HUD is gone
    // exactly one click gets through.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 1);
}

TEST_F(PanelTabsTest, QtSchedulerRunsOnTheEventLoopInOrder) {
    // Seconds become rounded milliseconds. double(0.175f) is about 0.17499999702, which times 1000
    // is just under 175, so truncating would give 174. Negative delays clamp to 0, and huge ones
    // clamp to INT_MAX.
    EXPECT_EQ(QtScheduler::DelayMilliseconds(double(0.175f)), 175);
    EXPECT_EQ(QtScheduler::DelayMilliseconds(0.125), 125);
    EXPECT_EQ(QtScheduler::DelayMilliseconds(double(0.05f)), 50);
    EXPECT_EQ(QtScheduler::DelayMilliseconds(-3), 0);
    EXPECT_EQ(QtScheduler::DelayMilliseconds(1e12), std::numeric_limits<int>::max());

    QtScheduler scheduler;
    std::vector<std::string> log;
    QElapsedTimer clock;
    clock.start();
    qint64 firstAt = -1;
    // Four calls are posted out of delay order. The zero-delay one runs first, the two 0.02 s
    // calls keep their posting order, and the 0.05 s call runs last.
    scheduler.post(double(0.05f), [&] { log.push_back("composite"); });
    scheduler.post(0.02, [&] {
        firstAt = clock.elapsed();
        log.push_back("a");
    });
    scheduler.post(0.02, [&] { log.push_back("b"); });
    scheduler.post(0.0, [&] { log.push_back("now"); });
    EXPECT_TRUE(log.empty()) << "nothing runs inside post";
    // pending counts posted calls that have not run yet, whether they later run or are dropped.
    EXPECT_EQ(scheduler.pending(), 4);
    ASSERT_TRUE(WaitUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(scheduler.pending(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"now", "a", "b", "composite"}));
    // This checks that "a" waited roughly its 20 ms. The limit of 19 allows for millisecond
    // rounding in elapsed().
    EXPECT_GE(firstAt, 19);

    // Calls whose context is gone are dropped.
    auto context = std::make_unique<QObject>();
    // The call is tied to context. Deleting the context before the event loop runs makes the call
    // drop, yet it still leaves pending.
    QtScheduler bound(context.get());
    int runs = 0;
    bound.post(0.0, [&] { ++runs; });
    context.reset();
    ASSERT_TRUE(WaitUntil([&] { return bound.pending() == 0; }));
    EXPECT_EQ(runs, 0);
    {
        // This scheduler is destroyed with a call still queued. Running the loop for 20 ms shows
        // the call never fires.
        QtScheduler gone;
        gone.post(0.0, [&] { ++runs; });
    }
    QTest::qWait(20);
    EXPECT_EQ(runs, 0);
}

// A background job's report posted from its thread runs on the main thread's
// event loop, after the job has ended; one whose context is gone is dropped.
TEST_F(PanelTabsTest, QtSchedulerRunsReportsOfJobsOnTheMainThread) {
    QtScheduler scheduler;
    std::thread::id workedOn, reportedOn;
    int reports = 0;
    // The work lambda runs on a job thread. The report lambda is handed to the scheduler, which
    // queues it onto the event loop.
    SxJob job = SxStartJob(
        "sx-test-report", SxJobPriority::Normal, [&](const SxJobStop&) { workedOn = std::this_thread::get_id(); },
        &scheduler, [&] {
            reportedOn = std::this_thread::get_id();
            ++reports;
        });
    // Wait only blocks until the work ends. The report is still queued, because the loop has not
    // run yet.
    job.Wait();
    EXPECT_EQ(reports, 0) << "nothing runs before the event loop does";
    ASSERT_TRUE(WaitUntil([&] { return reports == 1; }));
    // The report ran on the test's own thread, while the work ran on a different one.
    EXPECT_EQ(reportedOn, std::this_thread::get_id());
    EXPECT_NE(workedOn, reportedOn);

    auto context = std::make_unique<QObject>();
    QtScheduler bound(context.get());
    // The job finishes before its context is deleted, yet the queued report is dropped, so reports
    // stays at 1.
    SxStartJob("sx-test-report", SxJobPriority::Normal, [](const SxJobStop&) {}, &bound, [&] { ++reports; }).Wait();
    context.reset();
    ASSERT_TRUE(WaitUntil([&] { return bound.pending() == 0; }));
    EXPECT_EQ(reports, 1);
}

}  // namespace
