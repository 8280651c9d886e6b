// Pending edit copies at close: the close holds, the pending rule, the close
// prompt and the export of every pending copy into one folder.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>

#include "editing/EditedCopyText.h"
#include "editing/ExternalEditWatch.h"
#include "foundation/DisplayName.h"
#include "foundation/UserPrompts.h"
#include "platform/Presenter.h"
#include "protocol/Cancellation.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

// Decides whether windows may close while copies hold changes that neither the archive nor an
// export has. confirmClosing stops polling in its watchers through closeHolds_, collects what
// pendingIndices reports, asks through an EditedCopyCloseUI and, if told to export, repeats
// exportPending until nothing is left. The pending list is worked out from disk at each step, so a
// save made during a prompt is noticed. exportPending marks each entry as it succeeds, which
// leaves a retry only the remaining ones. The application's own UI, built at the end, supplies the
// dialogs and a throttled progress panel.
std::vector<size_t> ExternalEditWatch::pendingIndices() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < edits_.size(); ++i) {
        const Edit& edit = edits_[i];
        const std::optional<EditCopyRevision> now = EditCopyRevision::of(edit.copy);
        // An ignored copy does not count as being in the archive, even if its revision matches.
        // One set aside after a failed write-back or a cancelled conflict therefore stays pending
        // until it is exported. A copy that cannot be read is not in the archive either.
        const bool inArchive = !edit.ignored && now && edit.disk && *edit.disk == *now;
        // Judged against the revision on disk now, not the one at the time of the export.
        const bool covered = edit.exported && edit.exported->covers(now);
        if (!inArchive && !covered) out.push_back(i);
    }
    return out;
}

// True means closing may go on. Once the holds are taken, each return goes through finish(), which
// gives them back.
bool ExternalEditWatch::confirmClosing(const std::vector<std::shared_ptr<WorkspaceEditWatch>>& watches,
                                       bool quitting) {
    // The shared pointers keep every watcher alive through the prompt.
    const std::vector<std::shared_ptr<WorkspaceEditWatch>> held = watches;
    std::vector<ExternalEditWatch*> list;
    // The cast gives null for an empty pointer or another kind of watcher, and those are left out.
    for (const std::shared_ptr<WorkspaceEditWatch>& watch : held)
        if (auto* edit = dynamic_cast<ExternalEditWatch*>(watch.get())) list.push_back(edit);
    // A prompt already open for one of these watchers refuses the second request. This is tested
    // for all of them before any flag is set, so the early return has nothing to undo.
    for (ExternalEditWatch* watch : list)
        if (watch->confirmingClose_) return false;
    // The hold keeps timer passes from starting a write-back while the user decides.
    for (ExternalEditWatch* watch : list) {
        watch->confirmingClose_ = true;
        ++watch->closeHolds_;
    }
    auto finish = [&list](bool answer) {
        for (ExternalEditWatch* watch : list) {
            --watch->closeHolds_;
            watch->confirmingClose_ = false;
        }
        return answer;
    };
    // The pairs stay valid through the prompts because edits_ grows only at its end.
    auto pending = [&list] {
        std::vector<std::pair<ExternalEditWatch*, size_t>> pairs;
        for (ExternalEditWatch* watch : list)
            for (size_t index : watch->pendingIndices()) pairs.emplace_back(watch, index);
        return pairs;
    };
    auto copiesOf = [](const std::vector<std::pair<ExternalEditWatch*, size_t>>& pairs) {
        QStringList copies;
        for (const auto& [watch, index] : pairs) copies << watch->edits_[index].copy;
        return copies;
    };

    const std::vector<std::pair<ExternalEditWatch*, size_t>> first = pending();
    // With nothing pending the user is not asked.
    if (first.empty()) return finish(true);
    EditedCopyCloseUI ui;
    bool found = false;
    // One prompt serves all the windows, so the first watcher that brings its own UI decides for
    // the whole list.
    for (ExternalEditWatch* watch : list)
        if (watch->closeUI_) {
            ui = *watch->closeUI_;
            found = true;
            break;
        }
    if (!found) ui = EditedCopyCloseUI::application();

    switch (ui.choose(copiesOf(first), quitting)) {
        case EditedCopyCloseAction::back:
            return finish(false);
        case EditedCopyCloseAction::keep:
            // Collected again, since the set may have changed while the prompt was open.
            ui.reveal(copiesOf(pending()));
            return finish(true);
        case EditedCopyCloseAction::exportAll:
            break;
    }
    const std::optional<QString> folder = ui.directory();
    // Leaving the folder dialog counts as going back, so nothing closes.
    if (!folder) return finish(false);
    // Each round exports only what is still pending. If the second of three copies fails, the
    // first is already marked, and the retry starts with two copies numbered 1 and 2.
    for (;;) {
        try {
            exportPending(pending(), *folder, ui);
            // An application may save during the export. The error thrown for that lands in the
            // handler below and becomes a retry question.
            if (pending().empty()) return finish(true);
            // A copy changed after it was exported.
            throw ExportError(editedCopyText(QStringLiteral("编辑副本仍在保存，请重试导出。")));
        } catch (const tessiva::CancellationError&) {
            // A cancelled export goes back without offering a retry. Copies exported before the
            // cancel keep their record.
            return finish(false);
        } catch (...) {
            if (!ui.retry(WorkspaceModel::describe(std::current_exception()))) return finish(false);
        }
    }
}

