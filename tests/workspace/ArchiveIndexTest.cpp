/*
 * Tests how the flat rows of an archive listing become a tree of folders and files. Most tests
 * feed rows to an ArchiveIndex and look nodes up by path, checking which folders are implied, how
 * repeated or conflicting rows merge and how children are ordered. One test feeds the same rows to
 * two builders and compares a build on one thread with one on six. The rest check single nodes,
 * for their parent path, name and date, and the matcher that searches names without regard to
 * case.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "WorkspaceFixtures.h"
#include "protocol/TransferEntry.h"
#include "workspace/listing/ArchiveIndex.h"
#include "workspace/listing/ListingOrder.h"

using halvern::ArchiveIndex;
using halvern::ArchiveIndexBuilder;
using halvern::ArchiveNode;
using tessiva::TransferEntry;

namespace {

TransferEntry file(std::string path, int64_t size = 0, std::optional<double> modified = std::nullopt) {
    return TransferEntry{std::move(path), false, size, modified};
}
TransferEntry folder(std::string path, std::optional<double> modified = std::nullopt) {
    return TransferEntry{std::move(path), true, 0, modified};
}

// Lists one level in the order the index stored it, so the sorting tests compare this without
// sorting again.
QStringList names(const ArchiveNode* node) {
    QStringList result;
    for (const ArchiveNode* child : node->children) result << child->name();
    return result;
}

}  // namespace

TEST(ArchiveIndex, EmptyListingHoldsOnlyTheRoot) {
    ArchiveIndex index;
    EXPECT_EQ(index.fileCount(), 0);
    // The root is itself an entry, under the empty path, so the sizes of byPath() below are one
    // more than the named nodes.
    ASSERT_EQ(index.byPath().size(), 1u);
    ASSERT_NE(index.node(u""), nullptr);
    EXPECT_EQ(index.node(u""), index.root());
    EXPECT_TRUE(index.root()->folder);
    EXPECT_TRUE(index.root()->path().isEmpty());
    EXPECT_TRUE(index.root()->name().isEmpty());
}

TEST(ArchiveIndex, FolderRowBeforeOrAfterItsMemberGivesTheSameTree) {
    for (bool folderFirst : {false, true}) {
        // With the member first, "a" begins as an implied folder and takes the date 42 from its
        // own row afterwards; with the folder first, the member must not overwrite that date.
        std::vector<TransferEntry> rows = {file("a/b.txt", 5, 10.0), folder("a/", 42.0)};
        if (folderFirst) std::swap(rows[0], rows[1]);
        ArchiveIndex index(rows);
        SCOPED_TRACE(folderFirst);
        EXPECT_EQ(index.fileCount(), 2);
        // The root, "a" and "a/b.txt"; the row "a/" lands on the node "a", without its slash.
        EXPECT_EQ(index.byPath().size(), 3u);
        ArchiveNode* a = index.node(u"a");
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->folder);
        EXPECT_EQ(a->modified, 42.0);
        EXPECT_EQ(a->size, 0);
        EXPECT_EQ(names(a), QStringList{"b.txt"});
        EXPECT_EQ(names(index.root()), QStringList{"a"});
        EXPECT_EQ(index.node(u"a/b.txt")->size, 5);
    }
}

TEST(ArchiveIndex, ImpliedFoldersAreMadeOnTheWay) {
    ArchiveIndex index({file("x/y/z/deep.txt", 3)});
    for (const char16_t* path : {u"x", u"x/y", u"x/y/z"}) {
        ArchiveNode* node = index.node(path);
        ASSERT_NE(node, nullptr) << QString::fromUtf16(path).toStdString();
        EXPECT_TRUE(node->folder);
        EXPECT_EQ(node->size, 0);
        EXPECT_FALSE(node->modified.has_value());
        EXPECT_EQ(node->children.size(), 1u);
    }
    EXPECT_EQ(index.fileCount(), 1);  // implied folders are not rows
}

TEST(ArchiveIndex, FileWithMembersBecomesAFolderAndKeepsItsSize) {
    // The second row needs "x" as its parent, which makes it a folder, while the 7 from its own
    // row stays.
    ArchiveIndex index({file("x", 7), file("x/y", 1)});
    EXPECT_TRUE(index.node(u"x")->folder);
    EXPECT_EQ(index.node(u"x")->size, 7);

    // A file row for a path that already has members does not turn it back.
    ArchiveIndex later({file("p/q", 1), file("p", 9)});
    EXPECT_TRUE(later.node(u"p")->folder);
    EXPECT_EQ(later.node(u"p")->size, 9);

    // A file row for a childless folder does.
    ArchiveIndex childless({folder("d"), file("d", 4)});
    EXPECT_FALSE(childless.node(u"d")->folder);
}

TEST(ArchiveIndex, DirectoryRowWithoutMembersIsAnEmptyFolder) {
    ArchiveIndex index({folder("empty/")});
    ASSERT_NE(index.node(u"empty"), nullptr);
    EXPECT_TRUE(index.node(u"empty")->folder);
    EXPECT_TRUE(index.node(u"empty")->children.empty());
}

TEST(ArchiveIndex, RepeatedRowUpdatesTheNodeAndCountsTwice) {
    ArchiveIndex index({file("r.txt", 1, 5.0), file("r.txt", 2, 6.0)});
    // fileCount() counts rows, not nodes: two rows, but one node beside the root, holding the
    // values of the later row.
    EXPECT_EQ(index.fileCount(), 2);
    EXPECT_EQ(index.byPath().size(), 2u);
    EXPECT_EQ(index.node(u"r.txt")->size, 2);
    EXPECT_EQ(index.node(u"r.txt")->modified, 6.0);
    EXPECT_EQ(index.root()->children.size(), 1u);
}

TEST(ArchiveIndex, EmptyComponentsAreDropped) {
    // The first two rows meet in "abs/file", where the later size 2 wins. The last two have no
    // components left, so they add to the row count and make no node.
    ArchiveIndex index({file("/abs/file", 1), file("abs//file", 2), file("//", 0), file("", 0)});
    EXPECT_EQ(index.fileCount(), 4);
    EXPECT_EQ(index.byPath().size(), 3u);  // root, abs, abs/file
    ASSERT_NE(index.node(u"abs/file"), nullptr);
    EXPECT_EQ(index.node(u"abs/file")->size, 2);
    EXPECT_EQ(index.node(u"abs/file")->path(), "abs/file");
}

TEST(ArchiveIndex, ChildrenSortFoldersFirstThenNamesInStandardOrder) {
    ArchiveIndex index({file("a10"), file("a2"), file("B"), folder("z")});
    // Case is ignored and digit runs compare as numbers, so "a2" comes before "a10" and "B"
    // follows both, though its byte value is lower.
    EXPECT_EQ(names(index.root()), (QStringList{"z", "a2", "a10", "B"}));

    ArchiveIndex mixed(
        {file("file10.txt"), file("File9.txt"), folder("beta"), folder("Alpha"), file("alpha.txt")});
    EXPECT_EQ(names(mixed.root()), (QStringList{"Alpha", "beta", "alpha.txt", "File9.txt", "file10.txt"}));
}

TEST(ArchiveIndex, NamesThatCompareEqualKeepTheirFirstAppearance) {
    // These names differ in case alone, so the comparison cannot part them and the order of the
    // rows decides.
    ArchiveIndex index({file("ab"), file("AB"), file("Ab")});
    EXPECT_EQ(names(index.root()), (QStringList{"ab", "AB", "Ab"}));
}

TEST(ArchiveIndex, ParallelBuildOrdersLikeASingleThread) {
    ArchiveIndexBuilder one, many;
    for (int i = 0; i < 30000; ++i) {
        // 7919 shares no factor with 30000, so the file numbers are a shuffle of 0 to 29999
        // without repeats. For i = 7 the path is "d0/f25433.bin", as 7 * 7919 = 55433 leaves
        // 25433.
        const std::string path =
            "d" + std::to_string(i % 7) + "/f" + std::to_string((i * 7919) % 30000) + ".bin";
        one.addUtf8(path, false, i, std::nullopt);
        many.addUtf8(path, false, i, std::nullopt);
    }
    // One folder large enough that its keys are made on every thread at once (the small ones
    // above are sorted one to a thread), with folders among its files.
    for (int i = 0; i < 9000; ++i) {
        const std::string path =
            "big/" + std::string(i % 500 == 0 ? "sub" : "f") + std::to_string((i * 7919) % 9000);
        one.addUtf8(path, i % 500 == 0, i, std::nullopt);
        many.addUtf8(path, i % 500 == 0, i, std::nullopt);
    }
    ArchiveIndex a = one.finish(1), b = many.finish(6);
    const QStringList big = names(b.node(u"big"));
    ASSERT_EQ(big.size(), 9000);
    // i % 500 is 0 for 18 values of i, from 0 to 8500, so the folders fill places 0 to 17 and the
    // files start at 18.
    EXPECT_TRUE(big[0].startsWith(u"sub") && big[17].startsWith(u"sub") && big[18].startsWith(u"f"));
    // Equal sizes, together with each path of one being found in the other, show that both trees
    // hold the same paths; the names then show the same order.
    ASSERT_EQ(a.byPath().size(), b.byPath().size());
    for (const auto& [path, node] : a.byPath()) {
        ArchiveNode* other = b.node(path);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(names(node), names(other));
    }
    // Digit runs compare by value: the numbers ascend within every folder.
    const QStringList d0 = names(a.node(u"d0"));
    // Taking off the leading "f" and the four characters of ".bin" leaves the number. No number
    // repeats, so a strict comparison is right.
    for (qsizetype i = 1; i < d0.size(); ++i)
        ASSERT_LT(d0[i - 1].mid(1).chopped(4).toInt(), d0[i].mid(1).chopped(4).toInt())
            << d0[i].toStdString();
}

// A path is auxiliary when one of its components is __MACOSX or starts with a dot.
// "dir/.hidden/file" is so through its folder, while the dot inside "a.b" does not count.
TEST(ArchiveNode, ParentPathAndAuxiliary) {
    struct Case {
        const char* path;
        const char* parent;
        bool auxiliary;
    } cases[] = {
        {"a/b/c", "a/b", false},
        {"a", "", false},
        {"__MACOSX/._x", "__MACOSX", true},
        {".DS_Store", "", true},
        {"dir/.hidden/file", "dir/.hidden", true},
        {"dir/file.txt", "dir", false},
        {"a.b/c", "a.b", false},
        {"x/__MACOSX", "x", true},
    };
    for (const auto& c : cases) {
        ArchiveNode node(QString::fromUtf8(c.path));
        EXPECT_EQ(node.parentPath(), QString::fromUtf8(c.parent)) << c.path;
        EXPECT_EQ(node.isAuxiliary(), c.auxiliary) << c.path;
    }
    // Empty components are dropped first, leaving "a" and "b", so the parent is "a".
    EXPECT_EQ(halvern::archiveParentPath(u"/a//b/"), "a");
}

TEST(ArchiveNode, NameAndDate) {
    ArchiveNode node(QStringLiteral("docs/README.md"), false, 3, 0.0);
    EXPECT_EQ(node.name(), "README.md");
    EXPECT_EQ(node.id(), "docs/README.md");
    // Dates count seconds from the start of 2001 in UTC, so 0.0 is a real date, 978307200 in Unix
    // time. A missing value gives an invalid date instead.
    EXPECT_EQ(node.modifiedDate().toSecsSinceEpoch(), 978307200);
    // This constructor takes a display name, which is used in place of the last path component
    // "Type".
    ArchiveNode named(QStringLiteral("pkg/Type"), QStringLiteral("Type.java"), false, 0, std::nullopt);
    EXPECT_EQ(named.name(), "Type.java");
    EXPECT_FALSE(named.modifiedDate().isValid());
}

TEST(ListingMatcher, AnswersLikeTheGeneralCaseInsensitiveTest) {
    const QStringList needles = {"readme", "READ", "k", "s", "x7", "é", "文件", "Straße", "ss", "a.b", "K"};
    const QStringList texts = {"README.md",     "docs/ReadMe", "\u212Aelvin", "\u017Fome", "x7z", "café",
                               "文件-0042.txt", "STRASSE",     "straße",      "a.b.c",     "",    "k"};
    for (const QString& needle : needles) {
        // One matcher serves all the texts of its needle, the empty one too. QString::contains
        // supplies the expected answer, so no table of results has to be kept.
        const halvern::ListingMatcher matcher(needle);
        for (const QString& text : texts)
            EXPECT_EQ(matcher.matches(text), text.contains(needle, Qt::CaseInsensitive))
                << needle.toStdString() << " in " << text.toStdString();
    }
}
