/*
 * Judges whether a file could run code, strips execute bits from a file or a whole folder tree,
 * and provides the process-wide hooks through which members are opened, revealed or previewed. The
 * judgement combines the first bytes, the MIME type by name and by content, and the file suffix;
 * one hit is enough. The tree walk works relative to open folder descriptors and is best effort:
 * what cannot be read is passed over and no error reaches the caller.
 */
#include "workspace/model/MemberOpening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QFile>
#include <QMimeDatabase>
#include <QUrl>
#include <string>
#include <vector>

#include "platform/FileManager.h"
#include "workspace/extraction/ExtractionFileSystem.h"

namespace halvern {

namespace {

class DesktopOpener final : public Opener {
public:
    bool open(const QString& file) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(file)); }
};

// Types whose default application runs them (or whose opener may): every
// type derived from one of these counts too.
const char* const kRunnableTypes[] = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-pie-executable",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-iso9660-appimage",
    "application/vnd.appimage",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/x-java-archive",
    "application/java-archive",
    "application/x-perl",
    "application/x-ruby",
    "text/x-python",
    "text/x-python3",
    "application/x-python-bytecode",
};

// Going through inherits() also catches subtypes that the table does not list.
bool runnableType(const QMimeType& type) {
    for (const char* name : kRunnableTypes)
        if (type.inherits(QString::fromLatin1(name))) return true;
    return false;
}

// "#!" at the start, or an ELF header: whatever the name says.
bool runnableContent(const QString& file) {
    QFile in(file);
    // An unreadable file gives no answer here; runsCode still goes on to the checks by type and
    // suffix.
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = in.read(4);
    // The literal is split because "\x7fELF" would read the E as another hex digit. The explicit
    // length 4 compares the whole head, so a shorter file never matches.
    return head.startsWith("#!") || head == QByteArray(
                                                "\x7f"
                                                "ELF",
                                                4);
}

// `name` is relative to `dirFd`, or an ordinary path with AT_FDCWD. Anything but a regular file is
// left alone, links included.
void clearBitsAt(int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 0111) == 0) return;
    // The entry may have changed since the check above: O_NOFOLLOW refuses a link put in its
    // place, and O_NONBLOCK keeps a FIFO from hanging the open. The mask then drops just the three
    // execute bits, so 0755 becomes 0644.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    ::fchmod(fd, st.st_mode & 07666);
    ::close(fd);
}

}  // namespace

std::shared_ptr<Opener> desktopOpener() { return std::make_shared<DesktopOpener>(); }

bool runsCode(const QString& file) {
    static const QMimeDatabase database;
    if (runnableContent(file)) return true;
    // Name and content are asked separately because they can disagree: a runnable type found
    // either way counts.
    if (runnableType(database.mimeTypeForFile(file, QMimeDatabase::MatchExtension))) return true;
    if (runnableType(database.mimeTypeForFile(file, QMimeDatabase::MatchContent))) return true;
    // An AppImage is named so far more often than its type is recognised.
    return file.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive);
}

void clearExecuteBits(const QString& path) noexcept {
    try {
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        // With lstat a link given as `path` is seen as the link itself and ends up in clearBitsAt,
        // which ignores it.
        if (::lstat(native.constData(), &st) != 0) return;
        if (!S_ISDIR(st.st_mode)) {
            clearBitsAt(AT_FDCWD, native.constData());
            return;
        }
        const int rootFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (rootFd < 0) return;
        // Starts with one empty list of parts, which stands for the root itself. Folders wait as
        // name parts, not as open descriptors, so a wide or deep tree does not use up the
        // descriptor limit.
        std::vector<std::vector<std::string>> pending{{}};
        while (!pending.empty()) {
            const std::vector<std::string> parts = std::move(pending.back());
            pending.pop_back();
            const int fd = ExtractionFiles::openFolderBelow(rootFd, parts);
            if (fd < 0) continue;
            std::vector<QByteArray> names;
            try {
                // A folder that cannot be listed yields no names; catching here rather than
                // outside lets its descriptor be closed and the walk go on.
                names = ExtractionFiles::listNamesAt(fd, path);
            } catch (...) {
            }
            for (const QByteArray& name : names) {
                struct stat child {};
                if (::fstatat(fd, name.constData(), &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
                // Comparing the device with the root's keeps the walk off mounted file systems.
                // Such a folder falls to the else branch, where clearBitsAt ignores it.
                if (S_ISDIR(child.st_mode) && child.st_dev == st.st_dev) {
                    std::vector<std::string> next = parts;
                    next.push_back(name.toStdString());
                    pending.push_back(std::move(next));
                } else {
                    clearBitsAt(fd, name.constData());
                }
            }
            ::close(fd);
        }
        ::close(rootFd);
    } catch (...) {
    }
}

namespace {
MemberServices makeDefaults() {
    MemberServices services;
    services.opener = desktopOpener();
    services.reveal = [](const QStringList& files) {
        QList<QUrl> urls;
        for (const QString& file : files) urls << QUrl::fromLocalFile(file);
        revealInFileManager(urls);
    };
    // Empty lambdas rather than unset functions: calling an unset std::function throws
    // std::bad_function_call, so callers need no check while no preview cache is plugged in.
    services.previewShow = [](const QString&, const QString&, const QUuid&) {};
    services.previewClaim = [](const QString&) {};
    services.previewHide = [](const QUuid&) {};
    return services;
}
}  // namespace

MemberServices& memberServices() {
    // Built on the first call and returned by reference, so a hook replaced by one caller is seen
    // by all later ones.
    static MemberServices services = makeDefaults();
    return services;
}

}  // namespace halvern
