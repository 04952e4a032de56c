// The three effect controllers (BlackAndWhite, Aldermoor, Zavidezezav): the
// overlay rules, preset and project text, random settings, the controls'
// actions and the messages to the host, on a resource folder made for the test.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/ScriptedRandom.h"
#include "Effects/Aldermoor.h"
#include "Effects/EffectControls.h"
#include "Effects/MonochromeEffect.h"
#include "Looks/SxOverlayPictures.h"
#include "Looks/SxPresetText.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Foundation/SxSystem.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"
#include "support/TestImages.h"

namespace {

using Calls = std::vector<std::string>;
namespace Overlays = SxOverlayPictures;

// Stands in for the host and keeps the name of each message in the order it arrives. Take hands
// back what has come so far and empties the record, so each check sees only the calls made since
// the one before it.
class RecordingHost : public GenericEffectViewProtocol {
public:
    void renderControls(GenericEffectController*) override { calls.push_back("renderControls"); }
    void closeControls(GenericEffectController*) override { calls.push_back("closeControls"); }
    void cancelControls(GenericEffectController*) override { calls.push_back("cancelControls"); }
    void setActiveEffect(GenericEffectController*) override { calls.push_back("setActiveEffect"); }
    Calls Take() { return std::exchange(calls, {}); }
    Calls calls;
};

// Scripted draws of the unseeded random source (the last one repeats).

void WritePicture(const QString& path, int w, int h, QColor colour) {
    // A picture of one flat colour, saved as PNG whatever the path's ending; its parent folder is
    // made first, so a test can write into folders that don't exist yet.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

// A resource folder with a few overlays, a background, the grain picture, the
// overlay thumbnails and a picture outside the overlay folders.
class EffectsTest : public ::testing::Test {
protected:
    // notes.txt is an empty file that isn't a picture, and secret.png sits in the resource folder
    // but outside Overlays and Backgrounds; the name checks below rely on both. Each look also
    // gets a plain and an "-active" picture, so its preset preview images are never null.
    void SetUp() override {
        TestApplication();
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        WritePicture(root + "/Overlays/grunge-02.png", 6, 4, QColor(200, 150, 100));
        WritePicture(root + "/Overlays/b.png", 3, 3, QColor(10, 20, 30));
        WritePicture(root + "/Overlays/a-none.png", 2, 2, QColor(127, 127, 127));
        QFile text(root + "/Overlays/notes.txt");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        WritePicture(root + "/Backgrounds/paper.png", 5, 5, QColor(240, 230, 200));
        WritePicture(root + "/secret.png", 2, 2, QColor(1, 2, 3));
        WritePicture(root + "/GrainImage.jpg", 8, 8, QColor(180, 180, 180));  // PNG bytes; decoded by content
        WritePicture(root + "/Thumbnail_Overlays/0a-none.png", 10, 10, Qt::black);
        WritePicture(root + "/Thumbnail_Overlays/b.png", 10, 10, Qt::white);
        for (const char* name : {"BlackAndWhite", "Aldermoor", "Zavidezezav"}) {
            WritePicture(root + "/" + name + ".png", 4, 4, Qt::red);
            WritePicture(root + "/" + name + "-active.png", 4, 4, Qt::green);
        }
        // From here on, every lookup by name, such as overlays, thumbnails and the grain picture,
        // is resolved in this temporary folder.
        SxPlatform::SetResourceDirectory(root.toStdString());
    }
    // Clears the resource folder and the random source, so that neither carries over into the next
    // test.
    void TearDown() override {
        SxPlatform::SetResourceDirectory("");
        SxPlatform::SetRandomSource(nullptr);
    }

    QTemporaryDir dir;
    QString root;
};

// ---- Overlay names ----

TEST_F(EffectsTest, OverlayNamesFromPresets) {
    // Each case gives a preset name, whether a picture should load, and the name the choice keeps.
    // Plain names found in Overlays or Backgrounds load. Unknown names and the "a-none" entries
    // keep their name but get no picture. The thumbnail's "0a-none.png", names with a folder part,
    // absolute paths, a trailing carriage return, non-ASCII text and overlong names are all
    // cleared to "".
    struct Case {
        std::string name;
        bool picture;
        std::string kept;
    } cases[] = {
        {"b.png", true, "b.png"},
        {"paper.png", true, "paper.png"},    // from the backgrounds
        {"grunge-02.png", true, "grunge-02.png"},
        {"a-none.png", false, "a-none.png"},  // no overlay, the name stays
        {"A-None.PNG", false, "A-None.PNG"},
        {"0a-none.png", false, ""},
        {"", false, ""},
        {"missing.png", false, "missing.png"},  // kept for a later save
        {"B.png", false, "B.png"},              // names match exactly
        {"secret.png", false, "secret.png"},    // in the resource folder, but no overlay
        {"notes.txt", false, "notes.txt"},
        {"../secret.png", false, ""},
        {"Overlays/b.png", false, ""},
        {"/etc/passwd", false, ""},
        {root.toStdString() + "/secret.png", false, ""},
        {"b.png\r", false, ""},
        {"caf\xc3\xa9.png", false, ""},
        {std::string(300, 'x') + ".png", false, ""},
    };
    // Reports the offending name on each failure, so a bad case in the table can be found at once.
    for (const Case& c : cases) {
        Overlays::Choice choice = Overlays::FromPreset(c.name);
        EXPECT_EQ(choice.picture != nullptr, c.picture) << c.name;
        EXPECT_EQ(choice.name, c.kept) << c.name;
    }
    Overlays::Choice b = Overlays::FromPreset("b.png");
    ASSERT_TRUE(b.picture);
    // Checks that the decoded picture is the 3 by 3 b.png itself and not some other file.
    EXPECT_EQ(b.picture->width, 3);
}

TEST_F(EffectsTest, OverlayNamesFromTheListAndRandomPicks) {
    // From the thumbnail list, "0a-none.png" means no overlay whatever its case, and only pictures
    // in Overlays are accepted. paper.png lives in Backgrounds, so it gets no picture here,
    // although a preset may name it.
    EXPECT_EQ(Overlays::FromList("0a-none.png").name, "");
    EXPECT_EQ(Overlays::FromList("0A-NONE.png").name, "");
    EXPECT_TRUE(Overlays::FromList("b.png").picture);
    EXPECT_FALSE(Overlays::FromList("paper.png").picture);  // the list shows overlays only
    EXPECT_FALSE(Overlays::FromList("../secret.png").picture);

    // Listed: a-none.png, b.png, grunge-02.png (sorted, no notes.txt).
    EXPECT_EQ(Overlays::List("Overlays"), (std::vector<std::string>{"a-none.png", "b.png", "grunge-02.png"}));
    {
        ScriptedRandom random({4});  // 4 % 3 = 1
        Overlays::Choice c = Overlays::PickRandom();
        EXPECT_EQ(c.name, "b.png");
        EXPECT_TRUE(c.picture);
    }
    {
        // 3 % 3 = 0 picks the first listed name, a-none.png. It is a real file, but it still
        // yields no picture, just as it does in a preset.
        ScriptedRandom random({3});
        Overlays::Choice c = Overlays::PickRandom();
        EXPECT_EQ(c.name, "a-none.png");
        EXPECT_FALSE(c.picture);
    }
    // An empty or missing overlay folder: no pick, no division by zero.
    QTemporaryDir empty;
    // The folder exists but holds no pictures, so the list is empty and the pick has to guard its
    // modulo.
    ASSERT_TRUE(QDir(empty.path()).mkdir("Overlays"));
    SxPlatform::SetResourceDirectory(empty.path().toStdString());
    Overlays::Choice none = Overlays::PickRandom();
    EXPECT_EQ(none.name, "");
    EXPECT_FALSE(none.picture);
    // A resource folder that doesn't exist behaves like an empty one.
    SxPlatform::SetResourceDirectory(empty.path().toStdString() + "/missing");
    EXPECT_EQ(Overlays::PickRandom().name, "");
}

// ---- Black and White and Zavidezezav ----

TEST_F(EffectsTest, MonochromeBasics) {
    // Construction alone must load the default overlay and the preview images; no preset or view
    // is needed first.
    BlackAndWhite bw;
    Zavidezezav zav;
    EXPECT_EQ(bw.getEffectName(), "Black and White");
    EXPECT_EQ(bw.getPresetEffectName(), "Black and White");
    EXPECT_EQ(zav.getEffectName(), "Zavidezezav");
    EXPECT_EQ(bw.settings(), SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite));
    EXPECT_EQ(zav.settings().softness, 0.5f);
    ASSERT_NE(bw.backgroundImage(), nullptr);  // "grunge-02.png" is loaded at once
    EXPECT_EQ(bw.backgroundImage()->width, 6);
    EXPECT_FALSE(bw.getPresetPreviewImage().isNull());
    EXPECT_FALSE(zav.getActivePresetPreviewImage().isNull());
    EXPECT_EQ(bw.listImages("Overlays"), (QStringList{"a-none.png", "b.png", "grunge-02.png"}));
    EXPECT_EQ(bw.getEffectPresetForSave(), "1\n0.25\n0.5\n0.25\n0\n0.5\n0\ngrunge-02.png\n154\n154\n100\n255\n0.5");
}

// The looks start with the same default overlay, decoded once while one of
// them holds it; a look that changes its overlay leaves the others theirs,
// and a changed file is decoded again.
TEST_F(EffectsTest, TheDefaultOverlayIsDecodedOnceForAllLooks) {
    auto bw = std::make_unique<BlackAndWhite>();
    const Aldermoor aldermoor;
    Zavidezezav zav;
    // All three looks return the same pointer, so the default overlay is decoded once and shared.
    const SxImageRgbaBytes* shared = bw->backgroundImage();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(aldermoor.backgroundImage(), shared);
    EXPECT_EQ(zav.backgroundImage(), shared);
    // A snapshot of the shared pixels, used to show that nothing later writes into the shared
    // picture.
    const std::vector<SxColorWord> words = Words(*shared);

    RecordingHost host;
    zav.setDelegate(&host);
    zav.loadEffectView2();
    // Choosing b.png swaps only zav's overlay. bw still points at the shared picture, and
    // aldermoor's pixels are unchanged.
    zav.imageSelected(zav.backgroundList(), "b.png");
    EXPECT_EQ(zav.backgroundImage()->width, 3);
    EXPECT_EQ(bw->backgroundImage(), shared);
    EXPECT_EQ(Words(*aldermoor.backgroundImage()), words);

    // A new picture in the file (another inode): a look made now decodes it;
    // the others keep what they show.
    WritePicture(root + "/Overlays/new.png", 7, 2, QColor(1, 2, 3));
    // Removing and renaming makes the same path name a new file, so the shared decode can't be
    // reused as it is.
    ASSERT_TRUE(QFile::remove(root + "/Overlays/grunge-02.png"));
    ASSERT_TRUE(QFile::rename(root + "/Overlays/new.png", root + "/Overlays/grunge-02.png"));
    // A look made after the change decodes the new 7-pixel-wide file, while the looks made before
    // keep the old picture.
    const BlackAndWhite later;
    ASSERT_NE(later.backgroundImage(), nullptr);
    EXPECT_EQ(later.backgroundImage()->width, 7);
    EXPECT_EQ(aldermoor.backgroundImage(), shared);
    EXPECT_EQ(Words(*bw->backgroundImage()), words);
    // Reset reloads the default overlay, and bw now gets the same new decode that later holds.
    bw->ResetEffect();
    EXPECT_EQ(bw->backgroundImage(), later.backgroundImage());
}

TEST_F(EffectsTest, MonochromePresetAndProjectText) {
    RecordingHost host;
    BlackAndWhite bw;
    bw.setDelegate(&host);

    // A project's stored text: lines split at "\n", the empty overlay line kept.
    bw.loadEffectPresetString(QStringLiteral("0.9\n0.3\n0.3\n0.4\n0.2\n0.1\n0.6\n\n1\n2\n3\n4\n0.7"));
    // Every preset load first makes the effect active and then closes the controls, in that order.
    EXPECT_EQ(host.Take(), (Calls{"setActiveEffect", "closeControls"}));
    EXPECT_EQ(bw.settings().backGroundFileName, "");
    EXPECT_EQ(bw.backgroundImage(), nullptr);
    EXPECT_EQ(bw.settings().ageColor, SxRgbaBytes(4, 1, 2, 3));
    EXPECT_EQ(bw.settings().contrast, 0.7f);

    // Saved and loaded again by another instance: the same settings and overlay.
    bw.loadEffectPresetString(QStringLiteral("0.9\n0.3\n0.3\n0.4\n0.2\n0.1\n0.6\npaper.png\n1\n2\n3\n4"));
    ASSERT_NE(bw.backgroundImage(), nullptr);
    Zavidezezav other;
    // The save of one monochrome look is loaded by the other look and gives equal settings and
    // equal overlay pixels.
    other.loadEffectPresetString(bw.getEffectPresetForSave());
    EXPECT_EQ(other.settings(), bw.settings());
    ASSERT_NE(other.backgroundImage(), nullptr);
    EXPECT_EQ(Words(*other.backgroundImage()), Words(*bw.backgroundImage()));

    // A name that leaves the overlay folders loads nothing and is dropped.
    bw.loadEffectPresetString(QStringLiteral("1\n0\n1\n0\n0\n0\n0\n../secret.png\n1\n2\n3\n4"));
    EXPECT_EQ(bw.backgroundImage(), nullptr);
    // Index 7 of the split text is the overlay name line.
    EXPECT_EQ(bw.getEffectPresetForSave().split('\n')[7], "");

    // No text and too short a text give the defaults, and still activate.
    host.Take();
    // Both an absent text and a two-line text fall back to the defaults, with the default overlay
    // loaded and the same two host calls.
    for (const std::optional<QString>& text : {std::optional<QString>(), std::optional<QString>("0.5\n0.5")}) {
        bw.loadEffectPresetString(text);
        EXPECT_EQ(bw.settings(), SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite));
        EXPECT_NE(bw.backgroundImage(), nullptr);
        EXPECT_EQ(host.Take(), (Calls{"setActiveEffect", "closeControls"}));
    }
}

