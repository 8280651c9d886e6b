// The Services bundle's registration as a state table on real folders: install, current, moved
// host, retire, adoption, foreign and broken items kept, payload checks, the swap with the
// target present throughout, two processes at once, and a planted link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "filebox/BoxFailure.h"
#include "filebox/BoxServicePayload.h"
#include "filebox/BoxServiceRegistration.h"
#include "foundation/Defaults.h"
#include "support/qt/ToolRuns.h"

using halvern::BoxServiceRegistration;
using halvern::Defaults;
namespace payload = halvern::BoxServicePayload;

namespace {

using Files = std::map<QString, QByteArray>;

// The seal is a JSON object with the identifier and, for each path, the SHA-256 of that file's
// bytes in hex. The seal's own path is left out, since a file cannot hold its own hash, and the
// set passed in may already have an entry under it.
QByteArray sealFor(const Files& files, const std::string& identifier = payload::providerID) {
    nlohmann::json hashes = nlohmann::json::object();
    for (const auto& [path, bytes] : files)
        if (path != QLatin1String(payload::sealPath))
            hashes[path.toStdString()] =
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    return QByteArray::fromStdString(nlohmann::json{{"identifier", identifier}, {"files", hashes}}.dump());
}

// The six files of a bundle whose program holds `program`, sealed.
Files bundleFiles(const QByteArray& program = "#!/bin/sh\n",
                  const std::string& identifier = payload::providerID) {
    Files files;
    for (const QString& path : payload::paths()) files[path] = "content of " + path.toUtf8();
    files[QString::fromLatin1(payload::programPath)] = program;
    // Sealing comes last so that the hashes cover the program bytes just set. A test that alters a
    // file of the returned set gets a bundle whose seal no longer fits, which is how the changed
    // program byte is made.
    files[QString::fromLatin1(payload::sealPath)] = sealFor(files, identifier);
    return files;
}

// Takes a list of pairs and not a Files map, so that a test can pass one entry too many or too
// few. Keys go in unescaped and must hold no XML markup. The padding lands after the dictionary,
// so it changes the payload's size and none of its entries.
QByteArray plist(const std::vector<std::pair<QString, QByteArray>>& entries, const QByteArray& padding = {}) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, data] : entries)
        out += "<key>" + key.toUtf8() + "</key>\n<data>" + data.toBase64() + "</data>\n";
    out += "</dict>\n" + padding + "</plist>\n";
    return out;
}

std::vector<std::pair<QString, QByteArray>> entriesOf(const Files& files) {
    return {files.begin(), files.end()};
}

// Parent folders are made first. The ASSERT returns from this helper alone: a failed open is
// recorded as a fatal failure, but the calling test runs on. The file is flushed and closed when
// it goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void writeBundle(const QString& folder, const Files& files) {
    for (const auto& [path, bytes] : files) writeFile(folder + QLatin1Char('/') + path, bytes);
}

// An empty result means that f returned normally, and the tables use it as the expected value for
// success. Only exceptions derived from std::exception become text; others pass through to the
// test.
template <typename F>
QString failureOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// lstat looks at the item itself, so a link gives its own inode and not its target's. 0 means that
// nothing is there.
ino_t inode(const QString& path) {
    struct stat status {};
    return ::lstat(path.toUtf8().constData(), &status) == 0 ? status.st_ino : 0;
}

// Members are initialised in the order of their declaration and each path is built from those
// above it, so the order has to stay. gtest makes a new fixture for each test, so no test sees
// another's folders, settings or count.
struct Services : ::testing::Test {
    QTemporaryDir dir;
    QString data = dir.path() + QStringLiteral("/data/OrvaneHalvern");
    QString services = data + QStringLiteral("/Services");
    QString target = services + QStringLiteral("/Tessiva File Box.service");
    QString host = dir.path() + QStringLiteral("/host");
    std::unique_ptr<Defaults> defaults =
        std::make_unique<Defaults>(dir.path() + QStringLiteral("/settings.json"));
    int updates = 0;

