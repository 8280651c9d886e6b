// The polling pass and its three operations: the member check ("核对包内版本"),
// the reopen ("重新打开包内版本") and the write-back ("写回包内文件"), each an
// ordinary operation of the window's model. Their bodies touch only files,
// the worker and the values captured for them; every update of the watched
// entries happens on the GUI thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <cstring>
#include <system_error>
#include <vector>

#include "editing/ExternalEditWatch.h"
#include "editing/WrittenBackReceipt.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "platform/Presenter.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/FileCopy.h"
#include "protocol/FileDescriptor.h"
#include "protocol/SafeRemove.h"
#include "workspace/model/ArchiveDraft.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// Finds saved copies and brings them into the archive, one per pass. check() takes the first copy
// whose revision differs from the recorded one and writes it back. If the archive's stamp has
// moved as well, memberCheck first compares the member with the baseline, and decide_ is asked
// when they differ. Each operation gives the model a body working on captured values and a success
// handler that updates edits_ by index. The fields packed and checkedConflict carry an answer from
// one pass to the next. An entry once marked ignored is not polled again.
std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// "docs/a.txt" gives "docs", and a member at the top level gives an empty string.
QString parentOf(const QString& member) {
    const qsizetype slash = member.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : member.left(slash);
}

QString lastComponent(const QString& member) { return member.mid(member.lastIndexOf(QLatin1Char('/')) + 1); }

// ".profile" and "name." count as having no extension, and "a.tar.gz" has only "gz".
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot + 1);
}

// The first free member path beside `member`: its stem, a space and a
// number from 2, then its extension, taken by no member and by no folder.
QString keptBesideName(const QString& member, const std::vector<tessiva::TransferEntry>& entries) {
    QSet<QString> paths;
    for (const tessiva::TransferEntry& entry : entries) {
        // Folder entries may end in a slash; without it they compare equal to a candidate name.
        QString path = QString::fromStdString(entry.path);
        while (path.endsWith(QLatin1Char('/'))) path.chop(1);
        paths.insert(path);
    }
    const QString parent = parentOf(member);
    const QString name = lastComponent(member);
    const QString extension = extensionOf(name);
    // Only the last extension is split off, so "a.tar.gz" turns into "a.tar 2.gz".
    const QString stem = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    // The list is finite, so a free number is found. With "docs/a 2.txt" taken, "docs/a.txt" gives
    // "docs/a 3.txt".
    for (int n = 2;; ++n) {
        QString candidate = stem + QLatin1Char(' ') + QString::number(n);
        if (!extension.isEmpty()) candidate += QLatin1Char('.') + extension;
        if (!parent.isEmpty()) candidate = parent + QLatin1Char('/') + candidate;
        if (paths.contains(candidate)) continue;
        // A folder may have no entry of its own and show only in its members' paths. "a 2/x" alone
        // therefore already takes the name "a 2".
        const QString prefix = candidate + QLatin1Char('/');
        bool folder = false;
        for (const QString& path : paths)
            if (path.startsWith(prefix)) {
                folder = true;
                break;
            }
        if (!folder) return candidate;
    }
}

