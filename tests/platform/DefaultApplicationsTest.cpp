// Which application opens a type, compared with GLib's own answer (`gio mime`) on a private
// XDG tree, and the writer's edits read back by `gio` and `xdg-mime`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "platform/DefaultApplications.h"
#include "platform/MimeAppsList.h"
#include "support/qt/XdgTree.h"

using halvern::DefaultApplications;
using halvern::MimeAppsList;
using halvern::XdgDirectories;

using xdgtree::entry;
using xdgtree::readFile;
using xdgtree::Tree;
using xdgtree::writeFile;

namespace {

QString currentId(const DefaultApplications& apps, const QString& type) {
    const auto found = apps.current(type);
    return found ? found->desktopId : QString();
}

}  // namespace

TEST(MimeAppsList, KeyFileRulesOfGlib) {
    const std::pair<QByteArray, int> cases[] = {
        {"# comment\n\n[Default Applications]\na/b=x.desktop;\n", 0},
        {"  \t\n[Group]   \nkey = value\n", 0},
        {"[G]\r\nk=v\r\n", 0},
        {"# \xff\xfe invalid UTF-8 in a comment\n[G]\nk=v\n", 0},
        {"k=v\n[G]\n", 1},                   // a key before the first group
        {"[G]\n\ngarbage\n", 3},             // neither blank, comment, group nor key=value
        {"[G]\n=v\n", 2},                    // an empty key
        {"[G\n", 1},                         // an unclosed header
        {"[]\n", 1},                         // an empty group name
        {"[G] x\n", 1},                      // text after a header
        {"[G]\nk[zh_CN]=v\nk[a b]=v\n", 3},  // a locale suffix with a blank
        {QByteArray("[G]\nk=v\0\n", 9), 2},
    };
    for (const auto& [bytes, line] : cases)
        EXPECT_EQ(MimeAppsList::parse(bytes).invalidLine(), line) << bytes.constData();
    const MimeAppsList merged = MimeAppsList::parse("[G]\nk=1\n[H]\nk=2\n[G]\nk=3\nj=4\n");
    EXPECT_EQ(merged.value("G", "k"), "3");
    EXPECT_EQ(merged.entries("G").size(), 2);
    EXPECT_EQ(MimeAppsList::pieces("a;b;"), QStringList({"a", "b"}));
}

TEST(MimeAppsList, TakeOverThenGiveBackRestoresTheBytes) {
    const QByteArray start[] = {
        "# mine\n[Default Applications]\napplication/zip=alpha.desktop;\n",
        "[Default Applications]\napplication/zip=alpha.desktop\n# after\n",
        "[Default Applications]\napplication/zip=alpha.desktop;org.example.Beta.desktop;\n",
        "[Default Applications]\ntext/plain=x.desktop;\n\n[X-Other]\nunknown=1\n",
        "[Added Associations]\napplication/zip=alpha.desktop;\n",
        "",
    };
    for (const QByteArray& bytes : start) {
        const QByteArray taken =
            MimeAppsList::parse(bytes).withDefaultFirst("application/zip", "orvane-halvern.desktop");
        EXPECT_TRUE(MimeAppsList::parse(taken).valid());
        EXPECT_EQ(
            MimeAppsList::pieces(*MimeAppsList::parse(taken).value("Default Applications", "application/zip"))
                .value(0),
            "orvane-halvern.desktop");
        EXPECT_EQ(MimeAppsList::parse(taken).withoutDefault("application/zip", "orvane-halvern.desktop"),
                  bytes)
            << bytes.constData();
    }
    // Taking over again moves an earlier copy of the ID to the front instead of adding one.
    EXPECT_EQ(MimeAppsList::parse("[Default Applications]\na/b=x;orvane-halvern.desktop;y\n")
                  .withDefaultFirst("a/b", "orvane-halvern.desktop"),
              "[Default Applications]\na/b=orvane-halvern.desktop;x;y\n");
    // A last line without its newline gets one before the added line.
    EXPECT_EQ(MimeAppsList::parse("[Default Applications]\na/b=x;").withDefaultFirst("c/d", "o.desktop"),
              "[Default Applications]\na/b=x;\nc/d=o.desktop;\n");
}

