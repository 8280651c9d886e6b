// The six-line diagnostics report and its export through a scripted save panel
// into real folders: what each line holds, what it never holds, and what a
// cancelled panel or a folder that refuses the file leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>

#include "foundation/SystemErrors.h"
#include "maintenance/HalvernMaintenance.h"
#include "support/RunProgram.h"
#include "support/qt/ScriptedPresenter.h"

using namespace halvern;

namespace {

// A missing file reads the same as an empty one, so existence is checked apart where it matters.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString hostName() {
    // Zeroed, with one byte kept back from gethostname(), because a name cut short may arrive
    // without its terminator.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QString::fromLocal8Bit(name);
}

TEST(DiagnosticsReport, SixLinesWithQuestionMarksForWhatTheBuildDoesNotRecord) {
    // A fixed UTC moment makes the last line predictable: 12:00:00 gives 2025-03-09T12:00:00Z
    // whatever the time zone of the machine.
    const QDateTime at(QDate(2025, 3, 9), QTime(12, 0, 0), Qt::UTC);
    const struct Case {
        QString version;
        QString build;
        QString line2;
    } cases[] = {
        {QStringLiteral("1.4.2"), QStringLiteral("87"), QStringLiteral("Version: 1.4.2 (87)")},
        {QString(), QStringLiteral("87"), QStringLiteral("Version: ? (87)")},
        {QStringLiteral("1.4.2"), QString(), QStringLiteral("Version: 1.4.2 (?)")},
        {QString(), QString(), QStringLiteral("Version: ? (?)")},
    };
    for (const Case& c : cases) {
        const QString text = HalvernMaintenance::report(c.version, c.build, at);
        ASSERT_TRUE(text.endsWith(QLatin1Char('\n')));
        // The final newline is dropped first, as split() would turn it into a seventh, empty line.
        const QStringList lines = text.chopped(1).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 6) << text.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("QOLMA"));
        EXPECT_EQ(lines[1], c.line2);
        EXPECT_EQ(lines[2], QSysInfo::prettyProductName());
        EXPECT_EQ(lines[3], QStringLiteral("CPU cores: %1").arg(::sysconf(_SC_NPROCESSORS_ONLN)));
        EXPECT_EQ(lines[4], QStringLiteral("Locale: ") + QLocale::system().name());
        EXPECT_EQ(lines[5], QStringLiteral("Generated: 2025-03-09T12:00:00Z"));
    }
}

TEST(DiagnosticsReport, NamesNoPathUserOrHost) {
    // Called without arguments, the report fills in version and build number by itself, so the
    // test matches that line by its shape and not by fixed values.
    const QString text = HalvernMaintenance::report();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Version: \\S+ \\(\\S+\\)$"), QRegularExpression::MultilineOption)
            .match(text)
            .hasMatch())
        << text.toStdString();
    const QString home = QDir::homePath();
    const QString user = qEnvironmentVariable("USER", QStringLiteral("root"));
    for (const QString& secret : {home, user, hostName(), qEnvironmentVariable("XDG_CONFIG_HOME")}) {
        // An empty string is contained in every text and a single character would match by chance,
        // so neither can be tested for.
        if (secret.size() < 2) continue;
        EXPECT_FALSE(text.contains(secret, Qt::CaseInsensitive)) << secret.toStdString() << "\n"
                                                                 << text.toStdString();
    }
}

// Points XDG_STATE_HOME into the temporary folder, so the log lands there and the absence of its
// folder shows that nothing was logged.
class ReportExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(QStringLiteral("state"))));
        logs = root.filePath(QStringLiteral("state/OrvaneHalvern"));
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("out"))));
    }
    void TearDown() override {
        // The immutable flag has to go before root is destroyed, or the folder could not be
        // removed.
        if (!immutable.isEmpty()) testsupport::runProgram({"chattr", "-i", immutable.toStdString()});
        // qgetenv() gives a null array for an unset variable, which tells it from one set to an
        // empty value.
        if (savedState.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", savedState);
    }
    // Joins the files in name order; with no log folder the result is empty.
    QString logText() const {
        QString all;
        for (const QString& name : QDir(logs).entryList(QDir::Files))
            all += QString::fromUtf8(readAll(logs + QLatin1Char('/') + name));
        return all;
    }

    QTemporaryDir root;
    QByteArray savedState;
    QString logs;
    // Folder that chattr made immutable; set only once that has worked, so TearDown knows whether
    // to undo it.
    QString immutable;
    ScriptedPresenter presenter;
};

TEST_F(ReportExport, ThePanelProposesTheNameAndTheReportIsWrittenAndLogged) {
    const QString target = root.filePath(QStringLiteral("out/QOLMA-Halvern-diagnostics.txt"));
    presenter.answerSavePanel(QUrl::fromLocalFile(target));
    EXPECT_TRUE(HalvernMaintenance::exportReport(presenter));
    ASSERT_EQ(presenter.savePanels.size(), 1);
    EXPECT_EQ(presenter.savePanels[0].proposedName, QStringLiteral("QOLMA-Halvern-diagnostics.txt"));
    EXPECT_EQ(presenter.savePanels[0].allowedSuffixes, QStringList{QStringLiteral("txt")});
    const QString written = QString::fromUtf8(readAll(target));
    // Six newlines for six lines, the last line being terminated too.
    EXPECT_EQ(written.count(QLatin1Char('\n')), 6);
    EXPECT_TRUE(written.startsWith(QStringLiteral("QOLMA\nVersion: ")));
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_TRUE(logText().endsWith(QStringLiteral(" local diagnostic report exported\n")))
        << logText().toStdString();
    // The write replaces the file as a whole, and nothing but the file is left in the folder.
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("QOLMA-Halvern-diagnostics.txt")});
}

TEST_F(ReportExport, ACancelledPanelWritesAndLogsNothing) {
    presenter.answerSavePanel(std::nullopt);
    EXPECT_FALSE(HalvernMaintenance::exportReport(presenter));
    EXPECT_EQ(presenter.savePanels.size(), 1);
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("out"))).isEmpty());
    // Not even the log folder is made when the panel is cancelled.
    EXPECT_FALSE(QFileInfo::exists(logs));
}

TEST_F(ReportExport, AFolderThatRefusesTheFileShowsTheFailureAndLogsNothing) {
    const QString folder = root.filePath(QStringLiteral("out"));
    // Permission bits would not stop root from writing, whereas the immutable flag does. Setting
    // it needs privilege and support from the file system, so the test is skipped when chattr
    // fails.
    const auto run = testsupport::runProgram({"chattr", "+i", folder.toStdString()}, {.mergeErrors = true});
    if (run.status != 0) GTEST_SKIP() << "chattr +i is not available here: " << run.out;
    immutable = folder;
    const QString target = folder + QStringLiteral("/QOLMA-Halvern-diagnostics.txt");
    presenter.answerSavePanel(QUrl::fromLocalFile(target));
    // Creating a file in an immutable folder fails with EPERM on Linux, the code the alert text is
    // compared with.
    EXPECT_FALSE(HalvernMaintenance::exportReport(presenter));
    // Stops here without an alert, since the lines below read alerts[0].
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].messageText, QStringLiteral("无法导出诊断"));
    // The reason is the system's, in the interface language.
    EXPECT_EQ(presenter.alerts[0].informativeText, systemErrorText(EPERM));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(logs));
}

}  // namespace
