// The file-manager menu repair: a recording stand-in HalvernFinder in a
// helpers folder of the test's own shows what is run, in which order and how
// often; the real HalvernFinder then installs into a private home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "maintenance/HalvernMaintenance.h"
#include "support/qt/ToolRuns.h"

using namespace halvern;

namespace {

// Runs HalvernMaintenance::enableFinderMenu first against a shell script and then against the
// built program. For a table case, a new temporary folder receives the small files that steer the
// script; after the call, the lines the script appended to calls and stdin are compared with the
// expected ones. The second test points the data, config and program paths at a temporary home,
// makes the call, puts the environment back and then looks for the menu files.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves this helper but not the calling test, which carries on with the failure
// recorded. The file is closed before it can be run, since Linux refuses to execute a file still
// open for writing; the chmod gives the exact mode whatever the umask is.
void writeFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Records each run (its arguments and what its standard input is), exits
// with the status in install-status for "install", and answers "status" with
// the "ready" report from the enabled-at'th check on, the "not ready" one before.
const char* kStandIn = R"SH(#!/bin/sh
here=$(dirname "$0")
echo "$*" >> "$here/calls"
readlink /proc/$$/fd/0 >> "$here/stdin"
case "$1" in
install) exit "$(cat "$here/install-status")" ;;
status)
  n=$(grep -c '^status' "$here/calls")
  at=$(cat "$here/enabled-at")
  if [ "$at" -gt 0 ] && [ "$n" -ge "$at" ]; then cat "$here/ready"; else cat "$here/not-ready"; fi ;;
esac
exit 0
)SH";

// No entry has all three flags set: nautilus is not current and dolphin is not found. A check that
// mixed flags from different entries would take this for enabled.
const QByteArray kNotReady =
    R"([{"fileManager":"nautilus","found":true,"installed":true,"current":false},
        {"fileManager":"dolphin","found":false,"installed":true,"current":true}])";
// One entry with all three flags set is enough, and it need not be the first.
const QByteArray kReady =
    R"([{"fileManager":"nautilus","found":false,"installed":false,"current":false},
        {"fileManager":"nemo","found":true,"installed":true,"current":true}])";

