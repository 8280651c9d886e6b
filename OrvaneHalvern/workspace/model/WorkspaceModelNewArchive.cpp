// New archives that do not exist on disk yet: an empty ZIP file in the
// window's scratch space, edited through working copies like any archive;
// saving hands its content to the compression dialog, which creates the
// real archive, and the window then opens that.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <cerrno>
#include <system_error>

#include "foundation/ArchiveTypes.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "platform/UserFolders.h"
#include "protocol/FileDescriptor.h"
#include "protocol/WriteFully.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// The end-of-central-directory record alone: a ZIP archive without members.
void writeEmptyZip(const QString& path) {
    static const char empty[22] = {0x50, 0x4b, 0x05, 0x06};
    const QByteArray native = QFile::encodeName(path);
    tessiva::FileDescriptor fd(
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) throw std::system_error(errno, std::generic_category());
    int code = tessiva::writeFully(fd.fd(), empty, sizeof empty);
    if (const int closed = fd.close(); code == 0) code = closed;
    if (code == 0) return;
    ::unlink(native.constData());
    throw std::system_error(code, std::generic_category());
}

QString baseNameOf(const QString& file) {
    QString name = file;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const QString ext = pathExtension(name);
    return ext.isEmpty() ? name : name.chopped(ext.size() + 1);
}

}  // namespace

QString WorkspaceModel::newArchiveFormat() {
    return Defaults::standard().settingString(QStringLiteral("defaultFormat"));
}

void WorkspaceModel::beginNew(const QStringList& files, std::function<void()> done) {
    QString folder;
    try {
        folder = tempDirectory();
    } catch (...) {
        workspaceServices().notifyError(halvernText(QStringLiteral("无法新建压缩包")),
                                        failureText(std::current_exception()));
        return;
    }
    const QString base =
        files.size() == 1 ? baseNameOf(files.front()) : halvernText(QStringLiteral("未命名压缩包"));
    const QString format = newArchiveFormat();
    // Whatever the chosen format, the scratch file is a ZIP archive.
    const QString scratchFile = QDir(folder).filePath(base + QStringLiteral(".zip"));
    // Written before the window takes the new name: a file that cannot be
    // written leaves no new archive behind that does not exist.
    try {
        writeEmptyZip(scratchFile);
    } catch (...) {
        workspaceServices().notifyError(halvernText(QStringLiteral("无法新建压缩包")),
                                        failureText(std::current_exception()));
        return;
    }
    setNewName(base + QLatin1Char('.') + format);
    if (!files.isEmpty()) {
        newDestination = QFileInfo(files.front()).absolutePath();
    } else {
        // The creation dialog makes the folder when the archive is saved there.
        newDestination = downloadFolder();
    }
    if (busy_) return;
    QPointer<WorkspaceModel> self(this);
    LoadOptions options;
    options.done = [self, files, done] {
        if (!self) return;
        if (!files.isEmpty())
            self->add(files, std::nullopt, done);
        else if (done)
            done();
    };
    load(scratchFile, std::move(options));
    // The files are on their way from here: the listing adds them when it is done.
    if (!files.isEmpty() && busy_) {
        arrivingIn_ = operationID;
        announce();
    }
}

void WorkspaceModel::saveNewArchive(std::function<void()> done) {
    const QString work = workURL();
    if (work.isEmpty()) return;
    // An archive is created for files only: one that holds nothing but
    // (empty) folders is not saved.
    bool holdsFile = false;
    for (const auto& [path, node] : index_.byPath())
        if (!node->folder) {
            holdsFile = true;
            break;
        }
    if (!holdsFile) return;
    QString folder;
    try {
        folder = tempDirectory();
    } catch (...) {
        workspaceServices().notifyError(halvernText(QStringLiteral("无法保存")),
                                        failureText(std::current_exception()));
        return;
    }
    const std::optional<QString> pw = password;
    QPointer<WorkspaceModel> self(this);
    run<std::vector<QString>>(
        halvernText(QStringLiteral("准备创建压缩包")),
        [work, folder, pw] { return ArchiveClient::extract(work, {}, folder, pw); },
        [self, done](std::vector<QString> items) {
            if (!self || !self->controller) return;
            QStringList files;
            for (const QString& item : items) files << item;
            if (workspaceServices().compressionOptions)
                workspaceServices().compressionOptions(files, *self, done);
        });
}

void WorkspaceModel::acceptCreated(const QString& url, const std::optional<QString>& createdPassword,
                                   std::function<void()> done) {
    setDraft(std::nullopt);
    setNewName(std::nullopt);
    newDestination.reset();
    setDocumentEdited(false);
    if (busy_) return;
    LoadOptions options;
    options.using_ = createdPassword;
    options.done = std::move(done);
    load(url, std::move(options));
}

}  // namespace halvern
