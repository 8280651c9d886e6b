#pragma once
// The page, the sheets and the pick over a memory book and a scripted presenter.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "BookSupport.h"
#include "foundation/Defaults.h"
#include "passwords/ReferencePasswordQueue.h"
#include "passwords/ReferencePasswords.h"
#include "passwords/widgets/ReferencePasswordSheet.h"
#include "passwords/widgets/ReferencePasswordsSettings.h"
#include "support/qt/ScriptedPresenter.h"

namespace page_test {

// Lets queued book calls finish and their continuations run.
inline void settle() {
    for (int round = 0; round < 3; ++round) {
        halvern::ReferencePasswordQueue::shared().drain();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}

inline bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

// A book in memory as the shared vault, and a scripted presenter, for one test.
struct Fixture {
    book_test::Book book;
    std::shared_ptr<halvern::ScriptedPresenter> presenter = std::make_shared<halvern::ScriptedPresenter>();
    std::shared_ptr<halvern::Presenter> previous;

    explicit Fixture(std::optional<QByteArray> bytes = std::nullopt) : book(std::move(bytes)) {
        halvern::ReferencePasswords::replaceVault(book.vault);
        previous = halvern::installPresenter(presenter);
        halvern::Defaults::standard().remove(QStringLiteral("referencePasswordQuickUnlock"));
    }
    ~Fixture() {
        settle();
        halvern::installPresenter(previous);
        halvern::ReferencePasswords::replaceVault(nullptr);
    }
};

inline QStringList listedNames(const halvern::ReferencePasswordsSettings& page) {
    QStringList names;
    for (auto* label : page.rowsWidget()->findChildren<QLabel*>(QStringLiteral("recordName")))
        if (label->isVisibleTo(page.rowsWidget())) names << label->text();
    return names;
}

// Types into the sheet's fields in order and confirms with Return.
inline void fillAndConfirm(halvern::ReferencePasswordSheet* sheet, const QStringList& texts) {
    for (int i = 0; i < texts.size() && i < sheet->fields().size(); ++i) {
        sheet->fields()[i]->clear();
        // QTest types ASCII only: other text goes in as the user's input would.
        sheet->fields()[i]->insert(texts[i]);
    }
    QTest::keyClick(sheet, Qt::Key_Return);
}

}  // namespace page_test
