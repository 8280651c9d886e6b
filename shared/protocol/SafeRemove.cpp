#include "protocol/SafeRemove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
    bool hasMount = false;
    bool directory = false;
    uint32_t mode = 0;
    uint32_t uid = 0;
};

bool identify(int dirfd, const char* name, int flags, Identity& out) {
    struct statx st {};
    if (::statx(dirfd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &st) != 0)
        return false;
    out.device = static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
    out.inode = st.stx_ino;
    out.hasMount = (st.stx_mask & STATX_MNT_ID) != 0;
    out.mount = out.hasMount ? st.stx_mnt_id : 0;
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

// Removes a child that its directory entry calls neither a folder nor unknown, without
// a stat of its own: unlinkat without AT_REMOVEDIR never removes a folder, and never
// follows a link. False when the name turned out to be a folder after all (it was
// replaced since the listing), so the caller looks at it as at an unknown one.
bool unlinkedByType(int dirfd, const Child& child) {
    if (child.type == DT_DIR || child.type == DT_UNKNOWN) return false;
    if (::unlinkat(dirfd, child.name.c_str(), 0) == 0) return true;
    return errno != EISDIR && errno != EPERM;
}

struct Frame {
    Identity identity;
    std::string name;  // this folder's name inside its parent
    std::vector<Child> children;
    size_t next = 0;
};

// Empties the folder open at fd (whose identity is root). Holds one
// descriptor at a time, whatever the depth: going back up reopens ".." and
// checks that it is still the folder it came from.
void emptyFolder(int fd, const Identity& root) {
    std::vector<Frame> stack;
    stack.push_back(Frame{root, {}, listChildren(fd), 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.children.size()) {
            const Child& entry = frame.children[frame.next++];
            if (unlinkedByType(fd, entry)) continue;
            const std::string name = entry.name;
            Identity child;
            if (!identify(fd, name.c_str(), 0, child)) continue;
            if (!child.directory) {
                ::unlinkat(fd, name.c_str(), 0);
                continue;
            }
            if (!sameMount(child, root)) continue;  // a mount point: leave it
            openUp(fd, name.c_str(), child);
            int childFd = openFolder(fd, name.c_str());
            if (childFd < 0) continue;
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
            return;
        }
        ::close(fd);
        fd = parentFd;
        ::unlinkat(fd, finished.c_str(), AT_REMOVEDIR);
    }
    ::close(fd);
}

}  // namespace

bool removeTreeNoFollow(const std::filesystem::path& path) noexcept {
    try {
        const std::string full = withoutTrailingSlashes(path.native());
        if (full.empty() || full == "/") return false;
        const std::string name = lastComponent(full);
        if (name.empty() || name == "." || name == "..") return false;
        const size_t slash = full.rfind('/');
        const std::string parentPath = slash == std::string::npos
                                           ? std::string(".")
                                           : (slash == 0 ? std::string("/") : full.substr(0, slash));
        int parentFd = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFd < 0) return errno == ENOENT;
        Identity top;
        if (!identify(parentFd, name.c_str(), 0, top)) {
            const bool gone = errno == ENOENT;
            ::close(parentFd);
            return gone;
        }
        if (!top.directory) {
            // A file or a link: unlink the name itself, never its target.
            const bool removed = ::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
            ::close(parentFd);
            return removed;
        }
        Identity parent;
        if (!identify(parentFd, "", AT_EMPTY_PATH, parent) || !sameMount(parent, top)) {
            // The folder is itself a mount point: nothing of it is ours to remove.
            ::close(parentFd);
            return false;
        }
        openUp(parentFd, name.c_str(), top);
        int fd = openFolder(parentFd, name.c_str());
        if (fd >= 0) {
            Identity opened;
            if (identify(fd, "", AT_EMPTY_PATH, opened) && opened.inode == top.inode &&
                sameMount(opened, top))
                emptyFolder(fd, opened);
            else
                ::close(fd);
        }
        bool removed = ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
        ::close(parentFd);
        return removed;
    } catch (...) {
        return false;
    }
}

}  // namespace tessiva
