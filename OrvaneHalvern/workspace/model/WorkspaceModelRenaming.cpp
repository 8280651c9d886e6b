// Renaming the archive file from the window's title, or naming an unsaved
// new archive (and so choosing its format).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/WindowTitle.h"
#include "platform/Presenter.h"
#include "protocol/ExclusiveRename.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ArchiveVolumes.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// The file manager's move within one folder: never replaces what is there.
void moveWithoutReplacing(const QString& from, const QString& to) {
    if (const int error = tessiva::renameExclusive(ArchiveClient::toPath(from), ArchiveClient::toPath(to)))
        throw std::system_error(error, std::generic_category());
}

}  // namespace

void WorkspaceModel::renameDocument() {
    if (archive_.isEmpty() || mini_ || busy_) return;
    AlertRequest request;
    request.messageText =
        halvernText(newName_ ? QStringLiteral("重命名压缩包并选择格式") : QStringLiteral("重命名压缩包"));
    request.fields = {AlertField{QString(), currentTitle(), false}};
    request.buttons = {AlertButton{halvernText(QStringLiteral("完成"))},
                       AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel}};
    QPointer<WorkspaceModel> self(this);
    const AlertResponse response = presentAlert(request);
    // The window may have closed, and freed this model, while the name was asked.
    if (self && response.code == kFirstButtonResponse) renameDocument(response.fieldTexts.value(0));
}

void WorkspaceModel::renameDocument(const QString& text) {
    if (archive_.isEmpty() || mini_ || busy_) return;
    const QString name = text.trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String("..") || name == currentTitle())
        return;
    if (newName_) {
        // Nothing exists on disk yet: the name (and its extension, the format) is kept for the save.
        setNewName(name);
        if (window) window->setProperty("windowTitle", windowTitleText(displayName(name)));
        return;
    }
    // One volume renamed alone would leave the set unreadable.
    if (ArchiveVolumes::isMultipart(archive_)) {
        workspaceServices().notifyError(
            halvernText(QStringLiteral("无法重命名压缩包")),
            halvernText(QStringLiteral("这是分卷压缩包的一卷。只重命名其中一卷会使整组分卷无法打开，请在文件"
                                       "管理器中一并重命名所有分卷。")));
        return;
    }
    QPointer<WorkspaceModel> self(this);
    if (hasPendingChanges()) {
        // The typed name is not kept: once saved or discarded, the name is asked again.
        guardChanges(QStringLiteral("rename"), [self] {
            if (self) self->renameDocument();
        });
        return;
    }
    const QString from = archive_;
    const QString target = QFileInfo(from).dir().filePath(name);
    try {
        moveWithoutReplacing(from, target);
    } catch (...) {
        workspaceServices().notifyError(halvernText(QStringLiteral("无法重命名压缩包")),
                                        failureText(std::current_exception()));
        return;
    }
    if (!parents.empty()) {
        // The renamed file is a member of the archive around it: the member
        // takes the new name there at once, so no later save can add it a
        // second time under the new name.
        archive_ = target;
        announce();
        finishEdit({});
        return;
    }
    if (onRenamed) onRenamed(from, target);
    if (busy_) return;
    load(target, sameView());
}

}  // namespace halvern
