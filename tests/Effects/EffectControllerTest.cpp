// The effect controller base: its answers, the messages it sends its host,
// and the preset operations on a temporary user folder and bundle.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "Effects/GenericEffectController.h"
#include "Effects/PresetLocations.h"
#include "Effects/PresetStore.h"
#include "Looks/SxPresetText.h"
#include "Image/Core/SxImage.h"
#include "Foundation/SxFiles.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"
#include "support/TestImages.h"

namespace {

// Records every message in the order it comes.
class RecordingHost : public GenericEffectViewProtocol {
public:
    // Each of the four control messages is logged together with its sender, so tests can check the
    // order and that the controller passes itself.
    void renderControls(GenericEffectController* e) override { Log("renderControls", e); }
    void closeControls(GenericEffectController* e) override { Log("closeControls", e); }
    void cancelControls(GenericEffectController* e) override { Log("cancelControls", e); }
    void setActiveEffect(GenericEffectController* e) override { Log("setActiveEffect", e); }
    // The image getters log their call and hand back whatever the test stored in the matching
    // field, which is null unless a test sets it.
    SxImageRgbaBytes* getFullOriginalImage() override {
        calls.push_back("getFullOriginalImage");
        return original;
    }
    SxImageRgbaBytes* getRenderedImage() override {
        calls.push_back("getRenderedImage");
        return rendered;
    }
    SxImageRgbaBytes* getPreviewImage() override {
        calls.push_back("getPreviewImage");
        return preview;
    }

    void Log(const char* what, GenericEffectController* e) {
        calls.push_back(what);
        senders.push_back(e);
    }
    // Message names in arrival order, the image getters included; senders only gets entries from
    // the four control messages.
    std::vector<std::string> calls;
    std::vector<GenericEffectController*> senders;
    SxImageRgbaBytes* original = nullptr;
    SxImageRgbaBytes* rendered = nullptr;
    SxImageRgbaBytes* preview = nullptr;
};

using Calls = std::vector<std::string>;

// An effect that keeps what it is given, as the real effects' settings would.
class TestEffect : public GenericEffectController {
public:
    // The name also chooses the preset folder, as FoldersFollowTheEffectName and the bundle path
    // written in SetUp show.
    QString getEffectName() override { return QStringLiteral("Test Effect"); }
    // Saving writes exactly this text, so a test can make the text write fail by changing it.
    QString getEffectPresetForSave() override { return text; }
    // Records the lines and then calls the base, so the base's host messages still go out.
    void loadEffectPresetData(const std::optional<QStringList>& lines) override {
        loaded.push_back(lines);
        GenericEffectController::loadEffectPresetData(lines);
    }
    void loadPresetFromDictionary(const QVariantMap* dictionary) override {
        // A null dictionary is recorded as an empty optional, so a preset that could not be read
        // shows up as no value.
        dictionaries.push_back(dictionary ? std::optional<QVariantMap>(*dictionary) : std::nullopt);
    }
    void savePresetToDictionary(QVariantMap& dictionary) override { dictionary = toSave; }

