#pragma once
#include <sys/stat.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <stdexcept>

#include "protocol/SafeRemove.h"

namespace halvern {

// What a removal that failed reports: "无法移除“%1”：%2" with the item's name
// and the system's description, for the last failure of a pass.
class MaintenanceRemovalError : public std::runtime_error {
public:
    explicit MaintenanceRemovalError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// Finds and removes what the application leaves behind on disk (scratch
// workspaces of ended owners, stage folders whose receipt proves them
// abandoned, expired view copies, edit copies written back whose watcher
// ended, old maintenance logs) and measures them and
// the kept recovery files. A plain value over three folders and a clock; it
// keeps nothing between calls. `sizes` and `clean` walk trees: never call them
// on the GUI thread.
class ArchiveMaintenanceStore {
public:
    // Seconds since the epoch, UTC; tests give their own.
    using Clock = std::function<qint64()>;

    struct Sizes {
        qint64 temporary = 0;  // removable workspace, stage and copy folders
        qint64 logs = 0;       // removable log files
        int directories = 0;
        int logCount = 0;
        qint64 recovery = 0;             // the kept recovery locations
        QList<QUrl> protectedLocations;  // kept locations, no duplicates, in order found
        friend bool operator==(const Sizes&, const Sizes&) = default;
    };

    ArchiveMaintenanceStore(QString temporary, QString logs, QString recovery, Clock clock = {});

    QString temporary() const { return temporary_; }
    QString logs() const { return logs_; }
    QString recovery() const { return recovery_; }

    // What a manual pass would remove, and what is kept. Never fails.
    Sizes sizes() const;
    // Removes every eligible leftover; after trying all of them throws the last
    // failure that was not a missing item (MaintenanceRemovalError).
    void clean(bool automatic) const;

private:
    struct Candidate;
    struct Scan;
    class Pass;

    // The eligible candidates, in the order workspaces, stages, view copies, logs; and, when
    // measuring, the kept locations (workspaces with pending edits, then copy folders that are
    // not expired). A scan that is not measuring unlinks stale and temporary receipts at once,
    // and leaves the identity, age and mount checks of stages to the check before removal.
    Scan scan(bool automatic, bool measuring, Pass& pass) const;
    bool eligible(const Candidate& candidate, bool automatic, Pass& pass) const;
    // An abandoned scratch workspace: a name of a known prefix and a UUID, a private folder,
    // an owner marker whose process has ended.
    bool workspace(const QByteArray& folder, bool automatic) const;
    // A workspace holding unsaved edits (or whose marker cannot be ruled out): never removed.
    static bool pendingEdits(const QByteArray& folder);
    // seen, when given, receives the file's status that decided it.
    bool oldLog(const QByteArray& file, bool automatic, struct stat* seen = nullptr) const;
    // The bytes below item that no earlier call with the same counted set counted.
    static qint64 bytes(const QByteArray& item, tessiva::CountedFiles& counted);

    QString temporary_;
    QString logs_;
    QString recovery_;
    Clock clock_;
};

}  // namespace halvern
