// The catalog reader, the suffix labels, the shipped catalog on this system, and the
// snapshot and coverage on a scripted system.
#include <gtest/gtest.h>

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QVariantList>

#include "ScriptedSystem.h"
#include "associations/AssociationCatalog.h"
#include "associations/AssociationSnapshot.h"
#include "foundation/ArchiveTypes.h"
#include "support/qt/QtPrinting.h"

using namespace halvern;
using assoctest::app;
using assoctest::ScriptedSystem;

// A run of neighbouring suffixes becomes one range when each is three digits, or a lower-case
// letter and two digits, and each is one higher than the last: 001, 002, 003 give .001–.003. The
// run breaks at a gap, so 004 after 002 stands alone. Two digits, upper case, falling order,
// repeats and the step from 999 to 1000 stay separate. Two spaces part the labels.
TEST(AssociationCatalog, SuffixLabels) {
    const std::pair<QStringList, QString> cases[] = {
        {{}, ""},
        {{"zip", "7z"}, ".zip  .7z"},
        {{"001", "002", "003"}, ".001\u2013.003"},
        {{"7z", "001", "002", "004"}, ".7z  .001\u2013.002  .004"},
        {{"r00", "r01", "z01"}, ".r00\u2013.r01  .z01"},
        {{"01", "02"}, ".01  .02"},
        {{"R00", "R01"}, ".R00  .R01"},
        {{"part1", "part2"}, ".part1  .part2"},
        {{"002", "001"}, ".002  .001"},
        {{"001", "001"}, ".001  .001"},
        {{"999", "1000"}, ".999  .1000"},
        {{"7z.001"}, ".7z.001"},
    };
    for (const auto& [suffixes, label] : cases)
        EXPECT_EQ(associationSuffixes(suffixes), label) << label.toStdString();
}

// The number is how many sections come back. Unknown keys such as "x" and "y" are ignored, but a
// missing or wrongly typed member that is needed, even deep inside a group, leaves the result
// empty.
TEST(AssociationCatalog, StrictReader) {
    const std::pair<QByteArray, int> cases[] = {
        {R"([{"id":"a","title":"A","groups":[{"id":"g","title":"G","extensions":["zip"]}]}])", 1},
        {R"([{"id":"a","title":"A","groups":[{"id":"g","title":"G","extensions":["zip"],"x":1}],"y":2}])", 1},
        {R"([{"id":"a","title":"A"}])", 0},                                    // no groups
        {R"([{"id":"a","title":7,"groups":[]}])", 0},                          // a number as title
        {R"([{"id":"a","title":"A","groups":[{"id":"g","title":"G"}]}])", 0},  // no extensions
        {R"([{"id":"a","title":"A","groups":[{"id":"g","title":"G","extensions":[1]}]}])", 0},
        {R"({"id":"a"})", 0},
        {"not json", 0},
    };
    for (const auto& [json, sections] : cases)
        EXPECT_EQ(AssociationSection::decode(json).size(), sections) << json.constData();
    // A catalog in the information dictionary wins over the resource, even when it is broken.
    QVariantMap info{
        {"TessivaAssociationCatalog", QVariantList{QVariantMap{{"id", "common"}, {"title", "x"}}}}};
    // The entry is there but has no groups, so the answer is empty and the shipped catalog does
    // not step in. Only a dictionary without the key falls back to it, as the next check shows.
    EXPECT_TRUE(AssociationSection::read(info).isEmpty());
    EXPECT_FALSE(AssociationSection::read(QVariantMap{}).isEmpty());
    EXPECT_FALSE(AssociationSection::read().isEmpty());
}

