// The settings window's stored settings over a settings file of the test's
// own: fallbacks, values of the wrong type or not accepted, change-only
// signals, changes made elsewhere, the exclusion list and the change handlers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "creation/CompressionPurpose.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsBindings.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/qt/EventLoop.h"

using namespace halvern;

namespace {

class SettingsBindingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Defaults store{dir.filePath(QStringLiteral("settings.json"))};
};

TEST_F(SettingsBindingsTest, EveryAbsentSettingReadsAsItsFallbackAndNothingIsWritten) {
    for (bool registered : {false, true}) {
        if (registered) installHalvernDefaults(store);
        SettingsBindings bindings(store);
        ASSERT_EQ(SettingsBindings::table().size(), 38u);
        for (const SettingBinding& row : SettingsBindings::table()) {
            EXPECT_EQ(bindings.value(row.key), row.fallback) << row.key.toStdString();
            EXPECT_EQ(row.resetValue, row.fallback) << row.key.toStdString();
        }
        EXPECT_TRUE(store.storedKeys().isEmpty());
    }
}

TEST_F(SettingsBindingsTest, ValuesOfAnotherTypeOrNotAcceptedReadAsTheFallback) {
    const struct {
        const char* key;
        QJsonValue stored;
        QJsonValue shown;
    } cases[] = {
        {"TessivaUpdateIntervalDays", 2, 1},
        {"TessivaUpdateIntervalDays", 15, 15},
        {"TessivaUpdateIntervalDays", 7.5, 1},
        {"TessivaUpdateIntervalDays", "7", 1},
        {"appearance", 5, "system"},
        {"appearance", "sepia", "sepia"},  // unknown texts show as they are (an empty menu face)
        {"hoverMediaLimitMB", "100", 100},
        {"hoverMediaLimitMB", 250, 250},
        {"compressionLevel", 5.5, 5},
        {"compressionLevel", true, 5},
        {"revealPassword", "yes", false},
        {"finderExternalVolumes", 1, false},
        {"pinnedProgress", false, false},
        {"extractCustomPath", QJsonArray{"/tmp"}, ""},
        {"defaultFormat", QJsonObject{{"zip", true}}, "zip"},
    };
    SettingsBindings bindings(store);
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        store.set(key, c.stored);
        EXPECT_EQ(bindings.value(key), c.shown)
            << c.key << " = " << c.stored.toVariant().toString().toStdString();
        // Reading never repairs the stored value.
        EXPECT_EQ(store.storedValue(key), c.stored) << c.key;
    }
}

TEST_F(SettingsBindingsTest, SignalsOnlyWhenTheShownValueChanges) {
    SettingsBindings bindings(store);
    QSignalSpy shown(&bindings, &SettingsBindings::settingChanged);
    QSignalSpy stored(&store, &Defaults::changed);
    // The fallback written to an absent key: the file changes, the shown value does not.
    bindings.setString(QStringLiteral("appearance"), QStringLiteral("system"));
    bindings.setBool(QStringLiteral("finderExternalVolumes"), false);
    EXPECT_EQ(stored.size(), 2);
    EXPECT_EQ(shown.size(), 0);
    bindings.setString(QStringLiteral("appearance"), QStringLiteral("dark"));
    bindings.setString(QStringLiteral("appearance"), QStringLiteral("dark"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0][0].toString(), QStringLiteral("appearance"));
    // An unusable value that reads as the value shown already is no change either.
    bindings.setInteger(QStringLiteral("TessivaUpdateIntervalDays"), 2);
    EXPECT_EQ(shown.size(), 1);
    bindings.setInteger(QStringLiteral("TessivaUpdateIntervalDays"), 3);
    EXPECT_EQ(shown.size(), 2);
    // Removing a key shows the fallback again.
    store.remove(QStringLiteral("appearance"));
    EXPECT_EQ(shown.size(), 3);
    EXPECT_EQ(bindings.stringValue(QStringLiteral("appearance")), QStringLiteral("system"));
    // Keys outside the table are not the window's.
    store.setString(QStringLiteral("recentArchives"), QStringLiteral("x"));
    EXPECT_EQ(shown.size(), 3);
}

TEST_F(SettingsBindingsTest, AChangeMadeElsewhereShowsAtOnce) {
    installHalvernDefaults(store);
    SettingsBindings bindings(store);
    QSignalSpy shown(&bindings, &SettingsBindings::settingChanged);
    // The creation dialog makes a purpose the default one.
    CompressionPurpose::allCases().last().useAsDefault(store);
    EXPECT_EQ(bindings.stringValue(QStringLiteral("defaultPurpose")),
              CompressionPurpose::allCases().last().rawValue());
    QStringList keys;
    for (const auto& args : shown) keys << args[0].toString();
    EXPECT_TRUE(keys.contains(QStringLiteral("defaultPurpose")));
    // The welcome guide's switch, written straight to the store.
    store.setBool(QStringLiteral("defaultMini"), true);
    EXPECT_TRUE(bindings.boolValue(QStringLiteral("defaultMini")));
    EXPECT_EQ(shown.last()[0].toString(), QStringLiteral("defaultMini"));
}