// Every way out after the begin message sends an end message, so the panel is gone before a retry
// question appears.
void ExternalEditWatch::exportPending(const std::vector<std::pair<ExternalEditWatch*, size_t>>& pairs,
                                      const QString& folder, const EditedCopyCloseUI& ui) {
    if (pairs.empty()) return;
    const int count = int(pairs.size());
    using Kind = EditedCopyExportProgress::Kind;
    if (!ui.progress(EditedCopyExportProgress{Kind::begin, {}, 0, count, 0})) {
        ui.progress(EditedCopyExportProgress{Kind::end, {}, 0, 0, 0});
        throw tessiva::CancellationError();
    }
    int position = 0;
    for (const auto& [watch, index] : pairs) {
        ++position;
        const QString copy = watch->edits_[index].copy;
        try {
            // The progress callback throws to leave exportCopy midway, which is how a cancel
            // reaches a copy in progress.
            const ExportedEditCopy exported =
                ExportedEditCopy::exportCopy(copy, folder, [&ui, copy, position, count](double fraction) {
                    if (!ui.progress(EditedCopyExportProgress{Kind::file, copy, position, count, fraction}))
                        throw tessiva::CancellationError();
                });
            // Recorded only after the whole copy succeeded. `exported` lets pendingIndices drop
            // the entry, and `ignored` takes it out of polling, so later saves of this copy are no
            // longer written into the archive.
            watch->edits_[index].exported = exported;
            watch->edits_[index].ignored = true;
        } catch (...) {
            ui.progress(EditedCopyExportProgress{Kind::end, {}, 0, 0, 0});
            throw;
        }
    }
    ui.progress(EditedCopyExportProgress{Kind::end, {}, 0, 0, 0});
}

// A hook kept in a function-local static. While it is empty the export runs without a panel.
std::function<std::unique_ptr<ExportProgressPanel>()>& exportProgressPanel() {
    static std::function<std::unique_ptr<ExportProgressPanel>()> maker;
    return maker;
}

