// The Style panel's preset list: the layout of its category rows and preset
// grid, and the widget driven through stand-in effects and a recording host.

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "Effects/GenericEffectController.h"
#include "Effects/PresetCategoryLayout.h"
#include "Effects/PresetCategoryList.h"
#include "support/QtTestApp.h"

namespace {

using namespace PresetCategoryLayout;
using Log = std::vector<std::string>;

// ---- Layout ----

std::vector<Position> Positions(std::initializer_list<Position> list) { return list; }

TEST(PresetCategoryLayoutTest, GridColumnsGapAndPlacesByWidth) {
    struct Case {
        double width;
        int count;
        int columns, gap, rows, documentWidth, documentHeight;
        std::vector<Position> positions;
    };
    const Case cases[] = {
        // 336 wide: avail 320, 3 columns, gap 5; the fourth starts a row at y 130.
        {336, 7, 3, 5, 3, 336, 375,
         Positions({{5, 5}, {110, 5}, {215, 5}, {5, 130}, {110, 130}, {215, 130}, {5, 255}})},
        // The side column's panel: two columns, gap 20.
        {278, 3, 2, 20, 2, 278, 250, Positions({{20, 5}, {140, 5}, {20, 130}})},
        // Narrower than one column and a border: still one column, no gap.
        {100, 2, 1, 0, 2, 100, 250, Positions({{0, 5}, {0, 130}})},
        {0, 2, 1, 0, 2, 0, 250, Positions({{0, 5}, {0, 130}})},
        {-40, 1, 1, 0, 1, 0, 125, Positions({{0, 5}})},
        // Exactly one column and room: gap (116 - 16 - 100) / 2 = 0.
        {116, 1, 1, 0, 1, 116, 125, Positions({{0, 5}})},
        // Nothing to show: no rows, an empty document.
        {336, 0, 3, 5, 0, 336, 0, {}},
        {336, -3, 3, 5, 0, 336, 0, {}},
        // Fractional widths are truncated.
        {336.9, 4, 3, 5, 2, 336, 250, Positions({{5, 5}, {110, 5}, {215, 5}, {5, 130}})},
    };
    for (const Case& c : cases) {
        const PresetGrid grid = PresetGridLayout(c.width, c.count);
        SCOPED_TRACE(::testing::Message() << "width " << c.width << " count " << c.count);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.gap, c.gap);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_EQ(grid.documentWidth, c.documentWidth);
        EXPECT_EQ(grid.documentHeight, c.documentHeight);
        ASSERT_EQ(grid.positions.size(), c.positions.size());
        for (size_t i = 0; i < c.positions.size(); ++i) {
            EXPECT_EQ(grid.positions[i].x, c.positions[i].x) << i;
            EXPECT_EQ(grid.positions[i].y, c.positions[i].y) << i;
        }
    }
    // Not finite: no columns beyond one, nothing outside int.
    const PresetGrid odd = PresetGridLayout(std::numeric_limits<double>::quiet_NaN(), 2);
    EXPECT_EQ(odd.columns, 1);
    EXPECT_EQ(odd.gap, 0);
}

TEST(PresetCategoryLayoutTest, CategoryRowsWrapAndAnswerTheirHeight) {
    struct Case {
        std::vector<Size> pictures;
        double width;
        std::vector<Position> positions;
        int height;
    };
    const Size card{112, 64};
    const Case cases[] = {
        // Two cards fit in 278, the third starts a row: 2 rows of 64.
        {{card, card, card}, 278, Positions({{0, 0}, {112, 0}, {0, 64}}), 128},
        // In 400 the third card's own step starts a new row: the height is
        // that row's top, as the layout walks it.
        {{card, card, card}, 400, Positions({{0, 0}, {112, 0}, {224, 0}}), 64},
        // Wide enough for all: one row.
        {{card, card, card}, 500, Positions({{0, 0}, {112, 0}, {224, 0}}), 64},
        // x' + w - 1 must exceed the width: 224 + 111 = 335 does not exceed 335.
        {{card, card, card}, 335, Positions({{0, 0}, {112, 0}, {224, 0}}), 64},
        // Fractional sizes: x and y truncated at each step.
        {{{10.7, 5.5}, {10.7, 5.5}, {10.7, 5.5}}, 25, Positions({{0, 0}, {10, 0}, {0, 5}}), 10},
        // A missing picture is a button of size zero.
        {{{0, 0}, card}, 278, Positions({{0, 0}, {0, 0}}), 64},
        {{}, 278, {}, 0},
    };
    for (const Case& c : cases) {
        const CategoryRows rows = CategoryRowsLayout(c.pictures, c.width);
        SCOPED_TRACE(::testing::Message() << "width " << c.width << " pictures " << c.pictures.size());
        EXPECT_EQ(rows.height, c.height);
        ASSERT_EQ(rows.positions.size(), c.positions.size());
        for (size_t i = 0; i < c.positions.size(); ++i) EXPECT_EQ(rows.positions[i], c.positions[i]) << i;
    }
}

