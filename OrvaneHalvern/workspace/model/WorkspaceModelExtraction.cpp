/*
 * Extracts the whole archive or the selected members to a folder, then handles the original,
 * reveals the result and closes the window as the settings say. Source and destination are settled
 * first, and any refusal there ends the call before work starts. The extraction itself runs as the
 * body given to authorized, which supplies the password, and its result goes to the success
 * callback. File stamps taken in the body are checked again in that callback, so an original that
 * changed meanwhile is not moved to the Trash.
 */
#include <QFileInfo>
#include <QJsonValue>
#include <QMetaObject>
#include <QUrl>

#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "foundation/UserPrompts.h"
#include "platform/Presenter.h"
#include "platform/UserFolders.h"
#include "protocol/Cancellation.h"
#include "workspace/extraction/ArchiveVolumes.h"
#include "workspace/extraction/ExtractionLayout.h"
#include "workspace/extraction/ExtractionSources.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// The background result of one extraction.
struct ExtractionResult {
    std::vector<QString> urls;
    // Empty unless the original may go to the Trash; the success step then leaves the archive
    // where it is.
    std::optional<ExtractionSources> originals;
};

QString stringSetting(const QString& key) { return Defaults::standard().settingString(key); }

std::optional<QString> promptForFolder(const std::optional<QString>& start) {
    std::optional<QUrl> base;
    if (start) base = QUrl::fromLocalFile(*start);
    const std::optional<QUrl> chosen = chooseDirectory(halvernText(QStringLiteral("解压到此处")), base);
    // A cancelled dialog and a folder that is not local look the same to the callers, which both
    // times stop without a message.
    if (!chosen || !chosen->isLocalFile()) return std::nullopt;
    return chosen->toLocalFile();
}

// Stamps of the archive files an extraction of the whole archive reads:
// every volume of a split set (as the worker names them), else the archive.
std::optional<ExtractionSources> stampOriginals(const QString& archive,
                                                const std::optional<QString>& password) {
    QStringList volumes;
    if (ArchiveVolumes::isMultipart(archive)) {
        try {
            // Cancellation has to get through so that it ends the extraction; other failures here
            // cost only the Trash offer.
            for (const QString& volume : ArchiveClient::sourceVolumes(archive, password)) volumes << volume;
        } catch (const tessiva::CancellationError&) {
            throw;
        } catch (...) {
            volumes.clear();  // nothing recorded: nothing will be offered for the Trash
        }
    } else {
        volumes << archive;
    }
    return ExtractionSources::make(volumes);
}

// "afterExtract" is "ask": keep the archive, or move it to the Trash.
bool askToTrash(const QString& archiveName) {
    AlertRequest request;
    request.style = AlertStyle::informational;
    request.messageText = halvernText(QStringLiteral("解压完成"));
    request.informativeText =
        halvernFormat(QStringLiteral("如何处理原压缩包“%@”？"), displayName(archiveName));
    request.buttons = {AlertButton{halvernText(QStringLiteral("保留原包"))},
                       AlertButton{halvernText(QStringLiteral("移到回收站"))}};
    // Buttons count from zero, so 1 is the move to the Trash; any other result keeps the archive.
    return presentAlert(request).buttonIndex() == 1;
}

}  // namespace

