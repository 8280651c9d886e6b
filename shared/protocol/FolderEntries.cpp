/*
 * Lists an open folder through a duplicated descriptor, because closedir closes the one its stream
 * was given.
 */
#include "protocol/FolderEntries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessiva {

int readFolder(int fd, std::vector<FolderEntry>& entries) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    // The duplicate shares its position with fd: start from the beginning whatever was read.
    ::rewinddir(dir);
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, cleared here, tells
        // them apart, and at the end it gives the 0 returned.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            const int error = errno;
            ::closedir(dir);
            return error;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        entries.push_back(FolderEntry{name, entry->d_type});
    }
}

}  // namespace tessiva
