#pragma once
#include <QString>
#include <QStringList>

namespace qttest {

// A program of the build tree (the worker, the app, test helpers).
QString binPath(const QString& name);

// Runs a tool to its end (ten minutes at most); its exit status, -1 when it
// did not start, crashed or ran out of time.
int runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory = {});

}  // namespace qttest
