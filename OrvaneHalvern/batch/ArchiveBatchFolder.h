#pragma once
#include <QString>
#include <optional>

namespace halvern {

// The hidden per-destination folder of a batch: destination/.tessiva-batch-UUID
// (mode 0700, recorded by a stage receipt before it exists) with "output"
// inside, where every archive bound for that destination collects, each as
// one top item. At the end the run moves "output" into the destination as one
// folder and discards the stage. Blocking file-system work.
struct ArchiveBatchFolder {
    static constexpr const char* stagePrefix = ".tessiva-batch-";

    QString destination;  // links resolved, path standardised
    QString stage;
    QString combined;  // stage/output

    // Makes the stage and its "output" folder; throws ArchiveIPCError
    // ("无法在解压目标创建批次临时目录。") or the file system's error.
    static ArchiveBatchFolder make(const QString& destination);

    // Extracts the whole archive into `combined`; true when it produced at
    // least one item. The worker's and the layout's errors pass through.
    bool collect(const QString& archive, const std::optional<QString>& password) const;

    // Moves `combined` into `destination` under `name` or its next free
    // variant; returns where it lies.
    QString publish(const QString& name) const;

    // Removes the stage with whatever is left in it, and its receipt.
    void discard() const noexcept;
};

}  // namespace halvern