TEST_F(EffectsTest, NoOverlayNames) {
    RecordingHost host;
    BlackAndWhite bw;
    bw.setDelegate(&host);
    QWidget* panel = bw.loadEffectView2();
    ASSERT_NE(panel, nullptr);
    // The panel is built on the first call and the same widget comes back on the next.
    EXPECT_EQ(bw.loadEffectView2(), panel);
    GenericImageList* list = bw.backgroundList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->list(), "Overlays");

    // The list's "none" thumbnail: no overlay, saved as an empty line.
    bw.imageSelected(list, "0a-none.png");
    EXPECT_EQ(bw.backgroundImage(), nullptr);
    EXPECT_EQ(bw.getEffectPresetForSave().split('\n')[7], "");
    EXPECT_EQ(host.Take(), Calls{"closeControls"});
    bw.imageSelected(list, "b.png");
    ASSERT_NE(bw.backgroundImage(), nullptr);
    EXPECT_EQ(bw.settings().backGroundFileName, "b.png");
    // Another list changes nothing, but the OK step still follows.
    GenericImageList otherList;
    bw.imageSelected(&otherList, "0a-none.png");
    bw.imageSelected(nullptr, "0a-none.png");
    EXPECT_NE(bw.backgroundImage(), nullptr);
    // Three closes: one for b.png, one for the other list and one for the null list, each sent
    // although only the first changed anything.
    EXPECT_EQ(host.Take(), (Calls{"closeControls", "closeControls", "closeControls"}));

    // A random "a-none.png" keeps its name, is saved with it, and a preset or
    // project holding it reopens without an overlay.
    {
        // 0 % 3 = 0 picks a-none.png. A random change sends a single renderControls and no close.
        ScriptedRandom random({0});
        bw.randomizeEffect();
    }
    EXPECT_EQ(bw.settings().backGroundFileName, "a-none.png");
    EXPECT_EQ(bw.backgroundImage(), nullptr);
    EXPECT_EQ(host.Take(), Calls{"renderControls"});
    const QString saved = bw.getEffectPresetForSave();
    EXPECT_EQ(saved.split('\n')[7], "a-none.png");
    Zavidezezav reopened;
    // Reopening a save that holds "a-none.png" keeps the name but loads no overlay.
    reopened.loadEffectPresetString(saved);
    EXPECT_EQ(reopened.backgroundImage(), nullptr);
    EXPECT_EQ(reopened.settings().backGroundFileName, "a-none.png");

    // A random pick from an empty folder leaves no overlay.
    QTemporaryDir empty;
    // This folder has no Overlays folder, so the pick is empty and the overlay name is cleared.
    SxPlatform::SetResourceDirectory(empty.path().toStdString());
    bw.randomizeEffect();
    EXPECT_EQ(bw.backgroundImage(), nullptr);
    EXPECT_EQ(bw.settings().backGroundFileName, "");
}