TEST(DefaultApplications, CurrentAnswersWhatGioAnswers) {
    struct Case {
        const char* name;
        QByteArray mimeapps;
        QString type;
    };
    const Case cases[] = {
        {"cache only", "", "application/zip"},
        {"explicit default", "[Default Applications]\napplication/zip=org.example.Beta.desktop;\n",
         "application/zip"},
        {"first default not installed",
         "[Default Applications]\napplication/zip=missing.desktop;org.example.Beta.desktop;\n",
         "application/zip"},
        {"alias key", "[Default Applications]\napplication/x-zip-compressed=org.example.Beta.desktop;\n",
         "application/zip"},
        {"parent's default", "[Default Applications]\napplication/zip=org.example.Beta.desktop;\n",
         "application/vnd.android.package-archive"},
        {"tar.gz declared beats gzip's default",
         "[Default Applications]\napplication/gzip=org.example.Beta.desktop;\n",
         "application/x-compressed-tar"},
        {"added association", "[Added Associations]\napplication/x-cpio=alpha.desktop;\n",
         "application/x-cpio"},
        {"removed association", "[Removed Associations]\napplication/zip=alpha.desktop;\n",
         "application/zip"},
        {"invalid file ignored whole",
         "[Default Applications]\napplication/zip=org.example.Beta.desktop;\ngarbage\n", "application/zip"},
        {"repeated key",
         "[Default "
         "Applications]\napplication/zip=alpha.desktop;\napplication/zip=org.example.Beta.desktop;\n",
         "application/zip"},
        {"broken program never answers", "[Default Applications]\napplication/zip=broken.desktop;\n",
         "application/zip"},
    };
    for (const Case& c : cases) {
        Tree tree;
        writeFile(tree.mimeapps(), c.mimeapps);
        const DefaultApplications apps(tree.dirs());
        EXPECT_EQ(currentId(apps, c.type), tree.gioDefault(c.type)) << c.name;
    }
    Tree tree;
    writeFile(tree.dirs().configHome + "/x-test-mimeapps.list",
              "[Default Applications]\napplication/zip=org.example.Beta.desktop;\n");
    XdgDirectories dirs = tree.dirs();
    dirs.desktops = {"x-test"};
    EXPECT_EQ(currentId(DefaultApplications(dirs), "application/zip"), "org.example.Beta.desktop");
    EXPECT_EQ(tree.gioDefault("application/zip", "X-Test"), "org.example.Beta.desktop");
}

TEST(DefaultApplications, CandidatesAndMasking) {
    Tree tree;
    const DefaultApplications apps(tree.dirs());
    QStringList ids;
    for (const auto& e : apps.candidates("application/zip")) ids << e.desktopId;
    EXPECT_TRUE(ids.contains("alpha.desktop"));
    EXPECT_TRUE(ids.contains("gamma.desktop"));  // through the alias
    EXPECT_FALSE(ids.contains("broken.desktop"));
    // A hidden copy in the user's folder hides the system entry.
    writeFile(tree.dirs().dataHome + "/applications/alpha.desktop",
              entry("Alpha Archiver", "alpha", "application/zip;", "Hidden=true\n"));
    const DefaultApplications later(tree.dirs());
    ids.clear();
    for (const auto& e : later.candidates("application/zip")) ids << e.desktopId;
    EXPECT_FALSE(ids.contains("alpha.desktop"));
    // Folder IDs and names that cannot be written into a list.
    tree.system("vendor/sub.desktop", entry("Sub", "alpha", "application/x-cpio;"));
    tree.system("a b.desktop", entry("Spaced", "alpha", "application/x-cpio;"));
    tree.cache();
    ids.clear();
    for (const auto& e : DefaultApplications(tree.dirs()).candidates("application/x-cpio"))
        ids << e.desktopId;
    EXPECT_TRUE(ids.contains("vendor-sub.desktop"));
    EXPECT_FALSE(ids.contains("a b.desktop"));
}

