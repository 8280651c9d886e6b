#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/QtPrinting.h"
#include "support/qt/ScopedSetting.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"
#include "window/browsers/BrowserCommands.h"
#include "workspace/listing/ArchiveIndex.h"

namespace halvern {
class WorkspaceModel;
}

namespace browsertest {

// The shared Qt test support: tool runs, archives, the event loop, settings.
using namespace qttest;

// A small PNG picture of one colour.
QByteArray pngBytes(int width, int height, unsigned rgb);
// A one-page PDF document with a line of text.
QByteArray pdfBytes(const QString& text);

// Every file, folder and link below `root`: relative path to what it is
// ("dir", "file:<content>", "link:<target>").
std::map<QString, QString> treeOf(const QString& root);

// Installs a listing made of rows in the model without running a listing;
// `archive` is what the model takes as its archive (it need not exist).
void installListing(halvern::WorkspaceModel& model, const QString& archive, const std::vector<QString>& rows,
                    const std::vector<int64_t>& sizes = {},
                    const std::vector<std::optional<double>>& dates = {});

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
