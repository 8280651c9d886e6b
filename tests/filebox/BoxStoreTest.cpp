// The file box's store on real folders: the index format byte for byte, hostile indexes,
// products and removal, the naming rule, copies and their stages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <future>

#include "filebox/BoxFailure.h"
#include "filebox/BoxIndexCoding.h"
#include "filebox/BoxIndexError.h"
#include "filebox/BoxIndexSaver.h"
#include "filebox/BoxPaths.h"
#include "filebox/BoxStore.h"
#include "protocol/Cancellation.h"
#include "protocol/SynchronousArchiveContext.h"
#include "support/Isolation.h"
#include "support/qt/ToolRuns.h"

namespace fs = std::filesystem;
using halvern::BoxEntry;
using halvern::BoxFailure;
using halvern::BoxStore;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that is missing or cannot be opened gives empty bytes, the same as an empty file. Tests
// that need to tell them apart check for existence as well.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Percent-encodes all that a URL cannot hold as it is, so "/my file.txt" ends in "/my%20file.txt".
// The store keeps source texts in this form, so the expected values have to be built the same way.
QString url(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

// The failure message of f, or "" when it succeeded.
template <typename F>
QString failureOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The store is built from root, which is built from base and dir, so the members must keep this
// order. Making a Box creates only the temporary folder; the store's own folders appear with the
// first write.
struct Box {
    QTemporaryDir dir;
    QString base = dir.path();
    QString root = base + QStringLiteral("/data/OrvaneHalvern/FileBox");
    BoxStore store{root};
};

// Upper-case hex digits only, as the index writes ids, although loading takes lower-case ones too.
constexpr const char* uuidPattern = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
constexpr const char* numberPattern = "-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?";

QString escapedSlashes(QString text) { return text.replace(QLatin1Char('/'), QStringLiteral("\\/")); }

}  // namespace

TEST(BoxIndexCoding, NumbersReadBackAsTheSameDouble) {
    for (double value : {757382400.0, 757382400.125, 0.1, 1e22, -3.5, 788918400.1234567}) {
        const std::string text = halvern::BoxIndexCoding::number(value);
        // Whole values must carry a point or an exponent too, so that the text is plainly a
        // floating-point number. Reading it back has to give the identical double, so the
        // comparison below is exact and has no tolerance.
        EXPECT_NE(text.find_first_of(".eE"), std::string::npos) << text;
        EXPECT_EQ(std::stod(text), value) << text;
    }
    EXPECT_EQ(halvern::BoxIndexCoding::number(757382400.0), "757382400.0");
}

TEST(BoxIndexCoding, EscapesAsTheFormatSays) {
    const BoxEntry entry{QUuid::fromString(QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000f}")),
                         QStringLiteral("q\"b\\s/\n测\x7f"), std::nullopt, 1.5};
    EXPECT_EQ(
        halvern::BoxIndexCoding::encode({entry}),
        QByteArray("[{\"id\":\"0A1B2C3D-0000-4000-8000-00000000000F\",\"name\":\"q\\\"b\\\\s\\/\\u000a") +
            QByteArray("测\x7f\",\"added\":1.5}]"));
    EXPECT_EQ(halvern::BoxIndexCoding::encode({}), QByteArray("[]"));
    EXPECT_EQ(halvern::BoxIndexCoding::decode(halvern::BoxIndexCoding::encode({entry}).toStdString()),
              std::vector<BoxEntry>{entry});
}

// Names beyond the Basic Multilingual Plane and broken UTF-16 are written as UTF-8 the way
// the platform's converter writes them.
TEST(BoxIndexCoding, WritesEveryTextAsItsUtf8) {
    const QString pair = QString::fromUtf8("\xf0\x9f\x93\x81");  // a folder emoji: a surrogate pair
    // Half of a surrogate pair is not valid UTF-16. The cases place one before other text, at the
    // end and at the start, since a writer that looks ahead for the second half must not run past
    // the end or swallow the next character.
    const QChar lone(char16_t(0xd83d));
    const QChar stray(char16_t(0xdc01));
    const struct {
        const char* label;
        QString name;
    } cases[] = {
        {"pair", QStringLiteral("a") + pair + QStringLiteral("b")},
        {"pair at the end", QStringLiteral("x") + pair},
        {"two-byte and three-byte", QString::fromUtf8("\xc3\xa9\xe6\xb5\x8b\xe2\x82\xac")},
        {"lone high surrogate", QStringLiteral("a") + lone + QStringLiteral("/b")},
        {"lone high at the end", QStringLiteral("a") + lone},
        {"stray low surrogate", QString(stray) + QStringLiteral("\"\t")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const BoxEntry entry{QUuid::fromString(QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000f}")),
                             c.name, QStringLiteral("file:///d/") + c.name, 1.5};
        QByteArray escaped;
        // The expected text starts from Qt's own conversion, so it holds whatever toUtf8 writes
        // for a broken surrogate. Escaping byte by byte is sound because the bytes of a multi-byte
        // UTF-8 sequence are all 0x80 or above and never equal a quote, a backslash or a slash.
        for (const char byte : c.name.toUtf8()) {
            if (byte == '"' || byte == '\\' || byte == '/') escaped += '\\';
            if (byte == '\t')
                escaped += "\\u0009";
            else
                escaped += byte;
        }
        EXPECT_EQ(halvern::BoxIndexCoding::encode({entry}),
                  QByteArray("[{\"id\":\"0A1B2C3D-0000-4000-8000-00000000000F\",\"name\":\"") + escaped +
                      "\",\"source\":\"file:\\/\\/\\/d\\/" + escaped + "\",\"added\":1.5}]");
    }
}

// The saver keeps the bytes of the list it wrote last and writes only what a new list does not
// share with it: after every kind of change the bytes are those of a whole fresh encoding.
TEST(BoxIndexCoding, EncodingInPlaceMatchesAFreshEncodingAfterEveryChange) {
    // Every third entry, counting from 0, has no source, so both shapes of the written object
    // occur side by side. The ids are new on each call, so an entry added in one step never equals
    // one from another.
    const auto entry = [](int i, double added) {
        return BoxEntry{
            QUuid::createUuid(), QStringLiteral("n-%1/é").arg(i),
            i % 3 == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("file:///s/%1").arg(i)), added};
    };
    std::vector<BoxEntry> list;
    for (int i = 0; i < 40; ++i) list.push_back(entry(i, 1.5 + i));
    // Each change starts from a copy of the original list and not from the step before. Going from
    // "the last one removed" to "the first one removed" therefore brings one entry back as well as
    // taking another away.
    const auto changed = [&](auto change) {
        std::vector<BoxEntry> next = list;
        change(next);
        return next;
    };
    const auto deepCopy = [](std::vector<BoxEntry> entries) {
        for (BoxEntry& e : entries) {
            // Copying a QString shares its buffer; building one from pointer and size allocates a
            // new one. This gives texts that are equal but lie at other addresses, so a shortcut
            // that compares buffers alone finds no match here.
            e.name = QString(e.name.constData(), e.name.size());
            if (e.source) e.source = QString(e.source->constData(), e.source->size());
        }
        return entries;
    };
    const struct {
        const char* label;
        std::vector<BoxEntry> list;
    } steps[] = {
        {"first list", list},
        {"the same list", list},
        {"one added at the end", changed([&](auto& l) { l.push_back(entry(100, 9)); })},
        {"many added at the end", changed([&](auto& l) {
             l.push_back(entry(100, 9));
             for (int i = 0; i < 500; ++i) l.push_back(entry(200 + i, 0.25 * i));
         })},
        {"back to the shorter list", list},
        {"the last one removed", changed([](auto& l) { l.pop_back(); })},
        {"the first one removed", changed([](auto& l) { l.erase(l.begin()); })},
        {"a name changed in the middle", changed([](auto& l) { l[20].name += QStringLiteral("x"); })},
        {"a source dropped in the middle", changed([](auto& l) { l[20].source.reset(); })},
        {"an added date turned to minus zero", changed([](auto& l) {
             // 0.0 and -0.0 compare equal under == but differ in their sign bit. Both stand in one
             // list, so the text written for each is checked against the fresh encoding.
             l[5].added = 0.0;
             l[6].added = -0.0;
         })},
        {"equal texts that are not shared", deepCopy(list)},
        {"emptied", {}},
        {"filled again", list},
    };
    // One object goes through all steps, so each encoding starts from the bytes that the step
    // before left behind. The order of the table is therefore part of the test.
    halvern::BoxIndexCoding::EncodedIndex encoded;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        halvern::BoxIndexCoding::encodeInPlace(encoded,
                                               std::make_shared<const std::vector<BoxEntry>>(step.list));
        const QByteArray fresh = halvern::BoxIndexCoding::encode(step.list);
        ASSERT_EQ(encoded.bytes, fresh);
        // ends[i] is the offset just past the closing brace of entry i. For a single object of n
        // bytes the text is "[", the object and "]": ends[0] is n + 1 and the size n + 2, so the
        // last end is one short of the size.
        ASSERT_EQ(encoded.ends.size(), step.list.size());
        for (size_t i = 0; i < step.list.size(); ++i) {
            ASSERT_EQ(encoded.bytes.at(encoded.ends[i] - 1), '}') << i;
        }
        // Calling back() on an empty vector is undefined, and the emptied step has no last entry.
        if (!step.list.empty()) {
            EXPECT_EQ(encoded.ends.back(), fresh.size() - 1);
        }
    }
}

