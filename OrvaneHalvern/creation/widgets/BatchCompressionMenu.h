#pragma once

class QMenu;

namespace halvern {

class BatchCompressionCenter;

namespace BatchCompressionMenu {

// Adds "批量压缩队列" with its submenu to menu (the Window menu): the runs newest first, each
// reopening its panel; "暂无批量任务" when there are none; "清除已查看的失败记录" once failures
// were seen. Rebuilt every time the submenu is about to show. Returns the submenu.
QMenu* installMenu(QMenu* menu, BatchCompressionCenter& center);

// Rebuilds submenu from the queue's runs now.
void rebuild(QMenu* submenu, BatchCompressionCenter& center);

}  // namespace BatchCompressionMenu
}  // namespace halvern