// An explicit folder wins over ask, and ask wins over the "extractTarget" setting. The early
// returns do not call completion.
void WorkspaceModel::extract(bool selectionOnly, std::optional<QString> to, bool ask,
                             std::function<void(std::vector<QString>)> completion) {
    if (archive_.isEmpty()) return;
    // With edits pending, the working copy holding them is what is extracted.
    const QString source = workURL().isEmpty() ? archive_ : workURL();
    QStringList paths;
    if (selectionOnly) {
        // An empty path list stands for the whole archive further down, so an empty selection must
        // stop here or everything would be extracted.
        if (selected_.isEmpty()) return;
        paths = QStringList(selected_.begin(), selected_.end());
    }

    const QString archiveFolder = QFileInfo(archive_).path();
    QString destination;
    if (to) {
        destination = *to;
    } else if (ask) {
        const auto chosen = promptForFolder(archiveFolder);
        if (!chosen) return;
        destination = *chosen;
    } else {
        const QString target = stringSetting(QStringLiteral("extractTarget"));
        if (target == QLatin1String("beside")) {
            // Beside the outermost archive, which need not be the folder of archive_ when archives
            // are nested.
            destination = QFileInfo(outermostURL()).path();
        } else if (target == QLatin1String("downloads")) {
            // A missing download folder is made, as the desktop makes it at login; one that
            // cannot be made is said, never left as a click that does nothing.
            const DownloadFolder downloads = ensureDownloadFolder();
            if (downloads.error != 0) {
                AskingScope asking(this);
                workspaceServices().notifyError(
                    halvernFormat(QStringLiteral("%@失败"),
                                  halvernFormat(QStringLiteral("解压 %@"), QFileInfo(archive_).fileName())),
                    halvernFormat(QStringLiteral("无法创建下载文件夹“%1$@”：%2$@"),
                                  displayName(downloads.path), systemErrorText(downloads.error)));
                return;
            }
            destination = downloads.path;
        } else if (target == QLatin1String("custom")) {
            const QString custom = stringSetting(QStringLiteral("extractCustomPath"));
            if (custom.isEmpty()) {
                const auto chosen = promptForFolder(std::nullopt);
                if (!chosen) return;
                destination = *chosen;
            } else {
                destination = custom;  // used as it is; a missing folder fails in the extraction
            }
        } else {
            // Any other value of the setting, an unset one included, ends in the folder dialog.
            const auto chosen = promptForFolder(archiveFolder);
            if (!chosen) return;
            destination = *chosen;
        }
    }

    const QString after = stringSetting(QStringLiteral("afterExtract"));
    // Only a complete extraction of a top-level archive, saved and without pending edits, may end
    // with the original in the Trash. A selection, a single parent layer or a new archive rules it
    // out, and then no stamps are taken.
    const bool originals = !hasPendingChanges() && !newName_ && !selectionOnly && parents.empty() &&
                           (after == QLatin1String("trash") || after == QLatin1String("ask"));
    const QString archive = archive_;
    const QString archiveName = QFileInfo(archive_).fileName();
    // The progress title: the word, one space, the archive's name.
    const QString title = halvernFormat(QStringLiteral("解压 %@"), archiveName);

    std::function<ExtractionResult(const std::optional<QString>&)> body =
        [archive, source, paths, destination, originals](const std::optional<QString>& pw) {
            ExtractionResult result;
            // Stamped before extracting, so that a change to the archive during the work shows up
            // in unchanged() afterwards.
            if (originals) result.originals = stampOriginals(archive, pw);
            result.urls = ExtractionLayout::extract(source, paths, destination, pw);
            return result;
        };
    QPointer<WorkspaceModel> self(this);
    std::function<void(ExtractionResult, std::optional<QString>)> success =
        [self, archiveName, selectionOnly, completion](ExtractionResult result, std::optional<QString> key) {
            if (!self) return;
            self->password = key;
            if (!result.urls.empty() && result.originals && result.originals->unchanged()) {
                // Read again because the setting may have changed during the extraction: "trash"
                // at the start and another value now keeps the archive, unless that value is "ask"
                // and the answer is to move it.
                const QString now = stringSetting(QStringLiteral("afterExtract"));
                bool trash = now == QLatin1String("trash");
                if (now == QLatin1String("ask")) trash = askToTrash(archiveName);
                if (trash) {
                    try {
                        result.originals->moveToTrash();
                    } catch (...) {
                        const std::exception_ptr error = std::current_exception();
                        workspaceServices().notifyError(halvernText(QStringLiteral("无法移到回收站")),
                                                        self ? self->failureText(error) : describe(error));
                    }
                }
                // Tested again after the question and the error notice, as the steps below use the
                // model.
                if (!self) return;
            }
            // A caller with a completion takes over from here: it receives the paths even when
            // there are none, and neither revealing nor closing happens.
            if (completion) {
                completion(result.urls);
                return;
            }
            if (result.urls.empty()) return;
            if (Defaults::standard().settingBool(QStringLiteral("revealExtracted")) &&
                memberServices().reveal)
                memberServices().reveal(QStringList(result.urls.begin(), result.urls.end()));
            // Closing is for complete extractions only, and pending edits keep the window open.
            if (!selectionOnly && !self->hasPendingChanges() &&
                Defaults::standard().settingBool(QStringLiteral("autoCloseAfterExtract")))
                self->closeAutomatically();
        };
    // Authorization is asked for the archive itself, even when the body reads the working copy.
    authorized<ExtractionResult>(title, archive, password, std::nullopt, false, std::move(body),
                                 std::move(success));
}

void WorkspaceModel::quickExtractSelection() { extract(true); }

void WorkspaceModel::closeAutomatically() {
    // The controller decides when there is one; otherwise the window is closed directly, and with
    // neither nothing happens.
    if (controller) {
        controller->closeAutomatically();
    } else if (window) {
        // A window's close() is a slot: the model needs no widget header for it.
        QMetaObject::invokeMethod(window.data(), "close");
    }
}

}  // namespace halvern
