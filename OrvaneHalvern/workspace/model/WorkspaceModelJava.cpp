/*
 * Moves the window between its file browser and the browsing view of a Java session, so that each
 * side finds its selection again. switchJava stores the file browser's selection in the session on
 * entry and falls back on it when leaving. If there is one entry to show, it hands over to
 * revealJavaItemInFiles, which adjusts search, folder, expanded folders and selection. The
 * browsing flag flips last, once selected_ and browserPresentation_ are settled.
 */
#include <algorithm>

#include "workspace/model/WorkspaceModel.h"

namespace halvern {

void WorkspaceModel::switchJava(bool on, std::optional<QString> reveal) {
    const std::shared_ptr<WorkspaceJavaSession> session = java_;
    if (!session || !session->hasClasses() || session->hasReaderPage() || on == session->browsing()) return;
    if (controller) controller->dismissHover();

    if (!on) {
        // Leaving the JAR view: the file browser shows what was selected there.
        std::optional<QString> path;
        bool restoreSaved = false;
        if (reveal) {
            session->setLeftWithoutSelection(false);
            path = reveal;
        } else {
            session->setLeftWithoutSelection(selected_.isEmpty());
            if (selected_.isEmpty())
                restoreSaved = true;
            else if (selected_.size() == 1)
                path = *selected_.begin();
        }
        // With nothing selected the stored file selection comes back; with several entries
        // selected neither branch applies and selected_ carries over as it is.
        if (restoreSaved) {
            selected_ = session->fileSelection();
            announce();
        } else if (path) {
            if (ArchiveNode* node = index_.node(*path)) {
                if (reveal)
                    revealJavaItemInFiles(node, true);
                else if (selected_ != session->fileSelection())
                    revealJavaItemInFiles(node, false);
            }
        }
    } else {
        // Entering it: the file browser's place and selection are kept.
        BrowserPresentation kept = currentBrowserLocation().presentation;
        browserPresentation_ = std::move(kept);
        announce();
        // Has to be worked out before the next line overwrites the stored file selection, because
        // the two would always be equal afterwards.
        const bool clear = session->leftWithoutSelection() && session->fileSelection() == selected_;
        session->setFileSelection(selected_);
        if (clear) {
            selected_.clear();
            announce();
        } else if (selected_.size() == 1 && !session->query().isEmpty() &&
                   !session->matchedPaths().contains(*selected_.begin())) {
            session->filter(QString());
        }
    }
    session->setBrowsing(on);
    announce();
}

void WorkspaceModel::revealJavaItemInFiles(ArchiveNode* node, bool explicitReveal) {
    if (!node) return;
    if (hasSearchResults()) {
        bool shown = false;
        if (!explicitReveal) {
            const std::vector<ArchiveNode*> rows = matchingRows();
            shown = std::find(rows.begin(), rows.end(), node) != rows.end();
        }
        // An explicit reveal always ends the search; otherwise the search stays as long as the
        // node is among its rows.
        if (explicitReveal || !shown) {
            query_.clear();
            searching_ = false;
            announce();
        }
    }
    BrowserPresentation copy = browserPresentation_;
    if (!hasSearchResults()) {
        QString folder = node->parentPath();
        if (mainLayout_ != QLatin1String("list")) {
            if (mainLayout_ == QLatin1String("columns") && node->folder) folder = node->path();
            directory_ = folder;
            announce();
        } else {
            // The added slash keeps siblings apart: with directory_ "a/b", folder "a/b/c" stays
            // inside, while "a/bc" sends the list back to the root.
            if (!directory_.isEmpty() && directory_ != folder &&
                !folder.startsWith(directory_ + QLatin1Char('/'))) {
                directory_.clear();
                announce();
            }
            // With directory_ empty and folder "a/b/c" this expands a/b/c, a/b and a; with
            // directory_ "a" it stops before a.
            for (QString walk = folder; !walk.isEmpty() && walk != directory_;) {
                const ArchiveNode* step = index_.node(walk);
                if (!step) break;
                copy.expanded.insert(walk);
                walk = step->parentPath();
            }
        }
    }
    // A presentation of its own, so every browser applies the reveal once.
    copy.id = QUuid::createUuid();
    copy.reveal = node->path();
    browserPresentation_ = std::move(copy);
    announce();
    selected_ = QSet<QString>{node->path()};
    announce();
}

}  // namespace halvern
