/*
 * Keeps an ordered list of archive files in memory and mirrors it to the settings. Each later
 * change builds a new vector, hands it to setEntries, which signals, and then calls persist, which
 * writes the list and drops positions and the last-closed mark of paths no longer listed. So
 * whatever belongs to a path must be copied out before that path leaves the list, and put back
 * before persist runs. persist also ends a standing undo offer, which is why remove makes its own
 * offer only afterwards.
 */
#include "shell/RecentArchives.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <cmath>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

const QString listKey = QStringLiteral("recentArchives");
const QString datesKey = QStringLiteral("recentArchiveDates");
const QString switchKey = QStringLiteral("rememberRecentArchives");

QDateTime referenceDate() { return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC); }

}  // namespace

QString RecentArchives::Entry::folder() const {
    const QString parent = QFileInfo(url.path()).path();
    const QString home = QDir::homePath();
    // With "/" as home every absolute path would count as inside it, so nothing is shortened.
    if (home.isEmpty() || home == QLatin1String("/")) return parent;
    if (parent == home) return QStringLiteral("~");
    // The added slash keeps siblings apart: with home "/home/ann", "/home/ann/docs" becomes
    // "~/docs" while "/home/anna" stays whole.
    if (parent.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + parent.mid(home.size());
    return parent;
}

RecentArchives& RecentArchives::shared() {
    // Held by a pointer and never deleted, so no destructor runs for it at process exit.
    static RecentArchives* store = new RecentArchives(Defaults::standard());
    return *store;
}

QString RecentArchives::standardPath(const QString& path) {
    const QUrl url(path);
    const QString plain = url.isLocalFile() ? url.toLocalFile() : path;
    return QDir::cleanPath(plain);
}

double RecentArchives::storedDate(const QDateTime& date) {
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime RecentArchives::dateOfStored(double seconds) {
    // Rounding undoes the binary error of the fraction, so 1.5 gives 1500 ms and a stored date
    // returns to the same millisecond.
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

RecentArchives::RecentArchives(Defaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    enabled_ = defaults_.settingBool(switchKey);

    // One value that is not a date costs every date, never an entry.
    std::optional<QJsonObject> dates;
    const QJsonValue stored = defaults_.value(datesKey);
    if (stored.isObject()) {
        dates = stored.toObject();
        for (auto it = dates->begin(); it != dates->end(); ++it)
            if (!it.value().isDouble() || !std::isfinite(it.value().toDouble())) {
                // The loop has to end here, since its iterator points into the object just
                // destroyed.
                dates.reset();
                break;
            }
    }

    if (!enabled_) {
        // The list is still empty at this point, so this removes both stored keys.
        persist();
        return;
    }
    QSet<QString> seen;
    for (const QString& text : defaults_.stringListValue(listKey)) {
        if (!text.startsWith(QLatin1Char('/'))) continue;
        const QString path = standardPath(text);
        // Two stored strings may standardise to one path; the first, which is the newer, wins.
        if (seen.contains(path)) continue;
        seen.insert(path);
        Entry entry{QUrl::fromLocalFile(path), std::nullopt};
        // The date of the string as it was stored, not of its standardised form.
        if (dates && dates->contains(text)) entry.opened = dateOfStored(dates->value(text).toDouble());
        entries_.push_back(entry);
        // Counts entries kept, so skipped strings take no place.
        if (int(entries_.size()) >= limit) break;
    }
}

int RecentArchives::indexOf(const QString& path) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].id() == path) return int(i);
    return -1;
}

void RecentArchives::setEntries(std::vector<Entry> entries) {
    entries_ = std::move(entries);
    emit entriesChanged();
}

void RecentArchives::setLastClosed(std::optional<LastClosed> value) {
    // Compared before the move below empties the argument.
    const bool same = bool(value) == bool(lastClosed_) &&
                      (!value || (value->path == lastClosed_->path && value->date == lastClosed_->date));
    lastClosed_ = std::move(value);
    if (!same) emit lastClosedChanged();
}

void RecentArchives::setRemoval(std::optional<QUuid> value) {
    if (value == removal_) return;
    removal_ = value;
    emit removalChanged();
}

void RecentArchives::persist() {
    // Any change of the list withdraws a standing undo offer.
    removed_.reset();
    setRemoval(std::nullopt);
    QSet<QString> listed;
    for (const Entry& entry : entries_) listed.insert(entry.id());
    for (auto it = positions_.begin(); it != positions_.end();)
        it = listed.contains(it->first) ? std::next(it) : positions_.erase(it);
    if (lastClosed_ && !listed.contains(lastClosed_->path)) setLastClosed(std::nullopt);
    if (entries_.empty()) {
        defaults_.remove(listKey);
        defaults_.remove(datesKey);
        return;
    }
    QStringList paths;
    QJsonObject dates;
    for (const Entry& entry : entries_) {
        paths << entry.id();
        // An undated entry gets no key and so loads without a date again.
        if (entry.opened) dates.insert(entry.id(), storedDate(*entry.opened));
    }
    defaults_.setStringList(listKey, paths);
    defaults_.set(datesKey, dates);
}

