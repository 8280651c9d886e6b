#pragma once
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;

namespace halvern {

class ElidedLabel;
class JavaInspector;
class JavaModePicker;
class JavaOutline;
class JavaSession;
class ToolIcon;
class WorkspaceModel;

// The main page of the Java view: its header (title, layout picker, mode
// picker), the search bar, the list in the packages, tree or columns layout,
// the footer with its counts and the details toggle, and the inspector at
// its right while the window's details are on. It keeps no data of its own.
class JavaBrowser : public QWidget {
    Q_OBJECT
public:
    JavaBrowser(WorkspaceModel& model, JavaSession& session, QWidget* parent = nullptr);

    // The column paths for the active node: the root, then every leading part of its folder.
    static QStringList columnPaths(const WorkspaceModel& model);

    QWidget* header() const { return header_; }
    bool compactHeader() const { return compact_; }
    QToolButton* layoutButton(int layout) const { return layoutButtons_.at(size_t(layout)); }
    QLineEdit* searchField() const { return search_; }
    QToolButton* clearButton() const { return clear_; }
    ToolIcon* backButton() const { return back_; }
    QLabel* status() const { return status_; }
    QLabel* emptyNotice() const { return empty_; }
    QWidget* failurePage() const { return failure_; }
    JavaInspector* inspector() const { return inspector_; }
    JavaModePicker* modePicker() const { return picker_; }
    // The outline of the packages or tree layout; none in the columns layout.
    JavaOutline* outline() const { return outline_; }
    const std::vector<JavaOutline*>& columns() const { return columnOutlines_; }
    QScrollArea* columnStrip() const { return strip_; }
    QWidget* mainPanel() const { return panel_; }

    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void buildSearchBar();
    void refreshHeader();
    void refreshContent();
    void refreshColumns();
    void scrollToLastColumn();
    bool showHidden() const;

    QPointer<WorkspaceModel> model_;
    QPointer<JavaSession> session_;
    QWidget* panel_ = nullptr;
    QWidget* header_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QWidget* layoutPicker_ = nullptr;
    std::vector<QToolButton*> layoutButtons_;
    JavaModePicker* picker_ = nullptr;
    QWidget* searchBar_ = nullptr;
    ToolIcon* back_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* clear_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* failureText_ = nullptr;
    QWidget* blank_ = nullptr;
    QWidget* listPage_ = nullptr;
    JavaOutline* outline_ = nullptr;
    int outlineLayout_ = -1;
    bool outlineHidden_ = false;
    QScrollArea* strip_ = nullptr;
    QWidget* stripRow_ = nullptr;
    QHBoxLayout* stripLayout_ = nullptr;
    std::vector<JavaOutline*> columnOutlines_;
    QStringList columnsShown_;
    QString activeFolder_;
    QLabel* empty_ = nullptr;
    QLabel* status_ = nullptr;
    JavaInspector* inspector_ = nullptr;
    bool compact_ = false;
    int headerWidth_ = 0;
};

}  // namespace halvern