// Whether two files hold the same bytes: sizes first, then 1 MiB blocks.
bool contentsEqual(const QString& left, const QString& right) {
    // O_NOFOLLOW refuses a symbolic link in the last place. Any failure in this function answers
    // "not equal", which leads to a question for the user and not to a silent overwrite.
    tessiva::FileDescriptor a(::open(QFile::encodeName(left).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    tessiva::FileDescriptor b(
        ::open(QFile::encodeName(right).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat sa {
    }, sb{};
    if (!a || !b || ::fstat(a.fd(), &sa) != 0 || ::fstat(b.fd(), &sb) != 0) return false;
    // Different sizes settle the matter without reading.
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    constexpr size_t kBlock = 1 << 20;
    std::vector<char> x(kBlock), y(kBlock);
    // Fills the whole block unless the file ends, since a single read may deliver less. Without
    // that, a short read on one side would look like a difference. It returns 0 only at the end of
    // the file and -1 on an error.
    auto fill = [](int fd, std::vector<char>& buffer) -> ssize_t {
        size_t have = 0;
        while (have < buffer.size()) {
            const ssize_t got = ::read(fd, buffer.data() + have, buffer.size() - have);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return -1;
            if (got == 0) break;
            have += size_t(got);
        }
        return ssize_t(have);
    };
    for (;;) {
        const ssize_t gotA = fill(a.fd(), x);
        const ssize_t gotB = fill(b.fd(), y);
        // The counts can still differ if a file changed its length after the size check.
        if (gotA < 0 || gotB < 0 || gotA != gotB) return false;
        // Both files ended together and every block before was equal.
        if (gotA == 0) return true;
        if (std::memcmp(x.data(), y.data(), size_t(gotA)) != 0) return false;
    }
}

void reveal(const QString& copy) {
    if (memberServices().reveal) memberServices().reveal({copy});
}

// What a write-back reports to the GUI thread: the member actually written, which for keepBoth is
// not the entry's old path, and the file whose bytes went in.
struct WrittenBack {
    QString member;
    QString input;
};

}  // namespace

// Runs from the timer and again from memberCheck's success handler. It starts at most one
// operation, and other changed copies wait for a later pass.
void ExternalEditWatch::check() {
    // decide_ may open a prompt with its own event loop in which the timer goes on firing; the
    // flag keeps those calls out. Each way out below has to clear it.
    if (checking_ || closeHolds_ != 0) return;
    WorkspaceModel* model = model_.data();
    // A busy model or one with pending changes only postpones the work, because the entry stays
    // different and the next tick finds it again.
    if (!model || model->busy() || model->hasPendingChanges() || model->archive().isEmpty()) return;
    checking_ = true;
    const QString archive = model->archive();
    std::optional<size_t> found;
    EditCopyRevision revision;
    for (size_t i = 0; i < edits_.size(); ++i) {
        const Edit& edit = edits_[i];
        if (edit.ignored || edit.archive != archive) continue;
        const std::optional<EditCopyRevision> now = EditCopyRevision::of(edit.copy);
        // A copy that cannot be read now is passed over, as when an application replaces its file
        // while saving.
        if (!now) continue;
        if (!edit.disk || *edit.disk != *now) {
            found = i;
            // Kept for writeBack, which records this revision and not a newer one.
            revision = *now;
            break;
        }
    }
    if (!found) {
        checking_ = false;
        return;
    }
    const size_t index = *found;
    // Taken once and handed on, so the decision and the operation after it refer to the same state
    // of the archive.
    const FileStamp stamp = FileStamp::of(archive);
    {
        const Edit& edit = edits_[index];
        // The comparison is due only for a stamp not yet judged. Say the entry was packed at S1
        // and the archive is at S2: if the member is unchanged, packed becomes S2 and the next
        // pass writes back. If it differs, checkedConflict becomes S2 and the next pass goes on to
        // ask.
        if (stamp != edit.packed && (!edit.checkedConflict || *edit.checkedConflict != stamp) &&
            edit.baseline) {
            std::optional<QString> folder;
            try {
                folder = model->tempDirectory();
            } catch (...) {
            }
            // Without a scratch folder the comparison is left out and the user is asked below.
            if (folder) {
                memberCheck(index, stamp, *folder);
                checking_ = false;
                return;
            }
        }
    }
    // An unchanged stamp means nobody else touched the archive, so no question is needed.
    const ConflictResolution resolution =
        stamp == edits_[index].packed ? ConflictResolution::apply : decide_(edits_[index].copy);
    // The prompt may have outlived the window's model.
    model = model_.data();
    if (!model) {
        checking_ = false;
        return;
    }
    // Bound only now, because a copy opened during the prompt may have moved the vector; the index
    // still holds.
    Edit& edit = edits_[index];
    switch (resolution) {
        case ConflictResolution::reopen: {
            // The edited copy is set aside, not deleted. The member as packed is opened as a new
            // copy with an entry of its own.
            edit.ignored = true;
            const QString folder =
                QDir(QFileInfo(edit.copy).path())
                    .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            // A plain mkdir is enough, as the new folder lies inside the one that holds the old
            // copy.
            if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
                const std::system_error error(errno, std::generic_category(), folder.toStdString());
                workspaceServices().notifyError(halvernText(QStringLiteral("无法打开编辑副本")),
                                                QString::fromUtf8(error.what()));
            } else {
                reopen(index, stamp, folder);
            }
            break;
        }
        // The copy keeps the user's changes, so it is shown in its folder after polling has let go
        // of it.
        case ConflictResolution::cancel:
            edit.ignored = true;
            reveal(edit.copy);
            break;
        case ConflictResolution::keepBoth:
        case ConflictResolution::apply: {
            QString folder;
            try {
                folder = model->tempDirectory();
            } catch (...) {
                // Without this the same error would come up at every tick.
                edit.ignored = true;
                workspaceServices().notifyError(halvernText(QStringLiteral("无法保存编辑")),
                                                model->failureText(std::current_exception()));
                break;
            }
            writeBack(index, stamp, revision, resolution, folder);
            break;
        }
    }
    checking_ = false;
}

// Needs an entry with a baseline. The values are copied out first, because the body runs apart
// from the GUI thread and must not read edits_.
void ExternalEditWatch::memberCheck(size_t index, const FileStamp& stamp, const QString& folder) {
    const Edit& edit = edits_[index];
    const QString archive = edit.archive;
    const QString path = edit.path;
    const QString baseline = *edit.baseline;
    const std::optional<QString> password = model_->password;
    std::function<bool()> body = [archive, path, baseline, folder, password] {
        bool equal = false;
        try {
            ArchiveClient::extract(archive, QStringList{path}, folder, password);
            equal = contentsEqual(QDir(folder).filePath(path), baseline);
        } catch (const tessiva::CancellationError&) {
            // A cancel is passed on and not counted as a difference, so it does not raise the
            // conflict question.
            tessiva::removeTreeNoFollow(toPath(folder));
            throw;
        } catch (...) {
            equal = false;  // counts as a changed member: the user is asked
        }
        // The extracted member served its comparison; it must not pile up.
        tessiva::removeTreeNoFollow(toPath(folder));
        return equal;
    };
    QPointer<ExternalEditWatch> self(this);
    std::function<void(bool)> success = [self, index, stamp, archive](bool equal) {
        if (!self) return;
        // The result is valid for this stamp alone.
        if (FileStamp::of(archive) != stamp) return;  // changed again: a later pass starts over
        if (equal)
            self->edits_[index].packed = stamp;
        else
            self->edits_[index].checkedConflict = stamp;
        // Uses the answer at once and does not wait for the next tick.
        self->check();
    };
    // A check that was cancelled or failed changes nothing in the entry, so a later pass repeats
    // it.
    model_->run<bool>(halvernText(QStringLiteral("核对包内版本")), std::move(body), std::move(success),
                      [](std::exception_ptr) {});
}

void ExternalEditWatch::reopen(size_t index, const FileStamp& stamp, const QString& folder) {
    const Edit& edit = edits_[index];
    const QString archive = edit.archive;
    const QString path = edit.path;
    const std::optional<QString> editor = edit.editor;
    const std::optional<QString> password = model_->password;
    const QString changed = halvernText(QStringLiteral("读取期间压缩包已更新。"));
    std::function<QString()> body = [archive, path, folder, password, stamp, changed] {
        ArchiveClient::extract(archive, QStringList{path}, folder, password);
        clearExecuteBits(folder);
        // Tested after the extraction: if the archive changed during the read, the file may not
        // belong to the version the user was asked about, and the operation ends in an error.
        if (FileStamp::of(archive) != stamp) throw tessiva::ArchiveIPCError(changed.toStdString());
        // The member keeps its folders below the target, so "docs/a.txt" ends up as
        // folder/docs/a.txt.
        return QDir(folder).filePath(path);
    };
    QPointer<ExternalEditWatch> self(this);
    std::function<void(QString)> success = [self, archive, path, editor](QString copy) {
        if (!self) return;
        // Registered before the application is started, so that its first save shows up as a
        // change. Without a baseline from here, observe() makes one from the fresh copy.
        self->observe(copy, path, archive, editor, std::nullopt);
        self->openRecovered_(copy, editor);
        // The window still shows the archive as it was before somebody changed it.
        if (self->model_) self->model_->reload();
    };
    model_->run<QString>(halvernText(QStringLiteral("重新打开包内版本")), std::move(body),
                         std::move(success));
}

// Builds the change in a working copy inside the scratch folder and publishes it last, so a
// failure before that leaves put's work out of the archive itself.
void ExternalEditWatch::writeBack(size_t index, const FileStamp& stamp, const EditCopyRevision& revision,
                                  ConflictResolution resolution, const QString& folder) {
    const Edit& edit = edits_[index];
    const QString archive = edit.archive;
    const QString path = edit.path;
    const QString copy = edit.copy;
    const std::optional<QString> password = model_->password;
    const bool keepBoth = resolution == ConflictResolution::keepBoth;
    std::function<WrittenBack()> body = [archive, path, copy, folder, password, stamp, keepBoth] {
        const QString working = QDir(folder).filePath(workingCopyName(archive));
        try {
            const ArchiveDraft draft{archive, working, stamp};
            draft.prepareLinked();
            QString member = path;
            // A free name is sought in the working copy, the very file that put changes next.
            if (keepBoth) member = keptBesideName(path, ArchiveClient::list(working, password));
            // A folder of its own keeps the input from clashing with the working copy, for
            // instance when the member is itself called "archive.zip".
            const QString inputs = QDir(folder).filePath(QStringLiteral("input"));
            if (::mkdir(QFile::encodeName(inputs).constData(), 0700) != 0)
                throw std::system_error(errno, std::generic_category(), inputs.toStdString());
            // put receives a file and a parent folder but no member name, so the file has to bear
            // the name already. For a kept "docs/a 2.txt" it is input/a 2.txt with the parent
            // "docs".
            const QString input = QDir(inputs).filePath(lastComponent(member));
            tessiva::copyFileExclusively(toPath(copy), toPath(input),
                                         tessiva::FileCopyOptions{.followLink = false});
            ArchiveClient::put(QStringList{input}, parentOf(member), working, password);
            draft.publishConsuming(password);
            // The working copy has been published; a whole archive must not
            // stay behind in the scratch for every save.
            QFile::remove(working);
            return WrittenBack{member, input};
        } catch (...) {
            // Failure and cancel take the working copy away too; a whole archive can be large.
            QFile::remove(working);
            throw;
        }
    };
    QPointer<ExternalEditWatch> self(this);
    std::function<void(WrittenBack)> success = [self, index, revision, archive](WrittenBack result) {
        if (!self) return;
        Edit& entry = self->edits_[index];
        // The revision check() saw, not the present one. If the user saved again meanwhile, the
        // two differ and a later pass writes that save as well.
        entry.disk = revision;
        // Every byte of this revision is in the archive now: once this process is gone and the
        // copy is still the same, maintenance may take it.
        WrittenBackReceipt::record(entry.copy, revision);
        // After keepBoth the copy belongs to the new member, so later saves go there and the other
        // member is left alone.
        entry.path = result.member;
        // The input file holds the bytes just packed, which makes it the right side for the next
        // comparison.
        entry.baseline = result.input;
        entry.checkedConflict.reset();
        // The write-back itself changed the archive. With the old stamp the next save would look
        // like a conflict.
        entry.packed = FileStamp::of(archive);
        if (self->model_) self->model_->finishEdit({});
    };
    std::function<void(std::exception_ptr)> failure = [self, index, copy](std::exception_ptr error) {
        if (!self) return;
        // Stops the timer from trying the same write again at every tick. pendingIndices still
        // reports the copy, so closing the window asks about it.
        self->edits_[index].ignored = true;
        // The model may be gone by now, and the static description then stands in for its own
        // wording.
        const QString message =
            self->model_ ? self->model_->failureText(error) : WorkspaceModel::describe(error);
        self->writebackFailure_(copy, message);
    };
    model_->run<WrittenBack>(halvernText(QStringLiteral("写回包内文件")), std::move(body), std::move(success),
                             std::move(failure));
}

ExternalEditWatch::ConflictResolution ExternalEditWatch::builtInDecide(const QString& copy) {
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = halvernText(QStringLiteral("压缩包已更新"));
    request.informativeText = displayName(QFileInfo(copy).fileName());
    request.buttons = {AlertButton{halvernText(QStringLiteral("同时保留"))},
                       AlertButton{halvernText(QStringLiteral("应用到新版本"))},
                       AlertButton{halvernText(QStringLiteral("重新打开包内版本"))},
                       AlertButton{halvernText(QStringLiteral("取消本次回写")), ButtonRole::cancel}};
    // The cases follow the button order above. A dismissed dialog falls to cancel, which leaves
    // the archive as it is.
    switch (presentAlert(request).buttonIndex()) {
        case 0:
            return ConflictResolution::keepBoth;
        case 1:
            return ConflictResolution::apply;
        case 2:
            return ConflictResolution::reopen;
        default:
            return ConflictResolution::cancel;
    }
}

void ExternalEditWatch::builtInWritebackFailure(const QString& copy, const QString& message) {
    workspaceServices().notifyError(halvernText(QStringLiteral("写回失败，编辑副本已保留")),
                                    message + QLatin1Char('\n') + copy);
    reveal(copy);
}

// A known editor is used directly, while openWithDefault first asks mayOpenWithDefault and reports
// a type that has no application.
void ExternalEditWatch::builtInOpenRecovered(const QString& copy, const std::optional<QString>& editor) {
    if (editor)
        openWith(copy, *editor);
    else
        openWithDefault(copy);
}

}  // namespace halvern
