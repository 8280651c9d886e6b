#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

#include "shell/RecentArchives.h"

namespace halvern {

// What the home page derives from the size it is given; no widgets, so the
// rules are checked without a display.
struct HomeLayout {
    bool panel = false;    // the recent list is shown beside the introduction
    bool compact = false;  // the smaller introduction for low windows
    int introWidth = 0;    // the introduction column's width

    static constexpr int panelMinWidth = 580;
    static constexpr int compactBelowHeight = 500;
    static constexpr int separatorLeading = 52;
    static constexpr int separatorTrailing = 10;

    static HomeLayout measure(int width, int height, bool remembering, bool listEmpty);
    // The height of one row: the visible height shared by whole rows of about 68.
    static int rowHeight(double visibleHeight);
};

// The status a recent row shows at its trailing edge.
struct RecentStatus {
    enum class Kind { time, closed };
    Kind kind = Kind::time;
    QString text;  // for time: possibly empty
    bool operator==(const RecentStatus& other) const { return kind == other.kind && text == other.text; }
};

// Relative ages and dates of the recent list, in the interface language:
// under a minute (and any future date) "刚刚", then whole minutes and hours,
// from a day on the month and day (with the year outside the current year),
// in local time.
class RelativeTimeText {
public:
    explicit RelativeTimeText(QLocale locale);
    // The locale of the interface language (zh_CN, zh_TW, en_US); the system's
    // for the main bundle.
    static QLocale displayLocale();
    static const RelativeTimeText& shared();

    QString text(const QDateTime& opened, const QDateTime& now) const;
    const QLocale& locale() const { return locale_; }

private:
    QLocale locale_;
};

RecentStatus recentStatus(const RecentArchives::Entry& entry,
                          const std::optional<RecentArchives::LastClosed>& lastClosed, const QDateTime& now,
                          const RelativeTimeText& format = RelativeTimeText::shared());

}  // namespace halvern
