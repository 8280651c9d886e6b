#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace halvern {

class WorkspaceModel;
class WorkspaceView;

// What the full and the compact face of an open archive share: the view and
// the model they show, bringing themselves in line with the model, the
// search field taking the focus, and the member browser, made again only
// when the layout it shows changes.
class WorkspaceLayout : public QWidget {
public:
    WorkspaceLayout(WorkspaceView& view, WorkspaceModel& model, QWidget* parent);

    virtual void refresh() = 0;
    virtual void focusSearch() = 0;

    // The browser a layout name gets: "grid", "columns" (full window without
    // a search query only) or "list" for anything else.
    static QString browserFor(const QString& mode, bool mini, const QString& query);

    QWidget* browser() const { return browser_; }
    const QString& browserLayout() const { return browserLayout_; }

protected:
    // Shows the browser of layout `kind` (made for the compact window when
    // `mini`, as a child of `parent`); false when it already shows it.
    // `remove` takes the old browser out of the face's layout, `place` puts
    // the new one in.
    bool showBrowser(const QString& kind, bool mini, QWidget* parent,
                     const std::function<void(QWidget*)>& remove, const std::function<void(QWidget*)>& place);

    WorkspaceView& view_;
    QPointer<WorkspaceModel> model_;

private:
    QWidget* browser_ = nullptr;
    QString browserLayout_;
};

}  // namespace halvern