TEST_F(EffectsTest, RandomSettings) {
    RecordingHost host;
    Zavidezezav zav;
    zav.setDelegate(&host);
    zav.loadEffectPresetString(QStringLiteral("1\n0\n1\n0\n0\n0\n0.3\n\n1\n2\n3\n4"));
    host.Take();
    // Fifty rounds sample the random ranges. Strength is at least 0.875, texture strength stays
    // below 0.65, contrast lies in [0.375, 0.625), and red, green and blue always add up to 1.
    for (int i = 0; i < 50; ++i) {
        zav.randomizeEffect();
        const SxMonochromeSettings& s = zav.settings();
        EXPECT_EQ(s.softness, 0.3f);  // kept, also after a preset set it
        EXPECT_GE(s.strength, 0.875f);
        EXPECT_LT(s.textureStrength, 0.65f);
        EXPECT_NEAR(s.red + s.green + s.blue, 1.0f, 1e-6f);
        EXPECT_GE(s.contrast, 0.375f);
        EXPECT_LT(s.contrast, 0.625f);
    }
    // Each random change sends exactly one renderControls.
    EXPECT_EQ(host.Take().size(), 50u);
}

TEST_F(EffectsTest, MonochromeControls) {
    RecordingHost host;
    BlackAndWhite bw;
    bw.setDelegate(&host);
    // Building the view and filling in the sliders from the settings sends no host call.
    QWidget* view = bw.loadEffectView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(bw.loadEffectView(), view);
    ASSERT_NE(bw.redSlider(), nullptr);
    // Sliders run from 0 to 1000, so the default green of 0.5 reads as 500.
    EXPECT_EQ(bw.greenSlider()->value(), 500);
    EXPECT_TRUE(host.Take().empty());  // showing the settings sends nothing

    // Moving red to 0.5 shares the rest 2 : 1, and the other sliders follow.
    bw.redSliderChangedValue(0.5f);
    EXPECT_NEAR(bw.settings().green, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(bw.settings().blue, 1.0f / 6.0f, 1e-6f);
    EXPECT_EQ(bw.greenSlider()->value(), 333);
    EXPECT_EQ(bw.blueSlider()->value(), 167);
    EXPECT_EQ(host.Take(), Calls{"renderControls"});

    // A key on a slider acts once; a drag acts on release only.
    bw.blueSlider()->setFocus();
    // One key press moves the blue slider from 167 to 177, and blue becomes that value over 1000,
    // 0.177, with one render.
    QTest::keyClick(bw.blueSlider(), Qt::Key_Right);
    EXPECT_FLOAT_EQ(bw.settings().blue, 0.177f);
    EXPECT_EQ(host.Take(), Calls{"renderControls"});
    // While the slider is held down, its value changes send nothing. Release sends one render, and
    // green becomes 100 / 1000.
    bw.greenSlider()->setSliderDown(true);
    bw.greenSlider()->setValue(100);
    EXPECT_TRUE(host.Take().empty());
    bw.greenSlider()->setSliderDown(false);
    EXPECT_EQ(host.Take(), Calls{"renderControls"});
    EXPECT_FLOAT_EQ(bw.settings().green, 0.1f);

    // Pairs each slider action with the field it writes, so the loop can call every action through
    // a member pointer and read back its field.
    struct Case {
        void (MonochromeEffect::*action)(float);
        float SxMonochromeSettings::*field;
    } cases[] = {
        {&MonochromeEffect::strengthSliderChangedValue, &SxMonochromeSettings::strength},
        {&MonochromeEffect::softnessSliderChanged, &SxMonochromeSettings::softness},
        {&MonochromeEffect::contrastSliderChanged, &SxMonochromeSettings::contrast},
        {&MonochromeEffect::imageFadeOutSliderChangedValue, &SxMonochromeSettings::imageFadeOut},
        {&MonochromeEffect::textureStrengthSliderChanged, &SxMonochromeSettings::textureStrength},
    };
    for (const Case& c : cases) {
        (bw.*c.action)(0.375f);
        EXPECT_EQ(bw.settings().*c.field, 0.375f);
        EXPECT_EQ(host.Take(), Calls{"renderControls"});
    }

    // The colour chip: bytes come back exactly; a colour without components is ignored.
    bw.colorChipPressed(QColor(10, 20, 30, 40));
    EXPECT_EQ(bw.settings().ageColor, SxRgbaBytes(40, 10, 20, 30));
    bw.colorChipPressed(QColor::fromHsv(0, 255, 255));
    EXPECT_EQ(bw.settings().ageColor, SxRgbaBytes(255, 255, 0, 0));
    EXPECT_EQ(host.Take(), (Calls{"renderControls", "renderControls"}));
    // An invalid QColor leaves the age colour as it was and sends nothing.
    bw.colorChipPressed(QColor());
    EXPECT_EQ(bw.settings().ageColor, SxRgbaBytes(255, 255, 0, 0));
    EXPECT_TRUE(host.Take().empty());
    // Choosing through the chip widget takes the same path as colorChipPressed, with alpha 255.
    bw.colorChip()->ChooseColor(QColor(1, 2, 3));
    EXPECT_EQ(bw.settings().ageColor, SxRgbaBytes(255, 1, 2, 3));
    EXPECT_EQ(host.Take(), Calls{"renderControls"});
    // Every byte value survives the trip to QColor and back. Here alpha and red both take v, green
    // is 0 and blue is 255.
    for (int v = 0; v < 256; ++v) {
        SxRgbaBytes out;
        ASSERT_TRUE(SxBytesFromQColor(SxQColorFromBytes(SxRgbaBytes(uint8_t(v), uint8_t(v), 0, 255)), &out));
        ASSERT_EQ(out, SxRgbaBytes(uint8_t(v), uint8_t(v), 0, 255));
    }

    // OK, Cancel, Reset (which renders nothing and refreshes the controls).
    bw.okButton();
    bw.cancelButton();
    bw.overlayStyleChanged();
    EXPECT_EQ(host.Take(), (Calls{"closeControls", "cancelControls"}));
    // Reset restores the defaults and refreshes the sliders and the colour chip without asking for
    // a render.
    bw.ResetEffect();
    EXPECT_TRUE(host.Take().empty());
    EXPECT_EQ(bw.settings(), SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite));
    EXPECT_EQ(bw.greenSlider()->value(), 500);
    EXPECT_EQ(bw.colorChip()->color(), QColor(154, 154, 100));

    // A preset load shows its values.
    bw.loadEffectPresetString(QStringLiteral("1\n0.1\n0.2\n0.7\n0\n0\n0\n\n1\n2\n3\n4"));
    EXPECT_EQ(bw.blueSlider()->value(), 700);
}