TEST_F(SettingsBindingsTest, TheExclusionListIsReadOnceThenKeptAndWrittenBackWhole) {
    store.set(QStringLiteral("exclusions"), QJsonArray{"*.log", 7});
    {
        SettingsBindings bindings(store);
        EXPECT_TRUE(bindings.exclusions().isEmpty()) << "not a list of texts";
    }
    store.setStringList(QStringLiteral("exclusions"),
                        {QStringLiteral("*.log"), QStringLiteral("node_modules")});
    SettingsBindings bindings(store);
    SettingsEffects none;
    SettingsChangeHandlers handlers(bindings, none);
    EXPECT_EQ(bindings.exclusions(), QStringList({"*.log", "node_modules"}));
    // From now on the view's list is the master copy.
    store.setStringList(QStringLiteral("exclusions"), {QStringLiteral("other")});
    EXPECT_EQ(bindings.exclusions(), QStringList({"*.log", "node_modules"}));
    QSignalSpy changed(&bindings, &SettingsBindings::exclusionsChanged);
    bindings.setExclusions({QStringLiteral("*.tmp")});
    bindings.setExclusions({QStringLiteral("*.tmp")});
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(store.stringListValue(QStringLiteral("exclusions")), QStringList({"*.tmp"}));
}

TEST_F(SettingsBindingsTest, EachHandlerRunsOncePerChangeOfItsSetting) {
    SettingsBindings bindings(store);
    int appearance = 0, finder = 0, updates = 0;
    SettingsEffects effects;
    effects.applyAppearance = [&] { ++appearance; };
    effects.finderPreferencesChanged = [&] { ++finder; };
    effects.updatePreferencesChanged = [&] { ++updates; };
    SettingsChangeHandlers handlers(bindings, effects);
    bindings.setBool(QStringLiteral("finderExternalVolumes"), false);  // already shown
    bindings.setBool(QStringLiteral("finderExternalVolumes"), true);
    bindings.setBool(QStringLiteral("finderExternalVolumes"), false);
    bindings.setString(QStringLiteral("defaultFormat"), QStringLiteral("7z"));
    bindings.setString(QStringLiteral("appearance"), QStringLiteral("light"));
    bindings.setBool(QStringLiteral("TessivaChecksForUpdates"), false);
    bindings.setInteger(QStringLiteral("TessivaUpdateIntervalDays"), 7);
    bindings.setBool(QStringLiteral("TessivaInstallsUpdatesOnQuit"), true);  // already shown
    bindings.setBool(QStringLiteral("hoverVideo"), false);                   // no handler
    EXPECT_EQ(finder, 3);
    EXPECT_EQ(appearance, 1);
    EXPECT_EQ(updates, 2);
}

// A change of language writes the file managers' action files again (their
// names are in that language), once per change and only after the language
// choice has stored its language order as well, which the helper reads too.
TEST_F(SettingsBindingsTest, ALanguageChangeRewritesTheActionFilesAfterTheChoiceIsStored) {
    SettingsBindings bindings(store);
    QList<QStringList> seen;
    SettingsEffects effects;
    effects.finderLanguageChanged = [&] {
        seen << QStringList{store.stringValue(QStringLiteral("appLanguage"))} +
                    store.stringListValue(QStringLiteral("AppleLanguages"));
    };
    SettingsChangeHandlers handlers(bindings, effects);
    const auto choose = [&](const QString& code) {
        bindings.setString(QStringLiteral("appLanguage"), code);
        HalvernLanguage::select(code, store);
        QCoreApplication::processEvents();
    };
    choose(QStringLiteral("en"));
    choose(QStringLiteral("en"));  // the same choice again: nothing changed
    choose(QStringLiteral("system"));
    choose(QStringLiteral("zh-Hant"));
    bindings.setBool(QStringLiteral("hoverVideo"), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QList<QStringList>{{"en", "en"}, {"system"}, {"zh-Hant", "zh-Hant"}}));
}

// The standard effect's helper run: the file managers' files that stand there are
// written again in the language the settings file now names (the Nautilus entries
// named in it), under the test's own data folder.
TEST(FinderLanguageRefresh, TheInstalledActionFilesFollowTheNewLanguage) {
    testsupport::TempFolder data("refresh");
    testsupport::EnvGuard dataHome("XDG_DATA_HOME", data.path().string());
    const QString helper = QStringLiteral(ORVANE_BIN_DIR "/HalvernFinder");
    Defaults& settings = Defaults::standard();
    HalvernLanguage::select(QStringLiteral("zh-Hans"), settings);
    ASSERT_EQ(testsupport::runProgram({helper.toStdString(), "install", "nautilus", "dolphin"}).status, 0);
    const QString menu =
        QString::fromStdString((data / "kio/servicemenus/orvane-halvern-archives.desktop").string());
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(read(menu).contains(QStringLiteral("\nName=快速解压到当前目录\n")));
    HalvernLanguage::select(QStringLiteral("en"), settings);
    ASSERT_TRUE(refreshFinderActionFiles(helper));
    // The helper ends by itself once both are written; the wait is only a safety net.
    EXPECT_TRUE(qttest::waitFor(
        [&] {
            const auto status =
                testsupport::runProgram({helper.toStdString(), "status", "nautilus", "dolphin"});
            return read(menu).contains(QStringLiteral("\nName=Extract Here\n")) &&
                   QString::fromStdString(status.out).count(QStringLiteral("\"current\": true")) == 2;
        },
        30000));
    HalvernLanguage::select(QStringLiteral("system"), settings);
}

TEST(SettingsSignal, WithoutASessionBusNothingIsSent) {
    // This program's first use of the session bus, on an address where none listens.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus");
    EXPECT_FALSE(postFinderPreferencesChanged());
}

}  // namespace
