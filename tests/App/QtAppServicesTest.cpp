// The user defaults of the running program, stored with QSettings.

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "App/QtAppServices.h"
#include "Effects/PresetLocations.h"
#include "Foundation/SxFiles.h"
#include "support/QtTestApp.h"

namespace {

QSettings Stored() { return QSettings(QString::fromLatin1(kBundleName), QString::fromLatin1(kBundleName)); }

// A value stored already is not written again (the file keeps its inode and
// times: it was not rewritten); a new one, a new key and the registered
// default's key are written and read back.
TEST(QtAppSettingsTest, OnlyChangedValuesAreWritten) {
    TestApplication();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    RedirectUserFolders(temp.path());
    QtAppSettings settings;
    settings.registerDefault(QStringLiteral("Flag"), true);
    settings.setValue(QStringLiteral("PresetVersion"), QStringLiteral("2"));
    const std::string file = Stored().fileName().toStdString();
    const std::optional<SxPlatform::FileStamp> written = SxPlatform::StampOf(file);
    ASSERT_TRUE(written) << file;

    settings.setValue(QStringLiteral("PresetVersion"), QStringLiteral("2"));
    EXPECT_EQ(SxPlatform::StampOf(file), written);
    EXPECT_EQ(settings.value(QStringLiteral("PresetVersion")).toString(), QStringLiteral("2"));

    struct Case {
        const char* key;
        QVariant value;
    };
    for (const Case& c : {Case{"PresetVersion", QStringLiteral("3")}, Case{"LastDirectory", QStringLiteral("/tmp")},
                          Case{"Flag", false}}) {
        SCOPED_TRACE(c.key);
        const std::optional<SxPlatform::FileStamp> before = SxPlatform::StampOf(file);
        settings.setValue(QString::fromLatin1(c.key), c.value);
        EXPECT_NE(SxPlatform::StampOf(file), before);
        EXPECT_EQ(settings.value(QString::fromLatin1(c.key)).toString(), c.value.toString());
        EXPECT_EQ(Stored().value(QString::fromLatin1(c.key)).toString(), c.value.toString());
    }
}

}  // namespace
