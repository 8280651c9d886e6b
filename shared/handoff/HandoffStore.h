#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace halvern::HandoffStore {

// The private folder of pending hand-offs:
// $XDG_RUNTIME_DIR/OrvaneHalvern/handoff/handoff, or the same below the private
// temporary base when XDG_RUNTIME_DIR is unset. Every folder on the way is
// opened without following links and must be a directory owned by the user
// with no group or other permission bits; a missing one is made 0700, an
// existing one is never changed.

// A descriptor that closes itself.
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : fd_(fd) {}
    Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// The store's base folder (XDG_RUNTIME_DIR or the private temporary base);
// empty when there is none.
QString basePath();

// The store folder, opened and checked; not open on any failure. With
// `create` false a missing folder is a failure.
Folder open(bool create);

// Writes `content` under `name` with a temporary name (exclusive, no links
// followed, 0600) and an exclusive rename; false when anything fails or the
// name is taken.
bool write(const Folder& folder, const QString& name, const QByteArray& content);

// Claims `name` by renaming it to a private name (of two readers only one wins)
// and reads it: a regular file owned by the user, mode 0600 exactly, one link,
// at most `limit` bytes. The claimed file is removed in every case. nullopt
// when there was no such file or any check failed.
std::optional<QByteArray> take(const Folder& folder, const QString& name, qint64 limit);

// Removes `name`; a missing file is fine.
void remove(const Folder& folder, const QString& name);

// Removes the store's files (finished, temporary or claimed) whose last
// change is more than `lifetime` seconds before `now` (seconds since 1970).
void removeOlderThan(const Folder& folder, double now, double lifetime);

}  // namespace halvern::HandoffStore
