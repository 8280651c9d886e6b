#pragma once
#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace halvern {
class ScriptedPresenter;
class Presenter;
class WorkspaceModel;
}  // namespace halvern

// Helpers of the window tests and the gallery: archives made with the real
// tools, waiting on the event loop, scoped settings and presenters.
namespace windowtest {

QString binPath(const QString& name);

// Runs a tool to its end; its exit status, -1 when it did not start.
int runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory = {});

// Member path and content; a path ending in "/" is an empty folder.
using Members = std::vector<std::pair<QString, QByteArray>>;

// Makes `folder/name` as an archive of `members` with 7zz (the type follows
// the name's extension); optionally encrypted, with further 7zz options.
// Returns its path, empty on failure.
QString makeArchive(const QString& folder, const QString& name, const Members& members,
                    const QString& password = {}, const QStringList& options = {});

// Processes events until `done` holds or `ms` passed; whether it held.
bool waitFor(const std::function<bool()>& done, int ms = 30000);
// Processes events for `ms`.
void spin(int ms);

// Loads `path` into the model with the real worker and waits for the listing.
bool loadArchive(halvern::WorkspaceModel& model, const QString& path, int ms = 30000);

// Stores a setting for the lifetime of the object, then puts the old value back.
class ScopedSetting {
public:
    ScopedSetting(QString key, const QJsonValue& value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    QString key_;
    QJsonValue previous_;
    bool had_;
};

// Installs a scripted presenter for the lifetime of the object.
class ScopedPresenter {
public:
    ScopedPresenter();
    ~ScopedPresenter();
    halvern::ScriptedPresenter& operator*() const { return *presenter_; }
    halvern::ScriptedPresenter* operator->() const { return presenter_.get(); }

private:
    std::shared_ptr<halvern::ScriptedPresenter> presenter_;
    std::shared_ptr<halvern::Presenter> previous_;
};

}  // namespace windowtest
