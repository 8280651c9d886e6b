#pragma once
#include <QRect>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

#include "window/browsers/ItemCanvas.h"

namespace halvern {

class ScrollViewport;

// The grid layout of the archive window: the current folder's members (or
// the search results) as tiles of a picture and a name, in as many equal
// columns as fit the width. Tiles are drawn, never made: only those on
// screen are painted and asked for thumbnails. Selection by click (Shift
// ranges from the anchor, Ctrl toggles), by marquee and by keyboard.
class ArchiveGrid : public ItemCanvas {
    Q_OBJECT
public:
    struct Metrics {
        int margin;
        int columnGap;
        int rowGap;
        int nominalWidth;
        int extraBottom;
        int tileHeight;
        int contentOffset;
        QSize fileThumbnail;
        QSize folderThumbnail;
    };
    static const Metrics& metrics(bool mini);
    // max(1, (width - 2 margin + gap) / (gap + nominal width)).
    static int columnCountFor(int width, bool mini);

    ArchiveGrid(WorkspaceModel& model, bool mini, QWidget* parent = nullptr);
    ~ArchiveGrid() override;

    QString viewportKey() const;
    int columnCount() const;

    // Brings the grid in line with the model now.
    void update();
    // The selection rules of a click with these modifiers (Shift, Ctrl).
    void select(ArchiveNode* node, Qt::KeyboardModifiers modifiers);
    bool handleKey(QKeyEvent* event);

    const std::optional<QString>& anchor() const { return anchor_; }
    const std::optional<QString>& focusedItem() const { return focusedItem_; }
    const std::optional<QRect>& marquee() const { return marquee_; }

    QRect itemRect(int index) const override;
    int itemAt(const QPoint& content) const override;
    std::vector<int> itemsIn(const QRect& content) const override;
    int contentHeight() const override;
    void choose(ArchiveNode* node, Qt::KeyboardModifiers modifiers) override;
    QString dropBackground() const override;

protected:
    void paintItem(QPainter& painter, int index, const QRect& rect) override;
    void paintOverlay(QPainter& painter) override;
    void emptyPressed(const QPoint& content, Qt::KeyboardModifiers modifiers) override;
    void emptyDragged(const QPoint& content) override;
    void emptyReleased() override;
    QRect renameRect(const QRect& item) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleUpdate();
    void setFocusedItem(const std::optional<QString>& path);
    int tileWidth() const;

    ScrollViewport* viewport_;
    std::optional<QString> anchor_;
    std::optional<QString> focusedItem_;
    std::optional<QRect> marquee_;
    QPoint marqueeStart_;
    QSet<QString> dragInitial_;
    bool selecting_ = false;
    bool updateQueued_ = false;
    std::optional<QString> lastDirectory_;
    bool wasSearching_ = false;
};

}  // namespace halvern
