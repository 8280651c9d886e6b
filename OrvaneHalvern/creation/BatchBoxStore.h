#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace halvern {

// One item of the file box.
struct BoxEntry {
    QUuid id;
    QString name;
    std::optional<QString> source;  // none: a product the box owns
    QDateTime added;
};

// The file box's store operations the batch queue uses to put new archives into the box; the
// file box supplies the store. Failures are thrown (tessiva::ArchiveIPCError with the box's
// text).
class BatchBoxStore {
public:
    virtual ~BatchBoxStore() = default;
    // root/Products/<UUID upper case>; makes nothing.
    virtual QString productFolder(const QUuid& product) const = 0;
    virtual std::vector<BoxEntry> load() = 0;
    // Adds the product (a file or folder in its product folder) and saves; the new list.
    virtual std::vector<BoxEntry> accept(const std::vector<BoxEntry>& entries, const QString& product,
                                         const QUuid& id) = 0;
    virtual void discard(const QUuid& product) = 0;  // failures ignored
};

}  // namespace halvern
