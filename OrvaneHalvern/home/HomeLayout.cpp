/*
 * Turns the home page's size into layout numbers and the recent list's times into short status
 * texts. recentStatus first decides whether a row counts as just closed, and otherwise hands the
 * opening time to RelativeTimeText, which picks its wording by the locale's language family. The
 * current time is passed in as an argument, while the time zone is read from the system.
 */
#include "home/HomeLayout.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "foundation/HalvernLanguage.h"

namespace halvern {

HomeLayout HomeLayout::measure(int width, int height, bool remembering, bool listEmpty) {
    HomeLayout layout;
    layout.panel = remembering && width >= panelMinWidth && !listEmpty;
    layout.compact = height < compactBelowHeight;
    // The column takes 41.5 % of the width, truncated and capped: 900 gives 373, and from 1061 on
    // it stays at 440. Without the panel the introduction fills the whole width.
    layout.introWidth = layout.panel ? std::min(static_cast<int>(0.415 * width), 440) : width;
    return layout;
}

int HomeLayout::rowHeight(double visibleHeight) {
    // At least one row, so a height under half a row cannot lead to a division by zero. A height
    // of 500 gives 7 rows of 71.
    const double rows = std::max(std::round(visibleHeight / 68.0), 1.0);
    return static_cast<int>(std::floor(visibleHeight / rows + 0.5));
}

RelativeTimeText::RelativeTimeText(QLocale locale) : locale_(std::move(locale)) {}

QLocale RelativeTimeText::displayLocale() {
    if (HalvernLanguage::activeBundle().isMainBundle()) return QLocale::system();
    return HalvernLanguage::activeLocale();
}

const RelativeTimeText& RelativeTimeText::shared() {
    // Built on the first call and kept, so the locale stays the one displayLocale() gave then.
    static const RelativeTimeText format(displayLocale());
    return format;
}

namespace {

enum class Family { hans, hant, english };

Family familyOf(const QLocale& locale) {
    if (locale.language() == QLocale::Chinese) {
        const bool traditional =
            locale.script() == QLocale::TraditionalHanScript || locale.territory() == QLocale::Taiwan ||
            locale.territory() == QLocale::HongKong || locale.territory() == QLocale::Macau;
        return traditional ? Family::hant : Family::hans;
    }
    // Every language other than Chinese gets the English wording, though month names in dates
    // still come from the locale itself.
    return Family::english;
}

QString ago(Family family, qint64 count, bool hours) {
    switch (family) {
        case Family::hans:
            return QStringLiteral("%1 %2前").arg(count).arg(hours ? QStringLiteral("小时")
                                                                  : QStringLiteral("分钟"));
        case Family::hant:
            return QStringLiteral("%1 %2前").arg(count).arg(hours ? QStringLiteral("小時")
                                                                  : QStringLiteral("分鐘"));
        case Family::english:
            break;
    }
    const QString unit = hours ? QStringLiteral("hour") : QStringLiteral("minute");
    return QStringLiteral("%1 %2%3 ago").arg(count).arg(unit, count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

QString RelativeTimeText::text(const QDateTime& opened, const QDateTime& now) const {
    const qint64 age = opened.secsTo(now);
    const Family family = familyOf(locale_);
    // A negative age lands here too, as does an invalid date, for which secsTo gives 0.
    if (age < 60) {
        switch (family) {
            case Family::hans:
                return QStringLiteral("刚刚");
            case Family::hant:
                return QStringLiteral("剛剛");
            case Family::english:
                return QStringLiteral("Just now");
        }
    }
    // Integer division drops the remainder: 119 seconds are 1 minute, and 86399 seconds are 23
    // hours.
    if (age < 3600) return ago(family, age / 60, false);
    if (age < 86400) return ago(family, age / 3600, true);
    // Local time read now, so a change of the time zone shows at the next rebuild.
    const QDateTime localOpened = opened.toTimeZone(QTimeZone::systemTimeZone());
    const QDateTime localNow = now.toTimeZone(QTimeZone::systemTimeZone());
    // The calendar year decides, not the age: on 2 January, a file opened on 31 December already
    // shows its year.
    const bool sameYear = localOpened.date().year() == localNow.date().year();
    QString pattern;
    if (family == Family::english)
        pattern = sameYear ? QStringLiteral("MMM d") : QStringLiteral("MMM d, yyyy");
    else
        pattern = sameYear ? QStringLiteral("M月d日") : QStringLiteral("yyyy年M月d日");
    return locale_.toString(localOpened.date(), pattern);
}

RecentStatus recentStatus(const RecentArchives::Entry& entry,
                          const std::optional<RecentArchives::LastClosed>& lastClosed, const QDateTime& now,
                          const RelativeTimeText& format) {
    // Checked before the opening time, so a just closed archive shows as closed even without one;
    // at exactly 300 seconds the time takes over again.
    if (lastClosed && lastClosed->path == entry.id() && lastClosed->date.secsTo(now) < 300)
        return {RecentStatus::Kind::closed, {}};
    if (!entry.opened) return {RecentStatus::Kind::time, {}};
    return {RecentStatus::Kind::time, format.text(*entry.opened, now)};
}

}  // namespace halvern