TEST_F(EffectsTest, MonochromeRenderUsesItsSettings) {
    BlackAndWhite bw;
    Zavidezezav zav;
    const QString text = QStringLiteral("0.8\n0.2\n0.3\n0.5\n0.6\n0.5\n0.3\nb.png\n1\n2\n3\n4\n0.7");
    bw.loadEffectPresetString(text);
    zav.loadEffectPresetString(text);
    auto photo = std::make_unique<SxImageRgbaBytes>(23, 17);
    // Each pixel gets a word computed from its index, so the photo is not flat and a render must
    // visibly change it.
    for (int64_t i = 0; i < photo->PixelCount(); ++i) SxStoreWord(photo->pixels + i, uint32_t(i * 2654435761u) | 0xFF);
    // For both looks, rendering through the controller must match a direct call of that look's
    // render with the same settings, overlay and strength 0.5, and it must differ from the
    // untouched photo.
    for (MonochromeEffect* effect : {static_cast<MonochromeEffect*>(&bw), static_cast<MonochromeEffect*>(&zav)}) {
        std::unique_ptr<SxImageRgbaBytes> viaController(photo->Clone()), direct(photo->Clone());
        SxEllipse ellipse;
        effect->RenderEffect(viaController.get(), photo.get(), 0.5f, ellipse, 1, 1, false, QSizeF(23, 17));
        if (effect == &bw)
            SxRenderBlackAndWhite(direct.get(), effect->settings(), effect->backgroundImage(), 0.5f);
        else
            SxRenderZavidezezav(direct.get(), effect->settings(), effect->backgroundImage(), 0.5f);
        EXPECT_EQ(Words(*viaController), Words(*direct));
        EXPECT_NE(Words(*viaController), Words(*photo));
    }
}

