/*
 * Checks the page's size rules and its status and age texts as plain values, without showing a
 * window. Each test walks a table of inputs that sit on both sides of a limit. The time tests pass
 * in one fixed moment and a chosen language, so neither the clock nor the language of the machine
 * changes the result.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "home/HomeLayout.h"

using halvern::HomeLayout;
using halvern::RecentArchives;
using halvern::RecentStatus;
using halvern::RelativeTimeText;

TEST(HomeLayout, PanelAndCompactFollowTheSize) {
    // The panel needs a width of 580, remembering switched on and a list that is not empty. With
    // it, the intro gets 240 of 580, 373 of 900 and 440 of 1200; without it, the whole width.
    // Compact depends on height and starts below 500.
    struct Case {
        int w, h;
        bool remembering, empty;
        bool panel, compact;
        int intro;
    } cases[] = {
        {579, 600, true, false, false, false, 579},  {580, 600, true, false, true, false, 240},
        {1200, 600, true, false, true, false, 440},  {900, 499, true, false, true, true, 373},
        {900, 500, true, false, true, false, 373},   {900, 600, true, true, false, false, 900},
        {900, 600, false, false, false, false, 900},
    };
    for (const Case& c : cases) {
        const HomeLayout layout = HomeLayout::measure(c.w, c.h, c.remembering, c.empty);
        EXPECT_EQ(layout.panel, c.panel) << c.w << "x" << c.h;
        EXPECT_EQ(layout.compact, c.compact) << c.w << "x" << c.h;
        EXPECT_EQ(layout.introWidth, c.intro) << c.w << "x" << c.h;
    }
    EXPECT_EQ(HomeLayout::separatorLeading, 52);
    EXPECT_EQ(HomeLayout::separatorTrailing, 10);
}

TEST(HomeLayout, RowsFillTheVisibleHeight) {
    // Each height splits evenly into whole rows: 340 into five of 68, 350 into five of 70, 300
    // into four of 75, 102 into two of 51, and 40 into a single row.
    const std::pair<double, int> cases[] = {{340, 68}, {350, 70}, {300, 75}, {102, 51}, {40, 40}};
    for (const auto& [height, row] : cases) EXPECT_EQ(HomeLayout::rowHeight(height), row) << height;
}

namespace {
// Noon in the machine's own time zone, because dates are shown in local time. 24 hours earlier is
// then 14 June in any zone, even across a clock change.
const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::systemTimeZone()).toUTC();
// Without a value this is an entry whose opening time is unknown.
RecentArchives::Entry entry(std::optional<QDateTime> opened) {
    return {QUrl::fromLocalFile(QStringLiteral("/data/a.zip")), opened};
}
}  // namespace

TEST(RecentStatus, ClosedThenTimeThenDate) {
    const RelativeTimeText hans(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
    // The closed state lasts for less than five minutes: 299 seconds still counts, while 300 falls
    // back to the time of opening, here 7200 seconds or 2 hours ago.
    const RecentArchives::LastClosed closed299{QStringLiteral("/data/a.zip"), now.addSecs(-299)};
    const RecentArchives::LastClosed closed300{QStringLiteral("/data/a.zip"), now.addSecs(-300)};
    // Closed only a second ago, but under another path, so it must not affect the entry.
    const RecentArchives::LastClosed other{QStringLiteral("/data/b.zip"), now.addSecs(-1)};
    const auto opened = entry(now.addSecs(-7200));
    EXPECT_EQ(halvern::recentStatus(opened, closed299, now, hans),
              (RecentStatus{RecentStatus::Kind::closed, {}}));
    EXPECT_EQ(halvern::recentStatus(opened, closed300, now, hans).text, QStringLiteral("2 小时前"));
    EXPECT_EQ(halvern::recentStatus(opened, other, now, hans).kind, RecentStatus::Kind::time);
    // The texts change at 60 seconds and at 86400. 86399 seconds is cut down to 23 hours, and one
    // second more gives a date, with the year added when it differs. A time in the future reads as
    // just now, and a missing one gives empty text.
    struct Case {
        std::optional<QDateTime> opened;
        QString text;
    } cases[] = {
        {now.addSecs(-59), QStringLiteral("刚刚")},
        {now.addSecs(-60), QStringLiteral("1 分钟前")},
        {now.addSecs(-86399), QStringLiteral("23 小时前")},
        {now.addSecs(-86400), QStringLiteral("6月14日")},
        {QDateTime(QDate(2025, 12, 3), QTime(9, 0), QTimeZone::systemTimeZone()),
         QStringLiteral("2025年12月3日")},
        {now.addSecs(3600), QStringLiteral("刚刚")},
        {std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        const RecentStatus status = halvern::recentStatus(entry(c.opened), std::nullopt, now, hans);
        EXPECT_EQ(status.kind, RecentStatus::Kind::time);
        EXPECT_EQ(status.text, c.text) << c.text.toStdString();
    }
}

TEST(RelativeTimeText, ThreeLanguagesOverTheSameAges) {
    const RelativeTimeText hans(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
    const RelativeTimeText hant(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan));
    const RelativeTimeText en(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime lastYear(QDate(2025, 3, 7), QTime(10, 0), QTimeZone::systemTimeZone());
    // Ages are cut down and not rounded: 359 seconds is 5 minutes and 9000 seconds is 2 hours. 40
    // days before 15 June is 6 May. English also needs the singular at exactly 1.
    struct Case {
        QDateTime opened;
        const char *hans, *hant, *en;
    } cases[] = {
        {now.addSecs(-10), "刚刚", "剛剛", "Just now"},
        {now.addSecs(30), "刚刚", "剛剛", "Just now"},
        {now.addSecs(-60), "1 分钟前", "1 分鐘前", "1 minute ago"},
        {now.addSecs(-5 * 60 - 59), "5 分钟前", "5 分鐘前", "5 minutes ago"},
        {now.addSecs(-3599), "59 分钟前", "59 分鐘前", "59 minutes ago"},
        {now.addSecs(-3600), "1 小时前", "1 小時前", "1 hour ago"},
        {now.addSecs(-2 * 3600 - 1800), "2 小时前", "2 小時前", "2 hours ago"},
        {now.addSecs(-86400), "6月14日", "6月14日", "Jun 14"},
        {now.addSecs(-40 * 86400), "5月6日", "5月6日", "May 6"},
        {lastYear, "2025年3月7日", "2025年3月7日", "Mar 7, 2025"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hans.text(c.opened, now), QString::fromUtf8(c.hans));
        EXPECT_EQ(hant.text(c.opened, now), QString::fromUtf8(c.hant));
        EXPECT_EQ(en.text(c.opened, now), QString::fromUtf8(c.en));
    }
}