TEST(BoxStore, ReceiveSequenceWritesTheIndexByteForByte) {
    Box box;
    const QString home = box.base + QStringLiteral("/files");
    writeFile(home + QStringLiteral("/a.txt"), "a");
    QDir().mkpath(home + QStringLiteral("/docs"));
    writeFile(home + QStringLiteral("/my file.txt"), "m");
    writeFile(home + QStringLiteral("/测.txt"), "c");
    const QString h = url(home);
    // Six texts make four entries: "/./a.txt" is the first file again once standardised, and the
    // http address is no file. The others keep the order in which they were given.
    const QStringList given = {
        h + QStringLiteral("/a.txt"),         h + QStringLiteral("/docs/"),
        h + QStringLiteral("/./a.txt"),       QStringLiteral("http://example.com/x.txt"),
        h + QStringLiteral("/my%20file.txt"), h + QStringLiteral("/%E6%B5%8B.txt")};
    const std::vector<BoxEntry> entries = box.store.add(given, {});
    ASSERT_EQ(entries.size(), 4u);

    const QString entryPattern =
        QStringLiteral("\\{\"id\":\"%1\",\"name\":\"%2\",\"source\":\"%3\",\"added\":%4\\}");
    QStringList objects;
    const QStringList names = {QStringLiteral("a.txt"), QStringLiteral("docs"), QStringLiteral("my file.txt"),
                               QStringLiteral("测.txt")};
    const QStringList sources = {h + QStringLiteral("/a.txt"), h + QStringLiteral("/docs/"),
                                 h + QStringLiteral("/my%20file.txt"), h + QStringLiteral("/%E6%B5%8B.txt")};
    // All four values go into one arg call, which replaces the markers in a single pass. With
    // chained calls the "%20" and "%E6" inside the sources would be taken for further markers.
    for (int i = 0; i < 4; ++i)
        objects << entryPattern.arg(QLatin1String(uuidPattern), QRegularExpression::escape(names[i]),
                                    QRegularExpression::escape(escapedSlashes(sources[i])),
                                    QLatin1String(numberPattern));
    const QByteArray bytes = readFile(box.store.indexPath());
    const QRegularExpression whole(QStringLiteral("^\\[") + objects.join(QLatin1Char(',')) +
                                   QStringLiteral("\\]$"));
    EXPECT_TRUE(whole.match(QString::fromUtf8(bytes)).hasMatch()) << bytes.toStdString();

    struct stat status {};
    ASSERT_EQ(::stat(box.root.toUtf8().constData(), &status), 0);
    // The store makes its own folder and the one above it, and both must be closed to other users.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QString(box.base + QStringLiteral("/data/OrvaneHalvern")).toUtf8().constData(), &status),
              0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // The same files again: nothing written, the same list.
    struct stat before {};
    ::stat(box.store.indexPath().toUtf8().constData(), &before);
    ::usleep(20000);
    // The pause before this call makes sure that a write would show in the file's time. Together
    // the checks below rule out both ways of writing: a replaced file would have a new inode, and
    // one written in place a new time.
    EXPECT_EQ(box.store.add({h + QStringLiteral("/a.txt"), h + QStringLiteral("/docs/")}, entries), entries);
    struct stat after {};
    ::stat(box.store.indexPath().toUtf8().constData(), &after);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(readFile(box.store.indexPath()), bytes);

    // A folder without its slash is another item; the store itself never is one.
    const auto [id, folder] = box.store.beginProduct();
    writeFile(folder + QStringLiteral("/p.zip"), "p");
    // Of these five only docs without its slash is new. The others lie in the store, and the last
    // one leaves the root through ".." and comes back into it, so it is recognised only after the
    // path is standardised.
    std::vector<BoxEntry> more = box.store.add(
        {h + QStringLiteral("/docs"), url(box.root), url(box.root + QStringLiteral("/Products")),
         url(folder + QStringLiteral("/p.zip")), url(box.root + QStringLiteral("/../FileBox/index.json"))},
        entries);
    // Two entries now have the name docs. Their sources differ by the final slash, and that is
    // enough to keep them apart.
    ASSERT_EQ(more.size(), 5u);
    EXPECT_EQ(more[4].name, QStringLiteral("docs"));
    EXPECT_EQ(*more[4].source, h + QStringLiteral("/docs"));
    EXPECT_EQ(box.store.load(), more);
}