TEST(DefaultApplications, WritesAreReadBackByGioAndXdgMime) {
    Tree tree;
    const QByteArray before =
        "# 用户的注释\n[Default "
        "Applications]\napplication/zip=alpha.desktop;\nx-scheme-handler/http=firefox.desktop;\n"
        "\n[X-Other]\nsomething=else\n";
    writeFile(tree.mimeapps(), before);
    ::chmod(QFile::encodeName(tree.mimeapps()).constData(), 0644);
    const DefaultApplications apps(tree.dirs());
    EXPECT_FALSE(apps.setDefault("application/zip", "orvane-halvern.desktop", "orvane-halvern.desktop"));
    EXPECT_EQ(tree.gioDefault("application/zip"), "orvane-halvern.desktop");
    EXPECT_EQ(tree.run("xdg-mime", {"query", "default", "application/zip"}).trimmed(),
              "orvane-halvern.desktop");
    EXPECT_EQ(readFile(tree.mimeapps()),
              QByteArray(before).replace("zip=alpha", "zip=orvane-halvern.desktop;alpha"));
    struct stat st {};
    ::stat(QFile::encodeName(tree.mimeapps()).constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Giving it back to the application the user had restores the file exactly.
    EXPECT_FALSE(apps.setDefault("application/zip", "alpha.desktop", "orvane-halvern.desktop"));
    EXPECT_EQ(readFile(tree.mimeapps()), before);
    // Another application the line did not name goes in front.
    EXPECT_FALSE(apps.setDefault("application/zip", "org.example.Beta.desktop", "orvane-halvern.desktop"));
    EXPECT_EQ(tree.gioDefault("application/zip"), "org.example.Beta.desktop");
    EXPECT_EQ(tree.run("xdg-mime", {"query", "default", "application/zip"}).trimmed(),
              "org.example.Beta.desktop");
    EXPECT_TRUE(
        QDir(tree.dirs().configHome).entryList({".mimeapps.list.*"}, QDir::Hidden | QDir::Files).isEmpty());
}

TEST(DefaultApplications, RefusalsLeaveTheFileAlone) {
    using Kind = DefaultApplications::WriteError::Kind;
    {
        Tree tree;
        const QByteArray bad = "[Default Applications]\n\ngarbage\n";
        writeFile(tree.mimeapps(), bad);
        const auto error =
            DefaultApplications(tree.dirs())
                .setDefault("application/zip", "orvane-halvern.desktop", "orvane-halvern.desktop");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, Kind::invalidFile);
        EXPECT_EQ(error->line, 3);
        EXPECT_EQ(readFile(tree.mimeapps()), bad);
    }
    {
        Tree tree;
        writeFile(tree.mimeapps(), "[Default Applications]\n");
        ::chmod(QFile::encodeName(tree.mimeapps()).constData(), 0444);
        const auto error =
            DefaultApplications(tree.dirs())
                .setDefault("application/zip", "orvane-halvern.desktop", "orvane-halvern.desktop");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, Kind::readOnly);
    }
    {
        Tree tree;
        const auto error = DefaultApplications(tree.dirs())
                               .setDefault("application/zip", "missing.desktop", "orvane-halvern.desktop");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, Kind::entryMissing);
    }
    {
        // Another program writes between the edit's read and its rename.
        Tree tree;
        writeFile(tree.mimeapps(), "[Default Applications]\n");
        QByteArray theirs;
        const auto error = DefaultApplications(tree.dirs())
                               .setDefault("application/x-compressed-tar", "orvane-halvern.desktop",
                                           "orvane-halvern.desktop", [&] {
                                               tree.run("xdg-mime", {"default", "org.example.Beta.desktop",
                                                                     "application/x-compressed-tar"});
                                               theirs = readFile(tree.mimeapps());
                                           });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, Kind::changedMeanwhile);
        EXPECT_EQ(readFile(tree.mimeapps()), theirs);
        EXPECT_TRUE(theirs.contains("org.example.Beta.desktop"));
        EXPECT_TRUE(QDir(tree.dirs().configHome)
                        .entryList({".mimeapps.list.*"}, QDir::Hidden | QDir::Files)
                        .isEmpty());
    }
    {
        // A desktop's own list decides the type: nothing is written.
        Tree tree;
        writeFile(tree.dirs().configHome + "/x-test-mimeapps.list",
                  "[Default Applications]\napplication/zip=alpha.desktop;\n");
        XdgDirectories dirs = tree.dirs();
        dirs.desktops = {"x-test"};
        EXPECT_FALSE(DefaultApplications(dirs).setDefault("application/zip", "orvane-halvern.desktop",
                                                          "orvane-halvern.desktop"));
        EXPECT_FALSE(QFile::exists(tree.mimeapps()));
    }
}

