#pragma once
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "window/WorkspaceLayout.h"

class QLineEdit;
class QStackedWidget;
class QGridLayout;
class QHBoxLayout;

namespace halvern {

class CapsuleActionButton;
class CircleButton;
class InspectorPane;
class ModePicker;
class PathBar;
class SearchField;
class ToolIcon;
class WorkspaceModel;
class WorkspaceView;

// The archive's name in the full window's title bar; a click starts renaming.
class TitleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TitleButton(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    const QString& title() const { return title_; }
    QString shownTitle() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString title_;
};

// The face of an open archive in the full window: one large card with its
// own title bar (name and rename, layout picker, delete, save and search),
// the path bar, the member browser and a floating action bar, and the
// inspector column beside it.
class WorkspaceFullLayout : public WorkspaceLayout {
    Q_OBJECT
public:
    static constexpr int titleBarHeight = 52;
    static constexpr int locationRowHeight = 39;
    static constexpr int locationGap = 13;
    static constexpr int cardRadius = 24;
    // Below this width a header of a Java archive (this one's and the Java
    // browser's) lays itself out compactly.
    static constexpr int javaCompactThreshold = 520;

    WorkspaceFullLayout(WorkspaceView& view, WorkspaceModel& model, QWidget* parent = nullptr);

    void refresh() override;
    void focusSearch() override;

    // The width of the title bar's search field for a measured bar width.
    static int searchFieldWidth(int measured);

    QWidget* card() const { return card_; }
    QWidget* titleBar() const { return titleBar_; }
    TitleButton* titleButton() const { return titleButton_; }
    QLineEdit* renameField() const { return renameField_; }
    ModePicker* modePicker() const { return modePicker_; }
    // The switch to the Java view, while the model has a Java session.
    QWidget* javaModePicker() const { return javaPicker_; }
    CircleButton* deleteButton() const { return deleteButton_; }
    CircleButton* saveButton() const { return saveButton_; }
    CircleButton* searchButton() const { return searchButton_; }
    SearchField* titleSearchField() const { return titleSearch_; }
    SearchField* locationSearchField() const { return locationSearch_; }
    PathBar* pathBar() const { return pathBar_; }
    InspectorPane* inspector() const { return inspector_; }
    QAbstractButton* addPrompt() const { return addPrompt_; }
    ToolIcon* miniToggle() const { return miniToggle_; }
    CapsuleActionButton* extractButton() const { return extractButton_; }
    CapsuleActionButton* previewButton() const { return previewButton_; }
    QWidget* floatingBar() const { return floatingBar_; }
    // The Java toolbar variant and its compact form.
    bool javaToolbar() const;
    bool compactToolbar() const { return compact_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildTitleBar();
    void buildLocationRow();
    void buildFloatingBar();
    void refreshTitleBar();
    void refreshBrowser();
    void placeFloatingBar();

    QWidget* card_ = nullptr;
    QWidget* titleBar_ = nullptr;
    QHBoxLayout* titleRow_ = nullptr;
    QStackedWidget* titleStack_ = nullptr;
    TitleButton* titleButton_ = nullptr;
    QLineEdit* renameField_ = nullptr;
    ModePicker* modePicker_ = nullptr;
    QWidget* javaPicker_ = nullptr;
    CircleButton* deleteButton_ = nullptr;
    CircleButton* saveButton_ = nullptr;
    CircleButton* searchButton_ = nullptr;
    SearchField* titleSearch_ = nullptr;
    QWidget* locationRow_ = nullptr;
    QHBoxLayout* locationLayout_ = nullptr;
    PathBar* pathBar_ = nullptr;
    SearchField* locationSearch_ = nullptr;
    QWidget* content_ = nullptr;
    QGridLayout* contentLayout_ = nullptr;
    QAbstractButton* addPrompt_ = nullptr;
    QWidget* floatingBar_ = nullptr;
    ToolIcon* miniToggle_ = nullptr;
    CapsuleActionButton* extractButton_ = nullptr;
    CapsuleActionButton* previewButton_ = nullptr;
    InspectorPane* inspector_ = nullptr;
    bool compact_ = false;
    int measuredWidth_ = 0;
};

// The button under the full window's capsule bar and the compact window's
// bottom bar that extracts the whole archive.
CapsuleActionButton* makeExtractButton(WorkspaceModel& model, bool mini, QWidget* parent);
// Enabled unless an operation runs, the archive is new or has no members.
bool extractAllowed(const WorkspaceModel& model);
// Enabled for exactly one selected file.
bool previewAllowed(const WorkspaceModel& model);

}  // namespace halvern
