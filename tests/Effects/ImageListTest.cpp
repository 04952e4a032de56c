// The thumbnail list: its listing, its grid, clicks and the selection frame.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

#include "Effects/GenericImageList.h"
#include "Foundation/SxFiles.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"

namespace {

// Records the list and the title of each selection, in order.
class RecordingEffect : public GenericImageListProtocol {
public:
    void imageSelected(GenericImageList* list, const QString& title) override {
        lists.push_back(list);
        titles.append(title);
    }
    std::vector<GenericImageList*> lists;
    QStringList titles;
};

class ImageList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApplication();
    }
    // Four decodable thumbnails and c.JPG, which has a picture ending but no picture content.
    // d.gif, e.Jpg and g.jpeg are copies of f.png whose endings the list must not accept.
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        const QString folder = temp.filePath("Thumbnail_Overlays");
        QDir().mkpath(folder);
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        for (const char* name : {"0a-none.png", "B.jpg", "a.PNG", "f.png"}) {
            // The format is chosen by the name's ending, so B.jpg holds real JPEG data.
            ASSERT_TRUE(picture.save(folder + "/" + name, QString(name).endsWith("jpg") ? "JPG" : "PNG"));
        }
        QFile broken(folder + "/c.JPG");  // not a picture: a button without an image
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a jpeg");
        broken.close();
        for (const char* other : {"d.gif", "e.Jpg", "g.jpeg"}) QFile::copy(folder + "/f.png", folder + "/" + other);
        SxPlatform::SetResourceDirectory(temp.path().toStdString());
    }
    void TearDown() override { SxPlatform::SetResourceDirectory(""); }

    // The list is sized before its folder is set, since the grid is laid out to the widget's width
    // when it is first shown.
    std::unique_ptr<GenericImageList> MakeList(int width, const QString& name = "Overlays") {
        auto list = std::make_unique<GenericImageList>();
        list->resize(width, 400);
        list->setList(name);
        list->setDelegate(&effect);
        return list;
    }
    // The selection frame reaches 3 pixels beyond its thumbnail on every side.
    static QRect Framed(const QToolButton* b) { return b->geometry().adjusted(-3, -3, 3, 3); }

    QTemporaryDir temp;
    RecordingEffect effect;
};

TEST_F(ImageList, ListsPicturesByExactEnding) {
    auto list = MakeList(235);
    // Only the endings .png, .PNG, .jpg and .JPG are taken, and the names are sorted without
    // regard to case, so a.PNG comes before B.jpg. c.JPG is listed because its name ends right,
    // although its content isn't a picture.
    EXPECT_EQ(list->listEdgeImages(), (QStringList{"0a-none.png", "a.PNG", "B.jpg", "c.JPG", "f.png"}));
    list->setList("Missing");
    EXPECT_TRUE(list->listEdgeImages().isEmpty());
    // Both a folder that doesn't exist and an empty folder name give an empty list.
    list->setList(QString());
    EXPECT_TRUE(list->listEdgeImages().isEmpty());
}

TEST_F(ImageList, BuildsTheGridWhenFirstShown) {
    auto list = MakeList(235);
    EXPECT_EQ(list->scroller(), nullptr);
    list->show();
    ASSERT_NE(list->scroller(), nullptr);
    ASSERT_EQ(list->buttons().size(), 5);
    // At a width of 235, with 100-pixel buttons and 6-pixel gaps, two columns fit, at x 6 and 112.
    // Five buttons need rows at y 6, 112 and 218, so the content is 3 * 106 + 6 = 324 high.
    const QPoint expected[] = {{6, 6}, {112, 6}, {6, 112}, {112, 112}, {6, 218}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list->buttons()[i]->geometry(), QRect(expected[i], QSize(100, 100))) << i;
    }
    EXPECT_EQ(list->buttons()[0]->text(), "0a-none.png");
    EXPECT_FALSE(list->buttons()[0]->icon().isNull());
    EXPECT_TRUE(list->buttons()[3]->icon().isNull());  // c.JPG does not decode
    EXPECT_EQ(list->scroller()->widget()->size(), QSize(235, 3 * 106 + 6));
    EXPECT_EQ(list->scroller()->geometry(), list->rect());
    ASSERT_NE(list->borderView(), nullptr);
    EXPECT_TRUE(list->borderView()->isVisible());
    // The first button at (6, 6), widened by 3 on each side, gives the frame (3, 3, 106, 106).
    EXPECT_EQ(list->borderView()->geometry(), QRect(3, 3, 106, 106));  // the first one starts framed

    // Later shows and list changes do not lay it out again.
    list->hide();
    // Neither the new folder name, the second show nor an explicit build call rebuilds the five
    // buttons.
    list->setList("Missing");
    list->show();
    list->buildViews();
    EXPECT_EQ(list->buttons().size(), 5);
}

