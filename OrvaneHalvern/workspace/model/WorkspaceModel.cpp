/*
 * Sets up and tears down the window's model, stores its published fields and answers the questions
 * derived from them. Each setter stores its value before changed() goes out, so a listener reads
 * the new state. Whether editing is allowed comes from a chain: contentKind() finds the real
 * format, misnamedFormat() compares it with the file name, readOnlyReason() turns a harmful
 * mismatch into a message, and supportsEditing() needs that message to be empty.
 */
#include "workspace/model/WorkspaceModel.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include "foundation/ArchiveTypes.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "protocol/ArchiveFormats.h"
#include "protocol/InputFile.h"

namespace halvern {

// A null clipboard selects the shared one from workspaceServices(). Inside the constructor the
// name means the parameter, which the body must not use because it has already been moved from.
WorkspaceModel::WorkspaceModel(bool mini, std::shared_ptr<WorkspaceClipboard> clipboard, QObject* parent)
    : QObject(parent),
      previewOwner(QUuid::createUuid()),
      clipboard(clipboard ? std::move(clipboard) : workspaceServices().sharedClipboard),
      mini_(mini),
      generation_(QUuid::createUuid()) {
    // The stored string is taken as it is, without checking the layout name.
    mainLayout_ = Defaults::standard().settingString(QStringLiteral("mainView"));
    miniLayout_ = Defaults::standard().settingString(QStringLiteral("miniView"));
}

WorkspaceModel::~WorkspaceModel() {
    if (searchTask_) searchTask_->cancel();
    if (detailTask) detailTask->cancel();
    // run() stores a function here that holds only a weak handle, so calling it after the task has
    // gone does nothing.
    if (cancellation) cancellation();
}

// The paths are not checked against the index; selectedNodes() skips those that have no node.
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
    // Comes after the store, so hasPendingChanges() already answers for the new draft.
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
    if (!newName_) return false;
    // A single entry still counts as an empty archive; only a second one makes it pending work.
    if (index_.byPath().size() > 1) return true;
    // arrivingIn_ is tested first because two empty optionals compare equal. When run() finishes
    // and resets operationID, this turns false even if arrivingIn_ is still set.
    return arrivingIn_ && operationID == arrivingIn_;
}

QString WorkspaceModel::workURL() const { return draft_ ? draft_->copy : archive_; }

// The layers run from the outside in: for c.zip inside b.zip inside a.zip, the front one is a.zip.
QString WorkspaceModel::outermostURL() const { return parents.empty() ? archive_ : parents.front().url; }

bool WorkspaceModel::readingJava() const {
    if (mini_ || !java_) return false;
    return java_->browsing() || java_->hasReaderPage();
}

namespace {
// One archive file of the window can be written in place.
bool writableInPlace(const QString& path) { return tessiva::editableFormat(ArchiveClient::toPath(path)); }
}  // namespace

