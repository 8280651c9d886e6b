#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <ostream>
#include <string>

// Readable failure output for Qt texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(", ").toStdString() << ']';
}
QT_END_NAMESPACE

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QUuid>
#include <optional>
#include <utility>
#include <vector>

#include "workspace/model/WorkspaceServices.h"

namespace fixtures {

// Where the programs under test are.
QString binPath(const QString& name);
QString realWorker();
QString testWorker();

// Runs a tool to the end; returns its exit status (-1 when it did not start).
int runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory = {});

// Files to put into a test archive: member path and content; a path ending
// in "/" is an empty folder.
using Members = std::vector<std::pair<QString, QByteArray>>;

// Makes `folder/name` holding `members`, written by 7zz (a zip, or a 7z with
// encrypted headers when `password` is given and the name ends in ".7z") or
// by bsdtar. Every member is named on the command line, so the archive has
// rows only for the members given: their parent folders are implied.
QString makeZip(const QString& folder, const QString& name, const Members& members,
                const QString& password = {}, bool withBsdtar = false);

// Writes a stored zip of `count` empty files ("dirNNN/fileNNNNNN.txt", 500
// to a folder) straight from the test; count must stay below 65,535.
QString writeSyntheticZip(const QString& folder, const QString& name, int count);

// Processes GUI-thread events until `done` holds or `ms` passed.
bool waitFor(const std::function<bool()>& done, int ms = 30000);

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
