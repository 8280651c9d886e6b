#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace halvern {

// A failure of moving originals to the Trash, with one user message.
class TrashError : public std::runtime_error {
public:
    explicit TrashError(const std::string& message) : std::runtime_error(message) {}
};

// The identities of the archive files an extraction read, taken before it
// ran, so that afterwards the files can be moved to the Trash only while
// they are still exactly those files, all of them or none. Immutable.
class ExtractionSources {
public:
    // One file's identity, from lstat (links are not followed).
    struct Stamp {
        int64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t seconds = 0;
        int64_t nanos = 0;
        int64_t changeSeconds = 0;
        int64_t changeNanos = 0;
        bool operator==(const Stamp&) const = default;
    };

    // The stamps of the given files, in order; none when the list is empty,
    // names a file twice, or holds anything that is not a regular file.
    static std::optional<ExtractionSources> make(const QStringList& files);

    // The record of exactly these files (compared with "." and ".." resolved);
    // none when one of them is not recorded or two name the same file.
    std::optional<ExtractionSources> selecting(const QStringList& files) const;

    QStringList files() const;
    const std::vector<std::pair<QString, Stamp>>& originals() const { return originals_; }

    // True when every file is still a regular file with its recorded stamp.
    bool unchanged() const;

    // Moves one file to the Trash; returns where it lies now (none when that
    // cannot be told, so it cannot be put back), or throws.
    using TrashMove = std::function<std::optional<QString>(const QString& file)>;

    // Moves every file to the freedesktop Trash, all or nothing: a set that
    // changed before the call moves nothing (and raises nothing); a failure
    // half-way puts the files already moved back (never over something that
    // appeared meanwhile) and throws TrashError. A move that returns no place
    // is such a failure, and its error names that file.
    void moveToTrash() const;
    void moveToTrash(const TrashMove& trash) const;

    // The freedesktop Trash move: QFile::moveToTrash.
    static std::optional<QString> trashFile(const QString& file);
    // Puts a trashed item back at `original` with an exclusive rename and
    // drops its ".trashinfo" entry; false when the rename fails.
    static bool putBack(const QString& trashed, const QString& original);

    static std::optional<Stamp> stampOf(const QString& file);

private:
    std::vector<std::pair<QString, Stamp>> originals_;
};

}  // namespace halvern