// ---- Aldermoor ----

TEST_F(EffectsTest, AldermoorBasicsAndPresets) {
    RecordingHost host;
    Aldermoor a;
    a.setDelegate(&host);
    EXPECT_EQ(a.getEffectName(), "Aldermoor");
    EXPECT_EQ(a.settings(), SxAldermoorSettings());
    ASSERT_NE(a.backgroundImage(), nullptr);
    EXPECT_FALSE(a.getPresetPreviewImage().isNull());
    // Aldermoor's save has twenty lines.
    EXPECT_EQ(a.getEffectPresetForSave().split('\n').size(), 20);

    // 15 lines keep the paper colour and set merge style 0.
    a.paperColorChipPressed(QColor(9, 8, 7));
    host.Take();
    // Fifteen lines: the overlay name is the seventh, b.png, the paper colour set above stays, and
    // the merge style falls back to 0.
    a.loadEffectPresetString(
        QStringLiteral("0.5\n0.6\n0.7\n0.8\n0.9\n0.4\nb.png\n1\n2\n3\n4\n5\n6\n7\n8"));
    EXPECT_EQ(host.Take(), (Calls{"setActiveEffect", "closeControls"}));
    EXPECT_EQ(a.settings().paperColor, SxRgbaBytes(255, 9, 8, 7));
    EXPECT_EQ(a.settings().mergeStyle, 0);
    ASSERT_NE(a.backgroundImage(), nullptr);
    EXPECT_EQ(a.backgroundImage()->width, 3);

    // Round trip through a project's text.
    a.loadEffectPresetString(QStringLiteral(
        "0.5\n0.6\n0.7\n0.8\n0.9\n0.4\npaper.png\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n1\nextra"));
    Aldermoor b;
    b.loadEffectPresetString(a.getEffectPresetForSave());
    EXPECT_EQ(b.settings(), a.settings());
    EXPECT_EQ(b.settings().mergeStyle, 1);
    ASSERT_NE(b.backgroundImage(), nullptr);

    // Too short: defaults.
    a.loadEffectPresetString(QStringLiteral("0.5\n0.6"));
    EXPECT_EQ(a.settings(), SxAldermoorSettings());

    // Random: overlay from the folder, age colour from the table.
    ScriptedRandom random({5, 0, 0, 0, 0, 65534});  // 5 % 3 = 2: grunge-02.png
    a.randomizeEffect();
    EXPECT_EQ(a.settings().backGroundFileName, "grunge-02.png");
    EXPECT_EQ(a.settings().ageColor, SxRgbaBytes(255, 162, 172, 129));
    EXPECT_EQ(a.settings().strength, 0.75f);
}

