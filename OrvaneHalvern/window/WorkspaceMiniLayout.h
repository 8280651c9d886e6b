#pragma once
#include <QPointer>
#include <QWidget>

#include "window/WorkspaceLayout.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace halvern {

class CapsuleActionButton;
class CircleButton;
class ModePicker;
class SearchField;
class ToolIcon;
class WorkspaceModel;
class WorkspaceView;

// The face of an open archive in the compact window: a header with the
// archive's identity, a one-line toolbar (back, up, location, layout), an
// optional search row, the browser (list or tiles) and a floating bottom bar
// with the window controls, the quick actions, preview and extract.
class WorkspaceMiniLayout : public WorkspaceLayout {
    Q_OBJECT
public:
    static constexpr int headerHeight = 58;
    static constexpr int toolbarHeight = 33;

    WorkspaceMiniLayout(WorkspaceView& view, WorkspaceModel& model, QWidget* parent = nullptr);

    void refresh() override;
    void focusSearch() override;

    // The toolbar's location: the single selected member's path, else the
    // folder, else the archive's title.
    static QString locationText(const WorkspaceModel& model);
    // "ZIP 压缩包 · 12 个项目".
    static QString summaryLine(const WorkspaceModel& model);

    QWidget* header() const { return header_; }
    QWidget* titleGroup() const { return titleGroup_; }
    QWidget* controlGroup() const { return controlGroup_; }
    QWidget* bottomBar() const { return bottomBar_; }
    CircleButton* closeControl() const { return close_; }
    CircleButton* pinControl() const { return pin_; }
    CircleButton* fullControl() const { return full_; }
    ToolIcon* backButton() const { return back_; }
    ToolIcon* upButton() const { return up_; }
    QLabel* locationLabel() const { return location_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* summaryLabel() const { return summary_; }
    ModePicker* modePicker() const { return modePicker_; }
    SearchField* searchField() const { return search_; }
    CapsuleActionButton* previewButton() const { return preview_; }
    CapsuleActionButton* extractButton() const { return extract_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeTitleGroup();
    QWidget* makeControlGroup();
    void placeGroups(bool swapped);
    void refreshBrowser();
    void placeBottomBar();

    QVBoxLayout* column_ = nullptr;
    QWidget* header_ = nullptr;
    QHBoxLayout* headerLayout_ = nullptr;
    QWidget* titleGroup_ = nullptr;
    QWidget* controlGroup_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    CircleButton* close_ = nullptr;
    CircleButton* pin_ = nullptr;
    CircleButton* full_ = nullptr;
    ToolIcon* back_ = nullptr;
    ToolIcon* up_ = nullptr;
    QLabel* location_ = nullptr;
    QString locationText_;
    ModePicker* modePicker_ = nullptr;
    QWidget* searchRow_ = nullptr;
    SearchField* search_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QHBoxLayout* bottomLayout_ = nullptr;
    CapsuleActionButton* preview_ = nullptr;
    CapsuleActionButton* extract_ = nullptr;
    int swapped_ = -1;
    QString iconFor_;
};

}  // namespace halvern