TEST(BoxStore, LoadOverGoodAndHostileIndexes) {
    const QString id = QStringLiteral("7B2E0C5A-1D3F-4E6A-9B8C-0D1E2F3A4B5C");
    // The members of a valid entry without the braces, so that a case can put further members
    // before or after them and still close the object itself.
    const QString e = QStringLiteral("\"id\":\"%1\",\"name\":\"a\",\"added\":1.0").arg(id);
    struct Case {
        const char* label;
        QByteArray text;
        int count;     // entries when it loads, -1 when it fails
        bool invalid;  // fails with the invalid-entry message
    };
    const QByteArray one = QByteArray("[{") + e.toUtf8() + "}]";
    // There are two kinds of failure. Well-formed entries that break a rule, such as a name with a
    // slash, a duplicate id or a source that is no file URL, give the invalid-entry message.
    // Broken JSON, wrong types and texts that are no id or URL give another one. For a repeated
    // member the last value decides, so an earlier list under "name" does no harm.
    const std::vector<Case> cases = {
        {"empty list", "[]", 0, false},
        {"one", one, 1, false},
        {"lower-case id, unknown member",
         QByteArray("[{\"x\":[1,{}],\"added\":3,\"name\":\"a\",\"id\":\"") + id.toLower().toUtf8() + "\"}]",
         1, false},
        {"source null", QByteArray("[{") + e.toUtf8() + ",\"source\":null}]", 1, false},
        {"empty name", QByteArray("[{\"id\":\"") + id.toUtf8() + "\",\"name\":\"\",\"added\":1}]", -1, true},
        {"dot", QByteArray("[{\"id\":\"") + id.toUtf8() + "\",\"name\":\".\",\"added\":1}]", -1, true},
        {"dot dot", QByteArray("[{\"id\":\"") + id.toUtf8() + "\",\"name\":\"..\",\"added\":1}]", -1, true},
        {"slash", QByteArray("[{\"id\":\"") + id.toUtf8() + "\",\"name\":\"a\\/b\",\"added\":1}]", -1, true},
        {"nul", QByteArray("[{\"id\":\"") + id.toUtf8() + "\",\"name\":\"a\\u0000b\",\"added\":1}]", -1,
         true},
        {"http source", QByteArray("[{") + e.toUtf8() + ",\"source\":\"http:\\/\\/x\\/a\"}]", -1, true},
        {"duplicate id", QByteArray("[{") + e.toUtf8() + "},{" + e.toUtf8() + "}]", -1, true},
        {"truncated", "{", -1, false},
        {"object", "{\"a\":1}", -1, false},
        {"number id", "[{\"id\":5,\"name\":\"a\",\"added\":1}]", -1, false},
        {"array name", QByteArray("[{\"id\":\"") + id.toUtf8() + "\",\"name\":[],\"added\":1}]", -1, false},
        {"string added", QByteArray("[{\"id\":\"") + id.toUtf8() + "\",\"name\":\"a\",\"added\":\"1\"}]", -1,
         false},
        {"no uuid", "[{\"id\":\"x\",\"name\":\"a\",\"added\":1}]", -1, false},
        {"source number", QByteArray("[{") + e.toUtf8() + ",\"source\":3}]", -1, false},
        {"source with a space", QByteArray("[{") + e.toUtf8() + ",\"source\":\"file:\\/\\/\\/a b\"}]", -1,
         false},
        {"source with a broken escape", QByteArray("[{") + e.toUtf8() + ",\"source\":\"file:\\/\\/\\/a%4\"}]",
         -1, false},
        {"empty source", QByteArray("[{") + e.toUtf8() + ",\"source\":\"\"}]", -1, false},
        {"top-level number", "5", -1, false},
        {"top-level text", "\"[]\"", -1, false},
        {"entry of type number", "[1]", -1, false},
        {"entry of type list", "[[]]", -1, false},
        {"repeated member, the last a name", QByteArray("[{") + e.toUtf8() + ",\"name\":[],\"name\":\"b\"}]",
         1, false},
        {"repeated member, the last a number", QByteArray("[{") + e.toUtf8() + ",\"name\":5}]", -1, false},
        {"source of type object", QByteArray("[{") + e.toUtf8() + ",\"source\":{\"a\":\"file:\\/\\/\\/a\"}}]",
         -1, false},
        {"nested member named id", QByteArray("[{\"x\":{\"id\":5},") + e.toUtf8() + "}]", 1, false},
        {"valid entries then trailing text", one + "]", -1, false},
    };
    for (const Case& c : cases) {
        Box box;
        writeFile(box.store.indexPath(), c.text);
        std::vector<BoxEntry> loaded;
        const QString failure = failureOf([&] { loaded = box.store.load(); });
        if (c.count >= 0) {
            EXPECT_TRUE(failure.isEmpty()) << c.label << ": " << failure.toStdString();
            EXPECT_EQ(static_cast<int>(loaded.size()), c.count) << c.label;
        } else if (c.invalid) {
            EXPECT_EQ(failure, QStringLiteral("文件盒索引包含无效项目。")) << c.label;
        } else {
            EXPECT_FALSE(failure.isEmpty()) << c.label;
            EXPECT_NE(failure, QStringLiteral("文件盒索引包含无效项目。")) << c.label;
        }
        // Loading never repairs or rewrites the index: good or bad, the bytes stay as they were
        // found.
        EXPECT_EQ(readFile(box.store.indexPath()), c.text) << c.label;
    }

    Box box;
    // A store that was never written loads as an empty list, and reading alone must not create its
    // folder.
    EXPECT_TRUE(box.store.load().empty());
    EXPECT_FALSE(QFile::exists(box.root));
    writeFile(box.store.indexPath(), "[{\"id\":\"" + id.toUtf8() + "\",\"name\":\"a\",\"added\":757382400}]");
    const std::vector<BoxEntry> dated = box.store.load();
    ASSERT_EQ(dated.size(), 1u);
    // The number counts seconds from the start of 2001 in UTC: 757382400 / 86400 = 8766 days,
    // which is 24 years of 365 days plus 6 leap days, and so the start of 2025.
    EXPECT_EQ(dated[0].addedDate(), QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(dated[0].id, QUuid::fromString(id));
}

TEST(BoxStore, LargeIndexLoadsAndOneBadEntryFailsIt) {
    Box box;
    QByteArray text = "[";
    // The filler makes each entry long enough for the file to pass 10 million bytes, which takes
    // about 167 bytes for each of the 60000 entries.
    const QByteArray filler(110, 'x');
    for (int i = 0; i < 60000; ++i) {
        if (i) text += ',';
        text += "{\"id\":\"" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() +
                "\",\"name\":\"" + filler + QByteArray::number(i) + "\",\"source\":\"file:\\/\\/\\/tmp\\/" +
                QByteArray::number(i) + "\",\"added\":757382400.5}";
    }
    // The closing bracket is added only in the call, so that text can be continued below with one
    // more entry.
    writeFile(box.store.indexPath(), text + "]");
    ASSERT_GT(QFileInfo(box.store.indexPath()).size(), 10'000'000);
    EXPECT_EQ(box.store.load().size(), 60000u);
    writeFile(box.store.indexPath(), text + ",{\"id\":\"" +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() +
                                         "\",\"name\":\"..\",\"added\":1}]");
    // The bad entry is the very last one, after 60000 good ones, and the load still fails as a
    // whole instead of returning those it has read.
    EXPECT_EQ(failureOf([&] { box.store.load(); }), QStringLiteral("文件盒索引包含无效项目。"));
}

TEST(BoxStore, IndexAsLinkFolderOrUnreadable) {
    Box box;
    Box other;
    const std::vector<BoxEntry> theirs = other.store.add({url(other.base + QStringLiteral("/x"))}, {});
    const QByteArray theirBytes = readFile(other.store.indexPath());
    QDir().mkpath(box.root);
    ASSERT_TRUE(QFile::link(other.store.indexPath(), box.store.indexPath()));
    // Read through the link, as any file is read.
    EXPECT_EQ(box.store.load(), theirs);
    // A save replaces the link by a file and never writes through it.
    const std::vector<BoxEntry> mine = box.store.add({url(box.base + QStringLiteral("/y"))}, {});
    // The save went by the name of the link in box and put a file there, so the other store's
    // index keeps its bytes.
    EXPECT_EQ(readFile(other.store.indexPath()), theirBytes);
    EXPECT_FALSE(QFileInfo(box.store.indexPath()).isSymLink());
    EXPECT_EQ(box.store.load(), mine);

    Box folder;
    QDir().mkpath(folder.store.indexPath());
    // A folder in the place of the index is a failure and not an empty box; otherwise the next
    // save would start from nothing.
    EXPECT_FALSE(failureOf([&] { folder.store.load(); }).isEmpty());
    EXPECT_TRUE(QFileInfo(folder.store.indexPath()).isDir());

    // Unreadable for its user: the failure is the system's; the file stays.
    QTemporaryDir open(QStringLiteral("/tmp/box-nobody-XXXXXX"));
    ::chmod(open.path().toUtf8().constData(), 0755);
    // A temporary folder is private to its owner, so it was opened to 0755 first. The index below
    // is readable by its owner alone while the folders can be passed, so the open itself is what
    // fails for the other user.
    BoxStore locked(open.path() + QStringLiteral("/FileBox"));
    writeFile(locked.indexPath(), "[]");
    ::chmod(locked.root().toUtf8().constData(), 0755);
    ::chmod(locked.indexPath().toUtf8().constData(), 0600);
    // The result tells the outcomes apart: 0 for the expected EACCES, 1 for a load that succeeded,
    // 2 for another system error and 3 for any other exception.
    const int status = testsupport::runAsNobody([&] {
        try {
            BoxStore(locked).load();
        } catch (const std::system_error& e) {
            return e.code().value() == EACCES ? 0 : 2;
        } catch (...) {
            return 3;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(locked.indexPath()), QByteArray("[]"));
}

TEST(BoxStore, ProductsAndRemoval) {
    Box box;
    const auto [first, folder1] = box.store.beginProduct();
    const auto [second, folder2] = box.store.beginProduct();
    EXPECT_NE(first, second);
    EXPECT_NE(folder1, folder2);
    EXPECT_EQ(folder1, box.store.productFolder(first));
    EXPECT_TRUE(QFileInfo(folder1).isDir());
    writeFile(folder1 + QStringLiteral("/sub/p.zip"), "p");
    writeFile(folder2 + QStringLiteral("/q.zip"), "q");
    writeFile(folder1 + QStringLiteral("/ok.zip"), "ok");
    QFile::link(folder1 + QStringLiteral("/ok.zip"), folder1 + QStringLiteral("/link.zip"));
    // A product must lie directly in the folder of the id it is accepted for. A file one level
    // deeper and a file in another product's folder are both refused, and a link gets its own
    // message although it lies in the right place.
    EXPECT_EQ(failureOf([&] { box.store.accept({}, folder1 + QStringLiteral("/sub/p.zip"), first); }),
              QStringLiteral("产物不在本次文件盒目录中。"));
    EXPECT_EQ(failureOf([&] { box.store.accept({}, folder2 + QStringLiteral("/q.zip"), first); }),
              QStringLiteral("产物不在本次文件盒目录中。"));
    EXPECT_EQ(failureOf([&] { box.store.accept({}, folder1 + QStringLiteral("/link.zip"), first); }),
              QStringLiteral("文件盒未收到普通文件或文件夹。"));
    // None of the three refusals may have written an index.
    EXPECT_FALSE(QFile::exists(box.store.indexPath()));

    const QString reference = box.base + QStringLiteral("/kept.txt");
    writeFile(reference, "keep");
    std::vector<BoxEntry> entries = box.store.add({url(reference)}, {});
    // The accepted entry takes the product's id as its own, which is why first and second can be
    // passed to remove below.
    entries = box.store.accept(entries, folder1 + QStringLiteral("/ok.zip"), first);
    entries = box.store.accept(entries, folder2 + QStringLiteral("/q.zip"), second);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(box.store.url(entries[1]), QUrl::fromLocalFile(folder1 + QStringLiteral("/ok.zip")));

    // An unknown id: the same index is written again.
    const QByteArray before = readFile(box.store.indexPath());
    EXPECT_EQ(box.store.remove({QUuid::createUuid()}, entries), entries);
    EXPECT_EQ(readFile(box.store.indexPath()), before);

    // One call removes both kinds. The reference only leaves the list and its file stays, while
    // the product's folder is deleted with everything in it.
    entries = box.store.remove({entries[0].id, first}, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(QFile::exists(reference));
    EXPECT_FALSE(QFile::exists(folder1));

    // A product folder replaced by a link to a folder of files: the link goes, the files stay.
    const QString documents = box.base + QStringLiteral("/documents");
    writeFile(documents + QStringLiteral("/important.txt"), "i");
    fs::remove_all(folder2.toStdString());
    ASSERT_TRUE(QFile::link(documents, folder2));
    EXPECT_TRUE(box.store.remove({second}, entries).empty());
    // exists follows links and is false for a dangling one, so both questions are needed to show
    // that nothing is left under the name.
    EXPECT_FALSE(QFileInfo(folder2).isSymLink() || QFile::exists(folder2));
    EXPECT_EQ(readFile(documents + QStringLiteral("/important.txt")), QByteArray("i"));
    EXPECT_EQ(readFile(box.store.indexPath()), QByteArray("[]"));
}

// Reads the file itself and not through load, which may answer with a list that is still waiting
// to be written. What this returns is really on disk.
std::vector<BoxEntry> decodedIndex(const BoxStore& store) {
    const QByteArray bytes = readFile(store.indexPath());
    return halvern::BoxIndexCoding::decode(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// The number in the name is padded to five digits, so 7 gives item-00007.txt. Callers pass the
// position in the list as from, which lets them check later that no entry is missing or out of
// order.
std::vector<BoxEntry> references(int from, int count) {
    std::vector<BoxEntry> entries;
    for (int i = from; i < from + count; ++i)
        entries.push_back(
            {QUuid::createUuid(), QStringLiteral("item-%1.txt").arg(i, 5, 10, QLatin1Char('0')),
             QStringLiteral("file:///home/user/items/item-%1.txt").arg(i, 5, 10, QLatin1Char('0')),
             757382400.5 + i});
    return entries;
}

TEST(BoxStore, BackgroundSavesWriteTheNewestWholeList) {
    Box box;
    box.store.setBackgroundSaves(true);
    std::vector<BoxEntry> entries = references(0, 5000);
    box.store.save(entries);
    for (int i = 0; i < 50; ++i) {
        entries = box.store.add({url(box.base + QStringLiteral("/new-%1.txt").arg(i))}, entries);
        // A load in between sees the newest list, whether it is on disk yet or not.
        if (i % 10 == 0) {
            // A second store object on the same root sees the list too, so the waiting list
            // belongs to the root and not to the object that saved it.
            EXPECT_EQ(BoxStore(box.root).load(), entries);
        }
    }
    // Needed before the file is looked at: until the flush returns, the newest list may exist only
    // in memory.
    box.store.flush();
    EXPECT_EQ(decodedIndex(box.store), entries);
    EXPECT_EQ(readFile(box.store.indexPath()), halvern::BoxIndexCoding::encode(entries));
    // Hidden entries are listed as well, so a temporary file left by any of the saves would show
    // up here.
    EXPECT_EQ(QDir(box.root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("index.json")});

    // A removed product's folder goes once the list without it is on disk.
    const auto [id, folder] = box.store.beginProduct();
    writeFile(folder + QStringLiteral("/made.zip"), "m");
    entries = box.store.accept(entries, folder + QStringLiteral("/made.zip"), id);
    // The folder must outlive the index that still names it. If it went first and the process
    // ended before the write, the old index would list a product whose file is gone. The flush
    // waits for both steps.
    entries = box.store.remove({id}, entries);
    box.store.flush();
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_EQ(decodedIndex(box.store), entries);
}

// A drop into the loaded box grows the list it was given instead of copying it: the new list
// holds the loaded one's full blocks of entries themselves, the loaded list stays as it was,
// and the saver, holding the same list, writes it whole.
TEST(BoxStore, ADropSharesTheLoadedListsEntries) {
    Box box;
    box.store.setBackgroundSaves(true);
    // Three full blocks and seven entries more give the four blocks expected below. The drop adds
    // its two entries behind them, so only the unfilled last block may differ between the two
    // lists.
    const std::vector<BoxEntry> plain = references(0, 3 * int(halvern::BoxList::blockSize) + 7);
    writeFile(box.store.indexPath(), halvern::BoxIndexCoding::encode(plain));
    const halvern::BoxList loaded = box.store.load();
    const halvern::BoxList dropped = box.store.add(
        {url(box.base + QStringLiteral("/new-1.txt")), url(box.base + QStringLiteral("/new-2.txt"))}, loaded);
    // Neither of the two files exists on disk: add takes the URLs without looking for them.
    ASSERT_EQ(dropped.size(), plain.size() + 2);
    ASSERT_EQ(loaded.blockCount(), 4u);
    // The blocks themselves are compared, to show that they are shared and not equal copies. The
    // fourth is left out, because it is the one that grows.
    for (size_t b = 0; b < 3; ++b) EXPECT_EQ(dropped.block(b), loaded.block(b)) << b;
    EXPECT_TRUE(loaded == plain);
    box.store.flush();
    EXPECT_EQ(readFile(box.store.indexPath()), halvern::BoxIndexCoding::encode(dropped.toVector()));
    EXPECT_EQ(decodedIndex(box.store), dropped.toVector());
}

TEST(BoxStore, AFailedBackgroundSaveIsToldAndKeepsTheProduct) {
    Box box;
    box.store.setBackgroundSaves(true);
    const auto [id, folder] = box.store.beginProduct();
    writeFile(folder + QStringLiteral("/made.zip"), "m");
    std::vector<BoxEntry> entries = box.store.accept({}, folder + QStringLiteral("/made.zip"), id);
    box.store.flush();
    // The index's name taken by a folder: the rename over it fails.
    ASSERT_TRUE(QFile::remove(box.store.indexPath()));
    // The index path is now a folder with something in it, and a file cannot be renamed over that.
    // The flush above was needed so that the first index was on disk and could be removed.
    writeFile(box.store.indexPath() + QStringLiteral("/in-the-way"), "x");
    // The failure is reported through the handler, outside the call that caused it, so the message
    // is handed over through a promise. A promise takes one value only, so the handler may be
    // called just once.
    std::promise<QString> told;
    halvern::BoxIndexSaver::forRoot(box.root)->setFailureHandler([&told](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            told.set_value(QString::fromUtf8(e.what()));
        }
    });
    EXPECT_TRUE(box.store.remove({id}, entries).empty());  // returns before the write
    std::future<QString> failure = told.get_future();
    // A bounded wait: if no failure were ever told, the test would fail here instead of hanging.
    ASSERT_EQ(failure.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(failure.get().contains(QStringLiteral("index.json")));
    box.store.flush();
    // The handler refers to told, a local of this test, so it has to be taken out before told goes
    // away. The flush first makes sure that no write is still under way that could call it.
    halvern::BoxIndexSaver::forRoot(box.root)->setFailureHandler({});
    // The folder is deleted only after a successful write of the list without it, so the failed
    // save leaves the product in place.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/made.zip")));
    // index.json is a folder here and is not counted among the files, so the empty list means that
    // the failed save left no temporary file.
    EXPECT_EQ(QDir(box.root).entryList(QDir::Files | QDir::Hidden), QStringList());

    // A waiting save tells its failure to the caller.
    BoxStore waiting(box.root);
    // Background saves are not switched on for this store, so the write happens inside the call
    // and its failure is thrown from there.
    EXPECT_FALSE(failureOf([&] { waiting.save({}); }).isEmpty());
}

// A process killed while its saves run in the background leaves the old list or a new one,
// each whole: never a short or mixed index.
TEST(BoxStore, AKilledBackgroundSaverLeavesAWholeIndex) {
    Box box;
    // A long list makes each write take a while, so that the kill has a fair chance of landing in
    // the middle of one.
    const std::vector<BoxEntry> first = references(0, 20000);
    // Written by hand: the child's saver must be the only one this root has had.
    writeFile(box.store.indexPath(), halvern::BoxIndexCoding::encode(first));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never comes back to the test: it saves until it is killed, or leaves through _exit
    // when the pipe fails.
    if (child == 0) {
        ::close(ready[0]);
        BoxStore store(box.root);
        store.setBackgroundSaves(true);
        std::vector<BoxEntry> entries = first;
        for (int i = 0;; ++i) {
            // The entry added in round i has the number 20000 + i, which is also its position in
            // the list. The parent relies on this when it checks the names.
            const std::vector<BoxEntry> more = references(20000 + i, 1);
            entries.insert(entries.end(), more.begin(), more.end());
            store.save(entries);
            // Told every 20 saves, after the 20th has been written: the saver is busy all along.
            if (i % 20 == 19) {
                store.flush();
                if (::write(ready[1], "s", 1) != 1) ::_exit(1);
            }
        }
    }
    ::close(ready[1]);
    char signal = 0;
    // Each byte stands for 20 more entries on disk. The parent has closed its own writing end, so
    // if the child dies early the read returns 0 and the test fails instead of waiting forever.
    for (int told = 0; told < 3; ++told) ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    std::vector<BoxEntry> left;
    ASSERT_TRUE(failureOf([&] { left = decodedIndex(box.store); }).isEmpty());
    // Three signals mean that rounds 0 to 59 were written before the kill, so at least 20060
    // entries must be there. More are allowed, since the child went on saving after its third
    // signal.
    ASSERT_GE(left.size(), first.size() + 60);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), left.begin()));
    // Position 20000 must hold item-20000.txt, 20001 the next one, and so on. A gap or a mix of
    // two lists would break the row.
    for (size_t i = first.size(); i < left.size(); ++i)
        EXPECT_EQ(left[i].name, QStringLiteral("item-%1.txt").arg(int(i), 5, 10, QLatin1Char('0')));
}

// A save after a load writes the canonical bytes of the new list, whatever form the loaded
// file had: what the saver keeps from the load is its own encoding, never the file's bytes.
TEST(BoxStore, ASaveAfterALoadWritesTheWholeListInTheWritersForm) {
    Box box;
    QByteArray loose = "[";
    for (int i = 0; i < 300; ++i) {
        if (i) loose += ",";
        // Valid, but in many ways not as the writer does it: spaces, another order of members, an
        // unknown member, plain slashes, a whole number as date and a lower-case id. The first i
        // fills %1, the second both places of %2.
        loose += QStringLiteral(
                     " {\"added\": %1, \"source\": \"file:///a/%2.txt\", \"extra\": [1], "
                     "\"name\": \"%2.txt\", \"id\": \"%3\"}")
                     .arg(i)
                     .arg(i)
                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower())
                     .toUtf8();
    }
    writeFile(box.store.indexPath(), loose + "]");
    box.store.setBackgroundSaves(true);
    const std::vector<BoxEntry> loaded = box.store.load();
    ASSERT_EQ(loaded.size(), 300u);
    const std::vector<BoxEntry> entries = box.store.add({url(box.base + QStringLiteral("/new.txt"))}, loaded);
    box.store.flush();
    EXPECT_EQ(readFile(box.store.indexPath()), halvern::BoxIndexCoding::encode(entries));
    EXPECT_EQ(decodedIndex(box.store), entries);
}

// Saves in quick succession (a drop, then more before the first is written) collapse, and
// the last list is the one on disk once the box has flushed for the application's quit.
TEST(BoxStore, QuickSavesLeaveTheLastListAfterTheQuit) {
    Box box;
    writeFile(box.store.indexPath(), halvern::BoxIndexCoding::encode(references(0, 20000)));
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(result[0]);
        BoxStore store(box.root);
        store.setBackgroundSaves(true);
        std::vector<BoxEntry> entries = store.load();
        for (int i = 0; i < 100; ++i)
            entries = store.add({url(box.base + QStringLiteral("/quick-%1.txt").arg(i))}, entries);
        // The child ends through _exit, which runs no destructors, so this flush alone is what
        // brings the last list to disk.
        store.flush();  // what the quit does
        // The entries get their ids in the child, so the parent cannot work out the expected bytes
        // and has them sent through the pipe.
        const QByteArray expected = halvern::BoxIndexCoding::encode(entries);
        const bool whole =
            ::write(result[1], expected.constData(), size_t(expected.size())) == expected.size();
        ::_exit(whole ? 0 : 1);
    }
    ::close(result[1]);
    QByteArray expected;
    char buffer[65536];
    // Reading comes before waitpid because these bytes are far more than a pipe holds: the child
    // blocks in its write until they are taken, and waiting for it first would stop both. The loop
    // ends at 0, once every writing end is closed; an interrupted read is tried again.
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0);
        expected.append(buffer, n);
    }
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(box.store.indexPath()), expected);
    // 20000 loaded entries and 100 added one at a time.
    EXPECT_EQ(decodedIndex(box.store).size(), 20100u);
    EXPECT_EQ(QDir(box.root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("index.json")});
}

