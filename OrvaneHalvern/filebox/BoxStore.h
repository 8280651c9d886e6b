#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <string>
#include <utility>
#include <vector>

#include "creation/BatchBoxStore.h"
#include "creation/BoxEntry.h"
#include "creation/BoxList.h"

namespace halvern {

// The file box on disk: a root folder holding "index.json" and "Products/<UUID>", one folder per
// product. A small value that holds the root and how it saves. The index of a root is written by
// its one BoxIndexSaver: a save returns once the list is written, or at once with background
// saves (the controller's, so a drop never waits for the disk; failures go to the saver's
// failure handler). The changing operations are called on the GUI thread (the callers see to
// it); the jobs' background work uses only beginProduct, exportEntry, copyIntoCollection,
// discard and the locations, which never touch the index. Failures are thrown: BoxFailure with the box's
// texts, BoxIndexError for an index that cannot be decoded, std::system_error for the system's
// own errors, tessiva::CancellationError for a cancelled copy.
class BoxStore : public BatchBoxStore {
public:
    explicit BoxStore(QString root);
    // $XDG_DATA_HOME/OrvaneHalvern/FileBox (default ~/.local/share/...).
    static QString defaultRoot();

    const QString& root() const { return root_; }
    QString indexPath() const;

    // Saves return before the list is written (see above); a copy of the store keeps the choice.
    void setBackgroundSaves(bool on) { backgroundSaves_ = on; }
    bool backgroundSaves() const { return backgroundSaves_; }

    BoxList load() override;
    void save(const BoxList& entries) const;
    // Waits until every list saved so far for this root is written (or its write failed).
    void flush() const;

    // The entry's location: its source, or root/Products/<UUID>/<name>.
    QUrl url(const BoxEntry& entry) const;
    std::string path(const BoxEntry& entry) const;
    QString productFolder(const QUuid& id) const override;

    // Adds references for the URL texts (see the rules in the source); unchanged and nothing
    // written when none is new.
    BoxList add(const QStringList& urls, const BoxList& entries) const;
    std::pair<QUuid, QString> beginProduct() const;
    BoxList accept(const BoxList& entries, const QString& product, const QUuid& id) override;
    BoxList remove(const QSet<QUuid>& ids, const BoxList& entries) const;
    void discard(const QUuid& id) override;
    // Copies an entry out of the box into destination (a folder path); the copy's path.
    QString exportEntry(const BoxEntry& entry, const QString& destination) const;
    QString copyIntoCollection(const BoxEntry& entry, const QString& folder, const QUuid& id) const;

    // The unique name rule: the n-th candidate name (n from 1) for an item called name.
    static QString candidateName(const QString& name, bool isFolder, int n);
    // The prefix of the stage folders the copies pass through.
    static constexpr const char* stagePrefix = ".orvane-box-";

private:
    void save(const BoxList& entries, std::vector<std::string> removeAfter) const;
    QString copyToUniqueLocation(const BoxEntry& entry, const std::string& source,
                                 const std::string& destination) const;
    QString root_;
    bool backgroundSaves_ = false;
};

// The URL text of a local path as the box lists it (a folder's ends in "/").
QString boxURLText(const QUrl& url);

}  // namespace halvern