void RecentArchives::remember(const QUrl& url, const QDateTime& at) {
    if (!enabled_ || !url.isLocalFile()) return;
    const QString path = standardPath(url.toLocalFile());
    if (!path.startsWith(QLatin1Char('/'))) return;
    positions_.erase(path);
    if (lastClosed_ && lastClosed_->path == path) setLastClosed(std::nullopt);
    // The new entry goes first and the rest follow until the limit: with 18 others listed, the
    // oldest falls out; if the path was already among the 18, all stay and it only moves up.
    std::vector<Entry> list{Entry{QUrl::fromLocalFile(path), at}};
    for (const Entry& entry : entries_) {
        if (int(list.size()) >= limit) break;
        if (entry.id() != path) list.push_back(entry);
    }
    setEntries(std::move(list));
    persist();
}

void RecentArchives::closed(const WorkspaceModel& model) {
    // For an empty path the model is not asked for a position; the overload below returns early on
    // it.
    closed(model.outermostURL(), model.isNewArchive(),
           model.outermostURL().isEmpty() ? ReopenPosition{} : model.positionForReopening());
}

void RecentArchives::closed(const QString& outermost, bool isNewArchive, const ReopenPosition& position) {
    if (!enabled_ || isNewArchive || outermost.isEmpty()) return;
    const QString path = standardPath(outermost);
    const int index = indexOf(path);
    // An archive taken off the list while its window was open is not brought back by closing it.
    if (index < 0) return;
    positions_[path] = position;
    setLastClosed(LastClosed{path, QDateTime::currentDateTimeUtc()});
    // As persist is skipped too, a standing undo offer survives this case.
    if (index == 0) return;  // the list is as it was: nothing is written
    std::vector<Entry> list = entries_;
    // A copy, because the erase shifts the elements; the opening date moves along unchanged.
    // Closing C in A, B, C gives C, A, B.
    const Entry entry = list[size_t(index)];
    list.erase(list.begin() + index);
    list.insert(list.begin(), entry);
    setEntries(std::move(list));
    persist();
}

std::optional<ReopenPosition> RecentArchives::position(const QUrl& url) const {
    const auto it = positions_.find(standardPath(url.isLocalFile() ? url.toLocalFile() : url.toString()));
    if (it == positions_.end()) return std::nullopt;
    return it->second;
}

void RecentArchives::remove(const QUrl& url, bool allowUndo) {
    const QString path = standardPath(url.isLocalFile() ? url.toLocalFile() : url.toString());
    const int index = indexOf(path);
    if (index < 0) return;
    // Gathered before the list changes, because persist forgets the position and the last-closed
    // mark of an unlisted path.
    Removal removal;
    removal.entry = entries_[size_t(index)];
    removal.index = index;
    if (const auto it = positions_.find(path); it != positions_.end()) removal.position = it->second;
    if (lastClosed_ && lastClosed_->path == path) removal.closedAt = lastClosed_->date;
    std::vector<Entry> list = entries_;
    list.erase(list.begin() + index);
    setEntries(std::move(list));
    persist();
    if (!allowUndo) return;
    const QUuid token = QUuid::createUuid();
    // Set before the token is announced, so a slot on removalChanged can already undo.
    removed_ = removal;
    setRemoval(token);
    // QTimer runs on the monotonic clock; the token keeps a late timer from
    // ending a newer offer.
    QPointer<RecentArchives> self(this);
    QTimer::singleShot(undoDelay, this, [self, token] {
        if (!self || self->removal_ != token) return;
        self->removed_.reset();
        self->setRemoval(std::nullopt);
    });
}

void RecentArchives::undoRemoval() {
    if (!enabled_ || !removed_) return;
    // A copy, since persist resets removed_ before this method returns.
    const Removal removal = *removed_;
    std::vector<Entry> list = entries_;
    // Clamped to the end of the list: an entry removed from index 2 of three goes back at 2,
    // behind the remaining two.
    const size_t at = std::min(size_t(removal.index), list.size());
    list.insert(list.begin() + long(at), removal.entry);
    const QString path = removal.entry.id();
    if (removal.position)
        positions_[path] = *removal.position;
    else
        positions_.erase(path);
    setEntries(std::move(list));
    // Follows setEntries and precedes persist, which keeps the mark only for a listed path.
    if (removal.closedAt) setLastClosed(LastClosed{path, *removal.closedAt});
    // Also uses up the offer, so a second undo does nothing.
    persist();
}

void RecentArchives::clear() {
    setEntries({});
    // With nothing listed, this also empties the positions and the last-closed mark.
    persist();
}

void RecentArchives::setEnabled(bool enabled) {
    const bool changed = enabled != enabled_;
    enabled_ = enabled;
    // Written even when the value is unchanged.
    defaults_.setBool(switchKey, enabled);
    if (changed) emit enabledChanged();
    // Switching off discards the list, so switching on again starts empty.
    if (!enabled) {
        setEntries({});
        persist();
    }
}

}  // namespace halvern
