#pragma once
// A real drag on an X server: a drop target window of our own that records
// how the GUI thread kept serving events while a drop waited for its data,
// and the pointer driven through XTest (xdotool), so that the drag runs the
// platform's own drag loop.
#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <vector>

namespace browsertest {

// A small window that accepts file drops. A timer ticks every 10 ms and asks
// for a repaint each time; the ticks and paints and the span of the last
// drop (from the drop event until its data arrived) are recorded.
class TickingDropTarget : public QWidget {
public:
    TickingDropTarget();

    struct Drop {
        qint64 start = -1;  // ms on clock()
        qint64 end = -1;
        QList<QUrl> urls;
    };
    const Drop& drop() const { return drop_; }
    bool dropped() const { return drop_.end >= 0; }
    // Called inside the drop event, before the data is asked for.
    std::function<void()> onDrop;

    // Ticks and paints that fell inside the drop.
    int ticksDuringDrop() const;
    int paintsDuringDrop() const;
    // The longest span without a tick inside the drop (its ends included), ms.
    qint64 longestGapDuringDrop() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int countInside(const std::vector<qint64>& times) const;

    QElapsedTimer clock_;
    QTimer ticker_;
    std::vector<qint64> ticks_;
    std::vector<qint64> paints_;
    Drop drop_;
};

// Presses the left button at `from` (global), moves past the drag threshold,
// then to `to` and releases there, through XTest. Runs in the background; the
// caller keeps its event loop running. False when xdotool cannot be started.
bool dragWithPointer(const QPoint& from, const QPoint& to);

}  // namespace browsertest
