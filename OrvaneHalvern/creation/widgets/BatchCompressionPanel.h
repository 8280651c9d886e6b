#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "creation/BatchCompressionCenter.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QScrollArea;
class QVBoxLayout;
class QFrame;

namespace halvern {

class BatchCompressionProgressRow;

// One run's floating progress window: a title with "取消整批" or "完成", the overall bar, the
// summary with the list toggle, and the expandable list of items. A top-level tool window that
// stays on top unless "pinnedProgress" is false; its close button never closes it but
// dismisses the run. Commands go to the queue; the panel only reads the run.
class BatchCompressionPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int initialWidth = 485;
    static constexpr int collapsedHeight = 115;
    static constexpr int collapsedMinimum = 120;
    static constexpr int expandedMinimum = 205;
    static constexpr int maximumHeight = 455;
    static constexpr int panelMinimumWidth = 405;
    static constexpr int widthFloor = 440;

    BatchCompressionPanel(std::shared_ptr<BatchCompressionRun> run, BatchCompressionCenter& center);
    ~BatchCompressionPanel() override;

    void applyPinning();
    void present(bool focus);
    // The content height for a run of `rows` rows, expanded or not.
    static int contentHeight(bool expanded, size_t rows);
    // The smallest frame height (title bar included) the user may shrink the panel to: 120
    // collapsed, 205 expanded. The client area's minimum is that less the title bar.
    int minimumFrameHeight() const { return minimumFrameHeight_; }
    // The rows in the order the list shows them (for tests and assistive tools).
    std::vector<int> shownRows() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void resizeForExpansion(bool expanded);
    void refresh();
    void rebuildList();

    std::weak_ptr<BatchCompressionRun> run_;
    QPointer<BatchCompressionCenter> center_;
    QPushButton* headerButton_ = nullptr;
    QProgressBar* overall_ = nullptr;
    QToolButton* expand_ = nullptr;
    QLabel* summary_ = nullptr;
    QFrame* divider_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    std::vector<BatchCompressionProgressRow*> rows_;
    std::vector<int> order_;
    int minimumFrameHeight_ = collapsedMinimum;
};

// Makes the queue's panels BatchCompressionPanel windows.
void installBatchCompressionPanels(BatchCompressionCenter& center);

}  // namespace halvern
