#pragma once
#include <QTest>
#include <QWidget>

namespace qttest {

// A plain top-level window, shown and made active, for a dialog to be shown over; null when
// the window never became active. Owned by the caller (tests delete it to show a window that
// goes while its dialog is open).
inline QWidget* activeWindow() {
    auto* window = new QWidget;
    window->resize(300, 200);
    window->show();
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window)) return window;
    delete window;
    return nullptr;
}

}  // namespace qttest