// One drop into a loaded box killed at a chosen call of its save (strace stops the process as
// it enters the call): before the rename the old index stays whole, byte for byte; from the
// rename on the new one is whole. A later save goes through, beside what the dead one left.
TEST(BoxStore, ADropKilledAtEveryStepOfItsSaveLeavesAWholeIndex) {
    // The call at which the process dies is not carried out. Killed at the rename, the old index
    // therefore still has the name; killed at the second sync, the rename is already done and the
    // new index must be there. Both rename calls are listed, since either may be the one used.
    const struct {
        const char* label;
        const char* inject;
        bool renamed;
    } cases[] = {
        {"at the file's sync", "fsync:signal=KILL:when=1", false},
        {"at the rename", "renameat,renameat2:signal=KILL:when=1", false},
        {"at the folder's sync", "fsync:signal=KILL:when=2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Box box;
        const std::vector<BoxEntry> old = references(0, 2000);
        const QByteArray oldBytes = halvern::BoxIndexCoding::encode(old);
        writeFile(box.store.indexPath(), oldBytes);
        QStringList urls;
        for (int i = 0; i < 100; ++i) urls << url(box.base + QStringLiteral("/drop-%1.txt").arg(i));
        // The URLs reach the other program as a file with one on each line.
        writeFile(box.base + QStringLiteral("/urls.txt"), urls.join(QLatin1Char('\n')).toUtf8());
        const QString inject = QString::fromLatin1(c.inject);
        QProcess drop;
        drop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The part before the colon, such as "fsync", limits the trace to the calls that matter,
        // and -f follows all threads, since the save need not run in the main one. The arguments
        // after the program's name are the root and the file of URLs.
        drop.start(QStringLiteral("/usr/bin/strace"),
                   {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                    box.base + QStringLiteral("/trace"), QStringLiteral("-e"),
                    QStringLiteral("trace=") + inject.section(QLatin1Char(':'), 0, 0),
                    QStringLiteral("--inject=") + inject, qttest::binPath(QStringLiteral("BoxBench")),
                    QStringLiteral("receive"), box.root, box.base + QStringLiteral("/urls.txt")});
        // Waits longer than Qt's default of 30 seconds, as tracing slows the program down.
        ASSERT_TRUE(drop.waitForFinished(120000));
        // strace ends as its tracee did: by the signal.
        EXPECT_TRUE(drop.exitStatus() == QProcess::CrashExit || drop.exitCode() != 0)
            << "the drop was not stopped";

        const QByteArray left = readFile(box.store.indexPath());
        if (!c.renamed) {
            EXPECT_EQ(left, oldBytes);
        } else {
            std::vector<BoxEntry> entries;
            ASSERT_TRUE(failureOf([&] { entries = decodedIndex(box.store); }).isEmpty());
            // The 2000 old entries and the whole drop of 100: part of a drop would be as wrong as
            // a broken file.
            ASSERT_EQ(entries.size(), old.size() + 100);
            EXPECT_TRUE(std::equal(old.begin(), old.end(), entries.begin()));
            EXPECT_EQ(left, halvern::BoxIndexCoding::encode(entries));
        }
        // The box goes on from what the file holds.
        BoxStore again(box.root);
        std::vector<BoxEntry> entries = again.load();
        entries = again.add({url(box.base + QStringLiteral("/later.txt"))}, entries);
        // This store saves without the background, so the file can be read right after add with no
        // flush. What the killed process left behind must not get in the way.
        EXPECT_EQ(decodedIndex(again), entries);
    }
}

// The standardised form of URL texts as the drop compares them, with the quick look that
// lets most texts through unchanged.
TEST(BoxStore, StandardisedURLTexts) {
    // asItIs is the answer of the quick look, which may only say yes when nothing can need a
    // change. It says no to "/.hidden" although standardising leaves that text alone, because a
    // dot after a slash calls for the full look. Texts that are no file URL come back unchanged,
    // dots included, and the case of the scheme is kept.
    const struct {
        const char* text;
        const char* standardized;
        bool fileURL;
        bool asItIs;
    } cases[] = {
        {"file:///home/u/a.txt", "file:///home/u/a.txt", true, true},
        {"FILE:///home/u/a.txt", "FILE:///home/u/a.txt", true, true},
        {"File:///home/u/folder/", "File:///home/u/folder/", true, true},
        {"file:///home/u/./a.txt", "file:///home/u/a.txt", true, false},
        {"file:///home/u/x/../a.txt", "file:///home/u/a.txt", true, false},
        {"file:///home//u/a.txt", "file:///home/u/a.txt", true, false},
        {"file:///home/u/.hidden", "file:///home/u/.hidden", true, false},
        {"file:///home/u/x/..", "file:///home/u/", true, false},
        {"file://host/a/./b", "file://host/a/b", true, false},
        {"file:/a/./b", "file:/a/b", true, false},
        {"filex:///a/./b", "filex:///a/./b", false, false},
        {"fil", "fil", false, false},
        {"http://h/a/./b", "http://h/a/./b", false, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(halvern::BoxPaths::standardized(text), QString::fromLatin1(c.standardized));
        EXPECT_EQ(halvern::BoxPaths::isFileURL(text), c.fileURL);
        EXPECT_EQ(halvern::BoxPaths::isStandardized(text), c.asItIs);
    }
    // Only the ASCII letters fold to those of the scheme.
    EXPECT_FALSE(halvern::BoxPaths::isFileURL(QStringLiteral("f\u0131le:///a")));
    // The low byte of U+0146 is 0x46, the letter F, so a comparison that cut characters down to
    // eight bits would take this text for a file URL.
    EXPECT_FALSE(halvern::BoxPaths::isFileURL(QStringLiteral("\u0146ile:///a")));
}

TEST(BoxStore, NamingRule) {
    // These two names have 251 + 4 = 255 and 250 + 4 = 254 bytes, at the limit for a file name and
    // one below it.
    const QString n255 = QString(251, QLatin1Char('n')) + QStringLiteral(".pdf");
    const QString n254 = QString(250, QLatin1Char('n')) + QStringLiteral(".pdf");
    const QString wide = QString(100, QChar(0x6D4B)) + QStringLiteral(".txt");  // 300 bytes before ".txt"
    struct Case {
        QString name;
        bool folder;
        int n;
        QString expected;
    };
    // Number 1 means the bare name. A number goes before the extension, but folders, names with
    // only a leading dot and names ending in a dot have none. For n254, 250 + 2 + 4 = 256 bytes is
    // one too many, so one letter goes. In the wide name each character takes 3 bytes: 83 * 3 + 4
    // = 253 fits, while 84 would give 256.
    const std::vector<Case> cases = {
        {QStringLiteral("Report.pdf"), false, 1, QStringLiteral("Report.pdf")},
        {QStringLiteral("Report.pdf"), false, 3, QStringLiteral("Report 3.pdf")},
        {QStringLiteral("Photos.old"), true, 2, QStringLiteral("Photos.old 2")},
        {QStringLiteral("a.tar.gz"), false, 2, QStringLiteral("a.tar 2.gz")},
        {QStringLiteral(".bashrc"), false, 2, QStringLiteral(".bashrc 2")},
        {QStringLiteral("notes."), false, 2, QStringLiteral("notes. 2")},
        {n255, false, 1, n255},
        {n255, false, 2, QString(249, QLatin1Char('n')) + QStringLiteral(" 2.pdf")},
        {n254, false, 1, n254},
        {n254, false, 2, QString(249, QLatin1Char('n')) + QStringLiteral(" 2.pdf")},
        {wide, false, 1, QString(83, QChar(0x6D4B)) + QStringLiteral(".txt")},
    };
    for (const Case& c : cases) {
        const QString got = BoxStore::candidateName(c.name, c.folder, c.n);
        EXPECT_EQ(got, c.expected) << c.name.left(20).toStdString() << " " << c.n;
        // Counted in UTF-8 bytes and not in characters, since that is how the file system measures
        // a name.
        EXPECT_LT(got.toUtf8().size(), 256);
    }
}

TEST(BoxStore, ExportNamesCopiesAndLeavesNoStage) {
    Box box;
    const QString source = box.base + QStringLiteral("/src");
    writeFile(source + QStringLiteral("/Report.pdf"), "r");
    writeFile(source + QStringLiteral("/.bashrc"), "b");
    writeFile(source + QStringLiteral("/Photos.old/x.jpg"), "x");
    // The link's text is relative, so a faithful copy of it points to the x.jpg beside it in the
    // copied folder.
    QFile::link(QStringLiteral("x.jpg"), source + QStringLiteral("/Photos.old/link"));
    ::chmod(QString(source + QStringLiteral("/Photos.old")).toUtf8().constData(), 0750);
    const QString out = box.base + QStringLiteral("/out");
    writeFile(out + QStringLiteral("/Report.pdf"), "old");
    writeFile(out + QStringLiteral("/Report 2.pdf"), "old");
    writeFile(out + QStringLiteral("/.bashrc"), "old");
    QDir().mkpath(out + QStringLiteral("/Photos.old"));
    const std::vector<BoxEntry> entries =
        box.store.add({url(source + QStringLiteral("/Report.pdf")), url(source + QStringLiteral("/.bashrc")),
                       url(source + QStringLiteral("/Photos.old")) + QLatin1Char('/')},
                      {});
    ASSERT_EQ(entries.size(), 3u);
    // Report.pdf and Report 2.pdf are both taken, so 3 is the first free number. The other two
    // have only their plain name taken and get 2.
    EXPECT_EQ(box.store.exportEntry(entries[0], out), out + QStringLiteral("/Report 3.pdf"));
    EXPECT_EQ(box.store.exportEntry(entries[1], out), out + QStringLiteral("/.bashrc 2"));
    EXPECT_EQ(box.store.exportEntry(entries[2], out), out + QStringLiteral("/Photos.old 2"));
    EXPECT_EQ(readFile(out + QStringLiteral("/Report 3.pdf")), QByteArray("r"));
    const QFileInfo link(out + QStringLiteral("/Photos.old 2/link"));
    EXPECT_TRUE(link.isSymLink());
    // Qt gives the target as an absolute path, worked out from where the link lies. It ends in the
    // copy and not in the source, so the link was copied as a link and its text kept.
    EXPECT_EQ(link.symLinkTarget(), out + QStringLiteral("/Photos.old 2/x.jpg"));
    struct stat status {};
    ::stat(QString(out + QStringLiteral("/Photos.old 2")).toUtf8().constData(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0750u);
    const QStringList hidden = QDir(out).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot);
    // Copies are built under a hidden name with this prefix first, so none may be left once the
    // exports have returned.
    for (const QString& name : hidden)
        EXPECT_FALSE(name.startsWith(QLatin1String(".orvane-box-"))) << name.toStdString();

    // Refused destinations.
    const QString refused = QStringLiteral("请选择文件盒和来源文件夹以外的保存位置。");
    EXPECT_EQ(failureOf([&] { box.store.exportEntry(entries[0], box.root); }), refused);
    EXPECT_EQ(failureOf([&] { box.store.exportEntry(entries[0], box.root + QStringLiteral("/Products")); }),
              refused);
    // A folder copied into its own subfolder would become part of what is being copied, so this
    // destination is refused like those inside the store.
    QDir().mkpath(source + QStringLiteral("/Photos.old/inner"));
    EXPECT_EQ(
        failureOf([&] { box.store.exportEntry(entries[2], source + QStringLiteral("/Photos.old/inner")); }),
        refused);

    // A collection only into its own product's folder.
    const auto [id, folder] = box.store.beginProduct();
    const QString collection = folder + QStringLiteral("/收集的文件");
    QDir().mkpath(collection);
    EXPECT_EQ(box.store.copyIntoCollection(entries[0], collection, id),
              collection + QStringLiteral("/Report.pdf"));
    // The same entry a second time is no error: it is numbered by the same rule as an export.
    EXPECT_EQ(box.store.copyIntoCollection(entries[0], collection, id),
              collection + QStringLiteral("/Report 2.pdf"));
    // An ordinary folder is refused here even though it is a fine place for an export.
    EXPECT_EQ(failureOf([&] { box.store.copyIntoCollection(entries[0], out, id); }),
              QStringLiteral("收集位置无效。"));
}

TEST(BoxStore, FailedAndCancelledCopiesLeaveNoStage) {
    // A read-only destination for an unprivileged user.
    QTemporaryDir open(QStringLiteral("/tmp/box-nobody-XXXXXX"));
    ::chmod(open.path().toUtf8().constData(), 0755);
    const QString source = open.path() + QStringLiteral("/big");
    writeFile(source + QStringLiteral("/a.txt"), "a");
    writeFile(source + QStringLiteral("/b.txt"), QByteArray(1 << 20, 'b'));
    ::chmod(source.toUtf8().constData(), 0755);
    ::chmod(QString(source + QStringLiteral("/a.txt")).toUtf8().constData(), 0644);
    ::chmod(QString(source + QStringLiteral("/b.txt")).toUtf8().constData(), 0644);
    const QString out = open.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    ::chown(out.toUtf8().constData(), testsupport::nobodyUid, testsupport::nobodyGid);
    const BoxStore store(open.path() + QStringLiteral("/FileBox"));
    // Made by hand and not through add, so the store's folder and index play no part. An export
    // needs only the entry's name and source.
    const BoxEntry entry{QUuid::createUuid(), QStringLiteral("big"), url(source), 0};
    // An unreadable file inside the copied folder, then a destination made read-only: each
    // fails, and no stage is left behind.
    ::chmod(QString(source + QStringLiteral("/b.txt")).toUtf8().constData(), 0000);
    // The unprivileged user's own private base for the stage receipts.
    const QString privateBase = open.path() + QStringLiteral("/tmp-nobody");
    QDir().mkpath(privateBase);
    ::chmod(privateBase.toUtf8().constData(), 0700);
    ::chown(privateBase.toUtf8().constData(), testsupport::nobodyUid, testsupport::nobodyGid);
    // In round 0 the destination is writable but b.txt cannot be read, so the copy fails midway
    // with the system's error. In round 1 b.txt is readable again but the destination is
    // read-only, so the stage cannot even be made and the box's own message comes.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ::chmod(QString(source + QStringLiteral("/b.txt")).toUtf8().constData(), 0644);
            ::chmod(out.toUtf8().constData(), 0555);
        }
        // The result names what went wrong: 1 for an export that succeeded, 2 for an unexpected
        // exception, 3 for a system error in the second round, and 4 for a box failure in the
        // first round or with another text.
        const int status = testsupport::runAsNobody([&] {
            ::setenv("TMPDIR", privateBase.toUtf8().constData(), 1);
            try {
                store.exportEntry(entry, out);
            } catch (const std::system_error&) {
                return round == 0 ? 0 : 3;
            } catch (const BoxFailure& failure) {
                return round == 1 && failure.text() == QStringLiteral("无法暂存文件盒导出。") ? 0 : 4;
            } catch (...) {
                return 2;
            }
            return 1;
        });
        EXPECT_EQ(status, 0) << round;
        // Hidden entries are included, so a half-made stage would be seen in either round.
        EXPECT_TRUE(QDir(out).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
    ::chmod(out.toUtf8().constData(), 0755);

    // Cancelled before the copy starts: nothing new in the destination.
    tessiva::CancellationToken token;
    // The destination is writable again at this point, so the cancellation is the only thing that
    // stops the export. The token is the current one just for the duration of the call.
    token.cancel();
    EXPECT_THROW(
        tessiva::Task::cancellationContext().withValue(token, [&] { return store.exportEntry(entry, out); }),
        tessiva::CancellationError);
    EXPECT_TRUE(QDir(out).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
