/*
 * Measures files and folders and collects the names in them that Windows would refuse or confuse.
 * inspect keeps pending items on a stack: each popped item is counted and, under the Windows
 * rules, its name is checked; a folder is then listed, its entries are compared with each other
 * for collisions, and they join the stack. Names travel as raw bytes for the system calls and as
 * QString for checks and messages. A failed stat or listing raises a counter and the walk goes on.
 */
#include "creation/CompressionInputAudit.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "foundation/HalvernText.h"
#include "protocol/Cancellation.h"
#include "protocol/FileDescriptor.h"

namespace halvern {

namespace {

const char* const invalidCharacterMessage = HALVERN_TEXT("名称含 Windows 不允许的字符");
const char* const reservedMessage = HALVERN_TEXT("Windows 保留的设备名");
const char* const trailingMessage = HALVERN_TEXT("文件名以空格或点结尾");
const char* const longNameMessage = HALVERN_TEXT("名称超过 255 个 UTF-16 代码单元");
const char* const longPathMessage = HALVERN_TEXT("部分 Windows 解压工具可能无法处理此长路径");
const char* const collisionMessage = HALVERN_TEXT("Windows 下可能与同目录的另一名称冲突");

// Upper case only, because nameProblems upper-cases the part it looks up. COM and LPT count with
// the digits 1 to 9 and with the superscripts ¹, ² and ³.
const QSet<QString>& reservedNames() {
    static const QSet<QString> names = [] {
        QSet<QString> set = {QStringLiteral("CON"),  QStringLiteral("PRN"),    QStringLiteral("AUX"),
                             QStringLiteral("NUL"),  QStringLiteral("CONIN$"), QStringLiteral("CONOUT$"),
                             QStringLiteral("COM¹"), QStringLiteral("COM²"),   QStringLiteral("COM³"),
                             QStringLiteral("LPT¹"), QStringLiteral("LPT²"),   QStringLiteral("LPT³")};
        for (int digit = 1; digit <= 9; ++digit) {
            set.insert(QStringLiteral("COM%1").arg(digit));
            set.insert(QStringLiteral("LPT%1").arg(digit));
        }
        return set;
    }();
    return names;
}

bool invalidCharacter(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || u == '<' || u == '>' || u == ':' || u == '"' || u == '/' || u == '\\' || u == '|' ||
           u == '?' || u == '*';
}

struct Item {
    std::string path;
    // Starts with the source's own name: y.txt in the source /home/a/docs gives "docs/y.txt".
    // Warnings show this text and the path length is measured on it.
    QString relative;
    QString name;
    // False when the status could not be read; mode and size then stay 0 and mean nothing.
    bool readable = false;
    mode_t mode = 0;
    int64_t size = 0;
};

// With dirFd >= 0 the status is looked up by entry inside that open folder; with -1 entry is
// unused and the full path serves, as for the sources.
Item statItem(std::string path, QString relative, QString name, int dirFd, const char* entry) {
    Item item{std::move(path), std::move(relative), std::move(name)};
    struct stat status {};
    const int rc = dirFd >= 0 ? ::fstatat(dirFd, entry, &status, AT_SYMLINK_NOFOLLOW)
                              : ::fstatat(AT_FDCWD, item.path.c_str(), &status, AT_SYMLINK_NOFOLLOW);
    if (rc == 0) {
        item.readable = true;
        item.mode = status.st_mode;
        item.size = status.st_size;
    }
    return item;
}

// The first name to claim a key passes and each later one is warned about. Entries come sorted by
// bytes, so for "README" and "readme" the warning falls on "readme".
void recordCollisions(CompressionInputAudit& audit, const std::vector<Item>& items, size_t from) {
    QSet<QString> claimed;
    for (size_t i = from; i < items.size(); ++i) {
        const QString key = CompressionInputAudit::collisionKey(items[i].name);
        if (claimed.contains(key))
            audit.warn(items[i].relative, halvernText(QString::fromUtf8(collisionMessage)));
        else
            claimed.insert(key);
    }
}

// The entries of one folder in byte order with their status; false when it cannot be listed.
bool listFolder(const Item& folder, bool ignoreMetadata, const std::vector<std::string>& patterns,
                std::vector<Item>& out) {
    // O_NOFOLLOW and O_DIRECTORY make the open fail if the folder was replaced by a link or a file
    // since its status was read.
    tessiva::FileDescriptor fd(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    DIR* dir = ::fdopendir(fd.fd());
    if (!dir) return false;
    // The DIR owns the descriptor from here and closedir closes it, so fd must give it up or it
    // would be closed twice. dirFd stays usable until closedir, which therefore comes after the
    // stat loop.
    const int dirFd = fd.release();
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only errno tells them apart. After an
    // error the partial list is dropped and the folder counts as unreadable.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        names.emplace_back(n);
    }
    const bool ok = errno == 0;
    if (!ok) {
        ::closedir(dir);
        return false;
    }
    // readdir gives no fixed order; sorting fixes both the order of the warnings and which of two
    // colliding names gets one.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const QString name = QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
        if (ignoreMetadata && CompressionInputAudit::isMetadataName(name)) continue;
        // An entry left out here is never stat'ed, counted or checked for collisions, and for a
        // folder that holds for everything below it. With flags 0 a leading dot is not special, so
        // "*.log" also matches ".log".
        if (std::any_of(patterns.begin(), patterns.end(),
                        [&](const std::string& p) { return ::fnmatch(p.c_str(), n.c_str(), 0) == 0; }))
            continue;
        // The path is built from the raw bytes n, not from name: bytes that are not valid UTF-8
        // are replaced in the QString, and such a path would no longer open.
        out.push_back(statItem(folder.path + "/" + n, folder.relative + QLatin1Char('/') + name, name, dirFd,
                               n.c_str()));
    }
    ::closedir(dir);
    return true;
}

}  // namespace