    // Four lines with an empty third one; the saving tests expect these exact bytes on disk.
    QString text = QStringLiteral("0.5\n1\n\ngrunge-02.png");
    std::vector<std::optional<QStringList>> loaded;
    std::vector<std::optional<QVariantMap>> dictionaries;
    QVariantMap toSave;
};

TEST(EffectControllerBase, Answers) {
    GenericEffectController e;
    EXPECT_EQ(e.getEffectName(), "Blank");
    EXPECT_EQ(e.getPresetEffectName(), "Blank");
    EXPECT_EQ(e.getEffectPresetForSave(), "Base Data");
    EXPECT_FALSE(e.shouldUseEllipse());
    // The base answers true for any path.
    EXPECT_TRUE(e.addSkipBackupAttributeToItemAtURL("/anything"));
    EXPECT_EQ(e.loadEffectView2(), nullptr);
    EXPECT_EQ(e.loadEffectView3(), nullptr);
    EXPECT_EQ(e.loadEffectView4(), nullptr);
    // With no host there is no preview, so both preview images are null.
    EXPECT_TRUE(e.getPresetPreviewImage().isNull());
    EXPECT_TRUE(e.getActivePresetPreviewImage().isNull());
    EXPECT_EQ(e.delegate(), nullptr);

    TestEffect t;
    // getPresetEffectName is not overridden in TestEffect, yet it answers with the overridden
    // display name.
    EXPECT_EQ(t.getPresetEffectName(), "Test Effect");  // follows the display name
}

TEST(EffectControllerBase, WithoutDelegateNothingIsSent) {
    GenericEffectController e;
    e.render();
    e.handleOK();
    e.handleCancel();
    e.setActiveEffect();
    e.randomizeEffect();
    e.loadEffectPresetData(QStringList{"x"});
    EXPECT_EQ(e.getFullOriginalImage(), nullptr);
    EXPECT_EQ(e.getSmallImage(), nullptr);
    // The image getters answer null and the thumbnail cannot be made while no host is set.
    EXPECT_FALSE(e.CreateAndSaveThumb("x").ok());
}

TEST(EffectControllerBase, ForwardsToItsHost) {
    // Each case sends one call to a fresh controller and lists the host messages expected in
    // order; loading preset data, even as an empty optional or a two-line string, sends
    // setActiveEffect before renderControls, and randomizeEffect only asks for a redraw.
    struct Case {
        void (*send)(GenericEffectController&);
        Calls expected;
    } cases[] = {
        {[](GenericEffectController& e) { e.render(); }, {"renderControls"}},
        {[](GenericEffectController& e) { e.handleOK(); }, {"closeControls"}},
        {[](GenericEffectController& e) { e.handleCancel(); }, {"cancelControls"}},
        {[](GenericEffectController& e) { e.setActiveEffect(); }, {"setActiveEffect"}},
        {[](GenericEffectController& e) { e.randomizeEffect(); }, {"renderControls"}},
        {[](GenericEffectController& e) { e.loadEffectPresetData(std::nullopt); },
         {"setActiveEffect", "renderControls"}},
        {[](GenericEffectController& e) { e.loadEffectPresetString(QStringLiteral("a\nb")); },
         {"setActiveEffect", "renderControls"}},
        {[](GenericEffectController& e) {
             // These six calls send nothing at all to the host, so their case expects an empty
             // list.
             e.resetEffect();
             e.DeleteCachedData();
             e.PhotoChanged(SxPoint(100, 50), SxPoint(100, 50));
             e.PrepareForHiRes(QSizeF(1, 1), QSizeF(2, 2));
             e.EndPrepareFoHiRes(QSizeF(1, 1), QSizeF(2, 2));
             e.FinishVideoEncode();
         },
         {}},
    };
    // A fresh host and controller for each case keep the messages of one case out of the next.
    for (const Case& c : cases) {
        RecordingHost host;
        GenericEffectController e;
        e.setDelegate(&host);
        c.send(e);
        EXPECT_EQ(host.calls, c.expected);
        // Every control message carries the controller that sent it.
        for (GenericEffectController* sender : host.senders) EXPECT_EQ(sender, &e);
    }
}

// getSmallImage is answered from the host's rendered image, not from its preview.
TEST(EffectControllerBase, ImagesComeFromTheHost) {
    RecordingHost host;
    SxImageRgbaBytes original(2, 2), rendered(1, 1);
    host.original = &original;
    host.rendered = &rendered;
    GenericEffectController e;
    e.setDelegate(&host);
    EXPECT_EQ(e.getFullOriginalImage(), &original);
    EXPECT_EQ(e.getSmallImage(), &rendered);
    // Each getter asks the host once per call; nothing is cached.
    EXPECT_EQ(host.calls, (Calls{"getFullOriginalImage", "getRenderedImage"}));
}

// The base's render hooks leave the picture alone.
TEST(EffectControllerBase, RenderHooksChangeNothing) {
    // A 3 by 2 picture filled with one colour word, so any write by a hook shows up as a changed
    // pixel.
    auto target = MakeFilled(3, 2, 0x11223344u);
    GenericEffectController e;
    SxEllipse ellipse;
    ellipse.radius = SxPoint(1, 1);
    e.RenderEffect(target.get(), target.get(), 1.0f, ellipse, 1, 1, false, QSizeF(3, 2));
    // The other RenderEffect overloads, taking a list of ellipses and a rectangle, are checked the
    // same way.
    e.RenderEffect(target.get(), target.get(), 1.0f, std::vector<SxEllipse>{ellipse}, false, QSizeF(3, 2));
    e.RenderEffect(target.get(), target.get(), 1.0f, SxRect(0, 0, 2, 1), false, QSizeF(3, 2));
    e.RenderBrushEffect(target.get(), target.get(), false, nullptr, SxRect(0, 0, 1, 1));
    e.RenderFunItem(SxPoint(0, 0), nullptr, SxPoint(0, 0), 0.0f);
    e.processLargePhoto(target.get(), 1.0f);
    e.PrepareForVideoEncode(target.get(), 1.0f, ellipse);
    e.EncodeFrame(target.get(), 1.0f, ellipse);
    // All six pixels must still hold the fill after every hook has run.
    for (SxColorWord w : Words(*target)) EXPECT_EQ(w, 0x11223344u);
}

TEST(EffectControllerBase, PresetStringBecomesLines) {
    TestEffect e;
    // Splitting keeps empty parts, so the doubled newline gives an empty second line and the
    // trailing newline an empty fourth: four lines in all.
    e.loadEffectPresetString(QStringLiteral("0.5\n\nname.png\n"));
    // An empty optional passes through unchanged, which subclasses read as the defaults.
    e.loadEffectPresetString(std::nullopt);
    // An empty string gives one empty line rather than no value.
    e.loadEffectPresetString(QString());
    ASSERT_EQ(e.loaded.size(), 3u);
    EXPECT_EQ(e.loaded[0], (QStringList{"0.5", "", "name.png", ""}));
    EXPECT_FALSE(e.loaded[1].has_value());
    EXPECT_EQ(e.loaded[2], QStringList{""});
}

TEST(EffectControllerBase, ViewIsMadeOnceAndKept) {
    TestApplication();
    auto e = std::make_unique<GenericEffectController>();
    // The first call creates the view; the second must hand back the same widget instead of a new
    // one.
    QWidget* v = e->loadEffectView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(e->loadEffectView(), v);

    // A host may put the view into a panel of its own; deleting either first is safe.
    auto panel = std::make_unique<QWidget>();
    // Reparenting gives the panel ownership as well; destroying the controller then deletes the
    // view, and the panel is left with no children.
    v->setParent(panel.get());
    e.reset();
    EXPECT_TRUE(panel->findChildren<QWidget*>().isEmpty());

    auto e2 = std::make_unique<GenericEffectController>();
    QWidget* v2 = e2->loadEffectView();
    auto panel2 = std::make_unique<QWidget>();
    // The reverse order: here the panel is destroyed first.
    v2->setParent(panel2.get());
    panel2.reset();  // deletes the view
    e2.reset();      // and the controller does not delete it again
}

TEST(EffectControllerBase, DictionaryText) {
    // One entry of each property-list type: real, integer, negative integer, non-ASCII string,
    // boolean, data with a zero byte, and a nested dictionary holding an array.
    QVariantMap nested{{"list", QVariantList{1, 2.5, "x"}}};
    const QVariantMap dictionary{{"strength", 0.85},    {"count", 3},
                                 {"negative", -4},     {"name", QString::fromUtf8("Ünïcode")},
                                 {"on", true},         {"bytes", QByteArray("\x00\x01", 2)},
                                 {"nested", nested}};
    const QString text = GenericEffectController::stringFromDictionary(dictionary);
    ASSERT_TRUE(text.startsWith("<?xml")) << text.toStdString();
    const PresetDictionaryRead read = GenericEffectController::dictionaryFromString(text);
    ASSERT_TRUE(read.status.ok());
    const QVariantMap* back = &read.dictionary;
    // 0.85 must come back as exactly the same double, not just a close one.
    EXPECT_EQ(back->value("strength").toDouble(), 0.85);
    EXPECT_EQ(back->value("count").toLongLong(), 3);
    EXPECT_EQ(back->value("negative").toLongLong(), -4);
    EXPECT_EQ(back->value("name").toString(), QString::fromUtf8("Ünïcode"));
    EXPECT_EQ(back->value("on").toBool(), true);
    EXPECT_EQ(back->value("bytes").toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(back->value("nested").toMap().value("list").toList().size(), 3);

    // Turns the text of a valid one-key dictionary into a root array by swapping the tags and
    // dropping the key.
    const QString array = GenericEffectController::stringFromDictionary({{"a", 1}}).replace("<dict>", "<array>")
                              .replace("</dict>", "</array>").replace("<key>a</key>", "");
    // Each refused input is paired with the exact message it must produce.
    const std::pair<QString, std::string> refused[] = {
        {"not a property list", "it is not a property list"},
        {"", "it is not a property list"},
        {array, "its root is not a dictionary"},
        {QString(PresetStore::kMaxPresetFileSize + 1, QLatin1Char(' ')), "it is larger than 1048576 bytes"},
    };
    for (const auto& [refusedText, why] : refused) {
        const auto [dictionary, status] = GenericEffectController::dictionaryFromString(refusedText);
        // All four refusals share the Malformed code and are told apart only by their message; no
        // partial dictionary is returned.
        EXPECT_EQ(status.code, SxPlatform::XmlPlistError::Malformed) << why;
        EXPECT_EQ(status.message, why);
        EXPECT_TRUE(dictionary.isEmpty()) << why;
    }
    // A value without a property-list form gives no text.
    EXPECT_TRUE(GenericEffectController::stringFromDictionary({{"p", QVariant::fromValue(QPoint(1, 2))}}).isEmpty());
}

// The exact text of a dictionary preset, dates and numbers that are not
// finite included, and its way back.
TEST(EffectControllerBase, DictionaryTextLayout) {
    // The expected text below writes this instant in UTC with a trailing Z.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1234567890000, Qt::UTC);
    const QVariantMap dictionary{{"date", date}, {"inf", qInf()}, {"n", -4}, {"s", "a<b"}};
    const QString text = GenericEffectController::stringFromDictionary(dictionary);
    // QVariantMap keeps its keys sorted, so the entries appear as date, inf, n, s; each entry is
    // indented with a tab, "<" becomes "&lt;", and infinity is written as "+infinity".
    EXPECT_EQ(text.toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n<dict>\n"
              "\t<key>date</key>\n\t<date>2009-02-13T23:31:30Z</date>\n"
              "\t<key>inf</key>\n\t<real>+infinity</real>\n"
              "\t<key>n</key>\n\t<integer>-4</integer>\n"
              "\t<key>s</key>\n\t<string>a&lt;b</string>\n"
              "</dict>\n</plist>\n");
    const auto [back, status] = GenericEffectController::dictionaryFromString(text);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(back.value("date").toDateTime(), date);
    EXPECT_EQ(back.value("inf").toDouble(), qInf());
    // Writing the dictionary that was read back must give the same text byte for byte.
    EXPECT_EQ(GenericEffectController::stringFromDictionary(back), text);
}

// ---- Presets on disk ----

class EffectPresets : public ::testing::Test {
protected:
    // The application is created once for the whole suite.
    static void SetUpTestSuite() {
        TestApplication();
    }
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // Points the user data folder and QSettings into the temporary folder, so no stored preset
        // version exists at the start and nothing outside is touched.
        qputenv("XDG_DATA_HOME", temp.filePath("data").toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp.filePath("config"));
        // The bundle is a temporary folder holding a single bundled preset for the test effect.
        SxPlatform::SetResourceDirectory(temp.filePath("bundle").toStdString());
        WriteFile(temp.filePath("bundle/EffectPresets/Test Effect/Bundled.pre"), "1\n2");
        effect.setDelegate(&host);
        // The user preset folder every test here expects: the data folder, the application's
        // folder, EffectPresets, and then the effect name.
        folder = temp.filePath("data/Velora/EffectPresets/Test Effect");
    }
    // Clears the resource directory so later tests do not look in a temporary folder that is about
    // to be deleted.
    void TearDown() override { SxPlatform::SetResourceDirectory(""); }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        // Creates the missing parent folders; an ASSERT failure here returns only from this
        // helper, not from the test.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray ReadFile(const QString& path) {
        QFile f(path);
        // A missing file reads as "<missing>", so a comparison failure prints clearly rather than
        // matching empty content.
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll();
    }
    QStringList Files() const {
        QStringList l = QDir(folder).entryList(QDir::Files);
        // Sorted so the comparisons do not depend on the order the directory lists its entries.
        l.sort();
        return l;
    }

