#pragma once
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <vector>

#include "window/browsers/ItemCanvas.h"

class QHBoxLayout;

namespace halvern {

class ArchiveColumns;
class ScrollViewport;

// One column of the column browser: the members of one folder, 28 pixels a
// row, drawn only where on screen.
class ColumnList : public ItemCanvas {
    Q_OBJECT
public:
    static constexpr int columnWidth = 223;
    static constexpr int rowHeight = 28;
    static constexpr int inset = 8;

    ColumnList(ArchiveColumns& browser, WorkspaceModel& model, QString folder, QWidget* parent = nullptr);

    const QString& folder() const { return folder_; }
    // How a row is drawn: selected, on the path to the current folder, or plain.
    enum class RowState { plain, onPath, selected };
    RowState rowState(int index) const;
    QString viewportKey() const;
    // The folder's visible members again, and the scroll marker's binding.
    void refresh();
    ScrollViewport* scrollViewport() const { return viewport_; }

    QRect itemRect(int index) const override;
    int itemAt(const QPoint& content) const override;
    std::vector<int> itemsIn(const QRect& content) const override;
    int contentHeight() const override;
    void choose(ArchiveNode* node, Qt::KeyboardModifiers modifiers) override;
    QString dropBackground() const override { return folder_; }

protected:
    QWidget* focusTarget() override;
    void paintItem(QPainter& painter, int index, const QRect& rect) override;
    QRect renameRect(const QRect& item) const override;

private:
    friend class ArchiveColumns;
    ArchiveColumns& browser_;
    QString folder_;
    ScrollViewport* viewport_;
};

// The column layout of the archive window (full window, no query): one
// column per folder from the root to the current folder, side by side in a
// horizontally scrolling strip. A plain choice of a folder opens it as the
// next column; choosing a file selects it in its own column and closes the
// columns right of it.
class ArchiveColumns : public QScrollArea {
    Q_OBJECT
public:
    ArchiveColumns(WorkspaceModel& model, QWidget* parent = nullptr);
    ~ArchiveColumns() override;

    // The folders of the columns, the root first.
    QStringList dirs() const;
    const std::vector<ColumnList*>& columns() const { return columns_; }
    ColumnList* column(const QString& folder) const;

    void update();
    void choose(ArchiveNode* node, Qt::KeyboardModifiers modifiers);
    bool key(QKeyEvent* event);

    const std::optional<QString>& lead() const { return lead_; }
    const std::optional<QString>& anchor() const { return anchor_; }
    WorkspaceModel* model() const;

    // Files dropped beside every column go to the current folder.
    std::optional<QString> stripDropFolder(const QMimeData* data) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void scheduleUpdate();
    void scrollToCurrentColumn();

    QPointer<WorkspaceModel> model_;
    QWidget* strip_;
    QHBoxLayout* stripLayout_;
    std::vector<ColumnList*> columns_;
    QHash<ColumnList*, QWidget*> dividers_;
    ScrollViewport* viewport_;
    std::optional<QString> lead_;
    std::optional<QString> anchor_;
    std::optional<QString> lastDirectory_;
    bool wasSearching_ = false;
    bool updateQueued_ = false;
    std::optional<QUuid> appliedPresentation_;
    std::optional<QUuid> revealedPresentation_;
};

}  // namespace halvern
