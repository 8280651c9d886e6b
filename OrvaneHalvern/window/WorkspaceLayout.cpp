/*
 * Chooses the kind of member browser for a face and swaps the old browser for a new one when that
 * kind changes.
 */
#include "window/WorkspaceLayout.h"

#include "window/WindowServices.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

WorkspaceLayout::WorkspaceLayout(WorkspaceView& view, WorkspaceModel& model, QWidget* parent)
    : QWidget(parent), view_(view), model_(&model) {}

QString WorkspaceLayout::browserFor(const QString& mode, bool mini, const QString& query) {
    if (mode == QLatin1String("grid")) return mode;
    if (mode == QLatin1String("columns") && !mini && query.isEmpty()) return mode;
    return QStringLiteral("list");
}

bool WorkspaceLayout::showBrowser(const QString& kind, bool mini, QWidget* parent,
                                  const std::function<void(QWidget*)>& remove,
                                  const std::function<void(QWidget*)>& place) {
    if (!model_ || (browser_ && kind == browserLayout_)) return false;
    if (browser_) {
        remove(browser_);
        browser_->hide();
        // Deferred deletion lets the old browser finish an event of its own that may have led
        // here.
        browser_->deleteLater();
    }
    browserLayout_ = kind;
    // If the service returns null, the kind is stored all the same, but the next call tries again
    // because browser_ is null.
    browser_ = windowServices().makeBrowser(*model_, kind, mini, parent);
    if (browser_) place(browser_);
    return true;
}

}  // namespace halvern