    // Members are destroyed in reverse order, so effect goes before the host it points to, and the
    // temporary folder is removed last.
    QTemporaryDir temp;
    RecordingHost host;
    TestEffect effect;
    QString folder;
};

TEST_F(EffectPresets, FoldersFollowTheEffectName) {
    EXPECT_EQ(UserSupportFolder(), temp.filePath("data/Velora"));
    EXPECT_EQ(effect.getBaseFolder(), folder);
    EXPECT_EQ(BundlePresetFolder("Test Effect"), temp.filePath("bundle/EffectPresets/Test Effect"));
}

TEST_F(EffectPresets, VersionIsStoredAsTheSameFloat) {
    // Nothing has been stored yet, and that reads as 0.
    EXPECT_EQ(StoredPresetVersion(), 0.0f);
    EXPECT_GT(BundleVersionValue(), 0.0f);
    // The bundle version value equals its own string parsed with the preset float parser.
    EXPECT_EQ(BundleVersionValue(), SxPresetFloatValue(BundleVersionString().toStdString()));
    // Each stored value must read back identical, including one third, which has no short decimal
    // form.
    for (float v : {BundleVersionValue(), 2.1f, 1.0f / 3.0f}) {
        StorePresetVersion(v);
        EXPECT_EQ(StoredPresetVersion(), v);
    }
}