EditedCopyCloseUI EditedCopyCloseUI::application() {
    EditedCopyCloseUI ui;
    ui.choose = [](const QStringList& copies, bool quitting) {
        QStringList names;
        for (const QString& copy : copies) names << displayName(QFileInfo(copy).fileName());
        AlertRequest request;
        request.style = AlertStyle::warning;
        request.messageText = editedCopyText(QStringLiteral("有编辑副本待保存"));
        request.informativeText = names.join(QLatin1Char('\n'));
        request.buttons = {AlertButton{editedCopyText(QStringLiteral("返回")), ButtonRole::cancel},
                           AlertButton{quitting ? editedCopyText(QStringLiteral("导出全部副本并退出…"))
                                                : editedCopyText(QStringLiteral("导出全部副本并关闭…"))},
                           AlertButton{quitting ? editedCopyText(QStringLiteral("保留副本并退出"))
                                                : editedCopyText(QStringLiteral("保留副本并关闭"))}};
        // The numbers follow the order of the buttons above and must change with it. Anything but
        // 1 or 2, a dismissed dialog included, means back, so no window closes by accident.
        switch (presentAlert(request).buttonIndex()) {
            case 1:
                return EditedCopyCloseAction::exportAll;
            case 2:
                return EditedCopyCloseAction::keep;
            default:
                return EditedCopyCloseAction::back;
        }
    };
    ui.directory = []() -> std::optional<QString> {
        const std::optional<QUrl> chosen =
            chooseDirectory(editedCopyText(QStringLiteral("导出未写回的编辑副本")));
        // A folder that is not local is treated like no choice.
        if (!chosen || !chosen->isLocalFile()) return std::nullopt;
        return chosen->toLocalFile();
    };
    ui.reveal = [](const QStringList& copies) {
        if (memberServices().reveal && !copies.isEmpty()) memberServices().reveal(copies);
    };
    ui.retry = [](const QString& message) {
        AlertRequest request;
        request.style = AlertStyle::warning;
        request.messageText = editedCopyText(QStringLiteral("未能导出编辑副本"));
        request.informativeText = displayLines(message) + QLatin1Char('\n') +
                                  editedCopyText(QStringLiteral("重试会继续导出尚未保存的副本。"));
        request.buttons = {AlertButton{editedCopyText(QStringLiteral("返回")), ButtonRole::cancel},
                           AlertButton{editedCopyText(QStringLiteral("重试导出"))}};
        return presentAlert(request).buttonIndex() == 1;
    };
    // One panel per record; refreshed at a new copy, else at most every 0.05 s.
    struct State {
        std::unique_ptr<ExportProgressPanel> panel;
        // Stays set until the next begin, so each later progress call in the same export answers
        // false.
        bool cancelled = false;
        // Invalid until the first update of an export, which is therefore not held back.
        QElapsedTimer sinceUpdate;
        int currentIndex = 0;
    };
    // Shared, because std::function may be copied and all copies have to see the same panel and
    // cancel flag.
    auto state = std::make_shared<State>();
    ui.progress = [state](const EditedCopyExportProgress& progress) {
        switch (progress.kind) {
            case EditedCopyExportProgress::Kind::begin:
                // Reset here so that a retry does not inherit the cancel or the timing of the
                // round before.
                state->cancelled = false;
                state->currentIndex = 0;
                state->sinceUpdate.invalidate();
                // The hook may be unset or return null; the later steps test the panel for that
                // reason.
                if (exportProgressPanel()) state->panel = exportProgressPanel()();
                if (state->panel) state->panel->begin(editedCopyText(QStringLiteral("导出未写回的编辑副本")));
                break;
            case EditedCopyExportProgress::Kind::file: {
                if (!state->panel) break;
                // Skips the redraw within 50 ms for the same copy. Positions start at 1 and
                // currentIndex at 0, so the first copy is shown at once. A skipped call still
                // returns the cancel state known so far.
                if (progress.position == state->currentIndex && state->sinceUpdate.isValid() &&
                    state->sinceUpdate.elapsed() < 50)
                    break;
                const QString label = QString::number(progress.position) + QStringLiteral(" / ") +
                                      QString::number(progress.count) + QStringLiteral("  ·  ") +
                                      displayName(QFileInfo(progress.copy).fileName());
                // The share of the whole export: copy 2 of 4 at one half gives (0.5 + 2 - 1) / 4 =
                // 0.375. The max keeps a count of zero from dividing.
                const double value =
                    (progress.fraction + progress.position - 1) / std::max(progress.count, 1);
                state->currentIndex = progress.position;
                state->sinceUpdate.start();
                // The panel reports a cancel through the result of its update, so a cancel is
                // noticed at the next redraw.
                if (!state->panel->update(label, value)) state->cancelled = true;
                break;
            }
            case EditedCopyExportProgress::Kind::end:
                if (state->panel) state->panel->end();
                state->panel.reset();
                break;
        }
        return !state->cancelled;
    };
    return ui;
}

}  // namespace halvern
