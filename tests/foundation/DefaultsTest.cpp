/*
 * Exercises the settings store on a JSON file in a temporary folder, together with the product's
 * table of defaults and its typed accessors. A read looks at the stored value first, then at the
 * registered default, then at the caller's fallback; registered values stay in memory and out of
 * the file. Some tests write through the store and inspect the file, others plant a file and let
 * the store read it. Change signals are judged by what a read returns, not by whether something
 * was stored.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "FoundationSupport.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"

using namespace halvern;

namespace {

// The OrvaneHalvern folder does not exist when a test starts, so the store has to create it on its
// first write.
class DefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/OrvaneHalvern/settings.json"); }
    // A missing file and broken JSON both come back as an empty object, so an empty result alone
    // does not prove that the file exists.
    QJsonObject fileObject() const {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Opening for writing truncates, so the content replaces whatever the store saved before. A
    // failed assertion in here leaves this helper but does not stop the calling test.
    void writeFile(const QByteArray& content) const {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
};

// The QJsonValue carries the type as well as the value, so a default that turned from a number
// into a text is noticed.
struct Row {
    const char* key;
    QJsonValue value;
};

// The registered table as the product defines it, in registration order.
const Row kRegistered[] = {
    {"referenceBoxEnabled", false},
    {"referenceFlowQuickInstall", true},
    {"referenceFlowCloseAfterInstall", true},
    {"defaultMini", false},
    {"mainView", "list"},
    {"miniView", "list"},
    {"doubleAction", "preview"},
    {"extractTarget", "beside"},
    {"showHidden", false},
    {"pinnedProgress", true},
    {"hoverPreview", false},
    {"nearPointer", true},
    {"defaultFormat", "zip"},
    {"compressionLevel", 5},
    {"revealExtracted", true},
    {"autoCloseAfterExtract", true},
    {"extractFilterAuxiliary", true},
    {"extractFilterDMG", true},
    {"miniLiquidGlass", true},
    {"miniColoredControls", false},
    {"miniSwapControls", false},
    {"hoverMediaLimitMB", 100},
    {"hoverAudio", true},
    {"hoverVideo", true},
    {"hoverMute", true},
    {"maxArchiveCores", 0},
    {"excludeMacMetadata", true},
    {"afterExtract", "keep"},
    {"defaultOpenAction", "browse"},
};

}  // namespace

TEST_F(DefaultsTest, RegistrationTableIsTheProductTableInOrder) {
    const auto& table = halvernRegisteredDefaults();
    // Must end the test on a mismatch: the loop runs to the table's size but also indexes
    // kRegistered, and a longer table would read past the array.
    ASSERT_EQ(table.size(), int(std::size(kRegistered)));
    for (int i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(kRegistered[i].key);
        EXPECT_EQ(table[i].key, QString::fromLatin1(kRegistered[i].key));
        EXPECT_EQ(table[i].value, kRegistered[i].value);
        // Bool rows are Booleans, Int rows integers, String rows texts.
        EXPECT_EQ(table[i].value.type(), kRegistered[i].value.type());
    }
    // The stored file uses these names. If one changed, a value saved under the old name would no
    // longer be found.
    EXPECT_EQ(HalvernModules::boxKey, QStringLiteral("referenceBoxEnabled"));
    EXPECT_EQ(HalvernModules::quickInstallKey, QStringLiteral("referenceFlowQuickInstall"));
    EXPECT_EQ(HalvernModules::closeAfterInstallKey, QStringLiteral("referenceFlowCloseAfterInstall"));
}

TEST_F(DefaultsTest, EveryRegisteredKeyReadsItsDefaultForAFreshUser) {
    Defaults d(path());
    installHalvernDefaults(d);
    for (const auto& row : kRegistered) {
        const QString key = QString::fromLatin1(row.key);
        SCOPED_TRACE(row.key);
        EXPECT_EQ(d.value(key), row.value);
        // contains() speaks of stored values alone, so it is false even though value() has just
        // returned the registered default.
        EXPECT_FALSE(d.contains(key));
        if (row.value.isBool()) {
            // The fallback is the opposite of the expected value, so a read that skipped the
            // registered default would be caught.
            EXPECT_EQ(d.boolValue(key, !row.value.toBool()), row.value.toBool());
        }
        // JSON has a single number type, and integers report themselves as doubles too.
        if (row.value.isDouble()) {
            EXPECT_EQ(d.integerValue(key, -1), row.value.toInteger());
        }
        if (row.value.isString()) {
            EXPECT_EQ(d.stringValue(key, QStringLiteral("?")), row.value.toString());
        }
    }
    EXPECT_EQ(d.integerValue(QStringLiteral("compressionLevel")), 5);
    // A registered zero is a real value and must win over the fallback of -1, not be taken for a
    // missing one.
    EXPECT_EQ(d.integerValue(QStringLiteral("maxArchiveCores"), -1), 0);
    EXPECT_EQ(d.stringValue(QStringLiteral("defaultFormat")), QStringLiteral("zip"));
    EXPECT_EQ(d.stringValue(QStringLiteral("afterExtract")), QStringLiteral("keep"));
    // Registered values are never written.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(DefaultsTest, UnregisteredKeysReadTheirFallbacks) {
    Defaults d(path());
    installHalvernDefaults(d);
    // These accessors bring their own fallbacks, since nothing is registered for their keys.
    // Recent archives is the one switch in this list that is on by default.
    EXPECT_EQ(HalvernSettings::appLanguage(d), QStringLiteral("system"));
    EXPECT_TRUE(HalvernSettings::appleLanguages(d).isEmpty());
    EXPECT_EQ(HalvernSettings::appearance(d), QStringLiteral("system"));
    EXPECT_TRUE(HalvernSettings::exclusions(d).isEmpty());
    EXPECT_EQ(HalvernSettings::extractCustomPath(d), QString());
    EXPECT_FALSE(HalvernSettings::skipDMGVerification(d));
    EXPECT_FALSE(HalvernSettings::quitWhenIdle(d));
    EXPECT_EQ(HalvernSettings::defaultPurpose(d), QStringLiteral("general"));
    EXPECT_FALSE(HalvernSettings::defaultSplit(d));
    EXPECT_FALSE(HalvernSettings::revealPassword(d));
    EXPECT_FALSE(HalvernSettings::finderExternalVolumes(d));
    EXPECT_TRUE(HalvernSettings::rememberRecentArchives(d));

    // None of them is registered.
    const QJsonObject registered = d.registeredDefaults();
    for (const auto& row : halvernUnregisteredSettings()) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_FALSE(registered.contains(row.key));
        // Undefined means that the key is neither stored nor registered, which differs from a
        // stored JSON null.
        EXPECT_TRUE(d.value(row.key).isUndefined());
    }
}

TEST_F(DefaultsTest, UnregisteredKeysReadWhatTheUserStored) {
    // The defaults are left uninstalled on purpose: the accessors have to find stored values
    // without any registration.
    Defaults d(path());
    d.setString(QStringLiteral("appLanguage"), QStringLiteral("en"));
    d.setStringList(QStringLiteral("exclusions"), {QStringLiteral("*.o"), QStringLiteral("node_modules")});
    d.setBool(QStringLiteral("skipDMGVerification"), true);
    d.setString(QStringLiteral("extractCustomPath"), QStringLiteral("/srv/out"));
    d.setBool(QStringLiteral("finderExternalVolumes"), true);
    EXPECT_EQ(HalvernSettings::appLanguage(d), QStringLiteral("en"));
    EXPECT_EQ(HalvernSettings::exclusions(d),
              (QStringList{QStringLiteral("*.o"), QStringLiteral("node_modules")}));
    EXPECT_TRUE(HalvernSettings::skipDMGVerification(d));
    EXPECT_EQ(HalvernSettings::extractCustomPath(d), QStringLiteral("/srv/out"));
    EXPECT_TRUE(HalvernSettings::finderExternalVolumes(d));
}

TEST_F(DefaultsTest, RememberRecentArchivesIsTrueUnlessAStoredBool) {
    Defaults d(path());
    const QString key = QStringLiteral("rememberRecentArchives");
    // A stored value that is not a Boolean counts as no choice, so the number 0 leaves the setting
    // on. That differs from boolValue, which reads a stored 0 as false.
    const struct {
        QJsonValue stored;
        bool expected;
    } cases[] = {
        {QJsonValue(QJsonValue::Undefined), true},
        {false, false},
        {true, true},
        {QStringLiteral("no"), true},
        {0, true},
        {QJsonArray(), true},
    };
    // One store serves all rows, so each set replaces the row before. The undefined row comes
    // first, while nothing is stored yet.
    for (const auto& c : cases) {
        d.set(key, c.stored);
        EXPECT_EQ(HalvernSettings::rememberRecentArchives(d), c.expected)
            << c.stored.toVariant().toString().toStdString();
    }
}

TEST_F(DefaultsTest, StoredValuesWinOverALaterRegistration) {
    {
        // The inner scope destroys the first store before the second one opens the same file.
        Defaults first(path());
        installHalvernDefaults(first);
        first.setBool(QStringLiteral("showHidden"), true);
        first.setInteger(QStringLiteral("compressionLevel"), 9);
    }
    Defaults next(path());  // the next launch
    installHalvernDefaults(next);
    EXPECT_TRUE(next.boolValue(QStringLiteral("showHidden")));
    EXPECT_EQ(next.integerValue(QStringLiteral("compressionLevel")), 9);
    // Only what the user stored is in the file.
    const QJsonObject file = fileObject();
    // QJsonObject returns its keys sorted, hence the alphabetical order instead of the order of
    // writing.
    EXPECT_EQ(file.keys(), (QStringList{QStringLiteral("compressionLevel"), QStringLiteral("showHidden")}));
}

TEST_F(DefaultsTest, ResetWritesTheEditedDefaultsAndRemovesTheQuickActionKeys) {
    Defaults d(path());
    installHalvernDefaults(d);
    // Every value set here differs from its default, so the checks after the reset can tell three
    // outcomes apart: removed, left alone, or overwritten with the default.
    d.setBool(HalvernModules::boxKey, true);
    d.setBool(HalvernModules::quickInstallKey, false);
    d.setBool(HalvernModules::closeAfterInstallKey, false);
    d.setString(QStringLiteral("mainView"), QStringLiteral("columns"));
    d.setInteger(QStringLiteral("compressionLevel"), 1);
    d.setString(QStringLiteral("defaultOpenAction"), QStringLiteral("extract"));
    d.setString(QStringLiteral("appearance"), QStringLiteral("dark"));  // not registered: untouched

    resetHalvernDefaults(d);

    EXPECT_FALSE(d.contains(HalvernModules::quickInstallKey));
    EXPECT_FALSE(d.contains(HalvernModules::closeAfterInstallKey));
    EXPECT_TRUE(d.boolValue(HalvernModules::quickInstallKey));  // the registered true again
    EXPECT_TRUE(d.boolValue(HalvernModules::closeAfterInstallKey));
    EXPECT_TRUE(d.boolValue(HalvernModules::boxKey));  // the file box keeps its switch
    const auto& table = halvernRegisteredDefaults();
    // Starts at 3 because the first three rows are the box switch and the two quick action keys,
    // which were checked above and are not rewritten.
    for (int i = 3; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].key.toStdString());
        EXPECT_TRUE(d.contains(table[i].key));  // written, not only registered
        // storedValue leaves the registered layer out; value() would give the same answer even if
        // the reset had written nothing.
        EXPECT_EQ(d.storedValue(table[i].key), table[i].value);
    }
    EXPECT_EQ(d.stringValue(QStringLiteral("appearance")), QStringLiteral("dark"));
    // The file holds exactly what is stored.
    const QJsonObject file = fileObject();
    // With 29 rows in the table this is 29 - 3 + 2 = 28.
    EXPECT_EQ(file.size(), table.size() - 3 + 2);  // 26 edited keys, the box switch, appearance
    EXPECT_FALSE(file.contains(HalvernModules::quickInstallKey));
}

TEST_F(DefaultsTest, ChangeSignalNamesTheKeyOnlyWhenTheValueChanges) {
    Defaults d(path());
    installHalvernDefaults(d);
    // The spy is attached after the installation, so anything signalled while registering stays
    // out of the count.
    QSignalSpy spy(&d, &Defaults::changed);
    d.setBool(QStringLiteral("showHidden"), false);  // stored, but reads the same as before
    EXPECT_EQ(spy.count(), 0);
    d.setBool(QStringLiteral("showHidden"), true);
    d.setBool(QStringLiteral("showHidden"), true);  // unchanged
    d.setString(QStringLiteral("mainView"), QStringLiteral("grid"));
    d.remove(QStringLiteral("mainView"));  // back to "list"
    d.remove(QStringLiteral("mainView"));  // nothing stored any more
    QStringList keys;
    for (const auto& call : spy) keys << call.at(0).toString();
    // Five calls follow the silent first one, and three of them change what a read returns:
    // showHidden to true, mainView to "grid", and mainView back to its registered "list". The
    // repeated set and the repeated remove add nothing.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("showHidden"), QStringLiteral("mainView"),
                                 QStringLiteral("mainView")}));

    int seen = 0;
    QObject context;
    // The callback holds a reference to seen. The context is declared after the counter and so
    // destroyed before it.
    d.observe(QStringLiteral("hoverPreview"), &context, [&] { ++seen; });
    d.setBool(QStringLiteral("nearPointer"), false);
    d.setBool(QStringLiteral("hoverPreview"), true);
    // The nearPointer write also changes a value, but the observer is bound to one key and must
    // not count it.
    EXPECT_EQ(seen, 1);
}

TEST_F(DefaultsTest, FileIsPrivateValidJsonWithNoLeftovers) {
    Defaults d(path());
    d.setString(QStringLiteral("extractCustomPath"), QStringLiteral("/home/u/下载 \"x\""));
    d.setStringList(QStringLiteral("exclusions"), {QStringLiteral("a"), QStringLiteral("b")});
    d.setInteger(QStringLiteral("hoverMediaLimitMB"), 2048);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask strips the file type bits; what remains has to be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QJsonObject file = fileObject();
    EXPECT_EQ(file.value(QStringLiteral("extractCustomPath")).toString(),
              QStringLiteral("/home/u/下载 \"x\""));
    EXPECT_TRUE(file.value(QStringLiteral("hoverMediaLimitMB")).isDouble());
    // Hidden files are listed as well, so a temporary file with a leading dot would show up as a
    // leftover.
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("settings.json")});
    // A second store reading the file sees the same typed values.
    Defaults again(path());
    EXPECT_EQ(again.integerValue(QStringLiteral("hoverMediaLimitMB")), 2048);
    EXPECT_EQ(again.stringListValue(QStringLiteral("exclusions")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(DefaultsTest, TypedReadsConvertOnlyWhereNatural) {
    // The file is planted before the store is created, because these mismatched types are meant to
    // be found on loading.
    writeFile(R"({"b1": "YES", "b2": 0, "b3": [1], "i1": "42", "i2": true, "i3": "x", "s1": 7, "s2": false,
                  "l1": ["a", 1], "l2": "a"})");
    Defaults d(path());
    EXPECT_TRUE(d.boolValue(QStringLiteral("b1")));
    // The fallback is true, so a false result shows that the number 0 was converted and not
    // rejected.
    EXPECT_FALSE(d.boolValue(QStringLiteral("b2"), true));
    EXPECT_TRUE(d.boolValue(QStringLiteral("b3"), true));  // a list: the fallback
    EXPECT_EQ(d.integerValue(QStringLiteral("i1")), 42);
    EXPECT_EQ(d.integerValue(QStringLiteral("i2")), 1);
    EXPECT_EQ(d.integerValue(QStringLiteral("i3"), -7), -7);
    EXPECT_EQ(d.stringValue(QStringLiteral("s1")), QStringLiteral("7"));
    // A Boolean is not turned into the text "false"; a number is turned into text, as the line
    // above shows.
    EXPECT_EQ(d.stringValue(QStringLiteral("s2"), QStringLiteral("fb")), QStringLiteral("fb"));
    // One element that is not a text rejects the whole list. Keeping just "a" would silently
    // change what the user stored.
    EXPECT_EQ(d.stringListValue(QStringLiteral("l1"), {QStringLiteral("fb")}),
              QStringList{QStringLiteral("fb")});
    // A single text is not wrapped into a list of one element.
    EXPECT_EQ(d.stringListValue(QStringLiteral("l2")), QStringList());
}

TEST_F(DefaultsTest, AnUnreadableFileIsKeptAsideNotOverwritten) {
    writeFile("{ this is not json");
    Defaults d(path());
    EXPECT_TRUE(d.storedKeys().isEmpty());
    // This first write is the risky moment: it creates a new settings file where the broken one
    // was, so the old bytes must already be out of the way.
    d.setBool(QStringLiteral("showHidden"), true);
    // Only the start of the name is fixed here; the part after the dash is left open.
    const QStringList aside = QDir(QFileInfo(path()).absolutePath())
                                  .entryList({QStringLiteral("settings.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path()).absolutePath() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{ this is not json"));
    EXPECT_TRUE(fileObject().value(QStringLiteral("showHidden")).toBool());
}

TEST_F(DefaultsTest, ReloadPicksUpAnotherWriterAndSignalsTheChangedKeys) {
    Defaults d(path());
    installHalvernDefaults(d);
    d.setString(QStringLiteral("defaultFormat"), QStringLiteral("7z"));
    d.setBool(QStringLiteral("showHidden"), true);
    // Plays the other writer: defaultFormat stays the same, compressionLevel appears with 9, and
    // showHidden disappears.
    writeFile(R"({"defaultFormat": "7z", "compressionLevel": 9})");
    QSignalSpy spy(&d, &Defaults::changed);
    d.reload();
    QStringList keys;
    for (const auto& call : spy) keys << call.at(0).toString();
    keys.sort();
    // compressionLevel goes from the registered 5 to 9 and showHidden from the stored true back to
    // the registered false. defaultFormat reads "7z" before and after, so it stays silent.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("compressionLevel"), QStringLiteral("showHidden")}));
    // The key is gone from the file, so the registered false answers and the fallback of true is
    // not reached.
    EXPECT_FALSE(d.boolValue(QStringLiteral("showHidden"), true));
    EXPECT_EQ(d.integerValue(QStringLiteral("compressionLevel")), 9);
}

TEST_F(DefaultsTest, StandardStoreLivesUnderTheConfigHome) {
    // Relies on XDG_CONFIG_HOME being set to an absolute path before this test runs.
    EXPECT_EQ(Defaults::standardFilePath(), QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
                                                QStringLiteral("/OrvaneHalvern/settings.json"));
    qputenv("XDG_CONFIG_HOME", "relative/path");  // not absolute: ignored
    EXPECT_EQ(Defaults::standardFilePath(),
              QDir::homePath() + QStringLiteral("/.config/OrvaneHalvern/settings.json"));
    // The environment belongs to the whole process, so the value is put back for later tests. The
    // checks above do not end the test when they fail, which means this line still runs.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(foundation_test::configHome()));
}
