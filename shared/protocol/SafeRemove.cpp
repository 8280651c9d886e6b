#include "protocol/SafeRemove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "protocol/FolderEntries.h"
#include "protocol/PathText.h"

namespace tessiva {

namespace {

// What identifies one folder and the mount it lives on.
struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t mount = 0;  // mount id; 0 when the kernel does not report it
    uint64_t size = 0;
    bool hasMount = false;
    bool directory = false;
    uint32_t mode = 0;
    uint32_t uid = 0;
};

bool identify(int dirfd, const char* name, int flags, Identity& out) {
    struct statx st {};
    if (::statx(dirfd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID | STATX_SIZE, &st) != 0)
        return false;
    out.device = static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
    out.inode = st.stx_ino;
    out.hasMount = (st.stx_mask & STATX_MNT_ID) != 0;
    out.mount = out.hasMount ? st.stx_mnt_id : 0;
    out.size = st.stx_size;
    out.directory = S_ISDIR(st.stx_mode);
    out.mode = st.stx_mode;
    out.uid = st.stx_uid;
    return true;
}

// A folder of ours without owner read, write or search permission (archives
// carry such modes) is opened up before it is emptied. The change goes
// through an O_PATH descriptor of the very folder that was identified, so a
// name swapped for a link meanwhile is never followed.
void openUp(int dirfd, const char* name, const Identity& folder) {
    if ((folder.mode & S_IRWXU) == S_IRWXU || folder.uid != ::geteuid()) return;
    int pathFd = ::openat(dirfd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0) return;
    Identity opened;
    if (identify(pathFd, "", AT_EMPTY_PATH, opened) && opened.directory && opened.inode == folder.inode &&
        opened.device == folder.device) {
        const std::string self = "/proc/self/fd/" + std::to_string(pathFd);
        ::chmod(self.c_str(), (folder.mode & 07777) | S_IRWXU);
    }
    ::close(pathFd);
}

// Same file system and same mount (a bind mount of the same file system
// keeps st_dev, but not the mount id).
bool sameMount(const Identity& a, const Identity& b) {
    if (a.device != b.device) return false;
    if (a.hasMount && b.hasMount && a.mount != b.mount) return false;
    return true;
}

int openFolder(int dirfd, const char* name) {
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

using Child = FolderEntry;

// The children of the folder open at fd; a listing that breaks off leaves the rest, which
// the removal of the folder itself then reports.
std::vector<Child> listChildren(int fd) {
    std::vector<Child> children;
    (void)readFolder(fd, children);
    return children;
}

// What a walk does with what it meets. The walk itself never follows a link
// and never enters another mount, whatever the visitor does.
class Visitor {
public:
    virtual ~Visitor() = default;
    // A child its folder entry calls neither a folder nor unknown: true when
    // dealt with without a stat of its own.
    virtual bool byType(int, const Child&) { return false; }
    // A child that is not a folder, with its status.
    virtual void file(int dirfd, const std::string& name, const Identity& identity) = 0;
    // A folder on another device or mount, left alone with everything below it.
    virtual void mountPoint() {}
    // About to open a folder of the walk.
    virtual void entering(int, const std::string&, const Identity&) {}
    // A folder that could not be opened, with the errno.
    virtual void unopened(int) {}
    // A folder whose children were all visited, named in the folder open at dirfd.
    virtual void left(int, const std::string&) {}
};

struct Frame {
    Identity identity;
    std::string name;  // this folder's name inside its parent
    std::vector<Child> children;
    size_t next = 0;
};

// Walks the folder open at fd (whose identity is root), depth first, and
// closes fd. Holds one descriptor at a time, whatever the depth: going back
// up reopens ".." and checks that it is still the folder it came from.
// False when the tree moved under the walk and it stopped.
bool walkFolder(int fd, const Identity& root, Visitor& visitor) {
    std::vector<Frame> stack;
    stack.push_back(Frame{root, {}, listChildren(fd), 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.children.size()) {
            const Child& entry = frame.children[frame.next++];
            if (visitor.byType(fd, entry)) continue;
            const std::string name = entry.name;
            Identity child;
            if (!identify(fd, name.c_str(), 0, child)) continue;
            if (!sameMount(child, root)) {
                // A folder or a file mounted here: not the walk's.
                visitor.mountPoint();
                continue;
            }
            if (!child.directory) {
                visitor.file(fd, name, child);
                continue;
            }
            visitor.entering(fd, name, child);
            int childFd = openFolder(fd, name.c_str());
            if (childFd < 0) {
                visitor.unopened(errno);
                continue;
            }
            Identity opened;
            if (!identify(childFd, "", AT_EMPTY_PATH, opened) || !opened.directory ||
                opened.inode != child.inode || !sameMount(opened, root)) {
                ::close(childFd);
                continue;
            }
            ::close(fd);
            fd = childFd;
            stack.push_back(Frame{opened, name, listChildren(fd), 0});
            continue;
        }
        const std::string finished = frame.name;
        stack.pop_back();
        if (stack.empty()) break;
        int parentFd = openFolder(fd, "..");
        Identity parent;
        if (parentFd < 0 || !identify(parentFd, "", AT_EMPTY_PATH, parent) ||
            parent.inode != stack.back().identity.inode || parent.device != stack.back().identity.device) {
            // The tree moved under us: stop rather than guess where we are.
            if (parentFd >= 0) ::close(parentFd);
            ::close(fd);
            return false;
        }
        ::close(fd);
        fd = parentFd;
        visitor.left(fd, finished);
    }
    ::close(fd);
    return true;
}

// The first errno that kept something in place.
struct FirstError {
    int code = 0;
    void note(int error) {
        if (code == 0 && error != 0 && error != ENOENT) code = error;
    }
};

class Remover final : public Visitor {
public:
    explicit Remover(FirstError& error) : error_(error) {}
    // unlinkat without AT_REMOVEDIR never removes a folder and never follows a link. A name
    // that turns out to be a folder after all (replaced since the listing) is looked at as an
    // unknown one.
    bool byType(int dirfd, const Child& child) override {
        if (child.type == DT_DIR || child.type == DT_UNKNOWN) return false;
        if (::unlinkat(dirfd, child.name.c_str(), 0) == 0) return true;
        if (errno == EISDIR || errno == EPERM) return false;
        error_.note(errno);
        return true;
    }
    void file(int dirfd, const std::string& name, const Identity&) override {
        if (::unlinkat(dirfd, name.c_str(), 0) != 0) error_.note(errno);
    }
    void mountPoint() override { error_.note(EBUSY); }
    void entering(int dirfd, const std::string& name, const Identity& folder) override {
        openUp(dirfd, name.c_str(), folder);
    }
    void unopened(int error) override { error_.note(error); }
    void left(int dirfd, const std::string& name) override {
        if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) error_.note(errno);
    }

private:
    FirstError& error_;
};

class Counter final : public Visitor {
public:
    explicit Counter(CountedFiles* counted = nullptr) : counted_(counted) {}
    void file(int, const std::string&, const Identity& identity) override { add(identity); }
    void add(const Identity& identity) {
        if (counted_ && !counted_->insert(identity.device, identity.inode)) return;
        total += identity.size;
    }
    uint64_t total = 0;

private:
    CountedFiles* counted_;
};

bool removeTree(const std::filesystem::path& path, FirstError& error) {
    const std::string full = withoutTrailingSlashes(path.native());
    if (full.empty() || full == "/") {
        error.note(EINVAL);
        return false;
    }
    const std::string name = lastComponent(full);
    if (name.empty() || name == "." || name == "..") {
        error.note(EINVAL);
        return false;
    }
    const size_t slash = full.rfind('/');
    const std::string parentPath = slash == std::string::npos
                                       ? std::string(".")
                                       : (slash == 0 ? std::string("/") : full.substr(0, slash));
    int parentFd = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        error.note(errno);
        return errno == ENOENT;
    }
    Identity top;
    if (!identify(parentFd, name.c_str(), 0, top)) {
        const int code = errno;
        ::close(parentFd);
        error.note(code);
        return code == ENOENT;
    }
    if (!top.directory) {
        // A file or a link: unlink the name itself, never its target.
        const bool removed = ::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
        if (!removed) error.note(errno);
        ::close(parentFd);
        return removed;
    }
    Identity parent;
    if (!identify(parentFd, "", AT_EMPTY_PATH, parent) || !sameMount(parent, top)) {
        // The folder is itself a mount point: nothing of it is ours to remove.
        ::close(parentFd);
        error.note(EBUSY);
        return false;
    }
    openUp(parentFd, name.c_str(), top);
    int fd = openFolder(parentFd, name.c_str());
    if (fd >= 0) {
        Identity opened;
        if (identify(fd, "", AT_EMPTY_PATH, opened) && opened.inode == top.inode && sameMount(opened, top)) {
            Remover remover(error);
            walkFolder(fd, opened, remover);
        } else {
            ::close(fd);
        }
    } else {
        error.note(errno);
    }
    const bool removed = ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    if (!removed) error.note(errno);
    ::close(parentFd);
    return removed;
}

}  // namespace

