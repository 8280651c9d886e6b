// The AppImage as this desktop's self-contained application: which files are one, the
// desktop entry written for an installed one, and the installation's body on its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

#include "FlowSupport.h"
#include "handoff/ExecQuoting.h"
#include "quickactions/AppImage.h"

namespace fs = std::filesystem;
namespace appimage = halvern::AppImage;

namespace {

// QFile::encodeName yields the bytes Qt itself uses on disk, so std::filesystem opens the same
// file as the QFile calls, also for names outside ASCII.
fs::path pathOf(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// A short write counts as failure. WriteOnly truncates, so writing to an existing path replaces
// its whole content, and the file is closed on return, before a caller reads it back.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A real program (the system's `true`) with the mark written at offset 8, as an AppImage's
// runtime carries it; the kernel ignores those bytes, so the file still runs.
QByteArray marked(char type) {
    QFile program(QStringLiteral("/bin/true"));
    if (!program.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = program.readAll();
    // Keeps the three writes below in range. The empty result for a missing or tiny program is not
    // an AppImage, so the rows that expect true then fail instead of passing unnoticed.
    if (bytes.size() < 16) return {};
    bytes[8] = 'A';
    bytes[9] = 'I';
    // The type is the raw byte value 1 or 2, not the character '1' or '2'.
    bytes[10] = type;
    return bytes;
}

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type bits but keeps setuid, setgid and sticky. A failed call gives 0, which can't be mistaken
// for the expected 0755.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace

TEST(AppImage, TheMarkAtOffsetEightOfAnElfFile) {
    QTemporaryDir dir;
    const QByteArray elf = [] {
        QFile program(QStringLiteral("/bin/true"));
        return program.open(QIODevice::ReadOnly) ? program.readAll() : QByteArray();
    }();
    // Stops here when /bin/true can't be read, before the rows built from it fail for a misleading
    // reason.
    ASSERT_GT(elf.size(), 16);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool appImage;
    };
    // The handwritten rows pass their length because they hold NUL bytes, at which a plain literal
    // would end. The literals are split because a hex escape swallows every hex digit after it:
    // "\x7fELF" would take the E as well. Counted out, 4 bytes of magic, 4 more and "AI" make 10,
    // so the type at index 10 is the last byte of the 11-byte row, and that row is the shortest
    // one accepted.
    const Case cases[] = {
        {"type 1", marked(1), true},
        {"type 2", marked(2), true},
        {"type 3 (no such format)", marked(3), false},
        {"type 0", marked(0), false},
        {"plain ELF", elf, false},
        {"not ELF, the mark in place", QByteArray("#!/bin/sh\0AI\x02 echo hi\n", 22), false},
        {"ELF head only, cut before the type",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\x00"
                    "AI",
                    10),
         false},
        {"the eleven bytes and nothing more",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\x00"
                    "AI\x02",
                    11),
         true},
        {"short file",
         QByteArray("\x7f"
                    "EL",
                    3),
         false},
        {"empty file", QByteArray(), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own file with the same suffix, so only the content can decide the
        // result.
        const QString path = dir.filePath(QStringLiteral("case%1.AppImage").arg(n++));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        EXPECT_EQ(appimage::isAppImage(pathOf(path)), c.appImage);
    }
    // Only a regular file itself: not a folder, not a link to a marked file.
    const QString real = dir.filePath(QStringLiteral("real.AppImage"));
    // This content is accepted as a plain file in the table above, so a refusal through the link
    // can only come from its being a link.
    ASSERT_TRUE(writeBytes(real, marked(2)));
    ASSERT_TRUE(QFile::link(real, dir.filePath(QStringLiteral("link.AppImage"))));
    EXPECT_FALSE(appimage::isAppImage(pathOf(dir.filePath(QStringLiteral("link.AppImage")))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.AppImage")));
    EXPECT_FALSE(appimage::isAppImage(pathOf(dir.filePath(QStringLiteral("folder.AppImage")))));
    EXPECT_FALSE(appimage::isAppImage(pathOf(dir.filePath(QStringLiteral("missing.AppImage")))));

    // The marked program still runs.
    ::chmod(QFile::encodeName(real).constData(), 0755);
    // The chmod is needed because QFile creates files without an execute bit. A result of 0 means
    // that the shell could start the program and that it exited with 0.
    EXPECT_EQ(std::system(QFile::encodeName(real).constData()), 0);
}

TEST(AppImage, NamesAndTheDesktopEntry) {
    // The suffix matches in either case, but it has to end the name and follow at least one
    // character. With the second argument true, a name that was just accepted is refused.
    EXPECT_TRUE(appimage::hasAppImageName(QStringLiteral("Tool.AppImage"), false));
    EXPECT_TRUE(appimage::hasAppImageName(QStringLiteral("tool.APPIMAGE"), false));
    EXPECT_FALSE(appimage::hasAppImageName(QStringLiteral("Tool.AppImage"), true));
    EXPECT_FALSE(appimage::hasAppImageName(QStringLiteral(".AppImage"), false));
    EXPECT_FALSE(appimage::hasAppImageName(QStringLiteral("Tool.AppImage.zip"), false));

    // The suffix is dropped and the rest put between "appimage-" and ".desktop". Letters, digits,
    // '-', '.' and '_' stay as they are.
    EXPECT_EQ(appimage::desktopEntryName(QStringLiteral("Tool-1.2_x86_64.AppImage")),
              QStringLiteral("appimage-Tool-1.2_x86_64.desktop"));
    // Other characters are written byte by byte from their UTF-8 form, as an underscore and two
    // lowercase hex digits: 图 is e5 9b be, the space is 20 and 编 is e7 bc 96.
    EXPECT_EQ(appimage::desktopEntryName(QStringLiteral("图 编.appimage")),
              QStringLiteral("appimage-_e5_9b_be_20_e7_bc_96.desktop"));
    EXPECT_EQ(appimage::desktopEntryName(QStringLiteral("My Tool.AppImage")),
              QStringLiteral("appimage-My_20Tool.desktop"));

    // The space needs quotes in Exec, which is split into arguments, but not in TryExec, whose
    // whole value is one path.
    const QString plain = QStringLiteral("/home/u/Applications/My Tool.AppImage");
    EXPECT_EQ(appimage::desktopEntry(plain),
              QByteArray("[Desktop Entry]\nType=Application\nName=My Tool\n"
                         "Exec=\"/home/u/Applications/My Tool.AppImage\"\n"
                         "TryExec=/home/u/Applications/My Tool.AppImage\nTerminal=false\n"));
    // Characters that mean something in Exec are escaped there; TryExec, a plain string,
    // is left out for a path that would need an escape in it.
    const QString oddPath = QStringLiteral("/a/$x \"q\" 100%\\b.AppImage");
    const QByteArray odd = appimage::desktopEntry(oddPath);
    // The expected text comes from ExecQuoting itself, so this ties the entry to that function and
    // does not spell out the escapes. The next check pins the opening quote by hand.
    EXPECT_TRUE(odd.contains("\nExec=" + halvern::ExecQuoting::desktopExecArgument(oddPath).toUtf8() + "\n"))
        << odd.constData();
    EXPECT_TRUE(odd.contains("Exec=\"/a/")) << odd.constData();
    EXPECT_FALSE(odd.contains("TryExec="));
    // In Name only the backslash is doubled; the dollar sign, quotes and percent sign stay as they
    // are.
    EXPECT_TRUE(odd.contains("Name=$x \"q\" 100%\\\\b\n")) << odd.constData();
}

TEST(AppImage, InstallationBodyAndItsCollisions) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("scratch/Tool.AppImage"));
    // Only the source's folder is made here. The two target folders don't exist yet, so the first
    // installation has to create them.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("scratch"))));
    ASSERT_TRUE(writeBytes(source, marked(2)));
    ::chmod(QFile::encodeName(source).constData(), 0600);
    const QString apps = dir.filePath(QStringLiteral("home/Applications"));
    const QString entries = dir.filePath(QStringLiteral("data/applications"));
    const QString installed = apps + QStringLiteral("/Tool.AppImage");
    const QString entry = entries + QStringLiteral("/appimage-Tool.desktop");

    const fs::path result = appimage::install(pathOf(source), pathOf(apps), pathOf(entries), std::nullopt);
    EXPECT_EQ(QFile::decodeName(result.c_str()), installed);
    EXPECT_EQ(flowtest::readAll(installed), marked(2));
    // The source was set to 0600, so this mode can't have been copied from it.
    EXPECT_EQ(modeOf(installed), 0755);
    // The entry has to name the installed file and not the scratch copy it came from.
    EXPECT_EQ(flowtest::readAll(entry), appimage::desktopEntry(installed));
    EXPECT_TRUE(flowtest::entriesStarting(apps, QStringLiteral(".orv-install-")).isEmpty());
    EXPECT_TRUE(flowtest::entriesStarting(entries, QStringLiteral(".orv-install-")).isEmpty());

    // Either name taken: EEXIST, and what stands there stays byte for byte; nothing else is
    // written (a taken entry name leaves no file installed).
    struct Case {
        const char* name;
        bool fileTaken;
        bool entryTaken;
    };
    for (const Case& c : {Case{"file taken", true, false}, Case{"entry taken", false, true}}) {
        SCOPED_TRACE(c.name);
        // Clears what the installation above or the previous row left, so that exactly one of the
        // two names is taken in each row.
        QFile::remove(installed);
        QFile::remove(entry);
        if (c.fileTaken) {
            ASSERT_TRUE(writeBytes(installed, "mine"));
        }
        if (c.entryTaken) {
            ASSERT_TRUE(writeBytes(entry, "[Desktop Entry]\nName=Mine\n"));
        }
        try {
            appimage::install(pathOf(source), pathOf(apps), pathOf(entries), std::nullopt);
            // Reached only if nothing was thrown. An exception of another type isn't caught here
            // and fails the test by itself.
            ADD_FAILURE() << "installed over a taken name";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EEXIST);
        }
        // Each row also checks the name that was free: with the file taken no entry may appear,
        // and with the entry taken no file.
        EXPECT_EQ(QFileInfo::exists(installed), c.fileTaken);
        EXPECT_EQ(QFileInfo::exists(entry), c.entryTaken);
        if (c.fileTaken) {
            EXPECT_EQ(flowtest::readAll(installed), "mine");
        }
        if (c.entryTaken) {
            EXPECT_EQ(flowtest::readAll(entry), "[Desktop Entry]\nName=Mine\n");
        }
        EXPECT_TRUE(flowtest::entriesStarting(apps, QStringLiteral(".orv-install-")).isEmpty());
        EXPECT_TRUE(flowtest::entriesStarting(entries, QStringLiteral(".orv-install-")).isEmpty());
    }
}