TEST_F(EffectPresets, DuplicateCopiesByTheVersionRule) {
    // No stored version counts as a first start, so the bundled preset is copied.
    effect.duplicatePresets();  // first start: nothing stored
    EXPECT_EQ(Files(), QStringList{"Bundled.pre"});
    StorePresetVersion(BundleVersionValue());
    QFile::remove(folder + "/Bundled.pre");
    WriteFile(folder + "/Mine.pre", "m");
    // Same version and a folder that is not empty: nothing is copied, so a preset the user deleted
    // stays deleted.
    effect.duplicatePresets();  // same version, folder not empty: the deletion stays
    EXPECT_EQ(Files(), QStringList{"Mine.pre"});
    // Any other stored version copies the bundled presets again without removing the user's own
    // files.
    StorePresetVersion(BundleVersionValue() - 1.0f);
    effect.duplicatePresets();  // another version: copied again, the user's file kept
    EXPECT_EQ(Files(), (QStringList{"Bundled.pre", "Mine.pre"}));
}

TEST_F(EffectPresets, SaveWritesTextAndThumbnail) {
    // A 400 by 300 preview of one colour; the 200 by 200 thumbnail's centre pixel must keep that
    // colour within 2 per channel to allow for JPEG loss.
    auto preview = MakeFilled(400, 300, SxMakeColorWord(255, 200, 100, 50));
    host.preview = preview.get();
    // The extension is added to the whole typed name, so a dot and a space inside the name are
    // kept: "v1.5 warm.pre".
    const PresetStatus r = effect.saveEffectPreset("v1.5 warm");
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.message.empty()) << r.message;
    EXPECT_EQ(ReadFile(folder + "/v1.5 warm.pre"), "0.5\n1\n\ngrunge-02.png");
    QImage thumb(folder + "/v1.5 warm.jpg");
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.size(), QSize(200, 200));
    const QRgb c = thumb.pixel(100, 100);
    EXPECT_NEAR(qRed(c), 200, 2);
    EXPECT_NEAR(qGreen(c), 100, 2);
    EXPECT_NEAR(qBlue(c), 50, 2);

    // Listing gives the names without their extension.
    EXPECT_EQ(effect.listEffectPresets(), QStringList{"v1.5 warm"});
    EXPECT_FALSE(effect.loadThumbImage("v1.5 warm").isNull());

    effect.loadEffectPreset("v1.5 warm");
    ASSERT_EQ(effect.loaded.size(), 1u);
    EXPECT_EQ(effect.loaded[0], (QStringList{"0.5", "1", "", "grunge-02.png"}));
    // Loading ends with a request to redraw.
    EXPECT_EQ(host.calls.back(), "renderControls");
}

