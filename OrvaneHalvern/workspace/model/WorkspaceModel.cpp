#include "workspace/model/WorkspaceModel.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "foundation/ArchiveTypes.h"
#include "foundation/Defaults.h"
#include "protocol/ArchiveFormats.h"

namespace halvern {

WorkspaceModel::WorkspaceModel(bool mini, std::shared_ptr<WorkspaceClipboard> clipboard, QObject* parent)
    : QObject(parent),
      previewOwner(QUuid::createUuid()),
      clipboard(clipboard ? std::move(clipboard) : workspaceServices().sharedClipboard),
      mini_(mini),
      generation_(QUuid::createUuid()) {
    // The stored string is taken as it is, without checking the layout name.
    const QJsonValue main = Defaults::standard().value(QStringLiteral("mainView"));
    const QJsonValue small = Defaults::standard().value(QStringLiteral("miniView"));
    mainLayout_ = main.isString() ? main.toString() : QStringLiteral("list");
    miniLayout_ = small.isString() ? small.toString() : QStringLiteral("list");
}

WorkspaceModel::~WorkspaceModel() {
    if (searchTask_) searchTask_->cancel();
    if (detailTask) detailTask->cancel();
    if (cancellation) cancellation();
}

void WorkspaceModel::setSelected(QSet<QString> value) {
    selected_ = std::move(value);
    announce();
}
void WorkspaceModel::setSearching(bool value) {
    searching_ = value;
    announce();
}
void WorkspaceModel::setMainLayout(QString value) {
    mainLayout_ = std::move(value);
    announce();
}
void WorkspaceModel::setMiniLayout(QString value) {
    miniLayout_ = std::move(value);
    announce();
}
void WorkspaceModel::setMini(bool value) {
    mini_ = value;
    announce();
}
void WorkspaceModel::setPinned(bool value) {
    pinned_ = value;
    announce();
}
void WorkspaceModel::setInspector(bool value) {
    inspector_ = value;
    announce();
}
void WorkspaceModel::setBusy(std::optional<QString> value) {
    busy_ = std::move(value);
    announce();
}
void WorkspaceModel::setBrowserPresentation(BrowserPresentation value) {
    browserPresentation_ = std::move(value);
    announce();
}
void WorkspaceModel::setDraft(std::optional<ArchiveDraft> value) {
    draft_ = std::move(value);
    announce();
    protectPendingWork();
}
void WorkspaceModel::setRenameInWorkspacePath(std::optional<QString> value) {
    renameInWorkspacePath_ = std::move(value);
    announce();
}
void WorkspaceModel::setNewName(std::optional<QString> value) {
    newName_ = std::move(value);
    announce();
    protectPendingWork();
}

bool WorkspaceModel::hasPendingChanges() const {
    if (draft_) return true;
    if (newName_) return index_.byPath().size() > 1;
    return false;
}

QString WorkspaceModel::workURL() const { return draft_ ? draft_->copy : archive_; }

QString WorkspaceModel::outermostURL() const { return parents.empty() ? archive_ : parents.front().url; }

bool WorkspaceModel::readingJava() const {
    if (mini_ || !java_) return false;
    return java_->browsing() || java_->hasReaderPage();
}

namespace {
// One archive file of the window can be written in place.
bool writableInPlace(const QString& path) { return tessiva::editableFormat(ArchiveClient::toPath(path)); }
}  // namespace

bool WorkspaceModel::supportsEditing() const {
    if (readingJava()) return false;
    if (archive_.isEmpty()) return false;
    if (!writableInPlace(archive_)) return false;
    return std::all_of(parents.begin(), parents.end(),
                       [](const ParentLayer& layer) { return writableInPlace(layer.url); });
}

bool WorkspaceModel::canGoBack() const {
    if (!readingJava() && !backTrail.empty()) return true;
    return !parents.empty();
}

QString WorkspaceModel::currentTitle() const {
    if (newName_) return *newName_;
    if (!archive_.isEmpty()) return QFileInfo(archive_).fileName();
    return QStringLiteral("QOLMA");
}

ArchiveNode* WorkspaceModel::activeNode() const {
    if (selected_.size() != 1) return nullptr;
    return index_.node(*selected_.begin());
}

std::vector<ArchiveNode*> WorkspaceModel::selectedNodes() const {
    std::vector<ArchiveNode*> nodes;
    for (const QString& path : selected_)
        if (ArchiveNode* node = index_.node(path)) nodes.push_back(node);
    // Plain string order, not the browsers' localised one.
    std::sort(nodes.begin(), nodes.end(),
              [](const ArchiveNode* a, const ArchiveNode* b) { return a->path() < b->path(); });
    return nodes;
}

}  // namespace halvern
