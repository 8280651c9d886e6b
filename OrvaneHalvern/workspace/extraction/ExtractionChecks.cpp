/*
 * Validates member paths and checks that an extracted tree contains no link that leaves it, loops
 * or leads nowhere. Paths are normalized before extraction, located afterwards without passing
 * through links, and the item found is then scanned. The scan records all links first and resolves
 * them on the recorded text, and only then lets the system follow them to prove that the targets
 * exist. Every refusal is thrown as an error, so a normal return means the check passed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/HalvernText.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/Cancellation.h"
#include "protocol/FileDescriptor.h"
#include "protocol/FolderEntries.h"
#include "protocol/LinkChain.h"
#include "protocol/PathText.h"
#include "workspace/extraction/ExtractionFileSystem.h"
#include "workspace/extraction/ExtractionLayout.h"

namespace halvern::ExtractionLayout {

using namespace ExtractionFiles;

namespace {

// Bounds the walk from one link to the next, so that a pair such as a -> b and b -> a ends with an
// outcome instead of running on.
constexpr int substitutionLimit = 40;

std::vector<std::string> components(const std::string& path) {
    return tessiva::pathComponents<std::string>(path);
}

// A refusal naming the member path it is about.
[[noreturn]] void refuseAt(const char* key, const std::string& relative) {
    throw tessiva::ArchiveIPCError(
        halvernFormat(QString::fromUtf8(key), QString::fromStdString(relative)).toStdString());
}

// An open folder below the root, closed when it goes out of scope.
class FolderHandle {
public:
    FolderHandle(int rootFd, const std::vector<std::string>& relative)
        : fd_(openFolderBelow(rootFd, relative)) {
        // errno is kept at once, because later calls may overwrite it before the caller asks for
        // the reason.
        if (!fd_) error_ = errno;
    }
    int fd() const { return fd_.fd(); }
    int error() const { return error_; }

private:
    tessiva::FileDescriptor fd_;
    int error_ = 0;
};

// readlinkat neither ends the text with a null nor reports that it was cut, so a completely filled
// buffer is taken as possibly cut. A target of 300 bytes fills the first 256, is read again with
// 512 and then trimmed to 300.
std::string readLinkAt(int dirFd, const std::string& name, const QString& where) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t got = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
        if (got < 0) throwSystemError(errno, where);
        if (size_t(got) < target.size()) {
            target.resize(size_t(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

// Empty and "." parts are dropped, so "a//./b/" becomes "a/b". Any ".." is refused, even in
// "a/../b", which would stay inside; so are a leading slash, a backslash, a null character and a
// path with no parts left, such as ".".
QString normalizedPath(const QString& path) {
    const bool invalid =
        path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0')) || path.contains(QLatin1Char('\\'));
    QStringList parts;
    bool climbs = false;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) climbs = true;
        parts << part;
    }
    if (invalid || climbs || parts.isEmpty()) refuse(HALVERN_TEXT("选中项目的归档路径无效。"));
    return parts.join(QLatin1Char('/'));
}

// For "a/b" the root and "root/a" must both be real folders before the next part is appended. The
// last part only has to exist and may itself be a link, which checkLinks() then refuses.
QString item(const QString& path, const QString& root) {
    QString location = root;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        struct stat st {};
        if (::lstat(native(location).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            refuse(HALVERN_TEXT("所选路径经过链接或不存在的文件夹。"));
        location += QLatin1Char('/') + part;
    }
    struct stat st {};
    if (::lstat(native(location).constData(), &st) != 0) refuse(HALVERN_TEXT("所选项目没有成功解压。"));
    return location;
}

void checkLinks(const QString& root) {
    const QByteArray rootPath = native(root);
    struct stat st {};
    if (::lstat(rootPath.constData(), &st) != 0) refuse(HALVERN_TEXT("解压结果已不存在。"));
    // A link exported alone has no tree around it in which its target could be checked.
    if (S_ISLNK(st.st_mode)) refuse(HALVERN_TEXT("单独导出的符号链接缺少可验证的目标。"));
    if (!S_ISDIR(st.st_mode)) return;

    // O_NOFOLLOW makes the open fail if the name has become a link since the lstat above.
    const tessiva::FileDescriptor rootFolder(
        ::open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFolder) throwSystemError(errno, root);
    const int rootFd = rootFolder.fd();

    // 1. Walk the tree (links never followed) and record every link.
    std::unordered_map<std::string, std::string> links;
    // The empty string stands for the root itself. Each folder is reopened from the root by its
    // relative path, so a deep tree needs neither recursion nor a growing number of open
    // descriptors.
    std::vector<std::string> stack{std::string()};
    while (!stack.empty()) {
        const std::string relative = std::move(stack.back());
        stack.pop_back();
        const std::vector<std::string> parts = components(relative);
        FolderHandle folder(rootFd, parts);
        const QString where =
            relative.empty() ? root : root + QLatin1Char('/') + QString::fromStdString(relative);
        if (folder.fd() < 0) throwSystemError(folder.error(), where);
        std::vector<tessiva::FolderEntry> entries;
        if (const int error = tessiva::readFolder(folder.fd(), entries)) throwSystemError(error, where);
        for (tessiva::FolderEntry& entry : entries) {
            tessiva::Task::checkCancellation();
            const std::string& name = entry.name;
            const std::string path = relative.empty() ? name : relative + '/' + name;
            // The folder entry's own type spares a stat of each of the many plain files; only a
            // file system that reports none is asked file by file.
            mode_t type = DTTOIF(entry.type);
            if (entry.type == DT_UNKNOWN) {
                struct stat child {};
                if (::fstatat(folder.fd(), name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0)
                    refuse(HALVERN_TEXT("无法验证解压结果。"));
                type = child.st_mode & S_IFMT;
            }
            if (S_ISDIR(type)) {
                stack.push_back(path);
            } else if (S_ISLNK(type)) {
                std::string target =
                    readLinkAt(folder.fd(), name, where + QLatin1Char('/') + QString::fromStdString(name));
                // An absolute target is refused even if it points into the tree, since it would
                // keep naming the old place once the tree is moved.
                if (!target.empty() && target.front() == '/')
                    refuseAt(HALVERN_TEXT("导出结果含有绝对符号链接：%@"), path);
                links.emplace(path, std::move(target));
            }
        }
    }

    // 2. Resolve every link on the recorded paths alone.
    for (const auto& [path, target] : links) {
        // This has to wait until the walk is complete, because a link may lead through another
        // that was recorded later. For a link at "a/b", the target "../c" stays inside as "c",
        // while "../../c" leaves the root.
        const tessiva::LinkWalk walk = tessiva::followLink(
            path, target,
            [&](const std::string& at) {
                const auto found = links.find(at);
                return found == links.end() ? nullptr : &found->second;
            },
            substitutionLimit);
        if (walk.outcome == tessiva::LinkWalk::Outcome::outside)
            refuseAt(HALVERN_TEXT("重新整理后的链接指向结果目录以外：%@"), path);
        if (walk.outcome == tessiva::LinkWalk::Outcome::tooLong)
            refuseAt(HALVERN_TEXT("导出结果中含有循环链接：%@"), path);
        // 3. The target must really exist.
        std::vector<std::string> folderParts = components(path);
        const std::string name = folderParts.back();
        folderParts.pop_back();
        FolderHandle folder(rootFd, folderParts);
        // The flag 0 makes fstatat follow the link, unlike during the walk, so a dangling link
        // fails here. The outcomes above come first so that a link found to lead outside is never
        // followed.
        struct stat reached {};
        if (folder.fd() < 0 || ::fstatat(folder.fd(), name.c_str(), &reached, 0) != 0)
            refuseAt(HALVERN_TEXT("链接在导出后没有可验证的目标：%@"), path);
    }
}

}  // namespace halvern::ExtractionLayout
