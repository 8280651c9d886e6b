#include "foundation/UserPrompts.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "foundation/ArchiveTypes.h"
#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "platform/Presenter.h"

namespace halvern {

namespace {

const QString lastFolderKey = QStringLiteral("lastInputFolder");

// Where an input panel opens: the folder the last one chose from while it is still a folder,
// else the home folder (never the process's working folder).
QUrl startFolder() {
    const QString last = HalvernSettings::lastInputFolder();
    if (!last.isEmpty() && QFileInfo(last).isAbsolute() && QFileInfo(last).isDir())
        return QUrl::fromLocalFile(last);
    return QUrl::fromLocalFile(QDir::homePath());
}

void rememberFolder(const QList<QUrl>& chosen) {
    if (chosen.isEmpty() || !chosen.first().isLocalFile()) return;
    const QString folder = QFileInfo(chosen.first().toLocalFile()).absolutePath();
    if (!folder.isEmpty()) Defaults::standard().setString(lastFolderKey, folder);
}

}  // namespace

QStringList archivePatterns() {
    QStringList suffixes(archiveTypes().begin(), archiveTypes().end());
    std::sort(suffixes.begin(), suffixes.end());
    QStringList patterns;
    for (const QString& suffix : suffixes) patterns << QStringLiteral("*.") + suffix;
    // The volumes of split archives (.001, .r00, .z01) open as archives too.
    patterns << QStringLiteral("*.[0-9][0-9][0-9]") << QStringLiteral("*.[rz][0-9][0-9]");
    return patterns;
}

void notifyError(const QString& title, const QString& message) {
    AlertRequest request;
    request.style = AlertStyle::warning;
    // Errors quote names from archives and file systems: drawn by the names' rule.
    request.messageText = displayLines(title);
    request.informativeText = displayLines(message);
    request.buttons = {AlertButton{halvernText(QStringLiteral("好")), ButtonRole::normal}};
    presentAlert(request);
}

QList<QUrl> chooseInputs(const QString& prompt, bool folders, bool multiple, bool creation) {
    OpenPanelRequest request;
    request.prompt = prompt;
    request.canChooseFiles = true;
    request.canChooseDirectories = folders;
    request.allowsMultipleSelection = multiple;
    request.message = creation ? QString() : halvernText(QStringLiteral("选择要打开的压缩包"));
    request.directory = startFolder();
    // Opening offers the archives first; files to compress can be any file, so those are all shown.
    if (!creation)
        request.filters = {PanelFilter{halvernText(QStringLiteral("压缩包")), archivePatterns()},
                           PanelFilter{halvernText(QStringLiteral("所有文件")), {QStringLiteral("*")}}};
    const QList<QUrl> chosen = presentOpenPanel(request);
    rememberFolder(chosen);
    return chosen;
}

std::optional<QUrl> chooseDirectory(const QString& prompt, const std::optional<QUrl>& base) {
    OpenPanelRequest request;
    request.prompt = prompt;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = true;
    request.directory = base;
    const QList<QUrl> chosen = presentOpenPanel(request);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

}  // namespace halvern
