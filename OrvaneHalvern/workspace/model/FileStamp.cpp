/*
 * Takes size, modification time and inode number from a single stat call, so all describe the same
 * moment; a failed call leaves them all absent.
 */
#include "workspace/model/FileStamp.h"

#include <sys/stat.h>

#include <QFile>

namespace halvern {

FileStamp FileStamp::of(const QString& path) {
    FileStamp stamp;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return stamp;
    stamp.size = int64_t(st.st_size);
    stamp.date = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    stamp.number = uint64_t(st.st_ino);
    return stamp;
}

}  // namespace halvern