namespace {

// The same kind from the format name the tools report ("ZIP", "ZIP64",
// "7-Zip", "GNU tar format", "RAR5", ...): "other" for the rest.
QString reportedKind(const QString& format) {
    const QString lower = format.toLower();
    // Tested as a prefix because "7-Zip" also contains "zip" and has to reach the next test.
    if (lower.startsWith(QLatin1String("zip"))) return QStringLiteral("zip");
    if (lower.contains(QLatin1String("7-zip")) || lower == QLatin1String("7z")) return QStringLiteral("7z");
    if (lower.contains(QLatin1String("tar"))) return QStringLiteral("tar");
    return QStringLiteral("other");
}

// The kind from the file's first bytes; "" when they do not tell (a
// compressed stream may hold a tar archive or a single file).
QString sniffedKind(const QString& path) {
    // Read on the GUI thread: never from anything that could keep the read waiting.
    const tessiva::FileDescriptor fd = tessiva::openInputFile(QFile::encodeName(path).constData());
    if (!fd) return {};
    QByteArray head(512, Qt::Uninitialized);
    qsizetype got = 0;
    // One read may return fewer bytes than asked for, so this goes on until the buffer is full or
    // the file ends. An interrupted read is repeated; another error keeps what has arrived so far.
    while (got < head.size()) {
        const ssize_t n = ::read(fd.fd(), head.data() + got, size_t(head.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    // Cuts off the uninitialised tail, so the tests below see only bytes from the file. An empty
    // file matches none of them.
    head.truncate(got);
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06") || head.startsWith("PK\x07\x08"))
        return QStringLiteral("zip");
    if (head.startsWith(QByteArray("7z\xBC\xAF\x27\x1C", 6))) return QStringLiteral("7z");
    // The mark fills offsets 257 to 261, hence at least 262 bytes.
    if (head.size() >= 262 && head.mid(257, 5) == "ustar") return QStringLiteral("tar");
    if (head.startsWith("Rar!")) return QStringLiteral("other");
    return {};
}

QString kindLabel(const QString& kind) {
    if (kind == QLatin1String("zip")) return QStringLiteral("ZIP");
    if (kind == QLatin1String("7z")) return QStringLiteral("7Z");
    if (kind == QLatin1String("tar")) return QStringLiteral("TAR");
    return {};
}

}  // namespace

QString WorkspaceModel::contentKind() const {
    if (archive_.isEmpty()) return {};
    if (details_ && details_->format) return reportedKind(QString::fromStdString(*details_->format));
    // An empty answer is kept as well, so an unrecognised file is not read again on each call for
    // the same path.
    if (!sniffedContent_ || sniffedContent_->first != archive_)
        sniffedContent_ = std::make_pair(archive_, sniffedKind(archive_));
    return sniffedContent_->second;
}

QString WorkspaceModel::contentFormat() const {
    const QString kind = contentKind();
    if (kind.isEmpty()) return {};
    const QString label = kindLabel(kind);
    if (!label.isEmpty()) return label;
    // Only "other" gets this far. Without a format in the details the result is empty, so
    // misnamedFormat() reports nothing yet for content known only by its first bytes.
    return details_ && details_->format ? QString::fromStdString(*details_->format) : QString();
}

QString WorkspaceModel::misnamedFormat() const {
    if (archive_.isEmpty() || newName_) return {};
    const QString named = editKindOfName(archive_);
    const QString content = contentKind();
    // A compressed tar named as such is checked by the tools themselves.
    if (named.isEmpty() || content.isEmpty() || named == content) return {};
    return contentFormat();
}

QString WorkspaceModel::readOnlyReason() const {
    const QString misnamed = misnamedFormat();
    if (misnamed.isEmpty()) return {};
    // The tools edit ZIP and 7z archives as what they hold, whichever of the two names they carry.
    static const QStringList sevenFamily = {QStringLiteral("zip"), QStringLiteral("7z")};
    // A ZIP named .7z passes here, since both kinds are in the family; a ZIP named .tar goes on to
    // the message.
    if (sevenFamily.contains(editKindOfName(archive_)) && sevenFamily.contains(contentKind())) return {};
    return halvernFormat(QStringLiteral("压缩包的实际格式是 %@，与文件名不符，只能浏览和解压。"), misnamed);
}

bool WorkspaceModel::supportsEditing() const {
    if (readingJava()) return false;
    if (archive_.isEmpty()) return false;
    if (!writableInPlace(archive_)) return false;
    // Follows the name test because it may have to read the start of the file.
    if (!readOnlyReason().isEmpty()) return false;
    // Edits to a nested archive are written back into the archives around it, so each layer must
    // be writable too. Without parents this is true.
    return std::all_of(parents.begin(), parents.end(),
                       [](const ParentLayer& layer) { return writableInPlace(layer.url); });
}

bool WorkspaceModel::canGoBack() const {
    // The folder history does not count while Java is being read, but an outer archive still
    // offers a way back.
    if (!readingJava() && !backTrail.empty()) return true;
    return !parents.empty();
}

QString WorkspaceModel::currentTitle() const {
    // The chosen name of an unsaved new archive wins even when archive_ already has a path.
    if (newName_) return *newName_;
    if (!archive_.isEmpty()) return QFileInfo(archive_).fileName();
    return QStringLiteral("QOLMA");
}

ArchiveNode* WorkspaceModel::activeNode() const {
    if (selected_.size() != 1) return nullptr;
    return index_.node(*selected_.begin());
}

// A QSet has no fixed order, so the nodes are sorted to give the same sequence each time. The
// pointers belong to the index and must be dropped when listingReplacing() is sent.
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
