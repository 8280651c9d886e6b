#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <map>
#include <optional>
#include <vector>

#include "workspace/model/WorkspaceTypes.h"

namespace halvern {

class Defaults;
class WorkspaceModel;

// The application's list of recently opened archives: at most 18 files,
// newest first, kept in the settings ("recentArchives", "recentArchiveDates");
// in memory only, where the user was inside each one when its window closed,
// which one closed last, and a five-second undo of a removal. An archive is
// identified by the lexically standardised path of its file ("." dropped,
// ".." resolved, links kept), compared as a text. GUI thread only.
class RecentArchives : public QObject {
    Q_OBJECT
public:
    static constexpr int limit = 18;
    static constexpr int undoMilliseconds = 5000;

    struct Entry {
        QUrl url;                         // standardised when the entry was made
        std::optional<QDateTime> opened;  // none for entries loaded without a stored date
        QString id() const { return url.path(); }
        // The holding folder with the home folder written "~".
        QString folder() const;
    };
    struct LastClosed {
        QString path;
        QDateTime date;
    };

    // The shared store over the standard settings, made on first use.
    static RecentArchives& shared();
    explicit RecentArchives(Defaults& defaults, QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::optional<LastClosed>& lastClosed() const { return lastClosed_; }
    const std::optional<QUuid>& removal() const { return removal_; }

    void remember(const QUrl& url, const QDateTime& at = QDateTime::currentDateTimeUtc());
    // The closing window's model: its outermost archive, unless it is a new one.
    void closed(const WorkspaceModel& model);
    void closed(const QString& outermost, bool isNewArchive, const ReopenPosition& position);
    std::optional<ReopenPosition> position(const QUrl& url) const;
    void remove(const QUrl& url, bool allowUndo);
    void undoRemoval();
    void clear();
    void setEnabled(bool enabled);

    // The standardised path of a file URL or an absolute path.
    static QString standardPath(const QString& path);
    // Seconds since 2001-01-01 00:00 UTC, the stored form of a date.
    static double storedDate(const QDateTime& date);
    static QDateTime dateOfStored(double seconds);

    // The undo offer's lifetime (tests shorten it).
    int undoDelay = undoMilliseconds;

signals:
    void enabledChanged();
    void entriesChanged();
    void lastClosedChanged();
    void removalChanged();

private:
    struct Removal {
        Entry entry;
        int index = 0;
        std::optional<ReopenPosition> position;
        std::optional<QDateTime> closedAt;
    };
    int indexOf(const QString& path) const;
    void setEntries(std::vector<Entry> entries);
    void setLastClosed(std::optional<LastClosed> value);
    void setRemoval(std::optional<QUuid> value);
    void persist();

    Defaults& defaults_;
    bool enabled_ = true;
    std::vector<Entry> entries_;
    std::optional<LastClosed> lastClosed_;
    std::optional<QUuid> removal_;
    std::optional<Removal> removed_;
    std::map<QString, ReopenPosition> positions_;
};

}  // namespace halvern
