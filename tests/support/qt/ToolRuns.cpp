/*
 * Locates built programs and runs external tools synchronously, turning each outcome into one
 * integer.
 */
#include "support/qt/ToolRuns.h"

#include <QDir>
#include <QProcess>

namespace qttest {

QString binPath(const QString& name) { return QDir(QStringLiteral(ORVANE_BIN_DIR)).filePath(name); }

int runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(10000)) return -1;
    if (!process.waitForFinished(600000)) {
        // The second wait reaps the killed child before process is destroyed.
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // Checked first because exitCode means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

}  // namespace qttest