// ---- Widget ----

QImage Picture(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// An effect whose presets, pictures and loads are scripted and recorded.
class StandInEffect : public GenericEffectController {
public:
    StandInEffect(QString name, QStringList presets, Log* log) : presets(std::move(presets)), name_(std::move(name)), log_(log) {}
    QString getEffectName() override { return name_; }
    QStringList listEffectPresets() override { return presets; }
    QImage getPresetPreviewImage() override { return Picture(112, 64, Qt::gray); }
    QImage getActivePresetPreviewImage() override { return Picture(112, 64, Qt::white); }
    QImage loadThumbImage(const QString& name) override {
        return name.startsWith("NoThumb") ? QImage() : Picture(200, 200, Qt::darkCyan);
    }
    void loadEffectPreset(const QString& name) override { log_->push_back(Name() + ".load " + name.toStdString()); }
    void loadEffectPresetData(const std::optional<QStringList>& lines) override {
        log_->push_back(Name() + (lines ? ".data" : ".reset"));
    }
    std::string Name() const { return name_.toStdString(); }
    QStringList presets;

private:
    QString name_;
    Log* log_;
};

class RecordingHost : public PresetListProtocol {
public:
    explicit RecordingHost(Log* log) : log_(log) {}
    void presetSelected(const QString& name, int effect) override {
        log_->push_back("selected " + name.toStdString() + " " + std::to_string(effect));
    }
    void presetDeleteButtonClicked(const QString& name, int effect) override {
        log_->push_back("delete " + name.toStdString() + " " + std::to_string(effect));
        if (size_t(effect) < effects.size()) effects[size_t(effect)]->presets.removeAll(name);
    }
    void cancelPreset() override { log_->push_back("cancel"); }
    std::vector<GenericEffectController*> getEffectList() override {
        return std::vector<GenericEffectController*>(effects.begin(), effects.end());
    }
    bool shouldCategorySelectRender() override { return render; }
    std::vector<StandInEffect*> effects;
    bool render = true;

private:
    Log* log_;
};

class PresetListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }

    void SetUp() override {
        // The second effect has a preset named like the first category's title.
        effects.push_back(std::make_unique<StandInEffect>(
            "Black and White", QStringList{"Classic", "NoThumb", "Old Film", "Red", "Soft"}, &log));
        effects.push_back(std::make_unique<StandInEffect>("Aldermoor", QStringList{"Black and White", "Sepia"}, &log));
        effects.push_back(std::make_unique<StandInEffect>("Zavidezezav", QStringList{}, &log));
        for (auto& e : effects) host.effects.push_back(e.get());
    }

    std::unique_ptr<PresetCategoryList> Make(int width = 336, int height = 600) {
        auto list = std::make_unique<PresetCategoryList>();
        list->resize(width, height);
        list->setDelegate(&host);
        list->buildStartViews();
        list->show();
        return list;
    }
    static QStringList Titles(const QList<QToolButton*>& buttons) {
        QStringList titles;
        for (const QToolButton* b : buttons) titles << b->text();
        return titles;
    }
    Log Take() { return std::exchange(log, {}); }

    Log log;
    RecordingHost host{&log};
    std::vector<std::unique_ptr<StandInEffect>> effects;
};

