#pragma once
#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// Readable failure output for Qt texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(", ").toStdString() << ']';
}
QT_END_NAMESPACE

#include "window/browsers/BrowserCommands.h"
#include "workspace/listing/ArchiveIndex.h"

namespace halvern {
class WorkspaceModel;
}

namespace browsertest {

QString binPath(const QString& name);
int runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory = {});

// Member path and content; a path ending in "/" is an empty folder, and a
// content starting with "->" makes a symbolic link to the rest.
using Members = std::vector<std::pair<QString, QByteArray>>;

// Writes the members below `folder` (links as links).
bool writeTree(const QString& folder, const Members& members);
// An archive of the members made by 7zz (zip or 7z after the name) or, for
// ".tar" names, by bsdtar (which keeps links). Empty on failure.
QString makeArchive(const QString& folder, const QString& name, const Members& members);
// A small PNG picture of one colour.
QByteArray pngBytes(int width, int height, unsigned rgb);
// A one-page PDF document with a line of text.
QByteArray pdfBytes(const QString& text);

// Every file, folder and link below `root`: relative path to what it is
// ("dir", "file:<content>", "link:<target>").
std::map<QString, QString> treeOf(const QString& root);

bool waitFor(const std::function<bool()>& done, int ms = 30000);
void spin(int ms);

// Lists the archive into the model with the real worker.
bool loadArchive(halvern::WorkspaceModel& model, const QString& path, int ms = 60000);
// Installs a listing made of rows in the model without running a listing;
// `archive` is what the model takes as its archive (it need not exist).
void installListing(halvern::WorkspaceModel& model, const QString& archive, const std::vector<QString>& rows,
                    const std::vector<int64_t>& sizes = {},
                    const std::vector<std::optional<double>>& dates = {});

// Stores a setting for the lifetime of the object.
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

// Replaces the browsers' command hooks for one test with recording ones and
// puts them back afterwards. Each call is written down as "name path...".
class RecordedCommands {
public:
    RecordedCommands();
    ~RecordedCommands();
    QStringList calls;
    halvern::BrowserCommands& commands();

private:
    halvern::BrowserCommands saved_;
};

}  // namespace browsertest