TEST_F(EffectsTest, AldermoorControlsAndLists) {
    RecordingHost host;
    Aldermoor a;
    a.setDelegate(&host);
    a.loadEffectView();
    struct Case {
        void (Aldermoor::*action)(float);
        float SxAldermoorSettings::*field;
    } cases[] = {
        {&Aldermoor::strengthSliderChangedValue, &SxAldermoorSettings::strength},
        {&Aldermoor::imageFadeOutSliderChangedValue, &SxAldermoorSettings::imageFadeOut},
        {&Aldermoor::imageFadeSliderChangedValue, &SxAldermoorSettings::imageFade},
        {&Aldermoor::textureStrengthSliderChanged, &SxAldermoorSettings::textureStrength},
        {&Aldermoor::paperAgeStrengthSliderChanged, &SxAldermoorSettings::paperStrength},
    };
    // Each slider action writes its own field, and each sends one render.
    for (const Case& c : cases) {
        (a.*c.action)(0.125f);
        EXPECT_EQ(a.settings().*c.field, 0.125f);
    }
    a.colorChipPressed(QColor(5, 6, 7));
    EXPECT_EQ(a.settings().ageColor, SxRgbaBytes(255, 5, 6, 7));
    // Five sliders and the colour chip give six renders.
    EXPECT_EQ(host.Take().size(), 6u);
    // Changing the merge style, the outline strength or the overlay style sends no host call.
    a.mergeStyleSegmentChanged();
    a.outlineStrengthSliderChangedValue();
    a.overlayStyleChanged();
    EXPECT_TRUE(host.Take().empty());

    a.loadEffectView2();
    a.loadEffectView3();
    ASSERT_NE(a.backgroundList(), nullptr);
    ASSERT_NE(a.borderList(), nullptr);
    EXPECT_EQ(a.borderList()->list(), "OldBorders");
    // A choice from the border list leaves the overlay untouched but still closes the controls,
    // giving the two closes checked below.
    a.imageSelected(a.borderList(), "0a-none.png");  // a border changes nothing
    EXPECT_NE(a.backgroundImage(), nullptr);
    a.imageSelected(a.backgroundList(), "0a-none.png");
    EXPECT_EQ(a.backgroundImage(), nullptr);
    // The Aldermoor overlay name sits at index 6, one line earlier than in the monochrome text.
    EXPECT_EQ(a.getEffectPresetForSave().split('\n')[6], "");
    EXPECT_EQ(host.Take(), (Calls{"closeControls", "closeControls"}));

    // Reset restores the default settings and sends nothing.
    a.ResetEffect();
    EXPECT_TRUE(host.Take().empty());
    EXPECT_EQ(a.settings(), SxAldermoorSettings());
}

