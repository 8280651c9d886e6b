// The shared settings catalogue as one table: for every stored key its kind and default, what
// each real reader of it (the application's store, the settings window, the feature that uses
// it, the file-manager helper) makes of a settings file holding a refused value, an accepted
// one or none, and what "reset all" does to it. A reader with a default of its own fails here.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <functional>
#include <vector>

#include "batch/ArchiveBatch.h"
#include "creation/BatchCompressionCenter.h"
#include "creation/CompressionPurpose.h"
#include "creation/HalvernCompressionForm.h"
#include "filebox/ReferenceBox.h"
#include "finder-extension/FinderSettings.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "handoff/SettingValues.h"
#include "protocol/StoredSettings.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsBindings.h"
#include "shell/RecentArchives.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

// Failures name the JSON values.
void PrintTo(const QJsonValue& value, std::ostream* out) {
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

using namespace halvern;
using Kind = tessiva::SettingKind;

namespace {

// What the reset test expects of a key in the file afterwards: the default written out, no entry
// at all, or the seeded value untouched. The first two read alike through the store, so that test
// looks at the file itself.
enum class AfterReset { restored, removed, kept };

// One real reader of a key: its name, what it reads now, and (when it answers in its own
// terms) what it answers for a value of the key.
struct Reader {
    // Shown in the failure message only, so it names the place whose reading differs.
    const char* name;
    // Called again after each rewrite of the settings file. It has to fetch the value afresh on
    // every call; a result captured while the table is built would pass or fail for the wrong
    // file.
    std::function<QJsonValue()> read;
    // Left empty when the reader returns the value as the table gives it. Otherwise it turns the
    // expected meaning, not the raw stored value, into this reader's own answer: a purpose into a
    // format, a core limit into a budget.
    std::function<QJsonValue(const QJsonValue&)> answer = {};
};

// Filled by position in the table below, so the order of the fields matters there. Only the last
// two may be left out.
struct Row {
    std::string key;
    Kind kind;
    // Compared as a JSON value, so the type counts too: a default of 5 does not equal the text
    // "5".
    QJsonValue fallback;
    // Each one is written to the file on its own, and each has to read as the default in every
    // reader of the row.
    std::vector<QJsonValue> refused;
    QJsonValue accepted;       // a value the key accepts, other than the default
    // Differs from the stored value where readers normalise it: "TGZ" reads as "tgz", level 12 as
    // 9, a limit of -4 as 1. It must also differ from the default, or a reader that ignores the
    // file would pass.
    QJsonValue acceptedReads;  // what every reader takes it for
    AfterReset reset;
    std::vector<Reader> readers = {};
    // For keys that matter only beside another one: "purposeFormat.linux" shows in the helper only
    // while "defaultPurpose" is "linux". The reset test does not use it, since it stores all rows
    // together.
    QJsonObject context = {};  // stored beside the key in every file of the row
};

// The one store that the fixture rewrites and that is handed to the readers taking a store. The
// tests truncate the file behind it, so its path must be one whose contents may be lost.
Defaults& store() { return Defaults::standard(); }

// Lists are compared as JSON arrays, so the order of the elements counts.
QJsonValue list(const QStringList& values) { return QJsonArray::fromStringList(values); }
QJsonValue list(const std::vector<std::string>& values) {
    QJsonArray out;
    for (const std::string& v : values) out.append(QString::fromStdString(v));
    return out;
}

// Gets the path and not the store, so the file must be complete on disk before a reader calls
// this. It reads anew on each call.
FinderSettings finder() { return FinderSettings::read(store().filePath()); }

// Shared by the rows of "defaultFormat" and of each purpose's format. Which key decides the answer
// depends on the active purpose, which the row's context sets.
Reader finderFormat() {
    return {"HalvernFinder quick format", [] { return QJsonValue(finder().format); }};
}

// The creation dialog's form, made for nothing chosen yet.
template <class Field>
Reader form(const char* name, Field field) {
    // `field` is a pointer to a member, so one helper serves text, number and flag fields. The
    // form is built inside the lambda because its starting values are what is tested: each read
    // needs a form made after the file was rewritten.
    return {name, [field] { return QJsonValue(HalvernCompressionForm({}, false).*field); }};
}

// Asks the given purpose directly, whichever one is active; the helper's reader goes by the active
// one. `c` is captured by value because the reader outlives this call.
Reader purposeFormatOf(CompressionPurpose::Case c) {
    return {"CompressionPurpose::format", [c] { return QJsonValue(CompressionPurpose(c).format(store())); }};
}
// The counterpart for levels, likewise independent of the active purpose.
Reader purposeLevelOf(CompressionPurpose::Case c) {
    return {"CompressionPurpose::level", [c] { return QJsonValue(CompressionPurpose(c).level(store())); }};
}

// Wrong kinds that a lenient reader might convert. One that takes 1 for true is caught in the rows
// whose default is false, one that takes a wrong kind for false in the rows whose default is true.
std::vector<QJsonValue> flags() { return {QJsonValue("yes"), QJsonValue(1), QJsonValue(QJsonArray{true})}; }
// Digits in a text, a fraction, a flag, and a whole number far beyond 64 bits. None may be
// converted or cut: 5.5 stored as "hoverMediaLimitMB" has to read as the default 100, not as 5.
std::vector<QJsonValue> integers() {
    return {QJsonValue("5"), QJsonValue(5.5), QJsonValue(true), QJsonValue(1e30)};
}
// The array holds a text that would be accepted alone; it must not be unwrapped.
std::vector<QJsonValue> texts() { return {QJsonValue(7), QJsonValue(false), QJsonValue(QJsonArray{"zip"})}; }
// A bare text is not a list of one, and a single wrong element refuses the whole list: ["a", 1]
// reads as the empty default, not as ["a"].
std::vector<QJsonValue> lists() { return {QJsonValue("a"), QJsonValue(QJsonArray{"a", 1}), QJsonValue(3)}; }
// Adds values of the right kind that the key refuses for their content. `base` is a copy and the
// fold appends in order, so plus(texts(), "open") gives the three wrong kinds followed by "open".
template <class... T>
std::vector<QJsonValue> plus(std::vector<QJsonValue> base, T... more) {
    (base.push_back(QJsonValue(more)), ...);
    return base;
}

// Builds the table anew on each call. No setting is read meanwhile, as the readers are callables,
// so it may be called before or after the file is written. Rows that name no readers are still
// checked through the store and, where it has a binding, the settings window.
std::vector<Row> rows() {
    using K = Kind;
    using R = AfterReset;
    using P = CompressionPurpose;
    // At least 1, so that the budget expected further down is never zero.
    const int cores = std::max(1, QThread::idealThreadCount());
    std::vector<Row> r = {
        {"referenceBoxEnabled", K::flag, false, flags(), true, true, R::kept},
        {"referenceFlowQuickInstall", K::flag, true, flags(), false, false, R::removed},
        {"referenceFlowCloseAfterInstall", K::flag, true, flags(), false, false, R::removed},
        {"defaultMini", K::flag, false, flags(), true, true, R::restored},
        {"mainView",
         K::text,
         "list",
         texts(),
         "columns",
         "columns",
         R::restored,
         {{"WorkspaceModel::mainLayout", [] { return QJsonValue(WorkspaceModel(false).mainLayout()); }}}},
        {"miniView",
         K::text,
         "list",
         texts(),
         "grid",
         "grid",
         R::restored,
         {{"WorkspaceModel::miniLayout", [] { return QJsonValue(WorkspaceModel(true).miniLayout()); }}}},
        {"doubleAction", K::text, "preview", texts(), "open", "open", R::restored},
        {"extractTarget", K::text, "beside", texts(), "downloads", "downloads", R::restored},
        {"showHidden", K::flag, false, flags(), true, true, R::restored},
        {"pinnedProgress", K::flag, true, flags(), false, false, R::restored},
        {"hoverPreview", K::flag, false, flags(), true, true, R::restored},
        {"nearPointer", K::flag, true, flags(), false, false, R::restored},
        {"defaultFormat",
         K::text,
         "zip",
         plus(texts(), "rar", "zip/../x", "../../zip", ""),
         "TGZ",
         "tgz",
         R::restored,
         {{"ReferenceBox::compressionFormat", [] { return QJsonValue(ReferenceBox::compressionFormat()); }},
          {"WorkspaceModel::newArchiveFormat", [] { return QJsonValue(WorkspaceModel::newArchiveFormat()); }},
          purposeFormatOf(P::general),
          finderFormat(),
          form("HalvernCompressionForm::format", &HalvernCompressionForm::format)}},
        {"compressionLevel",
         K::integer,
         5,
         integers(),
         12,
         9,
         R::restored,
         {{"ReferenceBox::compressionLevel",
           [] { return QJsonValue(qint64(ReferenceBox::compressionLevel())); }},
          purposeLevelOf(P::general),
          form("HalvernCompressionForm::level", &HalvernCompressionForm::level)}},
        {"revealExtracted", K::flag, true, flags(), false, false, R::restored},
        {"autoCloseAfterExtract", K::flag, true, flags(), false, false, R::restored},
        {"extractFilterAuxiliary", K::flag, true, flags(), false, false, R::restored},
        {"extractFilterDMG", K::flag, true, flags(), false, false, R::restored},
        {"miniLiquidGlass", K::flag, true, flags(), false, false, R::restored},
        {"miniColoredControls", K::flag, false, flags(), true, true, R::restored},
        {"miniSwapControls", K::flag, false, flags(), true, true, R::restored},
        {"hoverMediaLimitMB", K::integer, 100, integers(), -4, 1, R::restored},
        {"hoverAudio", K::flag, true, flags(), false, false, R::restored},
        {"hoverVideo", K::flag, true, flags(), false, false, R::restored},
        {"hoverMute", K::flag, true, flags(), false, false, R::restored},
        {"maxArchiveCores",
         K::integer,
         0,
         integers(),
         1,
         1,
         R::restored,
         {{"ArchiveClient request",
           [] { return QJsonValue(qint64(ArchiveClient::currentRequestSettings().maxArchiveCores)); }},
          {"BatchCompressionCenter::defaultBudget",
           [] { return QJsonValue(BatchCompressionCenter::defaultBudget()); },
           [cores](const QJsonValue& v) {
               // The stored limit as the readers understand it; 0 is the default and means no
               // limit.
               const qint64 cap = v.toInteger();
               // Only a limit below the machine's cores changes the budget. With 8 cores, 0 gives
               // 8, 1 gives 1 and 8 or more gives 8; with a single core both tested values give 1.
               return QJsonValue(cap > 0 && cap < cores ? int(cap) : cores);
           }}}},
        {"excludeMacMetadata",
         K::flag,
         true,
         flags(),
         false,
         false,
         R::restored,
         {{"ArchiveClient request",
           [] { return QJsonValue(ArchiveClient::currentRequestSettings().excludeMacMetadata); }},
          {"ReferenceBox::compressionExcludesMetadata",
           [] { return QJsonValue(ReferenceBox::compressionExcludesMetadata()); }},
          {"CompressionPurpose::excludeMetadata",
           [] { return QJsonValue(CompressionPurpose(P::general).excludeMetadata(store())); }}}},
        {"afterExtract",
         K::text,
         "keep",
         texts(),
         "ask",
         "ask",
         R::restored,
         {{"ArchiveBatch::policy", [] { return QJsonValue(ArchiveBatch::make()->policy()); }}}},
        {"defaultOpenAction", K::text, "browse", plus(texts(), "open"), "extract", "extract", R::restored},

        {"appLanguage",
         K::text,
         "system",
         texts(),
         "en",
         "en",
         R::restored,
         {{"HalvernSettings::appLanguage", [] { return QJsonValue(HalvernSettings::appLanguage()); }},
          {"HalvernFinder language", [] { return QJsonValue(finder().appLanguage); }}}},
        // Removed by the language choice, which the reset makes here since "appLanguage" is not
        // the system's; the reset itself leaves the key alone.
        {"AppleLanguages",
         K::textList,
         QJsonArray(),
         lists(),
         list(QStringList{"en"}),
         list(QStringList{"en"}),
         R::removed,
         {{"HalvernSettings::appleLanguages", [] { return list(HalvernSettings::appleLanguages()); }},
          {"HalvernFinder languages", [] { return list(finder().appleLanguages); }}}},
        {"appearance",
         K::text,
         "system",
         texts(),
         "dark",
         "dark",
         R::restored,
         {{"HalvernSettings::appearance", [] { return QJsonValue(HalvernSettings::appearance()); }}}},
        {"exclusions",
         K::textList,
         QJsonArray(),
         lists(),
         list(QStringList{"*.o"}),
         list(QStringList{"*.o"}),
         R::restored,
         {{"HalvernSettings::exclusions", [] { return list(HalvernSettings::exclusions()); }},
          {"ArchiveClient request", [] { return list(ArchiveClient::currentRequestSettings().exclusions); }},
          {"SettingsBindings::exclusions", [] { return list(SettingsBindings(store()).exclusions()); }}}},
        {"extractCustomPath",
         K::text,
         "",
         texts(),
         "/srv/out",
         "/srv/out",
         R::restored,
         {{"HalvernSettings::extractCustomPath",
           [] { return QJsonValue(HalvernSettings::extractCustomPath()); }}}},
        {"lastInputFolder",
         K::text,
         "",
         texts(),
         "/srv/in",
         "/srv/in",
         R::removed,
         {{"HalvernSettings::lastInputFolder",
           [] { return QJsonValue(HalvernSettings::lastInputFolder()); }}}},
        {"skipDMGVerification",
         K::flag,
         false,
         flags(),
         true,
         true,
         R::restored,
         {{"ArchiveClient request",
           [] { return QJsonValue(ArchiveClient::currentRequestSettings().skipDMGVerification); }},
          {"HalvernSettings::skipDMGVerification",
           [] { return QJsonValue(HalvernSettings::skipDMGVerification()); }}}},
        {"quitWhenIdle",
         K::flag,
         false,
         flags(),
         true,
         true,
         R::restored,
         {{"HalvernSettings::quitWhenIdle", [] { return QJsonValue(HalvernSettings::quitWhenIdle()); }}}},
        {"defaultPurpose",
         K::text,
         "general",
         plus(texts(), "Small", "tiny"),
         "small",
         "small",
         R::restored,
         {{"CompressionPurpose::active",
           [] { return QJsonValue(CompressionPurpose::active(store()).rawValue()); }},
          {"HalvernSettings::defaultPurpose", [] { return QJsonValue(HalvernSettings::defaultPurpose()); }},
          // The helper shows the purpose through the format it makes.
          {"HalvernFinder quick format", [] { return QJsonValue(finder().format); },
           [](const QJsonValue& v) { return QJsonValue(v.toString() == "small" ? "tar" : "7z"); }}},
         QJsonObject{{"purposeFormat.general", "7z"}, {"purposeFormat.small", "tar"}}},
        {"defaultSplit",
         K::flag,
         false,
         flags(),
         true,
         true,
         R::restored,
         {{"HalvernSettings::defaultSplit", [] { return QJsonValue(HalvernSettings::defaultSplit()); }},
          form("HalvernCompressionForm::split", &HalvernCompressionForm::split)}},
        {"revealPassword",
         K::flag,
         false,
         flags(),
         true,
         true,
         R::restored,
         {{"HalvernSettings::revealPassword", [] { return QJsonValue(HalvernSettings::revealPassword()); }},
          form("HalvernCompressionForm::reveal", &HalvernCompressionForm::reveal)}},
        {"finderExternalVolumes",
         K::flag,
         false,
         flags(),
         true,
         true,
         R::restored,
         {{"HalvernSettings::finderExternalVolumes",
           [] { return QJsonValue(HalvernSettings::finderExternalVolumes()); }},
          {"HalvernFinder external volumes", [] { return QJsonValue(finder().externalVolumes); }}}},
        {"rememberRecentArchives",
         K::flag,
         true,
         flags(),
         false,
         false,
         R::kept,
         {{"HalvernSettings::rememberRecentArchives",
           [] { return QJsonValue(HalvernSettings::rememberRecentArchives()); }},
          {"RecentArchives::enabled", [] { return QJsonValue(RecentArchives(store()).enabled()); }}}},

        {"TessivaChecksForUpdates", K::flag, true, flags(), false, false, R::restored},
        {"TessivaUpdateIntervalDays", K::integer, 1, plus(integers(), 2, 0, 30), 7, 7, R::restored},
        {"TessivaInstallsUpdatesOnQuit", K::flag, true, flags(), false, false, R::restored},
    };
    // Each purpose's own format and level, read while that purpose is the active one.
    const struct {
        P::Case purpose;
        // Serves both as the ending of the two keys and as the value stored under
        // "defaultPurpose", so it must be spelled as the stored purpose is.
        const char* name;
        const char* format;
        // Only the last purpose differs from 5, so a reader falling back to one common level fails
        // on its row.
        int level;
    } purposes[] = {{P::general, "general", "zip", 5},
                    {P::windows, "windows", "zip", 5},
                    {P::mac, "mac", "zip", 5},
                    {P::linux, "linux", "tgz", 5},
                    {P::small, "small", "7z", 9}};
    // Adds two rows for each purpose, ten in all, after the fixed ones.
    for (const auto& p : purposes) {
        // Makes this purpose the active one for the helper's reader. Without it the helper would
        // answer for "general", and the row of "linux" would get "zip" where "tgz" is expected.
        const QJsonObject active{{"defaultPurpose", p.name}};
        // The format must be a known one, which rules out "rar" and the path-like "../x"; its
        // letter case does not matter, so "TAR.XZ" is accepted and read in lower case.
        r.push_back({"purposeFormat." + std::string(p.name),
                     K::text,
                     p.format,
                     plus(texts(), "rar", "../x"),
                     "TAR.XZ",
                     "tar.xz",
                     R::removed,
                     {purposeFormatOf(p.purpose), finderFormat()},
                     active});
        // Tests the lower end of the range, 0 read as 1, where the "compressionLevel" row tests
        // the upper end, 12 read as 9.
        r.push_back({"purposeLevel." + std::string(p.name),
                     K::integer,
                     p.level,
                     integers(),
                     0,
                     1,
                     R::removed,
                     {purposeLevelOf(p.purpose)},
                     active});
    }
    return r;
}

// The helpers are static because they work on the one shared store. Each test starts and ends with
// an empty settings object, so no value reaches the next test in the same process.
class SettingsCatalogueTest : public ::testing::Test {
protected:
    // Done once for the suite: registered defaults have to outlast the reloads in write(), and the
    // test of the defaults looks them up again after many of them.
    static void SetUpTestSuite() { installHalvernDefaults(store()); }

    // An empty object rather than a missing file, so each key starts out absent.
    void SetUp() override { write({}); }
    void TearDown() override { write({}); }

    // The settings file as another program (or the user) left it, read again by the store.
    static void write(const QJsonObject& values) {
        // A first run may find no directory yet. A failed assertion here ends only this helper,
        // not the test that called it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(store().filePath()).absolutePath()));
        QFile file(store().filePath());
        // Truncated because a shorter object written over a longer one would leave the old tail
        // behind and make the file invalid JSON.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(values).toJson());
        // Closing flushes the buffer. It must come before the reload, and before the helper opens
        // the same path by itself.
        file.close();
        // The file was changed without the store taking part, so the store has to be told to read
        // it again.
        store().reload();
    }

    // Reads the disk and not the store, so defaults are not filled in and an absent key stays
    // absent. A file that cannot be opened or parsed gives an empty object.
    static QJsonObject fileObject() {
        QFile file(store().filePath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Every reader of the row, the store's typed read and the settings window first.
    static std::vector<Reader> readersOf(const Row& row) {
        // A copy of the key goes into the lambdas, which then do not depend on the row.
        const QString key = QString::fromStdString(row.key);
        std::vector<Reader> readers = {{"Defaults::setting", [key] { return store().setting(key); }}};
        // Not every key belongs to the settings window. For one without a binding there is nothing
        // to ask there.
        if (SettingsBindings::find(key))
            readers.push_back({"SettingsBindings", [key] { return SettingsBindings(store()).value(key); }});
        readers.insert(readers.end(), row.readers.begin(), row.readers.end());
        return readers;
    }

    // Stores `value` (none: undefined) beside the row's context and checks that every reader
    // takes it for `means`.
    static void expectRead(const Row& row, const QJsonValue& value, const QJsonValue& means) {
        // Starts from a copy of the context; the row's key goes in last and would win over an
        // entry of the same name.
        QJsonObject file = row.context;
        // Undefined stands for "no such key": the file then holds the context alone.
        if (!value.isUndefined()) file.insert(QString::fromStdString(row.key), value);
        write(file);
        for (const Reader& reader : readersOf(row)) {
            // The answer is derived from what the value means. "tiny" as purpose is refused and
            // means "general", so the helper has to show "7z"; "small" is accepted and has to show
            // "tar".
            const QJsonValue expected = reader.answer ? reader.answer(means) : means;
            EXPECT_EQ(reader.read(), expected)
                << row.key << " stored as "
                << QJsonDocument(file).toJson(QJsonDocument::Compact).toStdString() << ", read by "
                << reader.name;
        }
    }
};

// Ties the table to the catalogue: a key added to or dropped from one of them alone fails here, so
// a new setting needs a row above.
TEST_F(SettingsCatalogueTest, EveryKeyIsInTheTableOnce) {
    QStringList catalogue, table;
    for (const tessiva::StoredSetting& row : tessiva::storedSettings())
        catalogue << QString::fromUtf8(row.key);
    for (const Row& row : rows()) table << QString::fromStdString(row.key);
    // Building a set drops duplicates, so the sizes differ when a key has two rows.
    EXPECT_EQ(table.size(), QSet<QString>(table.begin(), table.end()).size());
    // Both lists are sorted because the order of the table carries no meaning.
    catalogue.sort();
    table.sort();
    EXPECT_EQ(table, catalogue);
}

TEST_F(SettingsCatalogueTest, EveryReaderTakesARefusedOrMissingValueForTheOneDefault) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.key);
        const tessiva::StoredSetting* entry = tessiva::storedSetting(row.key);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, row.kind);
        // The default is asked for twice, through the catalogue entry and by key through the
        // store's class; the two ways must agree.
        EXPECT_EQ(settingDefault(*entry), row.fallback);
        EXPECT_EQ(Defaults::settingDefault(QString::fromStdString(row.key)), row.fallback);
        // A registered default is the catalogue's, of the same JSON type.
        const QJsonObject registered = store().registeredDefaults();
        // Entries not marked as registered are skipped here; their default is still checked
        // through the readers.
        if (entry->registered) {
            EXPECT_EQ(registered.value(QString::fromStdString(row.key)), row.fallback);
        }

        // First with the key absent, then with each refused value: both have to end at the same
        // default.
        expectRead(row, QJsonValue(QJsonValue::Undefined), row.fallback);
        for (const QJsonValue& refused : row.refused) expectRead(row, refused, row.fallback);
        // And the value itself when it is accepted: the readers do read the file.
        ASSERT_NE(row.acceptedReads, row.fallback);
        expectRead(row, row.accepted, row.acceptedReads);
    }
}