TEST(DefaultApplications, LinkStaysALinkAndMissingFileEndsEmpty) {
    Tree tree;
    writeFile(tree.root() + "/elsewhere/real.list", "[Default Applications]\n");
    QFile::link(tree.root() + "/elsewhere/real.list", tree.mimeapps());
    const DefaultApplications apps(tree.dirs());
    EXPECT_FALSE(apps.setDefault("application/zip", "orvane-halvern.desktop", "orvane-halvern.desktop"));
    EXPECT_TRUE(QFileInfo(tree.mimeapps()).isSymLink());
    EXPECT_TRUE(readFile(tree.root() + "/elsewhere/real.list").contains("orvane-halvern.desktop"));

    Tree fresh;
    const DefaultApplications other(fresh.dirs());
    EXPECT_FALSE(
        other.setDefault("application/x-7z-compressed", "orvane-halvern.desktop", "orvane-halvern.desktop"));
    EXPECT_EQ(fresh.gioDefault("application/x-7z-compressed"), "orvane-halvern.desktop");
    EXPECT_FALSE(other.setDefault("application/x-7z-compressed", "alpha.desktop", "orvane-halvern.desktop"));
    EXPECT_EQ(readFile(fresh.mimeapps()), QByteArray());
    EXPECT_EQ(fresh.gioDefault("application/x-7z-compressed"), "alpha.desktop");
}

TEST(DefaultApplications, AnotherUserWhoCannotWriteTheFolderGetsTheSystemsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the writer as another user";
    Tree tree;
    // The other user may read the tree (and run its stubs) but not write its configuration.
    for (const QString& folder : {tree.root(), tree.root() + "/bin", tree.root() + "/sys",
                                  tree.root() + "/sys/applications", tree.dirs().configHome})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    for (const QString& name : QDir(tree.root() + "/sys/applications").entryList(QDir::Files))
        ::chmod(QFile::encodeName(tree.root() + "/sys/applications/" + name).constData(), 0644);
    for (const QString& name : QDir(tree.root() + "/bin").entryList(QDir::Files))
        ::chmod(QFile::encodeName(tree.root() + "/bin/" + name).constData(), 0755);
    QProcess writer;
    writer.setProcessEnvironment(tree.environment());
    writer.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                             QStringLiteral(ORVANE_BIN_DIR "/mimeapps_writer"), tree.root(),
                             "application/zip", "orvane-halvern.desktop"});
    ASSERT_TRUE(writer.waitForFinished(30000));
    const QString out = QString::fromUtf8(writer.readAllStandardOutput()).trimmed();
    EXPECT_EQ(
        out,
        QString("%1 %2").arg(int(DefaultApplications::WriteError::writeFailed)).arg(std::strerror(EACCES)))
        << writer.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(tree.mimeapps()));
}
