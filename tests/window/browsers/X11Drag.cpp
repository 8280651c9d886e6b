/*
 * Measures how a drop behaves against one millisecond clock, started when the window is built.
 * Ticks and paints append their readings to two lists, and the drop event takes a reading before
 * and after it asks for the data; the query methods then filter the lists by that span, so they
 * say something useful only after a drop. The pointer side builds a complete xdotool script and
 * hands it to another process, which leaves the GUI thread free to receive the drag that the
 * script causes.
 */
#include "X11Drag.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <algorithm>

namespace browsertest {

TickingDropTarget::TickingDropTarget() {
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("drop target"));
    clock_.start();
    connect(&ticker_, &QTimer::timeout, this, [this] {
        ticks_.push_back(clock_.elapsed());
        update();
    });
    ticker_.start(10);
}

void TickingDropTarget::dragEnterEvent(QDragEnterEvent* event) {
    // Formats only: the data itself is asked for at the drop, as a file manager does.
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) event->acceptProposedAction();
}

void TickingDropTarget::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void TickingDropTarget::dropEvent(QDropEvent* event) {
    drop_ = Drop{};
    // Ticks and paints can land inside this span only if onDrop or the data request lets events
    // run, since all of them share the GUI thread.
    drop_.start = clock_.elapsed();
    if (onDrop) onDrop();
    drop_.urls = event->mimeData()->urls();
    drop_.end = clock_.elapsed();
    if (drop_.urls.isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void TickingDropTarget::paintEvent(QPaintEvent*) {
    paints_.push_back(clock_.elapsed());
    QPainter painter(this);
    // Something that changes with every tick, so each paint draws anew.
    painter.fillRect(rect(), QColor::fromHsv(int(ticks_.size() * 7 % 360), 90, 230));
}

int TickingDropTarget::countInside(const std::vector<qint64>& times) const {
    if (!dropped()) return 0;
    return int(std::count_if(times.begin(), times.end(),
                             [this](qint64 t) { return t >= drop_.start && t <= drop_.end; }));
}

int TickingDropTarget::ticksDuringDrop() const { return countInside(ticks_); }
int TickingDropTarget::paintsDuringDrop() const { return countInside(paints_); }

// For a drop from 100 to 155 with ticks at 110 and 150, the gaps are 10, 40 and 5, so the result
// is 40. With no tick inside, it is the whole span; before a drop it is -1.
qint64 TickingDropTarget::longestGapDuringDrop() const {
    if (!dropped()) return -1;
    qint64 previous = drop_.start;
    qint64 longest = 0;
    for (qint64 t : ticks_) {
        if (t < drop_.start) continue;
        if (t > drop_.end) break;
        longest = std::max(longest, t - previous);
        previous = t;
    }
    return std::max(longest, drop_.end - previous);
}

bool dragWithPointer(const QPoint& from, const QPoint& to) {
    const auto at = [](const QPoint& p) {
        return QStringList{QString::number(p.x()), QString::number(p.y())};
    };
    QStringList script;
    script << QStringLiteral("mousemove") << at(from) << QStringLiteral("sleep") << QStringLiteral("0.2")
           << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
           << QStringLiteral("0.1");
    // Past the drag threshold in small steps, then over to the target.
    for (int step = 1; step <= 3; ++step)
        script << QStringLiteral("mousemove") << at(from + QPoint(4 * step, 4 * step))
               << QStringLiteral("sleep") << QStringLiteral("0.05");
    for (int step = 1; step <= 4; ++step) {
        // Multiplying before dividing keeps the precision: for a distance of 100, the steps lie at
        // 25, 50, 75 and 100, so the last one is exactly the target.
        const QPoint p = from + (to - from) * step / 4;
        script << QStringLiteral("mousemove") << at(p) << QStringLiteral("sleep") << QStringLiteral("0.05");
    }
    script << QStringLiteral("mousemove") << at(to + QPoint(2, 2)) << QStringLiteral("sleep")
           << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(QStringLiteral("xdotool"), script);
    return process->waitForStarted(5000);
}

}  // namespace browsertest