// The buttons of both effects' control panels, clicked as the user would:
// Reset restores the defaults without a render, Cancel and OK reach the host.
TEST_F(EffectsTest, ControlPanelButtons) {
    // Finds a panel's push button by its text, or null if none has that text.
    auto button = [](QWidget* panel, const QString& text) -> QPushButton* {
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    };
    RecordingHost host;
    BlackAndWhite bw;
    Aldermoor a;
    bw.setDelegate(&host);
    a.setDelegate(&host);
    for (QWidget* panel : {bw.loadEffectView(), a.loadEffectView()}) {
        ASSERT_NE(panel, nullptr);
        // Each main panel holds exactly three push buttons: Reset, Cancel and OK.
        EXPECT_EQ(panel->findChildren<QPushButton*>().size(), 3);
        for (const QString& text : {QStringLiteral("Reset"), QStringLiteral("Cancel"), QStringLiteral("OK")})
            ASSERT_NE(button(panel, text), nullptr) << text.toStdString();
    }

    // Changes a setting first, so that Reset has something to restore.
    bw.strengthSliderChangedValue(0.25f);
    a.strengthSliderChangedValue(0.25f);
    host.Take();
    QTest::mouseClick(button(bw.loadEffectView(), "Reset"), Qt::LeftButton);
    EXPECT_EQ(bw.settings(), SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite));
    QTest::mouseClick(button(a.loadEffectView(), "Reset"), Qt::LeftButton);
    EXPECT_EQ(a.settings(), SxAldermoorSettings());
    EXPECT_TRUE(host.Take().empty());

    QTest::mouseClick(button(bw.loadEffectView(), "Cancel"), Qt::LeftButton);
    QTest::mouseClick(button(bw.loadEffectView(), "OK"), Qt::LeftButton);
    QTest::mouseClick(button(a.loadEffectView(), "OK"), Qt::LeftButton);
    QTest::mouseClick(button(a.loadEffectView(), "Cancel"), Qt::LeftButton);
    // Each click sends its one message, in click order, for both effects alike.
    EXPECT_EQ(host.Take(), (Calls{"cancelControls", "closeControls", "closeControls", "cancelControls"}));

    // The list views: the overlay list alone, and the border list under the
    // paper colour chip; each made once.
    QWidget* overlays = a.loadEffectView2();
    ASSERT_NE(overlays, nullptr);
    EXPECT_EQ(a.loadEffectView2(), overlays);
    // Each list lives in its own view, which is made once; the border list shares its view with
    // the paper colour chip.
    EXPECT_EQ(a.backgroundList()->parentWidget(), overlays);
    QWidget* borders = a.loadEffectView3();
    ASSERT_NE(borders, nullptr);
    EXPECT_EQ(a.loadEffectView3(), borders);
    EXPECT_EQ(a.borderList()->parentWidget(), borders);
    ASSERT_NE(a.paperColorChip(), nullptr);
    EXPECT_EQ(a.paperColorChip()->parentWidget(), borders);
    // The paper chip opens showing the current paper colour.
    EXPECT_EQ(a.paperColorChip()->color(), SxQColorFromBytes(a.settings().paperColor));
    a.paperColorChip()->ChooseColor(QColor(9, 8, 7));
    EXPECT_EQ(a.settings().paperColor, SxRgbaBytes(255, 9, 8, 7));
    EXPECT_EQ(host.Take(), Calls{"renderControls"});
    ASSERT_NE(bw.loadEffectView2(), nullptr);
    EXPECT_EQ(bw.backgroundList()->parentWidget(), bw.loadEffectView2());
}