TEST_F(ImageList, NarrowListShowsOneColumn) {
    auto list = MakeList(60);
    list->show();
    ASSERT_EQ(list->buttons().size(), 5);
    // When a button doesn't fit the width, the grid uses one column with no margins or gaps: y =
    // 100 * i.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list->buttons()[i]->pos(), QPoint(0, 100 * i));
}

TEST_F(ImageList, NothingToShow) {
    // With no folder name, nothing is built. A missing folder still gets a scroller, but no
    // buttons and no frame.
    auto none = MakeList(235, QString());
    none->show();
    EXPECT_EQ(none->scroller(), nullptr);

    auto missing = MakeList(235, "Missing");
    missing->show();
    EXPECT_NE(missing->scroller(), nullptr);
    EXPECT_TRUE(missing->buttons().isEmpty());
    EXPECT_EQ(missing->borderView(), nullptr);
    missing->setActiveImage("anything");  // no buttons, no frame: nothing happens
}

TEST_F(ImageList, ClicksReportTheTitleAndMoveTheFrame) {
    auto list = MakeList(235);
    list->show();
    QToolButton* third = list->buttons()[2];
    // The third button in sorted order is B.jpg. The click reports that title together with this
    // list, and the frame moves around the button.
    QTest::mouseClick(third, Qt::LeftButton);
    EXPECT_EQ(effect.titles, QStringList{"B.jpg"});
    ASSERT_EQ(effect.lists.size(), 1u);
    EXPECT_EQ(effect.lists[0], list.get());
    EXPECT_EQ(list->borderView()->geometry(), Framed(third));

    // The framed thumbnail still takes clicks: the frame lets them through.
    QTest::mouseClick(third, Qt::LeftButton);
    QToolButton* first = list->buttons()[0];
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(effect.titles, (QStringList{"B.jpg", "B.jpg", "0a-none.png"}));
    // The hit test at the button's centre finds the button, not the frame, so the frame never
    // takes the clicks.
    EXPECT_EQ(list->scroller()->widget()->childAt(first->geometry().center()), first);

    // A thumbnail without a picture still reports its name.
    QTest::mouseClick(list->buttons()[3], Qt::LeftButton);
    EXPECT_EQ(effect.titles.back(), "c.JPG");

    // Without a delegate a click only moves the frame.
    list->setDelegate(nullptr);
    QTest::mouseClick(list->buttons()[4], Qt::LeftButton);
    // The four titles recorded before the delegate was cleared remain, and no fifth is added.
    EXPECT_EQ(effect.titles.size(), 4);
    EXPECT_EQ(list->borderView()->geometry(), Framed(list->buttons()[4]));
}

TEST_F(ImageList, SetActiveImageFramesByNameWithoutCase) {
    auto list = MakeList(235);
    // At 150 pixels high not every row fits, so framing f.png must scroll down to it.
    list->resize(235, 150);  // not every row fits: the frame is scrolled into view
    list->show();
    // "f.PNG" matches f.png without regard to case. Choosing in code moves the frame and scrolls
    // but reports nothing.
    list->setActiveImage("f.PNG");
    EXPECT_TRUE(list->borderView()->isVisible());
    EXPECT_EQ(list->borderView()->geometry(), Framed(list->buttons()[4]));
    EXPECT_GT(list->scroller()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(effect.titles.isEmpty());  // choosing in code tells nobody

    // A name that matches no button hides the frame.
    list->setActiveImage("not-a-thumbnail.jpg");
    EXPECT_FALSE(list->borderView()->isVisible());
    // A click shows the frame again.
    QTest::mouseClick(list->buttons()[1], Qt::LeftButton);
    EXPECT_TRUE(list->borderView()->isVisible());
    EXPECT_EQ(list->borderView()->geometry(), Framed(list->buttons()[1]));
}

TEST_F(ImageList, FrameIsWhiteOutsideAndBlueInside) {
    auto list = MakeList(235);
    list->show();
    GenericImageListBorderView* frame = list->borderView();
    QImage image(frame->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    frame->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The outermost pixel column is white, and 3 pixels in it is blue. The bottom row 104 lies
    // inside the 106-pixel frame and is blue. The centre is transparent, so the thumbnail shows
    // through.
    EXPECT_EQ(image.pixel(0, 53), qRgba(255, 255, 255, 255));
    EXPECT_EQ(image.pixel(3, 53), qRgba(0, 0, 255, 255));
    EXPECT_EQ(image.pixel(53, 104), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(53, 53)), 0);  // the thumbnail shows through
}

}  // namespace