TEST_F(PresetListTest, StartSelectsTheFirstCategoryAndLaysOutTheGrid) {
    auto list = Make(336);
    // The effects start with their defaults: nothing is loaded or reset.
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(list->selectedEffect(), 0);
    ASSERT_EQ(list->categoryButtons().size(), 3);
    // The buttons carry their effect's name, not a preset's.
    EXPECT_EQ(Titles(list->categoryButtons()), (QStringList{"Black and White", "Aldermoor", "Zavidezezav"}));
    EXPECT_EQ(list->categoryButtons()[0]->objectName(), "presetCategory0");
    EXPECT_EQ(list->categoryButtons()[1]->geometry(), QRect(112, 0, 112, 64));
    EXPECT_EQ(list->categoryButtons()[2]->pos(), QPoint(224, 0));
    EXPECT_EQ(list->getVerticalStartViewsHeight(), 64);

    ASSERT_EQ(Titles(list->buttons()), effects[0]->presets);
    const QPoint expected[] = {{5, 5}, {110, 5}, {215, 5}, {5, 130}, {110, 130}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list->buttons()[i]->geometry(), QRect(expected[i], QSize(100, 100))) << i;
        EXPECT_EQ(list->deleteButtonList()[i]->geometry(), QRect(expected[i] + QPoint(8, 0), QSize(17, 17))) << i;
        EXPECT_TRUE(list->buttons()[i]->isEnabled());
        EXPECT_EQ(list->buttons()[i]->accessibleName(), effects[0]->presets[i]);
    }
    EXPECT_TRUE(list->buttons()[1]->icon().isNull());  // no thumbnail, no picture
    // Names come from file names: shown as they are, never as markup.
    effects[0]->presets << "<img src=\"/etc/x.png\">";
    list->buildViews();
    const QList<QLabel*> labels = list->scroller()->widget()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 6);
    EXPECT_EQ(labels.back()->text(), "<img src=\"/etc/x.png\">");
    EXPECT_EQ(labels.back()->textFormat(), Qt::PlainText);
    EXPECT_EQ(labels.back()->geometry(), QRect(215, 230, 100, 20));
    effects[0]->presets.removeLast();
    list->buildViews();
    EXPECT_FALSE(list->buttons()[0]->icon().isNull());
    EXPECT_EQ(list->scroller()->geometry(), QRect(0, 64, 336, 600 - 64 - 26));
    EXPECT_EQ(list->scroller()->widget()->size(), QSize(336, 250));
    EXPECT_EQ(list->bottomBar()->geometry(), QRect(0, 574, 336, 26));
    EXPECT_EQ(list->editButton()->geometry(), QRect(5, 5, 17, 17));
    ASSERT_NE(list->borderView(), nullptr);
    EXPECT_FALSE(list->borderView()->isVisible());
}

TEST_F(PresetListTest, PresetClicksLoadThroughTheHostAndMoveTheFrame) {
    auto list = Make();
    Take();
    QToolButton* oldFilm = list->buttons()[2];
    QTest::mouseClick(oldFilm, Qt::LeftButton);
    EXPECT_EQ(Take(), Log{"selected Old Film 0"});
    ASSERT_TRUE(list->borderView()->isVisible());
    EXPECT_EQ(list->borderView()->geometry(), oldFilm->geometry().adjusted(-3, -3, 3, 3));

    // Framing by name ignores case; an unknown name keeps the frame; none hides it.
    list->setActiveImage("classic");
    EXPECT_EQ(list->borderView()->geometry(), QRect(2, 2, 106, 106));
    list->setActiveImage("Nothing Like It");
    EXPECT_EQ(list->borderView()->geometry(), QRect(2, 2, 106, 106));
    EXPECT_TRUE(list->borderView()->isVisible());
    list->setActiveImage(QString());
    EXPECT_FALSE(list->borderView()->isVisible());

    // A narrower list lays the same buttons out again; the frame follows.
    list->setActiveImage("Red");
    list->resize(230, 600);
    // avail 214: 2 columns, gap 4.
    EXPECT_EQ(list->buttons()[2]->geometry(), QRect(4, 130, 100, 100));
    EXPECT_EQ(list->buttons()[3]->geometry(), QRect(108, 130, 100, 100));
    EXPECT_EQ(list->borderView()->geometry(), QRect(105, 127, 106, 106));
    EXPECT_EQ(list->categoryButtons()[2]->pos(), QPoint(0, 64));
    EXPECT_EQ(list->scroller()->y(), 128);
    EXPECT_TRUE(Take().empty());
}