TEST_F(EffectPresets, SaveWithoutARenderedPicture) {
    auto preview = MakeFilled(10, 10, 0xFFFFFFFFu);
    host.preview = preview.get();
    ASSERT_TRUE(PresetSaved(effect.saveEffectPreset("p")));
    ASSERT_TRUE(QFile::exists(folder + "/p.jpg"));

    // The second save under the same name finds no preview.
    host.preview = nullptr;  // no photo rendered yet
    effect.text = "2";
    const PresetStatus r = effect.saveEffectPreset("p");
    EXPECT_EQ(r.code, PresetErrorCode::NoThumbnail);  // the settings are saved
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(ReadFile(folder + "/p.pre"), "2");
    EXPECT_FALSE(QFile::exists(folder + "/p.jpg"));  // the old picture showed other settings

    GenericEffectController lone;  // without a host at all
    EXPECT_TRUE(PresetSaved(lone.saveEffectPreset("q")));
}

TEST_F(EffectPresets, FailedTextWriteLeavesNoThumbnail) {
    auto preview = MakeFilled(10, 10, 0xFFFFFFFFu);
    host.preview = preview.get();
    ASSERT_TRUE(PresetSaved(effect.saveEffectPreset("keep")));
    const QByteArray oldThumb = ReadFile(folder + "/keep.jpg");

    effect.text = QString::fromUtf8("1\nnaïve.png");  // cannot be written as ASCII
    PresetStatus r = effect.saveEffectPreset("keep");
    EXPECT_FALSE(PresetSaved(r));
    EXPECT_FALSE(r.message.empty());
    // The failed write leaves the earlier text unchanged, and the earlier thumbnail is not
    // replaced either.
    EXPECT_EQ(ReadFile(folder + "/keep.pre"), "0.5\n1\n\ngrunge-02.png");
    EXPECT_EQ(ReadFile(folder + "/keep.jpg"), oldThumb);

    effect.text = "1";
    // A folder with the preset file's name stops the text file from being created, and no
    // thumbnail is made after that failure.
    QDir().mkpath(folder + "/blocked.pre");  // the text file cannot be created
    r = effect.saveEffectPreset("blocked");
    EXPECT_FALSE(PresetSaved(r));
    EXPECT_FALSE(QFile::exists(folder + "/blocked.jpg"));
}