// Uses the installed desktop entry and this machine's own MIME database, so the outcome depends on
// both. It ties three lists together: the catalog, the archive suffixes and the entry's MimeType
// line.
TEST(AssociationCatalog, ShippedCatalogFitsThisSystem) {
    QFile desktop(QStringLiteral(ORVANE_BIN_DIR "/../share/applications/orvane-halvern.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(desktop.readAll());
    const auto line =
        QRegularExpression(QStringLiteral("^MimeType=(.*)$"), QRegularExpression::MultilineOption)
            .match(text);
    ASSERT_TRUE(line.hasMatch());
    // The list may end in a semicolon, which would otherwise add an empty type at the end.
    const QStringList declared = line.captured(1).split(';', Qt::SkipEmptyParts);
    const QList<AssociationSection> sections = AssociationSection::read();
    QStringList ids;
    const DesktopAssociationSystem system;
    for (const AssociationSection& section : sections) {
        ids << section.id;
        for (const AssociationGroup& group : section.groups)
            for (const QString& suffix : group.extensions) {
                EXPECT_TRUE(isArchivePath("x." + suffix)) << suffix.toStdString();
                const auto type = system.typeFor(suffix);
                // A suffix this system has no type for, or only one that cannot be associated, is
                // passed over here. Its suffix must still count as an archive path, which is
                // checked above without condition.
                if (type && !AssociationSnapshot::unavailable(*type)) {
                    EXPECT_TRUE(declared.contains(*type))
                        << suffix.toStdString() << " " << type->toStdString();
                }
            }
    }
    EXPECT_TRUE(ids.contains("common"));
    EXPECT_TRUE(ids.contains("volumes"));
}

// Types are made up, so the grouping shows by itself: "zip", "zipx" and "ZIP" share t/zip, and
// "both" spans two types in the order its suffixes name them. "dir" leads to inode/directory,
// which is left out, so the group "split" ends up with no types.
TEST(AssociationSnapshot, GroupsAliasesAndCurrent) {
    ScriptedSystem system;
    system.types = {{"zip", "t/zip"}, {"ZIP", "t/zip"},     {"zipx", "t/zip"},
                    {"7z", "t/7z"},   {"001", "t/unknown"}, {"dir", "inode/directory"}};
    system.declared = {{"t/zip", {"zip", "ZIP", "jar", "other"}}, {"t/7z", {"7z"}}};
    // Both are declared for t/zip, but only "jar" maps back to it. "other" maps to t/else and must
    // therefore not show among the aliases of t/zip.
    system.types.insert("jar", "t/zip");
    system.types.insert("other", "t/else");
    system.setCurrent("t/zip", app("alpha"));
    const QList<AssociationSection> sections{
        {"common", "C", {{"zip", "ZIP", {"zip", "zipx", "zip"}}, {"both", "B", {"7z", "ZIP"}}}},
        {"volumes", "V", {{"split", "S", {"dir"}}, {"empty", "E", {}}}}};
    const AssociationSnapshot snapshot = AssociationSnapshot::read(sections, system);
    ASSERT_EQ(snapshot.groups.value("zip").size(), 1);
    EXPECT_EQ(snapshot.groups.value("zip")[0].extensions, QStringList({"zip", "zipx", "zip"}));
    ASSERT_EQ(snapshot.groups.value("both").size(), 2);
    EXPECT_EQ(snapshot.groups.value("both")[1].extensions, QStringList({"ZIP"}));
    EXPECT_TRUE(snapshot.groups.value("split").isEmpty());
    // Catalog suffixes first, then the declared ones that map back, sorted; "zip" declared
    // is in the catalog, upper-case "ZIP" declared becomes "zip" and is dropped too.
    EXPECT_EQ(snapshot.aliases.value("t/zip"), QStringList({"zip", "zipx", "zip", "ZIP", "jar"}));
    EXPECT_EQ(snapshot.current.value("t/zip").id, "alpha");
    // A type without a default application has no key at all, rather than an empty application.
    EXPECT_FALSE(snapshot.current.contains("t/7z"));
    EXPECT_TRUE(AssociationSnapshot::read({}, system).groups.isEmpty());
}

// In these rows a group is full when the first number equals the second, and partial when it lies
// between zero and the second. It can be associated while the first and third together stay below
// the second: {3, 4, 1} gives 3 + 1 = 4, so nothing is left to take, while {1, 3, 0} leaves two.
TEST(AssociationSnapshot, CoverageDerivedValues) {
    const std::tuple<AssociationCoverage, bool, bool, bool> cases[] = {
        {{0, 3, 3}, false, false, false}, {{3, 4, 1}, false, false, true}, {{2, 2, 0}, false, true, false},
        {{0, 2, 0}, true, false, false},  {{1, 3, 0}, true, false, true},
    };
    for (const auto& [coverage, can, full, partial] : cases) {
        EXPECT_EQ(coverage.canAssociate(), can);
        EXPECT_EQ(coverage.full(), full);
        EXPECT_EQ(coverage.partial(), partial);
    }
}
