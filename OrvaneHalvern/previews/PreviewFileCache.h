#pragma once
#include <QHash>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <vector>

namespace halvern {

// The one ledger of the files the windows extracted for their quick preview.
// The file each window shows now is never removed; whenever all recorded
// files together pass the byte limit or there are more than 256 of them, idle
// ones go, oldest first. A file goes by moving its folder aside with an
// exclusive rename to a fresh name and deleting that in the background, so
// nothing waits for a large deletion and a new extraction into the old path
// never meets a deletion in progress. GUI thread only; the ledger lives in
// memory only.
class PreviewFileCache {
public:
    static constexpr int64_t defaultLimit = 1'073'741'824;
    static constexpr int countLimit = 256;

    struct Entry {
        QUuid owner;
        QString file;
        QString directory;  // the folder that holds the file and goes with it
        int64_t bytes = 0;
    };

    static PreviewFileCache& shared();

    explicit PreviewFileCache(int64_t limit = defaultLimit);

    // The owner shows `file` now (its previous file becomes idle); the file
    // is listed once, at the newest end.
    void show(const QString& file, const QString& directory, const QUuid& owner);
    // The caller takes the file over: it is forgotten, nothing on disk changes.
    void claim(const QString& file);
    // The owner's panel was hidden: its file becomes idle.
    void hide(const QUuid& owner);
    // The owner's window closed: its entries are forgotten (its scratch goes with the window).
    void close(const QUuid& owner);
    // Evicts idle entries, oldest first, until within the limits; every idle one when allIdle.
    void trim(bool allIdle);

    // The bytes of the idle entries (what a clean-up would free).
    int64_t idleBytes() const;

    const std::vector<Entry>& entries() const { return entries_; }
    const QHash<QUuid, QString>& visible() const { return visible_; }
    int64_t limit() const { return limit_; }

    // Waits until every background deletion queued so far has ended (tests, shutdown).
    static void waitForRemovals();

private:
    bool isVisible(const Entry& entry) const;

    std::vector<Entry> entries_;
    QHash<QUuid, QString> visible_;
    int64_t limit_;
};

}  // namespace halvern