TEST_F(PresetListTest, CategoryClickShowsItsPresetsAndResetsThatEffect) {
    auto list = Make();
    Take();
    // The second effect has a preset named "Black and White": a click on the
    // first category resets that effect and loads no preset.
    QTest::mouseClick(list->categoryButtons()[1], Qt::LeftButton);
    EXPECT_EQ(Take(), Log{"Aldermoor.reset"});
    EXPECT_EQ(list->selectedEffect(), 1);
    EXPECT_EQ(Titles(list->buttons()), (QStringList{"Black and White", "Sepia"}));
    EXPECT_EQ(list->buttons()[0]->property("tag").toInt(), 1);
    QTest::mouseClick(list->categoryButtons()[0], Qt::LeftButton);
    EXPECT_EQ(Take(), Log{"Black and White.reset"});

    // An effect without presets shows an empty grid, and still resets.
    QTest::mouseClick(list->categoryButtons()[2], Qt::LeftButton);
    EXPECT_EQ(Take(), Log{"Zavidezezav.reset"});
    EXPECT_TRUE(list->buttons().isEmpty());
    EXPECT_EQ(list->borderView(), nullptr);
    EXPECT_EQ(list->scroller()->widget()->height(), 0);
    list->setActiveImage("Classic");  // nothing to frame

    // A host that does not want a render gets the grid only.
    host.render = false;
    QTest::mouseClick(list->categoryButtons()[0], Qt::LeftButton);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(list->buttons().size(), 5);
}

TEST_F(PresetListTest, SelectCategoryRebuildsWithoutLoading) {
    auto list = Make();
    Take();
    QScrollArea* before = list->scroller();
    list->selectCategory(0);  // already selected: nothing
    EXPECT_EQ(list->scroller(), before);
    list->selectCategory(7);  // out of range: nothing
    list->selectCategory(-1);
    EXPECT_EQ(list->scroller(), before);
    EXPECT_EQ(list->selectedEffect(), 0);
    list->selectCategory(1);
    EXPECT_NE(list->scroller(), before);
    EXPECT_EQ(list->selectedEffect(), 1);
    EXPECT_EQ(Titles(list->buttons()), (QStringList{"Black and White", "Sepia"}));
    EXPECT_TRUE(Take().empty());
}

TEST_F(PresetListTest, DeleteModeSurvivesRebuildsButNotADeletion) {
    auto list = Make();
    Take();
    auto shown = [&] {
        int n = 0;
        for (QToolButton* b : list->deleteButtonList()) n += b->isVisible() ? 1 : 0;
        return n;
    };
    EXPECT_EQ(shown(), 0);
    QTest::mouseClick(list->editButton(), Qt::LeftButton);
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(shown(), 5);
    QTest::mouseClick(list->editButton(), Qt::LeftButton);
    EXPECT_EQ(shown(), 0);
    QTest::mouseClick(list->editButton(), Qt::LeftButton);

    // A rebuild (a save, a category change) keeps the mode.
    list->buildViews();
    EXPECT_EQ(shown(), 5);
    list->selectCategory(1);
    EXPECT_EQ(shown(), 2);
    list->selectCategory(0);

    QTest::mouseClick(list->deleteButtonList()[2], Qt::LeftButton);
    EXPECT_EQ(Take(), Log{"delete Old Film 0"});
    EXPECT_FALSE(list->isEditing());
    EXPECT_EQ(Titles(list->buttons()), (QStringList{"Classic", "NoThumb", "Red", "Soft"}));
    EXPECT_EQ(shown(), 0);
    // The old grid goes once the click is over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list->findChildren<QScrollArea*>().size(), 1);

    list->cancel();
    EXPECT_EQ(Take(), Log{"cancel"});
}

TEST_F(PresetListTest, WithoutDelegateOrEffectsNothingIsBuilt) {
    PresetCategoryList bare;
    bare.resize(300, 300);
    bare.buildStartViews();
    EXPECT_TRUE(bare.categoryButtons().isEmpty());
    bare.buildViews();
    EXPECT_TRUE(bare.buttons().isEmpty());
    bare.selectCategory(1);
    EXPECT_EQ(bare.selectedEffect(), 0);

    host.effects.clear();
    auto empty = Make();
    EXPECT_TRUE(empty->categoryButtons().isEmpty());
    EXPECT_EQ(empty->getVerticalStartViewsHeight(), 0);
    EXPECT_TRUE(Take().empty());
}

}  // namespace
