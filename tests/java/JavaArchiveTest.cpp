/*
 * Checks how JavaArchive deals with ZIP files that are damaged, oversized or oddly laid out, and
 * which JavaFailure each one leads to. A Python script writes the archives into a folder shared by
 * the test processes, and file() turns a fixture name into a path there. Two tables cover opening
 * an archive and reading single members, with failureOf() turning a thrown failure into a value to
 * compare. The other tests look at shifted offsets, duplicate names, peak memory, a file touched
 * after opening and a file that does not exist.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "JavaFixtures.h"
#include "java/JavaArchive.h"

using halvern::JavaArchive;
using halvern::JavaFailure;
using namespace java_fixtures;

namespace {

// Made once per build tree, like the other fixtures.
const QString& hostile() {
    // The static runs this once per process; the file lock inside is for several test processes
    // starting together.
    static const QString folder = [] {
        const QString dir = QStringLiteral(JAVA_FIXTURE_ROOT "-hostile");
        // The lock file lies beside the folder, so it can be created before the folder exists.
        // O_CLOEXEC keeps the script from inheriting the descriptor, which would hold the lock
        // beyond the close below.
        const int lock = ::open(QFile::encodeName(dir + QStringLiteral(".lock")).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::flock(lock, LOCK_EX);
        // Looked at only under the lock: a process that had to wait finds the marker and does not
        // run the script again.
        if (!QFile::exists(dir + QStringLiteral("/done"))) {
            run(QStringLiteral("python3"), {QStringLiteral(JAVA_HOSTILE_SCRIPT), dir});
            // Written last, so a process killed while the script runs leaves no marker and the
            // next one starts over.
            write(dir + QStringLiteral("/done"), "1");
        }
        ::close(lock);
        return dir;
    }();
    return folder;
}

std::string file(const char* name) {
    return (hostile() + QLatin1Char('/') + QLatin1String(name)).toStdString();
}

// An empty result means that body ran to its end. Only JavaFailure is caught; another exception
// passes through and fails the test by itself.
std::optional<JavaFailure::Case> failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const JavaFailure& f) {
        return f.which();
    }
    return std::nullopt;
}

// A sorted set, so that comparing does not depend on the order in which the archive lists its
// entries.
std::set<std::string> names(const JavaArchive& a) {
    std::set<std::string> out;
    for (const auto& [name, entry] : a.entries()) out.insert(name);
    return out;
}

// Peak resident size since the last reset, and the reset itself.
int64_t statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // rfind with position 0 is a test for a prefix. stoll skips the blanks after the field name
    // and stops before the unit. A field that is not there gives -1.
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return -1;
}
// Brings VmHWM back down to the current resident size, so that a later reading covers only what
// happened since.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

TEST(JavaArchiveTest, OpeningTable) {
    using Expect = std::variant<std::set<std::string>, JavaFailure::Case>;
    const std::set<std::string> okOnly = {"ok.txt"};
    struct Case {
        const char* file;
        // Either the exact set of names the archive must list or the failure it must open with.
        // Case(-1) is no real failure: it marks the archive that must open but has too many names
        // to write out.
        Expect expect;
        std::vector<std::string> unfound = {};  // names in the directory that are not members
    };
    // The two large archives mark the edge of the member count: 150,000 still open, while the next
    // one up is refused for its size.
    const Case cases[] = {
        {"plain.zip", std::set<std::string>{"ok.txt", "b.bin"}},
        {"cut_directory.zip", JavaFailure::invalid},
        {"directory_past_start.zip", JavaFailure::size},
        {"short21.zip", JavaFailure::invalid},
        {"comment_max.zip", okOnly},
        {"comment_over.zip", JavaFailure::invalid},
        {"trailing_byte.zip", JavaFailure::invalid},
        {"prefixed.zip", std::set<std::string>{"ok.txt", "b.bin", "c.txt"}},
        {"zip64_150000.zip", JavaFailure::Case(-1)},
        {"zip64_150001.zip", JavaFailure::size},
        {"zip64_extra.zip", std::set<std::string>{"z64.txt", "ok.txt"}},
        {"zip64_overrun.zip", JavaFailure::invalid},
        {"zip64_range.zip", JavaFailure::size},
        {"names.zip", okOnly},
        {"offset_beyond.zip", okOnly},
        {"dup_first_beyond.zip", std::set<std::string>{"dup.txt", "ok.txt"}},
        {"dup_then_broken.zip", okOnly},
        {"first_fails_size.zip", JavaFailure::size},
        {"first_fails_invalid.zip", JavaFailure::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::optional<JavaArchive> archive;
        // Built inside the lambda, so a throwing constructor is caught and leaves the optional
        // empty.
        const auto failure = failureOf([&] { archive.emplace(file(c.file)); });
        if (const auto* expected = std::get_if<JavaFailure::Case>(&c.expect)) {
            if (*expected == JavaFailure::Case(-1)) {
                ASSERT_FALSE(failure);
                EXPECT_EQ(archive->entries().size(), 150000u);
                // Every one of many names finds its own member.
                size_t lost = 0;
                // Compares addresses: find() must return the very element of entries(), not an
                // equal one. Misses are counted so that a broken lookup gives one failure and not
                // up to 150,000.
                for (const auto& member : archive->entries())
                    if (archive->find(member.first) != &member) ++lost;
                EXPECT_EQ(lost, 0u);
                continue;
            }
            // An archive that opens although it should not is caught here too, since an empty
            // optional equals no failure.
            EXPECT_EQ(failure, *expected);
        } else {
            // The message is built only when the check fails, so failure is never dereferenced
            // while empty.
            ASSERT_FALSE(failure) << JavaFailure::message(*failure);
            EXPECT_EQ(names(*archive), std::get<std::set<std::string>>(c.expect));
            // Being listed is not enough: each member must also be readable at the place its
            // record names.
            for (const auto& [name, entry] : archive->entries()) EXPECT_NO_THROW(archive->data(name)) << name;
            for (const auto& member : archive->entries()) EXPECT_EQ(archive->find(member.first), &member);
            for (const std::string& name : c.unfound) EXPECT_EQ(archive->find(name), nullptr) << name;
            EXPECT_EQ(archive->find("not/in/the/archive.txt"), nullptr);
        }
    }
}

TEST(JavaArchiveTest, ReadingTable) {
    struct Case {
        const char* file;
        const char* entry;
        int64_t limit;
        std::optional<JavaFailure::Case> expect;
    };
    // The limit is inclusive: with 1000 given, exact.bin is read and over.bin fails for its size.
    // An empty expectation means the read must succeed.
    const Case cases[] = {
        {"encrypted.zip", "e.txt", JavaArchive::defaultLimit, JavaFailure::unsupported},
        {"method12.zip", "m.txt", JavaArchive::defaultLimit, JavaFailure::unsupported},
        {"method12.zip", "absent.txt", JavaArchive::defaultLimit, JavaFailure::unsupported},
        {"crc.zip", "f.bin", JavaArchive::defaultLimit, JavaFailure::invalid},
        {"local_name.zip", "real.txt", JavaArchive::defaultLimit, JavaFailure::invalid},
        {"stored_limit.zip", "exact.bin", 1000, std::nullopt},
        {"stored_limit.zip", "over.bin", 1000, JavaFailure::size},
        {"lengths.zip", "more.txt", JavaArchive::defaultLimit, JavaFailure::invalid},
        {"lengths.zip", "mismatch.bin", JavaArchive::defaultLimit, JavaFailure::invalid},
        {"zip64_extra.zip", "z64.txt", JavaArchive::defaultLimit, std::nullopt},
        {"bomb.zip", "huge.bin", JavaArchive::defaultLimit, JavaFailure::size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.entry);
        // Opened outside failureOf(): these archives must all open, and their faults may show only
        // when the member is read.
        JavaArchive archive(file(c.file));
        EXPECT_EQ(failureOf([&] { archive.data(c.entry, c.limit); }), c.expect);
        EXPECT_NO_THROW(archive.data("ok.txt")) << "the rest of the archive stays readable";
    }
}

TEST(JavaArchiveTest, PrefixedEntriesReadByteIdentical) {
    JavaArchive shifted(file("prefixed.zip"));
    // All 256 byte values, 40 times over, make 10,240 bytes, so a read that is off by even one
    // byte cannot match.
    EXPECT_EQ(shifted.data("b.bin").size(), 256u * 40);
    std::string expected;
    for (int i = 0; i < 40; ++i)
        for (int b = 0; b < 256; ++b) expected += char(b);
    EXPECT_EQ(shifted.data("b.bin"), expected);
    std::string repeated;
    for (int i = 0; i < 500; ++i) repeated += "deflated ";
    EXPECT_EQ(shifted.data("c.txt"), repeated);
    EXPECT_EQ(shifted.data("ok.txt"), "fine\n");
    // Every offset is shifted by the 4,096 bytes in front.
    const JavaArchive::Member* ok = shifted.find("ok.txt");
    ASSERT_NE(ok, nullptr);
    // ok.txt begins right after the bytes in front, so its corrected offset is 4,096 + 0.
    EXPECT_EQ(ok->second.offset, 4096);
}

TEST(JavaArchiveTest, ADuplicateNameAfterARecordPastTheDirectoryIsTheMember) {
    JavaArchive archive(file("dup_first_beyond.zip"));
    // The text tells the two records of the same name apart: the later one supplies the member.
    EXPECT_EQ(archive.data("dup.txt"), "second");
}

TEST(JavaArchiveTest, ZipBombNeverHoldsMoreThanTheLimit) {
    JavaArchive archive(file("bomb.zip"));
    // Taken after opening, so the memory for the archive's own directory is not charged to the
    // reads. The peak is reset only then, and the reading below covers both members together.
    const int64_t before = statusKiB("VmRSS:");
    resetPeak();
    EXPECT_EQ(failureOf([&] { archive.data("bomb.bin"); }), JavaFailure::invalid);
    EXPECT_EQ(failureOf([&] { archive.data("huge.bin"); }), JavaFailure::size);
    const int64_t peak = statusKiB("VmHWM:");
    // statusKiB() gives -1 when the field is missing, and the difference below would then mean
    // nothing.
    ASSERT_GT(before, 0);
    // Both readings are in KiB and the limit is in bytes, hence the factor of 1024.
    EXPECT_LE((peak - before) * 1024, JavaArchive::defaultLimit + 4096)
        << "peak " << peak << " KiB, before " << before << " KiB";
}

TEST(JavaArchiveTest, TouchedFileIsNoticedUnlessTheHandleIsBorrowed) {
    // Works on a copy, because the fixtures are shared and must keep their times.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("touched.zip"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(file("plain.zip")), copy));
    const std::string path = QFile::encodeName(copy).toStdString();
    JavaArchive archive(path);
    // Opened before the file is touched; the last check depends on this order.
    JavaArchive::Handle early = archive.open();
    // The access time is left alone and only the modification time changes. The content stays the
    // same, so the new time is enough to count as a change.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(failureOf([&] { archive.data("ok.txt"); }), JavaFailure::changed);
    EXPECT_EQ(failureOf([&] { archive.open(); }), JavaFailure::changed);
    // With a handle passed in, the read goes through although the same call without one has just
    // failed.
    EXPECT_EQ(archive.data("ok.txt", JavaArchive::defaultLimit, &early), "fine\n");
}

TEST(JavaArchiveTest, MissingFileIsTheSystemsError) {
    // A file that cannot be opened is reported as std::system_error and not as a JavaFailure, so
    // failureOf() would not catch it.
    EXPECT_THROW(JavaArchive("/nonexistent/none.jar"), std::system_error);
}
