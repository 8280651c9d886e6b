// The vault locks on the desktop session's sleep and inactive-session events
// from a fake logind, leaves an unprotected book alone, and works without logind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "BookSupport.h"
#include "FakeLogind.h"
#include "platform/SessionEvents.h"

using namespace halvern;
using namespace book_test;

namespace session_test {
extern QString gBusAddress;
}

namespace {

// Sends the event again until the book has locked (the subscription may land
// just after the first one), at most 5 s.
bool lockedAfter(Book& book, const std::function<void()>& send) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        send();
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        if (book.vault->state().locked) return true;
    }
    return false;
}

}  // namespace

TEST(SessionEvents, SleepAndAnInactiveSessionLockTheBook) {
    ASSERT_FALSE(session_test::gBusAddress.isEmpty());
    session_test::FakeLogind logind(session_test::gBusAddress);
    ASSERT_TRUE(logind.registered());
    Book book(kProtected);
    book.vault->observeSessionChanges();
    SessionEvents::shared().waitUntilStarted();
    ASSERT_TRUE(SessionEvents::shared().watching());

    // Waking up and an active session lock nothing.
    book.vault->unlock(kBookPassword);
    logind.prepareForSleep(false);
    logind.setActive(true);
    QThread::msleep(300);
    EXPECT_FALSE(book.vault->state().locked);

    EXPECT_TRUE(lockedAfter(book, [&] { logind.prepareForSleep(true); }));
    book.vault->unlock(kBookPassword);
    EXPECT_TRUE(lockedAfter(book, [&] { logind.setActive(false); }));

    // An unprotected book is left as it is.
    Book plain(kPlain);
    plain.vault->observeSessionChanges();
    logind.prepareForSleep(true);
    logind.setActive(false);
    QThread::msleep(300);
    const ReferenceVaultState state = plain.vault->state();
    EXPECT_FALSE(state.isProtected);
    EXPECT_EQ(state.rows.size(), 5u);
    EXPECT_EQ(plain.bytes(), kPlain);
}

TEST(SessionEvents, WithoutLogindTheBookStillWorks) {
    Book book(kProtected);
    book.vault->observeSessionChanges();
    SessionEvents::shared().waitUntilStarted();
    EXPECT_FALSE(SessionEvents::shared().watching());
    book.vault->unlock(kBookPassword);
    EXPECT_FALSE(book.vault->state().locked);
    EXPECT_EQ(book.vault->state().rows.size(), 5u);
    book.sources->boot += 601;
    EXPECT_TRUE(book.vault->state().locked);
}