// Every row of a look's table that has a label has its control on its panel,
// and what the user does there reaches that setting and asks for a render.
template <class S>
using SettingsOf = const S& (*)(LookEffectController*);

template <class S>
void ExpectPanelsFollowTheTable(LookEffectController* effect, SxSettingTable<S> table, SettingsOf<S> settingsOf,
                                RecordingHost* host) {
    // Both panels are built so that every labelled control exists, and the host record is cleared
    // before the rows are checked.
    effect->loadEffectView();
    effect->loadEffectView3();
    host->Take();
    // Rows without a label have no control on any panel.
    for (const SxSettingRow<S>& row : table) {
        SCOPED_TRACE(row.name);
        if (!row.label) {
            EXPECT_EQ(effect->Slider(row.name), nullptr);
            EXPECT_EQ(effect->Chip(row.name), nullptr);
            continue;
        }
        if (row.kind == SxSettingKind::Slider) {
            SettingSlider* slider = effect->Slider(row.name);
            ASSERT_NE(slider, nullptr);
            // Moves the slider to a value other than its current one, so a change is always
            // signalled. The setting must then equal the value the slider reports.
            slider->setValue(slider->value() == 250 ? 750 : 250);
            EXPECT_EQ(settingsOf(effect).*row.number, slider->Setting());
        } else {
            EffectColorChip* chip = effect->Chip(row.name);
            ASSERT_NE(chip, nullptr);
            // A chosen colour is stored with alpha 255.
            chip->ChooseColor(QColor(3, 4, 5));
            EXPECT_EQ(settingsOf(effect).*row.color, SxRgbaBytes(255, 3, 4, 5));
        }
        EXPECT_EQ(host->Take(), Calls{"renderControls"});
    }
}

TEST_F(EffectsTest, PanelsFollowTheTable) {
    RecordingHost host;
    Zavidezezav zav;
    Aldermoor a;
    zav.setDelegate(&host);
    a.setDelegate(&host);
    // Lambdas without captures convert to plain function pointers. Each one casts back to the
    // look's own type to read its settings.
    const SettingsOf<SxMonochromeSettings> monochrome = [](LookEffectController* e) -> const SxMonochromeSettings& {
        return static_cast<MonochromeEffect*>(e)->settings();
    };
    const SettingsOf<SxAldermoorSettings> aldermoor = [](LookEffectController* e) -> const SxAldermoorSettings& {
        return static_cast<Aldermoor*>(e)->settings();
    };
    ExpectPanelsFollowTheTable(&zav, SxMonochromeTable(), monochrome, &host);
    ExpectPanelsFollowTheTable(&a, SxAldermoorTable(), aldermoor, &host);
}

TEST_F(EffectsTest, AldermoorRenderLoadsTheGrain) {
    Aldermoor a;
    auto photo = MakeFilled(30, 20, SxMakeColorWord(255, 90, 60, 30));
    std::unique_ptr<SxImageRgbaBytes> viaController(photo->Clone()), direct(photo->Clone());
    ScriptedRandom random({32768});  // no vignette dither, so both renders match
    SxEllipse ellipse;
    a.RenderEffect(viaController.get(), photo.get(), 1.0f, ellipse, 1, 1, false, QSizeF(30, 20));
    // The grain picture is loaded the same way by hand, so the direct render uses the same grain
    // as the controller.
    SxGrainPicture grain(SxLoadImageAlphaByte("GrainImage.jpg").image);
    ASSERT_NE(grain.Picture(), nullptr);
    SxRenderAldermoor(direct.get(), a.settings(), a.backgroundImage(), &grain, 1.0f);
    EXPECT_EQ(Words(*viaController), Words(*direct));

    // Again after the cache was dropped, and at another size.
    a.DeleteCachedData();
    std::unique_ptr<SxImageRgbaBytes> again(photo->Clone());
    a.RenderEffect(again.get(), photo.get(), 1.0f, ellipse, 1, 1, false, QSizeF(30, 20));
    EXPECT_EQ(Words(*again), Words(*direct));
    auto small = MakeFilled(7, 5, SxMakeColorWord(255, 90, 60, 30));
    // A smaller photo that is its own source is rendered after the larger one.
    a.RenderEffect(small.get(), small.get(), 1.0f, ellipse, 1, 1, false, QSizeF(7, 5));

    // Without the grain picture the render goes on without grain.
    QFile::remove(root + "/GrainImage.jpg");
    Aldermoor noGrain;
    std::unique_ptr<SxImageRgbaBytes> plain(photo->Clone()), expected(photo->Clone());
    noGrain.RenderEffect(plain.get(), photo.get(), 1.0f, ellipse, 1, 1, false, QSizeF(30, 20));
    SxRenderAldermoor(expected.get(), noGrain.settings(), noGrain.backgroundImage(), nullptr, 1.0f);
    EXPECT_EQ(Words(*plain), Words(*expected));
}

}  // namespace
