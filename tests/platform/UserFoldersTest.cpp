// The user's download folder: the desktop's user-dirs.dirs read through Qt, the fallback, and
// the making of a missing one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <optional>

#include "platform/UserFolders.h"

using halvern::downloadFolder;
using halvern::ensureDownloadFolder;
using halvern::makeUserFolder;

namespace {

// HOME and XDG_CONFIG_HOME of one case, put back afterwards.
class PrivateHome {
public:
    // home_ and config_ are computed from dir, which works because dir is declared first and so is
    // constructed first.
    PrivateHome() : home_(QDir(dir.path()).filePath("home")), config_(QDir(dir.path()).filePath("config")) {
        // An unset variable is saved as nullopt and an empty one as an empty value, so the
        // destructor can tell them apart.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            saved_.push_back(
                {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        QDir().mkpath(home_);
        QDir().mkpath(config_);
        qputenv("HOME", home_.toUtf8());
        qputenv("XDG_CONFIG_HOME", config_.toUtf8());
    }
    ~PrivateHome() {
        // A variable that was unset before is removed again rather than left empty. This runs
        // before the members are destroyed, so the environment no longer names the folder when it
        // is deleted.
        for (const auto& [name, value] : saved_) value ? qputenv(name, *value) : qunsetenv(name);
    }
    // Replaces the whole file on each call. A failed ASSERT_TRUE leaves only this helper, not the
    // test that called it.
    void userDirs(const QByteArray& line) const {
        QFile file(QDir(config_).filePath("user-dirs.dirs"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# written by the test\n" + line + "\n");
    }
    const QString& home() const { return home_; }
    QString at(const QString& relative) const { return QDir(dir.path()).filePath(relative); }

private:
    QTemporaryDir dir;
    QString home_;
    QString config_;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// Gives the permission bits without the file type. A path that cannot be examined gives 0, which
// matches none of the modes expected below.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace

TEST(UserFolders, DownloadFolderAsTheDesktopNamesIt) {
    struct Case {
        const char* name;
        std::optional<QByteArray> line;  // none: no user-dirs.dirs at all
        QString expected;                // relative to the home folder, or absolute with "@"
    };
    const Case cases[] = {
        {"no user-dirs.dirs", std::nullopt, "Downloads"},
        {"absolute entry", "XDG_DOWNLOAD_DIR=\"@/elsewhere/Fetched\"", "@/elsewhere/Fetched"},
        {"$HOME form", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming files\"", "Incoming files"},
        {"$HOME form with a trailing slash", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming/\"", "Incoming"},
        {"relative entry (not allowed there)", "XDG_DOWNLOAD_DIR=\"Fetched\"", "Downloads"},
        {"other folders only", "XDG_MUSIC_DIR=\"$HOME/Sounds\"", "Downloads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateHome home;
        // "@" stands for the case's temporary folder, whose name is known only now. Without a line
        // no user-dirs.dirs is written at all.
        if (c.line) home.userDirs(QByteArray(*c.line).replace("@", home.at("").toUtf8()));
        QString expected = c.expected;
        // "@/elsewhere/Fetched" becomes the temporary folder plus "/elsewhere/Fetched", while
        // "Downloads" is taken below the private home. cleanPath keeps a doubled slash from
        // spoiling the text comparison.
        expected = expected.startsWith('@') ? QDir::cleanPath(home.at("") + expected.mid(1))
                                            : QDir(home.home()).filePath(expected);
        EXPECT_EQ(downloadFolder(), expected);
        // Looking never makes the folder.
        EXPECT_FALSE(QFileInfo::exists(expected));
    }
}

TEST(UserFolders, MissingDownloadFolderIsMadeWithItsParents) {
    PrivateHome home;
    const QString wanted = home.at("media/disk one/Fetched");
    home.userDirs("XDG_DOWNLOAD_DIR=\"" + wanted.toUtf8() + "\"");
    // The umask belongs to the whole process and decides the modes of new folders. Fixing it makes
    // 0755 the expected result whoever runs the tests, and it is put back before the first check.
    const mode_t mask = ::umask(022);
    const auto made = ensureDownloadFolder();
    ::umask(mask);
    EXPECT_EQ(made.error, 0);
    EXPECT_EQ(made.path, wanted);
    EXPECT_TRUE(QFileInfo(wanted).isDir());
    EXPECT_EQ(modeOf(wanted), 0755);
    // The parent did not exist either, so it must get the same mode as the folder itself.
    EXPECT_EQ(modeOf(home.at("media/disk one")), 0755);
    // There already: nothing changes.
    ASSERT_EQ(::chmod(QFile::encodeName(wanted).constData(), 0700), 0);
    EXPECT_EQ(ensureDownloadFolder().error, 0);
    // 0700 differs from the 0755 of a fresh folder, so a second call that set the mode again would
    // show here.
    EXPECT_EQ(modeOf(wanted), 0700);
}

TEST(UserFolders, DownloadFolderThatCannotBeMade) {
    struct Case {
        const char* name;
        const char* file;   // made as a plain file before the call
        const char* entry;  // the download folder, below the test's folder
        int error;
    };
    const Case cases[] = {
        {"a file holds its name", "blocked", "blocked", ENOTDIR},
        {"a file holds its parent's name", "parent", "parent/Fetched", ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateHome home;
        QFile file(home.at(c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        home.userDirs("XDG_DOWNLOAD_DIR=\"" + home.at(c.entry).toUtf8() + "\"");
        const auto made = ensureDownloadFolder();
        EXPECT_EQ(made.error, c.error);
        // The wanted path is reported even when the folder could not be made.
        EXPECT_EQ(made.path, home.at(c.entry));
        // The file in the way must survive: it is neither replaced nor removed.
        EXPECT_TRUE(QFileInfo(home.at(c.file)).isFile());
    }
    // A relative path is refused outright, so the result cannot depend on the current directory.
    EXPECT_EQ(makeUserFolder("relative/folder"), EINVAL);
}