    // Each call gives a new object over the same folder and settings, so whatever one sync leaves
    // for the next has to pass through the disk or through defaults. The callback captures the
    // fixture and must not outlive it.
    BoxServiceRegistration registration() {
        return BoxServiceRegistration(services, *defaults, [this] { ++updates; });
    }
    void payloadOf(const QByteArray& bytes) { writeFile(BoxServiceRegistration::payloadPath(host), bytes); }
    void payloadOf(const Files& files) { payloadOf(plist(entriesOf(files))); }
    QString key(const char* name) const { return defaults->stringValue(QString::fromLatin1(name)); }
    // True as soon as one of the three keys is left, so expecting false demands that all of them
    // are gone.
    bool recorded() const {
        return defaults->contains(QString::fromLatin1(BoxServiceRegistration::codeHashKey)) ||
               defaults->contains(QString::fromLatin1(BoxServiceRegistration::payloadKey)) ||
               defaults->contains(QString::fromLatin1(BoxServiceRegistration::hostKey));
    }
    // Looks in data, the parent of the Services folder. The names begin with a dot, so
    // QDir::Hidden is needed to see them. A data folder that does not exist gives an empty list
    // and so false.
    bool leftovers() const {
        return !QDir(data)
                    .entryList({QStringLiteral(".box-service-*")}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty();
    }
};

}  // namespace