// Runs every reader once over a file holding one refused value, then compares the whole file.
TEST_F(SettingsCatalogueTest, ReadingNeverWritesARegisteredOrDefaultValue) {
    // "rar" is refused, so readers answer "zip" instead. A reader that corrected the stored text
    // would change this entry, one that saved its default would add another.
    write({{"defaultFormat", "rar"}});
    for (const Row& row : rows())
        for (const Reader& reader : readersOf(row)) reader.read();
    EXPECT_EQ(fileObject(), (QJsonObject{{"defaultFormat", "rar"}}));
}

// What "reset all" does to every key: written back to its default, removed, or left alone.
TEST_F(SettingsCatalogueTest, ResetAllRestoresRemovesAndKeepsAsTheTableSays) {
    // Two stored keys that have no row; the reset must leave them as they are.
    QJsonObject seeded{{"recentArchives", QJsonArray{"/srv/a.zip"}}, {"referencePasswordsAutoSave", true}};
    // The accepted values differ from the defaults, so "restored" cannot be mistaken for
    // "untouched". "appLanguage" becomes "en" here, which is what makes the reset drop
    // "AppleLanguages".
    for (const Row& row : rows()) seeded.insert(QString::fromStdString(row.key), row.accepted);
    write(seeded);
    {
        // Declared before the handlers, which use it, and so destroyed after them. The block ends
        // before the file is read, so the handlers are gone by then.
        SettingsBindings bindings(store());
        // The window writes its own list of exclusion rules back through its handler.
        SettingsChangeHandlers handlers(bindings, SettingsEffects{});
        // Runs with the handlers in place but with no effects set, so only what happens to the
        // stored values is tested.
        resetAllSettings(bindings);
    }
    // Taken from the file: through the store, a removed key would read as its default and look
    // restored.
    const QJsonObject after = fileObject();
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.key);
        const QString key = QString::fromStdString(row.key);
        switch (row.reset) {
            case AfterReset::restored:
                // An absent key gives undefined, which equals no default, so this passes only if
                // the default was really written, an empty list included.
                EXPECT_EQ(after.value(key), row.fallback);
                break;
            case AfterReset::removed:
                EXPECT_FALSE(after.contains(key));
                break;
            case AfterReset::kept:
                // Compared with the raw stored value, since a kept key must not even be
                // normalised.
                EXPECT_EQ(after.value(key), row.accepted);
                break;
        }
    }
    EXPECT_EQ(after.value("recentArchives"), QJsonValue(QJsonArray{"/srv/a.zip"}));
    EXPECT_EQ(after.value("referencePasswordsAutoSave"), QJsonValue(true));
}

}  // namespace
