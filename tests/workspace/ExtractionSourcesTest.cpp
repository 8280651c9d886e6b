// Volume-set names, stamps of original archives and their all-or-nothing
// move to the freedesktop Trash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "LayoutFixtures.h"
#include "workspace/extraction/ArchiveVolumes.h"
#include "workspace/extraction/ExtractionSources.h"

using namespace halvern;
using layout::failureOf;

namespace {

// A scratch folder for one test, deleted together with the fixture. make() writes a file holding
// just "v" and returns its full path, so a test can later tell this file from another one that
// took its name. at() only builds a path and creates nothing, which is how the tests name files
// that are missing.
class VolumesTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp keeps the test body from running, so no file is written through a path
    // built from an invalid folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString make(const QString& name) {
        const QString path = QDir(dir.path()).filePath(name);
        layout::writeFile(path, "v");
        return path;
    }
    QString at(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(VolumesTest, FirstVolumeWhenItExists) {
    // Only these names exist on disk. first() moves from a later volume to a first one only when
    // that file is really there, so a missing entry here would change the results below.
    for (const char* name :
         {"a.zip", "a.rar", "a.7z.001", "Show.PART01.RAR", "x.part1.rar", "set.part001.rar"})
        make(name);
    // The digits keep their width when the first volume's name is formed: "part003" leads to
    // "part001", "part7" to "part1" and "PART10" to "PART01". A volume's letter case does not
    // matter either, as "a.Z01" finds "a.zip". A first volume leads to itself, and a name outside
    // the volume patterns comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"a.z01", "a.zip"},
        {"a.Z01", "a.zip"},
        {"a.r07", "a.rar"},
        {"a.7z.003", "a.7z.001"},
        {"a.7z.001", "a.7z.001"},
        {"Show.PART10.RAR", "Show.PART01.RAR"},
        {"x.part1.rar", "x.part1.rar"},
        {"x.part7.rar", "x.part1.rar"},
        {"set.part003.rar", "set.part001.rar"},
        {"b.z01", "b.z01"},  // no b.zip
        {"plain.txt", "plain.txt"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(ArchiveVolumes::first(at(given)), at(expected)) << given;
}

// A numbered volume name is enough on its own, while a plain ".zip" or ".rar" counts as multipart
// only when its second volume lies beside it.
TEST_F(VolumesTest, MultipartByNameOrBySecondVolume) {
    make("x.zip");
    make("y.zip");
    make("y.z01");
    make("r.rar");
    make("s.rar");
    make("s.r00");
    // Of these only "y.zip" and "s.rar" depend on the disk: they qualify through "y.z01" and
    // "s.r00". The others qualify by name, though no such files were made.
    for (const char* name : {"x.000", "x.r99", "x.z00", "x.part2.rar", "Y.Z01", "y.zip", "s.rar", "a.7z.002"})
        EXPECT_TRUE(ArchiveVolumes::isMultipart(at(name))) << name;
    // "x.zip" and "r.rar" exist but have no second volume. "x.0001" has four digits instead of
    // three, and "x.part.rar" has no number after "part".
    for (const char* name : {"x.zip", "r.rar", "x.7z", "x.tar.gz", "x.0001", "x.part.rar"})
        EXPECT_FALSE(ArchiveVolumes::isMultipart(at(name))) << name;
}

TEST_F(VolumesTest, UniqueKeepsEachSetOnceInOrder) {
    make("s.rar");
    make("other.zip");
    // Three of the four paths mean one set: "s.r00" leads to the existing "s.rar", and the "/./"
    // spelling is the same file. The set keeps the place of its earliest mention, so it comes
    // before "other.zip".
    const QStringList given = {at("s.r00"), at("s.rar"), at("other.zip"), dir.path() + "/./s.rar"};
    EXPECT_EQ(ArchiveVolumes::unique(given), (QStringList{at("s.rar"), at("other.zip")}));
}

// Sets numbered from ".000": every volume leads to ".000"; without it the
// set starts at ".001" as before.
TEST_F(VolumesTest, ASetNumberedFromZeroStartsAtZero) {
    // "t" has no ".000", which makes it the control case: "t.002" has to stop at "t.001" and not
    // lead to a file that isn't there.
    for (const char* name : {"s.000", "s.001", "s.002", "t.001", "t.002"}) make(name);
    for (const char* given : {"s.000", "s.001", "s.002"})
        EXPECT_EQ(ArchiveVolumes::first(at(given)), at("s.000")) << given;
    EXPECT_EQ(ArchiveVolumes::first(at("t.002")), at("t.001"));
    EXPECT_TRUE(ArchiveVolumes::isMultipart(at("s.000")));
    QStringList family = ArchiveVolumes::family(at("s.000"), true);
    family.sort();
    EXPECT_EQ(family, (QStringList{at("s.000"), at("s.001"), at("s.002")}));
}

// The family of a first volume, on real files; the listing order is the
// folder's, so the comparisons sort.
TEST_F(VolumesTest, FamilyFollowsTheSetsNamingPattern) {
    // Several names are near misses that must stay out of a family. "bbc.z01" would match if the
    // "+" of "b+c" were read as a regular expression operator, "b+c.zip.bak" and "w.part1.rar.txt"
    // carry a further suffix, "a.7z.0003" has one digit too many, and "v.rar" is no numbered part
    // of "v". "B+C.Z02" does belong, since case is ignored.
    for (const char* name : {"b+c.zip", "b+c.z01", "B+C.Z02", "bbc.z01", "b+c.zip.bak", "v.part1.rar",
                             "v.part2.rar", "v.part10.rar", "v.rar", "w.part1.rar.txt", "a.7z.001",
                             "a.7z.002", "a.7z.0003", "a.rar", "a.r00", "a.r01", "single.7z"})
        make(name);
    struct Case {
        const char* first;
        bool multipart;
        // Written in sorted order by character code, because only the actual family is sorted
        // before the comparison. Hence "B+C.Z02" precedes "b+c.z01", and "v.part10.rar" precedes
        // "v.part2.rar".
        QStringList expected;
    };
    const Case cases[] = {
        {"b+c.zip", true, {"B+C.Z02", "b+c.z01", "b+c.zip"}},
        {"v.part1.rar", true, {"v.part1.rar", "v.part10.rar", "v.part2.rar"}},
        {"a.7z.001", true, {"a.7z.001", "a.7z.002"}},
        {"a.rar", true, {"a.r00", "a.r01", "a.rar"}},
        {"single.7z", false, {"single.7z"}},
        {"m.002", true, {}},  // its first volume is missing: no family
        {"m.z01", true, {}},
    };
    for (const Case& c : cases) {
        QStringList expected;
        for (const QString& name : c.expected) expected << at(name);
        QStringList family = ArchiveVolumes::family(at(c.first), c.multipart);
        family.sort();
        EXPECT_EQ(family, expected) << c.first;
        // The flag handed to family() above has to agree with what isMultipart() finds for the
        // same path, so a caller can pass one result into the other.
        EXPECT_EQ(ArchiveVolumes::isMultipart(at(c.first)), c.multipart) << c.first;
    }
    // A first volume whose set lost its first file is still multipart by name.
    EXPECT_EQ(ArchiveVolumes::first(at("m.002")), at("m.002"));
    EXPECT_TRUE(ArchiveVolumes::isMultipart(at("m.002")));
    // A folder that does not exist gives an empty family as well, not an error.
    EXPECT_TRUE(ArchiveVolumes::family(at("gone/x.zip"), true).isEmpty());
}

class SourcesTest : public VolumesTest {};

// make() gives no value for a list it cannot accept as a whole, so one bad path refuses the good
// ones beside it. Refused are an empty list, a repeated path, a folder, a symbolic link and a
// missing file. The link points at a regular file, which shows that the link itself is judged and
// not its target.
TEST_F(SourcesTest, MadeOnlyFromDistinctRegularFiles) {
    const QString a = make("a.zip");
    const QString b = make("b.zip");
    QDir().mkpath(at("folder"));
    ::symlink(QFile::encodeName(a).constData(), QFile::encodeName(at("link.zip")).constData());
    EXPECT_FALSE(ExtractionSources::make({}));
    EXPECT_FALSE(ExtractionSources::make({a, a}));
    EXPECT_FALSE(ExtractionSources::make({a, at("folder")}));
    EXPECT_FALSE(ExtractionSources::make({at("link.zip")}));
    EXPECT_FALSE(ExtractionSources::make({at("missing.zip")}));
    const auto both = ExtractionSources::make({b, a});
    ASSERT_TRUE(both);
    // The order given is the order kept, not a sorted one; the moves to the Trash below rely on
    // it.
    EXPECT_EQ(both->files(), (QStringList{b, a}));
    EXPECT_TRUE(both->unchanged());
}

// Each change is made after the stamps were taken and must be noticed by unchanged(), including
// those that leave the content alone.
TEST_F(SourcesTest, TouchedChmodedOrReplacedFilesAreChanged) {
    const std::function<void(const QString&)> changes[] = {
        [](const QString& file) {
            // UTIME_OMIT leaves the access time as it is; only the modification time moves, to
            // 1,000,000 seconds after the epoch. Size, content and file number stay the same.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0);
        },
        [](const QString& file) { ::chmod(QFile::encodeName(file).constData(), 0600); },
        [](const QString& file) {
            // The copy has the same name and bytes in the end but is another file on disk, so
            // comparing path and size would miss the replacement.
            const QString copy = file + ".copy";
            QFile::copy(file, copy);
            QFile::remove(file);
            QFile::rename(copy, file);
        },
        [](const QString& file) { QFile::remove(file); },
    };
    int index = 0;
    for (const auto& change : changes) {
        // The mode is then set to 0644 so that the later 0600 is a real change whatever the umask
        // gave the new file. Each round takes a fresh file name, so no change carries over into
        // the next one.
        const QString file = make(QStringLiteral("f%1.zip").arg(index++));
        ::chmod(QFile::encodeName(file).constData(), 0644);
        const auto sources = ExtractionSources::make({file});
        ASSERT_TRUE(sources);
        change(file);
        // The index was already raised when the file was named, so the message counts the changes
        // from 1.
        EXPECT_FALSE(sources->unchanged()) << "change " << index;
    }
}

// selecting() narrows a set to some of its files and compares places, not spellings. The result
// lists the path as it was first given: "sub/../a.7z.002" yields b, though no folder "sub" exists.
TEST_F(SourcesTest, SelectingBySpelledDifferentlyPaths) {
    const QString a = make("a.7z.001");
    const QString b = make("a.7z.002");
    const auto sources = ExtractionSources::make({a, b});
    ASSERT_TRUE(sources);
    const auto one = sources->selecting({dir.path() + "/sub/../a.7z.002"});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->files(), QStringList{b});
    // Like make(), it refuses the whole request when a path is not in the set, when one file is
    // named twice under two spellings, or when nothing is selected.
    EXPECT_FALSE(sources->selecting({at("other")}));
    EXPECT_FALSE(sources->selecting({a, dir.path() + "/./a.7z.001"}));
    EXPECT_FALSE(sources->selecting({}));
}

// Runs the move with a replaceable mover, so that the tests can fail it or interfere at a chosen
// moment without touching the user's Trash.
class TrashTest : public VolumesTest {
protected:
    void SetUp() override {
        VolumesTest::SetUp();
        trash = at("trash");
        QDir().mkpath(trash);
    }
    // A move into the test's own Trash folder, with a hook after each move.
    ExtractionSources::TrashMove mover(std::function<void(int)> after = {}) {
        // The returned path is what putting back relies on to find the file again. QFile::rename
        // refuses a name that is already taken, and the refusal becomes a TrashError. The hook
        // runs after the file has gone but before moveToTrash() gets control back, with the number
        // of moves made so far, starting at 1.
        return [this, after](const QString& file) -> std::optional<QString> {
            const QString target = QDir(trash).filePath(QFileInfo(file).fileName());
            if (!QFile::rename(file, target)) throw TrashError("move refused");
            if (after) after(++moves);
            return target;
        };
    }
    QString trash;
    int moves = 0;
};

TEST_F(TrashTest, AllFilesMoveTogether) {
    const QString a = make("a.001"), b = make("a.002");
    ExtractionSources::make({a, b})->moveToTrash(mover());
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(layout::listing(trash), (QStringList{"a.001", "a.002"}));
}

TEST_F(TrashTest, AChangedSetMovesNothingAndRaisesNothing) {
    const QString a = make("a.001"), b = make("a.002");
    const auto sources = ExtractionSources::make({a, b});
    // The new content is longer than the single "v", so the size alone gives the change away. It
    // happens before the first move, and in that case the originals are left in place without an
    // error.
    layout::writeFile(b, "changed");
    EXPECT_EQ(failureOf([&] { sources->moveToTrash(mover()); }), "");
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(layout::listing(trash).isEmpty());
}

// The order is: a moves, b moves, the hook rewrites c, and the check of c fails before its own
// move. The files must therefore be checked again one by one during the run. Once something has
// moved, a change is an error and no longer passed over in silence.
TEST_F(TrashTest, AFileThatChangesHalfWayPutsTheOthersBack) {
    const QString a = make("a.001"), b = make("a.002"), c = make("a.003");
    const auto sources = ExtractionSources::make({a, b, c});
    const std::string failure = failureOf([&] {
        sources->moveToTrash(mover([&](int moved) {
            if (moved == 2) layout::writeFile(c, "grown");
        }));
    });
    EXPECT_EQ(failure, "原压缩包在移到回收站前已改变。");
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_TRUE(layout::listing(trash).isEmpty());
}

// Putting back never overwrites, so the original b has to remain in the Trash, and its full path
// there is added to the message on a line of its own. The failure with b does not keep a from
// returning.
TEST_F(TrashTest, AnItemThatCannotGoBackStaysInTheTrashAndIsNamed) {
    const QString a = make("a.001"), b = make("a.002"), c = make("a.003");
    const auto sources = ExtractionSources::make({a, b, c});
    const std::string failure = failureOf([&] {
        sources->moveToTrash(mover([&](int moved) {
            if (moved == 2) {
                layout::writeFile(b, "a newcomer");  // takes the second file's former place
                layout::writeFile(c, "grown");
            }
        }));
    });
    EXPECT_EQ(failure, "原压缩包在移到回收站前已改变。\n" + QDir(trash).filePath("a.002").toStdString());
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_EQ(layout::contentOf(b), "a newcomer");
    EXPECT_EQ(layout::listing(trash), QStringList{"a.002"});
}

TEST_F(TrashTest, AFailedMovePutsBackAndPassesItsErrorOn) {
    const QString a = make("a.001"), b = make("a.002");
    const auto sources = ExtractionSources::make({a, b});
    int calls = 0;
    const std::string failure = failureOf([&] {
        // The first call moves a and the second throws before touching b. The mover's own text
        // must arrive unaltered. This test folder holds no ".trashinfo" entries, so putting back
        // also works without one.
        sources->moveToTrash([&](const QString& file) -> std::optional<QString> {
            if (++calls == 2) throw TrashError("the Trash is full");
            const QString target = QDir(trash).filePath(QFileInfo(file).fileName());
            QFile::rename(file, target);
            return target;
        });
    });
    EXPECT_EQ(failure, "the Trash is full");
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(layout::listing(trash).isEmpty());
}

// A move that cannot tell where the file went counts as failed: what moved
// before comes back, nothing after it is tried, and the error names the file.
TEST_F(TrashTest, AMoveThatReportsNoPlaceStopsAndIsNamed) {
    const QString a = make("a.001"), b = make("a.002"), c = make("a.003");
    const auto sources = ExtractionSources::make({a, b, c});
    int calls = 0;
    const std::string failure = failureOf([&] {
        sources->moveToTrash([&](const QString& file) -> std::optional<QString> {
            ++calls;
            // This error must never be seen. Reaching c would raise the count to 3 and put "full"
            // into the message, and both are ruled out below.
            if (file == c) throw TrashError("the Trash is full");
            const QString target = QDir(trash).filePath(QFileInfo(file).fileName());
            QFile::rename(file, target);
            // The file has really moved by now, but its new place is not reported. It can't be
            // fetched back, so b stays in the Trash and the message has to name its original path.
            if (file == b) return std::nullopt;
            return target;
        });
    });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(c));
    EXPECT_EQ(layout::listing(trash), QStringList{"a.002"});
    EXPECT_NE(failure.find(b.toStdString()), std::string::npos) << failure;
    EXPECT_EQ(failure.find("full"), std::string::npos) << failure;
}