TEST_F(Services, InstallCurrentMovedHostAndRetire) {
    // Hiding without a Services folder: nothing made.
    EXPECT_FALSE(registration().sync(false, host));
    // No payload has been written at this point either, so this hide also has to get by without
    // one.
    EXPECT_FALSE(QFile::exists(services));

    payloadOf(bundleFiles());
    EXPECT_TRUE(registration().sync(true, host));
    // In this test the count goes up with each sync that returns true and stands still with each
    // that returns false: 1 after the install, still 1 after the host moved, 2 after the removal.
    EXPECT_EQ(updates, 1);
    struct stat status {};
    ASSERT_EQ(
        ::stat(QString(target + QLatin1Char('/') + QLatin1String(payload::programPath)).toUtf8().constData(),
               &status),
        0);
    // The mask takes in the set-user, set-group and sticky bits as well, so the mode has to be
    // 0755 with none of them set.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(key(BoxServiceRegistration::hostKey), host);
    EXPECT_EQ(key(BoxServiceRegistration::codeHashKey), BoxServiceRegistration::signedIdentity(target));
    // Read back for two uses: the recorded payload hash is checked against these bytes, and the
    // moved host gets the very same ones. With equal payloads the host path is the only thing that
    // differs in that step.
    const QByteArray bytes = [&] {
        QFile f(BoxServiceRegistration::payloadPath(host));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_EQ(key(BoxServiceRegistration::payloadKey),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    EXPECT_FALSE(leftovers());

    // Current: nothing to do.
    EXPECT_FALSE(registration().sync(true, host));
    EXPECT_EQ(updates, 1);
    // The application moved: only the host is written again.
    const QString code = key(BoxServiceRegistration::codeHashKey);
    const QString moved = dir.path() + QStringLiteral("/moved");
    writeFile(BoxServiceRegistration::payloadPath(moved), bytes);
    EXPECT_FALSE(registration().sync(true, moved));
    EXPECT_EQ(key(BoxServiceRegistration::hostKey), moved);
    EXPECT_EQ(key(BoxServiceRegistration::codeHashKey), code);
    EXPECT_EQ(updates, 1);

    // The record names the moved host here while the old one is passed, and the removal still goes
    // through.
    EXPECT_TRUE(registration().sync(false, host));
    EXPECT_EQ(updates, 2);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(recorded());
    EXPECT_FALSE(leftovers());
    // Hiding again: nothing there, the record untouched.
    defaults->setString(QStringLiteral("tessivaBoxServiceHost"), QStringLiteral("kept"));
    EXPECT_FALSE(registration().sync(false, host));
    // The key was set by its literal name and is read through hostKey, so this also fails if the
    // constant is ever spelled differently.
    EXPECT_EQ(key(BoxServiceRegistration::hostKey), QStringLiteral("kept"));
}

TEST_F(Services, AdoptionAndANewPayloadSwappedIn) {
    payloadOf(bundleFiles());
    ASSERT_TRUE(registration().sync(true, host));
    // The inode stands for the folder itself: the same number later means that it was kept,
    // another number that a different folder took its name.
    const ino_t installed = inode(target);
    for (const char* k : {BoxServiceRegistration::codeHashKey, BoxServiceRegistration::payloadKey,
                          BoxServiceRegistration::hostKey})
        defaults->remove(QString::fromLatin1(k));
    // With the three keys gone, the installed bundle is one that no record claims, but it matches
    // the payload. The sync returns true because it writes the record anew, while the folder stays
    // where it is.
    EXPECT_TRUE(registration().sync(true, host));
    EXPECT_EQ(inode(target), installed);
    EXPECT_EQ(key(BoxServiceRegistration::codeHashKey), BoxServiceRegistration::signedIdentity(target));

    // A new payload: exchanged while the target is present at every moment.
    payloadOf(bundleFiles("#!/bin/sh\necho new\n"));
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread poll([&] {
        // The path is encoded once, ahead of the loop, so that each turn is little more than one
        // lstat and even a short gap has a good chance of being counted.
        const QByteArray path = target.toUtf8();
        struct stat status {};
        while (!done)
            if (::lstat(path.constData(), &status) != 0) ++missing;
    });
    // An EXPECT and not an ASSERT: returning here would destroy a thread that is still joinable,
    // which ends the whole process.
    EXPECT_TRUE(registration().sync(true, host));
    done = true;
    poll.join();
    EXPECT_EQ(missing, 0);
    // A new inode shows that another folder took the name, rather than new files being written
    // into the old folder.
    EXPECT_NE(inode(target), installed);
    QFile program(target + QLatin1Char('/') + QLatin1String(payload::programPath));
    program.open(QIODevice::ReadOnly);
    EXPECT_EQ(program.readAll(), QByteArray("#!/bin/sh\necho new\n"));
    EXPECT_FALSE(leftovers());
}

TEST_F(Services, ItemsItCannotProveAreKept) {
    payloadOf(bundleFiles());
    const QString otherFile = services + QStringLiteral("/other");
    writeFile(otherFile, "x");
    // plant puts the item at target; onShow and onHide are the failure messages of sync(true) and
    // sync(false) on it.
    struct Case {
        const char* label;
        std::function<void()> plant;
        QString onShow;
        QString onHide;
    };
    const QString same = QStringLiteral("服务目录中已有同名项目，已予以保留。");
    const QString invalid = QStringLiteral("文件盒服务签名无效，同名项目已保留。");
    const QString identity = QStringLiteral("文件盒服务身份不匹配。");
    // Expected on hiding only. The foreign bundle's seal fits its own files, so it passes the seal
    // checks; showing then fails because it is not the payload's bundle, and hiding because no
    // record claims it.
    const QString notOurs = QStringLiteral("同名服务不属于当前安装记录，已予以保留。");
    const std::vector<Case> cases = {
        {"file", [&] { writeFile(target, "a file"); }, same, same},
        {"link", [&] { QFile::link(services, target); }, same, same},
        {"no seal",
         [&] {
             Files files = bundleFiles();
             files.erase(QString::fromLatin1(payload::sealPath));
             writeBundle(target, files);
         },
         invalid, invalid},
        {"garbled seal",
         [&] {
             Files files = bundleFiles();
             // The JSON stops after the first key, so the seal is present but cannot be parsed.
             files[QString::fromLatin1(payload::sealPath)] = "{\"identifier\":";
             writeBundle(target, files);
         },
         invalid, invalid},
        {"changed program byte",
         [&] {
             Files files = bundleFiles();
             // As long as the sealed program, ten bytes, with only the last one changed from a
             // line feed to a carriage return. A comparison of sizes would miss it; the hash does
             // not.
             files[QString::fromLatin1(payload::programPath)] = "#!/bin/sh\r";
             writeBundle(target, files);
         },
         invalid, invalid},
        {"wrong identifier", [&] { writeBundle(target, bundleFiles("#!/bin/sh\n", "org.example.Other")); },
         identity, identity},
        {"an extra file",
         [&] {
             writeBundle(target, bundleFiles());
             // Every sealed file still has its right hash, so only a check of what else lies in
             // the folder can find this one.
             writeFile(target + QStringLiteral("/Contents/extra"), "x");
         },
         invalid, invalid},
        {"foreign sealed bundle", [&] { writeBundle(target, bundleFiles("#!/bin/sh\necho foreign\n")); },
         QStringLiteral("同名服务身份不匹配，已予以保留。"), notOurs},
        {"Contents a link to /",
         [&] {
             QDir().mkpath(target);
             QFile::link(QStringLiteral("/"), target + QStringLiteral("/Contents"));
         },
         invalid, invalid},
    };
    for (const Case& c : cases) {
        QDir(target).removeRecursively();
        QFile::remove(target);
        c.plant();
        const ino_t planted = inode(target);
        // Both directions run on the same planted item, and the inode is compared after both, so
        // neither a refused show nor a refused hide may have replaced it.
        EXPECT_EQ(failureOf([&] { registration().sync(true, host); }), c.onShow) << c.label;
        EXPECT_EQ(failureOf([&] { registration().sync(false, host); }), c.onHide) << c.label;
        EXPECT_EQ(inode(target), planted) << c.label;
        EXPECT_FALSE(recorded()) << c.label;
        EXPECT_FALSE(leftovers()) << c.label;
    }
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(QFile::exists(otherFile));
}

TEST_F(Services, PayloadChecks) {
    const Files good = bundleFiles();
    std::vector<std::pair<QString, QByteArray>> seven = entriesOf(good);
    seven.emplace_back(QStringLiteral("Contents/Resources/extra"), "x");
    std::vector<std::pair<QString, QByteArray>> five = entriesOf(good);
    five.pop_back();
    const QByteArray base = plist(entriesOf(good));
    // The two ends of an XML comment take 4 + 3 = 7 bytes, so base.size() + 7 + room gives exactly
    // the size asked for. The filler is a letter because a double hyphen is not allowed inside a
    // comment.
    const auto padded = [&](qint64 size) {
        const qint64 room = size - base.size() - 7;  // "<!---->"
        return plist(entriesOf(good), "<!--" + QByteArray(room, 'p') + "-->");
    };
    struct Case {
        const char* label;
        QByteArray bytes;
        QString failure;
    };
    // The limit lies at 8 * 1024 * 1024 = 8388608 bytes: that size is refused and one byte less is
    // taken. The accepted payload has to stay last, since it installs the service and the refused
    // ones expect no target.
    const std::vector<Case> cases = {
        {"seventh entry", plist(seven), QStringLiteral("文件盒服务的文件清单不匹配。")},
        {"missing entry", plist(five), QStringLiteral("文件盒服务的文件清单不匹配。")},
        {"8 MiB", padded(8'388'608), QStringLiteral("文件盒服务资源无效。")},
        {"malformed", "<plist><dict><key>a</dict>", QStringLiteral("文件盒服务资源格式无效。")},
        {"not a dictionary", "<plist><array/></plist>", QStringLiteral("文件盒服务资源无效。")},
        {"not data", "<plist><dict><key>a</key><string>b</string></dict></plist>",
         QStringLiteral("文件盒服务资源无效。")},
        {"just under 8 MiB", padded(8'388'607), QString()},
    };
    ASSERT_EQ(padded(8'388'608).size(), 8'388'608);
    ASSERT_EQ(padded(8'388'607).size(), 8'388'607);
    for (const Case& c : cases) {
        payloadOf(c.bytes);
        EXPECT_EQ(failureOf([&] { registration().sync(true, host); }), c.failure) << c.label;
        EXPECT_FALSE(leftovers()) << c.label;
        EXPECT_EQ(QFile::exists(target), c.failure.isEmpty()) << c.label;
    }
    QFile::remove(BoxServiceRegistration::payloadPath(host));
    QDir(target).removeRecursively();
    EXPECT_FALSE(failureOf([&] { registration().sync(true, host); }).isEmpty());
}

TEST_F(Services, TheBuiltPayloadInstallsAndTwoProcessesAgree) {
    const QString built = qttest::binPath(QStringLiteral("resources/TessivaBoxService.payload"));
    ASSERT_TRUE(QFile::exists(built));
    QFile file(built);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    payloadOf(file.readAll());
    const QString settings = dir.path() + QStringLiteral("/settings.json");
    std::vector<pid_t> children;
    // Both children start with no Services folder, so they race for the whole install and not just
    // for the record.
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = ::fork();
        // The child may leave only through _exit. Returning would run the rest of the test a
        // second time and destroy dir, which removes the folders that the parent and the other
        // child still use. No destructor of own runs either, so the settings must be on disk once
        // sync is done.
        if (pid == 0) {
            Defaults own(settings);
            int status = 0;
            try {
                BoxServiceRegistration(services, own, [] {}).sync(true, host);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = -1;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(QDir(services).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Tessiva File Box.service")});
    // Opened only after both children have ended, so that it reads what they wrote. The fixture's
    // own defaults was made before they started.
    Defaults after(settings);
    EXPECT_EQ(after.stringValue(QStringLiteral("tessivaBoxServiceCodeHash")),
              BoxServiceRegistration::signedIdentity(target));
    EXPECT_EQ(after.stringValue(QStringLiteral("tessivaBoxServiceHost")), host);
    EXPECT_FALSE(leftovers());
    // The unpacked program runs: without files it says so.
    EXPECT_EQ(qttest::runTool(target + QLatin1Char('/') + QLatin1String(payload::programPath), {}), 2);
}
