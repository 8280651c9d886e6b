/*
 * Fills a submenu from the queue's runs and passes clicks back to the queue by run id. The submenu
 * is filled once at installation and again whenever it is about to show, so its entries follow the
 * runs without a live link to them.
 */
#include "creation/widgets/BatchCompressionMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "creation/BatchCompressionCenter.h"

namespace halvern::BatchCompressionMenu {

void rebuild(QMenu* submenu, BatchCompressionCenter& center) {
    submenu->clear();
    // Guards the queue in the handlers below, which capture the run's id by value because the
    // entry itself is gone after the loop.
    QPointer<BatchCompressionCenter> queue(&center);
    for (const auto& entry : center.menuEntries()) {
        // A file name's "&" must not turn into a mnemonic.
        QString title = entry.title;
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = submenu->addAction(title);
        action->setEnabled(entry.enabled);
        // An entry with a null run id stays a plain line: it gets no data and no handler.
        if (entry.run.isNull()) continue;
        action->setData(entry.run);
        QObject::connect(action, &QAction::triggered, &center, [queue, id = entry.run] {
            if (queue) queue->showFromMenu(id);
        });
    }
    if (center.offersClearing()) {
        submenu->addSeparator();
        QAction* clear = submenu->addAction(batchText(QStringLiteral("清除已查看的失败记录")));
        clear->setObjectName(QStringLiteral("batch.clearViewedFailures"));
        QObject::connect(clear, &QAction::triggered, &center, [queue] {
            if (queue) queue->clearViewedFailures();
        });
    }
}

QMenu* installMenu(QMenu* menu, BatchCompressionCenter& center) {
    auto* submenu = new QMenu(batchText(QStringLiteral("批量压缩队列")), menu);
    submenu->setObjectName(QStringLiteral("batch.menu"));
    QAction* item = menu->addMenu(submenu);
    item->setShortcut(QKeySequence());
    QPointer<BatchCompressionCenter> queue(&center);
    // The submenu is the receiver, so the connection ends with it.
    QObject::connect(submenu, &QMenu::aboutToShow, submenu, [submenu, queue] {
        if (queue) rebuild(submenu, *queue);
    });
    rebuild(submenu, center);
    return submenu;
}

}  // namespace halvern::BatchCompressionMenu
