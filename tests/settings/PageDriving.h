#pragma once
// How the settings pages' tests use the controls as a user would and read
// back what the store wrote: the settings file, an item of a row's menu, an
// entry of a drop-down picker.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "foundation/Defaults.h"
#include "support/qt/EventLoop.h"

namespace settingstest {

// What the program's settings file holds now.
inline QJsonObject settingsFile() {
    QFile file(halvern::Defaults::standardFilePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Chooses the item labelled `label` of the button's menu, the way the open menu would.
inline void chooseMenuItem(QToolButton* button, const QString& label) {
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    emit button->menu()->aboutToShow();
    for (QAction* action : button->menu()->actions())
        if (action->text() == label) {
            action->trigger();
            return;
        }
    FAIL() << "no item " << label.toStdString();
}

// Opens the picker's list and clicks the entry `title` in it.
inline void pickEntry(QComboBox* picker, const QString& title) {
    ASSERT_NE(picker, nullptr);
    picker->showPopup();
    QAbstractItemView* view = picker->view();
    ASSERT_TRUE(qttest::waitFor([&] { return view->isVisible(); }, 5000));
    const int row = picker->findText(title);
    ASSERT_GE(row, 0) << title.toStdString();
    const QRect cell = view->visualRect(picker->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    qttest::waitFor([&] { return !view->isVisible(); }, 5000);
}

}  // namespace settingstest