TEST_F(TrashTest, TheFreedesktopTrashAndPuttingBack) {
    // The variable belongs to the whole process, so its value is kept and set again at the end for
    // the tests that follow.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString data = at("data");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    const QString a = make("archive.zip");
    const auto trashed = ExtractionSources::trashFile(a);
    ASSERT_TRUE(trashed);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(*trashed, data + "/Trash/files/archive.zip");
    const QString info = data + "/Trash/info/archive.zip.trashinfo";
    EXPECT_TRUE(QFileInfo::exists(info));
    // The entry in "info" pairs with the file in "files" by name plus ".trashinfo", and its Path
    // line is what a file manager restores from.
    EXPECT_TRUE(layout::contentOf(info).contains("Path="));

    // Putting back never replaces: with the name taken it refuses.
    layout::writeFile(a, "new");
    // After a refusal the entry must survive as well; without it the trashed file could no longer
    // be restored from a file manager.
    EXPECT_FALSE(ExtractionSources::putBack(*trashed, a));
    EXPECT_TRUE(QFileInfo::exists(info));
    QFile::remove(a);
    EXPECT_TRUE(ExtractionSources::putBack(*trashed, a));
    // "v" and not "new" proves that the trashed original came back. Its entry and its place in the
    // Trash are gone with it.
    EXPECT_EQ(layout::contentOf(a), "v");
    EXPECT_FALSE(QFileInfo::exists(info));
    EXPECT_FALSE(QFileInfo::exists(*trashed));

    // No Trash can be set up: the file stays where it is and the move fails,
    // although Qt reports success and moves it below the working directory.
    layout::writeFile(at("blocker"), "a file where a folder would go");
    qputenv("XDG_DATA_HOME", at("blocker/data").toUtf8());
    const QString cwd = QDir::currentPath();
    QDir().mkpath(at("cwd"));
    // A move relative to the working directory would end up in this scratch folder, where the last
    // two checks look for it. The former directory is set again before anything is checked.
    QDir::setCurrent(at("cwd"));
    const std::string failure = failureOf([&] { ExtractionSources::trashFile(a); });
    QDir::setCurrent(cwd);
    qputenv("XDG_DATA_HOME", saved);
    // qgetenv returns an empty array for a variable that was not set, so an empty value is removed
    // again instead of being left defined.
    if (saved.isEmpty()) qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(failure, "找不到可用的回收站。");
    EXPECT_EQ(layout::contentOf(a), "v");
    EXPECT_FALSE(QFileInfo::exists(at("cwd/files/archive.zip")));
    EXPECT_FALSE(QFileInfo::exists(at("cwd/info/archive.zip.trashinfo")));
}

