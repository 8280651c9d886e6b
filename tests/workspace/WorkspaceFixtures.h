#pragma once
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/qt/EventLoop.h"
#include "support/qt/QtPrinting.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"
#include "workspace/model/WorkspaceServices.h"

namespace fixtures {

using qttest::binPath;
using qttest::runTool;
using qttest::waitFor;

// Where the programs under test are.
QString realWorker();
QString testWorker();

// Files to put into a test archive: member path and content; a path ending
// in "/" is an empty folder.
using qttest::Members;

// Makes `folder/name` holding `members`, written by 7zz (a zip, or a 7z with
// encrypted headers when `password` is given and the name ends in ".7z") or
// by bsdtar. Every member is named on the command line, so the archive has
// rows only for the members given: their parent folders are implied.
QString makeZip(const QString& folder, const QString& name, const Members& members,
                const QString& password = {}, bool withBsdtar = false);

// Writes a stored zip of `count` empty files ("dirNNN/fileNNNNNN.txt", 500
// to a folder) straight from the test; count must stay below 65,535.
QString writeSyntheticZip(const QString& folder, const QString& name, int count);

// The window controller as a recorder.
class RecordingController : public halvern::WorkspaceControllerLink {
public:
    void scheduleProgress(const QString& title, const QUuid& id) override;
    void updateProgress(const QString& detail, int64_t done, int64_t total, const QUuid& id) override;
    void endProgress() override { ++ended; }
    void didLoadWorkspace() override { ++loaded; }
    void dismissHover() override { ++hoverDismissed; }

    QStringList scheduled;
    QStringList details;
    int ended = 0;
    int loaded = 0;
    int hoverDismissed = 0;
};

// Replaces the workspace services with scripted ones for one test and puts
// the defaults back afterwards.
class ScriptedServices {
public:
    ScriptedServices();
    ~ScriptedServices();

    std::vector<std::optional<halvern::PasswordAnswer>> answers;  // prompt answers, used in order
    std::vector<bool> promptRetries;                              // the retry flag of each prompt
    std::vector<QString> candidates;                              // the password book's list
    std::vector<std::pair<QString, bool>> used;                   // didUse(password, save)
    std::vector<std::pair<QString, QString>> errors;              // notifyError(title, message)

private:
    halvern::WorkspaceServices saved_;
    size_t nextAnswer_ = 0;
};

}  // namespace fixtures