TEST_F(EffectPresets, TypedNamesStayInTheFolder) {
    auto preview = MakeFilled(10, 10, 0xFFFFFFFFu);
    host.preview = preview.get();
    // A file one level above the effect's folder, which a name that climbs out of the folder would
    // reach.
    WriteFile(temp.filePath("data/Velora/EffectPresets/victim.pre"), "keep");
    // Parent steps, a bare "..", a leading dot, a slash, an embedded NUL and an empty name must
    // each be refused by save, delete, thumbnail load and thumbnail creation.
    for (const QString& name : {QString("../victim"), QString(".."), QString(".hidden"), QString("a/b"),
                                QString("nul") + QChar(0), QString()}) {
        SCOPED_TRACE(name.toStdString());
        const PresetStatus r = effect.saveEffectPreset(name);
        EXPECT_FALSE(PresetSaved(r));
        EXPECT_FALSE(r.message.empty());
        EXPECT_FALSE(effect.deleteEffectPreset(name).ok());
        EXPECT_TRUE(effect.loadThumbImage(name).isNull());
        EXPECT_FALSE(effect.CreateAndSaveThumb(name).ok());
    }
    EXPECT_EQ(ReadFile(temp.filePath("data/Velora/EffectPresets/victim.pre")), "keep");
    EXPECT_TRUE(Files().isEmpty());

    // Loading a refused name does not read the outside file; the effect is given the defaults
    // instead.
    effect.loadEffectPreset("../victim");
    ASSERT_EQ(effect.loaded.size(), 1u);
    EXPECT_FALSE(effect.loaded[0].has_value());  // loads as the defaults
}