// The Trash entry's Path is the original's place escaped as in URLs, so that a file manager
// restores exactly that name, "%" and spaces included, and its entry goes with the file.
TEST_F(TrashTest, TheTrashEntryNamesTheOriginalEscaped) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString data = at("data");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    // The third name already contains "%25". Its "%" must be escaped once more, to "%2525", or
    // decoding would turn the name into "100% done%.zip". The last name holds characters with a
    // meaning of their own in URLs: "#" becomes "%23" and "?" becomes "%3F".
    for (const QString name : {QStringLiteral("plain.zip"), QStringLiteral("报告 2026.zip"),
                               QStringLiteral("100%25 done%.zip"), QStringLiteral("a#b?;c.zip")}) {
        const QString original = make(name);
        const auto trashed = ExtractionSources::trashFile(original);
        ASSERT_TRUE(trashed) << name.toStdString();
        // The entry is looked up by the name the file got in the Trash, which need not be the
        // original's name.
        const QString info = data + "/Trash/info/" + QFileInfo(*trashed).fileName() + ".trashinfo";
        const QStringList lines = QString::fromUtf8(layout::contentOf(info)).split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3) << name.toStdString();
        EXPECT_EQ(lines[0], "[Trash Info]") << name.toStdString();
        // The slash is left out of the escaping, so the path keeps its separators.
        const QByteArray escaped = QFile::encodeName(original).toPercentEncoding("/");
        EXPECT_EQ(lines[1], "Path=" + QString::fromLatin1(escaped)) << name.toStdString();
        // Dropping the five characters of "Path=" leaves the escaped path, which must decode to
        // the original exactly.
        EXPECT_EQ(QUrl::fromPercentEncoding(lines[1].mid(5).toLatin1()), original) << name.toStdString();
        EXPECT_TRUE(lines[2].startsWith("DeletionDate=")) << name.toStdString();
        EXPECT_TRUE(ExtractionSources::putBack(*trashed, original)) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(info)) << name.toStdString();
    }
    qputenv("XDG_DATA_HOME", saved);
    if (saved.isEmpty()) qunsetenv("XDG_DATA_HOME");
}