TEST(FinderMenuRepair, RunsInstallThenChecksStatusUntilEnabled) {
    const struct Case {
        const char* name;
        QString applicationId;
        bool helper;
        mode_t mode;
        // With 1 the repair stops after install, even though enabledAt 1 would have answered ready
        // at the first status.
        int installStatus;
        // The script adds its line to calls before counting, so the running check is included:
        // with 3, the counts 1 and 2 give the not-ready text and 3 gives the ready one.
        int enabledAt;  // 0: never
        QByteArray notReady;
        bool result;
        // A menu that is never enabled gives ten entries, one install and nine status checks,
        // after which the waiting must end.
        QStringList calls;
    } cases[] = {
        {"another application",
         QStringLiteral("local.halvern.Other"),
         true,
         0755,
         0,
         1,
         kNotReady,
         false,
         {}},
        {"no helper", QStringLiteral("local.halvern.Orvane"), false, 0755, 0, 1, kNotReady, false, {}},
        {"helper not executable",
         QStringLiteral("local.halvern.Orvane"),
         true,
         0644,
         0,
         1,
         kNotReady,
         false,
         {}},
        {"install fails",
         QStringLiteral("local.halvern.Orvane"),
         true,
         0755,
         1,
         1,
         kNotReady,
         false,
         {"install"}},
        {"enabled at once",
         QStringLiteral("local.halvern.Orvane"),
         true,
         0755,
         0,
         1,
         kNotReady,
         true,
         {"install", "status"}},
        {"enabled at the third check",
         QStringLiteral("local.halvern.Orvane"),
         true,
         0755,
         0,
         3,
         kNotReady,
         true,
         {"install", "status", "status", "status"}},
        {"never enabled", QStringLiteral("local.halvern.Orvane"), true, 0755, 0, 0, kNotReady, false,
         QStringList{"install"} + QStringList(9, "status")},
        {"status not a report", QStringLiteral("local.halvern.Orvane"), true, 0755, 0, 0, "enabled", false,
         QStringList{"install"} + QStringList(9, "status")},
    };
    for (const Case& c : cases) {
        // The status lines in calls are counted, so a folder shared between cases would carry the
        // count over.
        QTemporaryDir helpers;
        ASSERT_TRUE(helpers.isValid());
        const QString here = helpers.path();
        if (c.helper) writeFile(here + QStringLiteral("/HalvernFinder"), kStandIn, c.mode);
        writeFile(here + QStringLiteral("/install-status"), QByteArray::number(c.installStatus), 0644);
        writeFile(here + QStringLiteral("/enabled-at"), QByteArray::number(c.enabledAt), 0644);
        writeFile(here + QStringLiteral("/ready"), kReady, 0644);
        writeFile(here + QStringLiteral("/not-ready"), c.notReady, 0644);

        EXPECT_EQ(HalvernMaintenance::enableFinderMenu(c.applicationId, here), c.result) << c.name;
        // A helper that never ran leaves no calls file; readAll then gives empty bytes, which
        // split into the empty list those cases expect.
        const QString calls = QString::fromUtf8(readAll(here + QStringLiteral("/calls")));
        EXPECT_EQ(calls.split(QLatin1Char('\n'), Qt::SkipEmptyParts), c.calls) << c.name;
        // Every run reads nothing from the application's own input.
        for (const QString& input : QString::fromUtf8(readAll(here + QStringLiteral("/stdin")))
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            EXPECT_EQ(input, QStringLiteral("/dev/null")) << c.name;
    }
}

TEST(FinderMenuRepair, TheRealHelperInstallsIntoThePrivateHome) {
    const QString finder = qttest::binPath(QStringLiteral("HalvernFinder"));
    ASSERT_TRUE(QFileInfo(finder).isExecutable()) << finder.toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Dolphin and Nemo are "installed": programs of those names on the path.
    const QString programs = home.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(programs));
    for (const char* name : {"dolphin", "nemo"})
        writeFile(programs + QLatin1Char('/') + QLatin1String(name), "#!/bin/sh\nexit 0\n", 0755);
    const QByteArray saved[] = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("PATH")};
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    // The private folder comes first, so its dolphin and nemo are found before installed ones.
    qputenv("PATH", QFile::encodeName(programs) + ":/usr/bin:/bin");

    // The result is kept in a variable so that the environment is restored before it is checked.
    const bool enabled = HalvernMaintenance::enableFinderMenu(QStringLiteral("local.halvern.Orvane"),
                                                              QFileInfo(finder).absolutePath());

    qputenv("XDG_DATA_HOME", saved[0]);
    qputenv("XDG_CONFIG_HOME", saved[1]);
    qputenv("PATH", saved[2]);
    EXPECT_TRUE(enabled);
    const QString data = home.filePath(QStringLiteral("data"));
    for (const QString& file : {QStringLiteral("/kio/servicemenus/orvane-halvern-archives.desktop"),
                                QStringLiteral("/kio/servicemenus/orvane-halvern-compress.desktop")}) {
        EXPECT_TRUE(QFileInfo(data + file).isFile()) << file.toStdString();
        // The menu entry has to hold the absolute path of the very helper that was run.
        EXPECT_TRUE(readAll(data + file).contains(QFile::encodeName(QFileInfo(finder).absoluteFilePath())))
            << file.toStdString();
    }
    // A missing folder lists as empty too, so the check below also covers a folder that was not
    // made.
    const QStringList nemo = QDir(data + QStringLiteral("/nemo/actions"))
                                 .entryList({QStringLiteral("orvane-halvern-*.nemo_action")}, QDir::Files);
    EXPECT_FALSE(nemo.isEmpty());
}

}  // namespace