// Every name the name check accepts is saved, up to the longest (a 255-byte
// file name with its extension, in one-byte and in three-byte characters);
// a name one byte longer is refused by the check itself. Names of 243 bytes
// and more used to pass the check and then fail with "File name too long".
TEST_F(EffectPresets, LongestAcceptedNamesAreSaved) {
    auto preview = MakeFilled(10, 10, 0xFFFFFFFFu);
    host.preview = preview.get();
    // 83 characters of 3 bytes each give 249 bytes; with the four-byte ".pre" that is 253, and one
    // character more would make 256.
    const QString cjk(83, QChar(0x5199));  // 249 bytes in UTF-8
    // 251 x's plus ".pre" come to exactly 255 bytes.
    for (const QString& name : {QString(251, QChar('x')), QString(239, QChar('y')), cjk}) {
        SCOPED_TRACE(name.size());
        ASSERT_TRUE(PresetStore::CheckName(name).ok());
        const PresetStatus r = effect.saveEffectPreset(name);
        EXPECT_TRUE(r.ok()) << r.message;
        EXPECT_TRUE(r.message.empty()) << r.message;
        EXPECT_EQ(ReadFile(folder + "/" + name + ".pre"), "0.5\n1\n\ngrunge-02.png");
        EXPECT_FALSE(effect.loadThumbImage(name).isNull());
        // Deleting after each name leaves the folder empty for the next one and for the final
        // check.
        EXPECT_TRUE(effect.deleteEffectPreset(name).ok());
    }
    EXPECT_TRUE(Files().isEmpty());
    for (const QString& name : {QString(252, QChar('x')), cjk + QChar(0x5199)}) {
        // The check's own message names the length as the problem.
        EXPECT_TRUE(PresetStore::CheckName(name).message.find("too long") != std::string::npos);
        EXPECT_FALSE(PresetSaved(effect.saveEffectPreset(name)));
    }
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(EffectPresets, LoadingAMissingPresetGivesTheDefaults) {
    // A missing name and an empty name both load as the defaults, and each sends setActiveEffect
    // and then renderControls.
    effect.loadEffectPreset("missing");
    effect.loadEffectPreset("");
    ASSERT_EQ(effect.loaded.size(), 2u);
    EXPECT_FALSE(effect.loaded[0].has_value());
    EXPECT_FALSE(effect.loaded[1].has_value());
    EXPECT_EQ(host.calls, (Calls{"setActiveEffect", "renderControls", "setActiveEffect", "renderControls"}));
}

TEST_F(EffectPresets, DeleteRemovesTextAndJpeg) {
    WriteFile(folder + "/a.pre", "1");
    WriteFile(folder + "/a.jpg", "j");
    WriteFile(folder + "/a.png", "p");
    // Delete removes the text file and the JPEG but leaves the PNG, and listing no longer shows
    // the preset.
    EXPECT_TRUE(effect.deleteEffectPreset("a").ok());
    EXPECT_EQ(Files(), QStringList{"a.png"});
    EXPECT_TRUE(effect.listEffectPresets().isEmpty());
}

TEST_F(EffectPresets, ThumbnailFallsBackToPng) {
    QImage png(4, 4, QImage::Format_ARGB32);
    png.fill(Qt::red);
    QDir().mkpath(folder);
    ASSERT_TRUE(png.save(folder + "/b.png"));
    WriteFile(folder + "/b.pre", "1");
    // With no JPEG, the PNG next to the preset is used as its thumbnail.
    EXPECT_EQ(effect.loadThumbImage("b").size(), QSize(4, 4));
    WriteFile(folder + "/c.pre", "1");
    EXPECT_TRUE(effect.loadThumbImage("c").isNull());  // listed, but without a picture
    // Listing counts both preset text files, whether or not they have a picture.
    EXPECT_EQ(effect.listEffectPresets().size(), 2);
}

TEST_F(EffectPresets, DictionaryPresets) {
    auto preview = MakeFilled(10, 10, 0xFFFFFFFFu);
    host.preview = preview.get();
    // savePresetToDictionary in TestEffect hands back exactly these entries.
    effect.toSave = {{"strength", 0.25}, {"overlay", "grunge-02.png"}};
    EXPECT_TRUE(PresetSaved(effect.saveEffectPresetDictionary("d")));
    EXPECT_TRUE(QFile::exists(folder + "/d.jpg"));
    effect.loadEffectPresetDictionary("d");
    // A missing dictionary preset reaches loadPresetFromDictionary as null, which is recorded as
    // no value.
    effect.loadEffectPresetDictionary("missing");
    ASSERT_EQ(effect.dictionaries.size(), 2u);
    ASSERT_TRUE(effect.dictionaries[0].has_value());
    EXPECT_EQ(effect.dictionaries[0]->value("strength").toDouble(), 0.25);
    EXPECT_FALSE(effect.dictionaries[1].has_value());

    // The string form carries an "EffectName" entry holding the effect name next to the saved
    // values, although toSave has no such key.
    const QString text = effect.presetDicitionaryString();
    effect.loadPresetDicitionaryString(text);
    ASSERT_EQ(effect.dictionaries.size(), 3u);
    EXPECT_EQ(effect.dictionaries[2]->value("EffectName").toString(), "Test Effect");
    EXPECT_EQ(effect.dictionaries[2]->value("overlay").toString(), "grunge-02.png");
}

}  // namespace
