#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "protocol/ArchiveMounts.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/SafeRemove.h"
#include "workspace/extraction/ExtractionFileSystem.h"
#include "workspace/extraction/ExtractionLayout.h"

namespace halvern::ExtractionLayout {

using namespace ExtractionFiles;

namespace {

// Gives `name` inside the folder open at `dirFd` mode 0700 when it is a
// real folder on `device`; true when it is one. The change goes through an
// O_PATH descriptor of the very entry examined, so a name swapped for a link
// meanwhile is never followed.
bool openUp(int dirFd, const char* name, dev_t device) {
    const int pathFd = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0) return false;
    struct stat st {};
    const bool folder = ::fstat(pathFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device;
    if (folder) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(pathFd);
        ::chmod(self.constData(), 0700);
    }
    ::close(pathFd);
    return folder;
}

// Gives every real folder at and below `folder` mode 0700, so that folders
// an archive stored without write or search permission can be emptied.
// Links are never followed, other file systems never entered, and whatever
// cannot be reached is skipped.
void openUpFolders(const QByteArray& folder) {
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash < 0) return;
    const QByteArray parent = slash == 0 ? QByteArray("/") : folder.left(slash);
    const QByteArray name = folder.mid(slash + 1);
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return;
    struct stat top {};
    const bool real = ::fstatat(parentFd, name.constData(), &top, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISDIR(top.st_mode) && openUp(parentFd, name.constData(), top.st_dev);
    const int rootFd =
        real ? ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    ::close(parentFd);
    if (rootFd < 0) return;

    // Pending folders are kept as paths below the root and reopened one
    // component at a time, so wide trees do not use up descriptors.
    std::vector<std::vector<std::string>> pending{{}};
    while (!pending.empty()) {
        const std::vector<std::string> parts = std::move(pending.back());
        pending.pop_back();
        const int fd = openFolderBelow(rootFd, parts);
        if (fd < 0) continue;
        std::vector<QByteArray> names;
        try {
            names = listNamesAt(fd, QString());
        } catch (...) {
        }
        for (const QByteArray& entry : names) {
            if (!openUp(fd, entry.constData(), top.st_dev)) continue;
            std::vector<std::string> child = parts;
            child.push_back(entry.toStdString());
            pending.push_back(std::move(child));
        }
        ::close(fd);
    }
    ::close(rootFd);
}

}  // namespace

void removePrivateStage(const QString& folder) noexcept {
    try {
        const QByteArray path = native(folder);
        const std::filesystem::path fsPath(path.toStdString());
        const auto mounts = tessiva::ArchiveMounts::below(fsPath);
        if (mounts && mounts->empty()) {
            if (!tessiva::removeTreeNoFollow(fsPath)) {
                openUpFolders(path);
                tessiva::removeTreeNoFollow(fsPath);
            }
        }
        tessiva::ArchiveStageReceipt::forget(fsPath);
    } catch (...) {
    }
}

}  // namespace halvern::ExtractionLayout