bool CompressionInputAudit::isMetadataName(const QString& name) {
    return name == QLatin1String("__MACOSX") || name == QLatin1String(".DS_Store") ||
           name.startsWith(QLatin1String("._"));
}

QString CompressionInputAudit::collisionKey(const QString& name) {
    // Composing first lets both spellings of an accented letter meet in one key. "Readme. "
    // becomes "README. " and then "README", as the loop strips dots and spaces in any mix.
    QString key = name.normalized(QString::NormalizationForm_C).toUpper();
    qsizetype end = key.size();
    while (end > 0 && (key[end - 1] == QLatin1Char('.') || key[end - 1] == QLatin1Char(' '))) --end;
    key.truncate(end);
    return key;
}

QStringList CompressionInputAudit::nameProblems(const QString& name, const QString& relativePath) {
    QStringList problems;
    if (std::any_of(name.begin(), name.end(), invalidCharacter))
        problems << halvernText(QString::fromUtf8(invalidCharacterMessage));
    // Only the part before the first dot counts, without blanks around it: "nul .tar.gz" gives
    // "nul ", then "NUL", which is reserved. ".con" gives an empty base and passes.
    QString base =
        name.left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    qsizetype first = 0, last = base.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(base[first])) ++first;
    while (last > first && blank(base[last - 1])) --last;
    base = base.mid(first, last - first).toUpper();
    if (reservedNames().contains(base)) problems << halvernText(QString::fromUtf8(reservedMessage));
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        problems << halvernText(QString::fromUtf8(trailingMessage));
    // QString::size() counts UTF-16 code units, so a character outside the basic plane counts as
    // two. 255 units pass and 256 are reported; for the path below, 259 pass and 260 are reported.
    if (name.size() > 255) problems << halvernText(QString::fromUtf8(longNameMessage));
    if (relativePath.size() >= 260) problems << halvernText(QString::fromUtf8(longPathMessage));
    return problems;
}

void CompressionInputAudit::warn(const QString& relativePath, const QString& message) {
    // Counts past the kept texts: 25 problems leave warningCount at 25 and 18 strings in the list.
    ++warningCount;
    if (warnings.size() < keptWarnings) warnings << relativePath + QStringLiteral(" · ") + message;
}

CompressionInputAudit CompressionInputAudit::inspect(const QStringList& sources, bool windows,
                                                     bool ignoreMetadata, const QStringList& rules) {
    CompressionInputAudit audit;
    std::vector<std::string> patterns;
    for (const QString& rule : rules) patterns.push_back(rule.toStdString());
    std::vector<Item> work;
    for (const QString& source : sources) {
        const QString name = QFileInfo(source).fileName();
        work.push_back(statItem(source.toStdString(), name, name, -1, nullptr));
    }
    // The sources are compared with each other, though they may come from different folders, since
    // their relative paths all begin at the same top level.
    if (windows) recordCollisions(audit, work, 0);
    std::vector<Item> listed;
    while (!work.empty()) {
        // Checked once per item, so a cancelled walk throws from here and its partial audit is
        // lost.
        tessiva::Task::checkCancellation();
        Item item = std::move(work.back());
        work.pop_back();
        if (!item.readable) {
            ++audit.unreadable;
            continue;
        }
        ++audit.examined;
        if (windows)
            for (const QString& problem : nameProblems(item.name, item.relative))
                audit.warn(item.relative, problem);
        // A link is counted and its name checked, but it adds no size and its target is not
        // visited.
        if (S_ISLNK(item.mode)) continue;
        if (S_ISREG(item.mode)) {
            // Adding at most the room left keeps the sum from overflowing: with 10 bytes of room,
            // a file of 25 adds 10.
            const int64_t room = std::numeric_limits<int64_t>::max() - audit.size;
            audit.size += std::min(room, std::max<int64_t>(item.size, 0));
            continue;
        }
        if (!S_ISDIR(item.mode)) continue;
        listed.clear();
        if (!listFolder(item, ignoreMetadata, patterns, listed)) {
            // This folder was already counted in examined, so it appears in both counters; an item
            // whose status failed appears only in unreadable.
            ++audit.unreadable;
            continue;
        }
        if (windows) recordCollisions(audit, listed, 0);
        for (Item& entry : listed) work.push_back(std::move(entry));
    }
    return audit;
}

}  // namespace halvern