bool removeTreeNoFollow(const std::filesystem::path& path, int* firstError) noexcept {
    FirstError error;
    bool removed = false;
    try {
        removed = removeTree(path, error);
    } catch (...) {
        error.note(ENOMEM);
    }
    if (firstError) *firstError = removed ? 0 : (error.code != 0 ? error.code : EIO);
    return removed;
}

namespace {

uint64_t countTree(const std::filesystem::path& path, CountedFiles* counted) noexcept {
    try {
        const std::string full = withoutTrailingSlashes(path.native());
        if (full.empty()) return 0;
        Identity top;
        if (!identify(AT_FDCWD, full.c_str(), 0, top)) return 0;
        Counter counter(counted);
        if (!top.directory) {
            counter.add(top);
            return counter.total;
        }
        const int fd = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return 0;
        Identity opened;
        if (!identify(fd, "", AT_EMPTY_PATH, opened) || opened.inode != top.inode ||
            !sameMount(opened, top)) {
            ::close(fd);
            return 0;
        }
        walkFolder(fd, opened, counter);
        return counter.total;
    } catch (...) {
        return 0;
    }
}

}  // namespace

bool CountedFiles::insert(uint64_t device, uint64_t inode) {
    if (device == 0 && inode == 0) {
        if (zeroKey_) return false;
        zeroKey_ = true;
        ++count_;
        return true;
    }
    // Kept at most half full, so that a probe ends within a few slots.
    if ((count_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old(std::max<size_t>(slots_.size() * 2, 4096));
        old.swap(slots_);
        count_ = zeroKey_ ? 1 : 0;
        for (const Slot& slot : old)
            if (slot.device != 0 || slot.inode != 0) insert(slot.device, slot.inode);
    }
    uint64_t hash = (device * 0x9E3779B97F4A7C15ULL) ^ inode;
    hash ^= hash >> 31;
    hash *= 0xBF58476D1CE4E5B9ULL;
    hash ^= hash >> 29;
    const size_t mask = slots_.size() - 1;
    for (size_t index = hash & mask;; index = (index + 1) & mask) {
        Slot& slot = slots_[index];
        if (slot.device == 0 && slot.inode == 0) {
            slot = Slot{device, inode};
            ++count_;
            return true;
        }
        if (slot.device == device && slot.inode == inode) return false;
    }
}

uint64_t treeBytesNoFollow(const std::filesystem::path& path) noexcept { return countTree(path, nullptr); }

uint64_t treeBytesNoFollow(const std::filesystem::path& path, CountedFiles& counted) noexcept {
    return countTree(path, &counted);
}

}  // namespace tessiva
