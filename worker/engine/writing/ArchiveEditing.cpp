#include "engine/writing/ArchiveEditing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "engine/core/EngineErrors.h"
#include "engine/core/FileNames.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenList.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "engine/writing/ArchiveFileLock.h"
#include "engine/writing/StagedInputs.h"
#include "engine/writing/TarRevision.h"
#include "protocol/ArchiveFormats.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/FileCopy.h"
#include "protocol/FileDescriptor.h"
#include "protocol/InputFile.h"
#include "protocol/PathText.h"
#include "protocol/UserText.h"

namespace tessiva::ArchiveEngine {

namespace fs = std::filesystem;

namespace {

using Change = std::optional<std::pair<std::string, std::string>>;

constexpr const char* changedMessage = TESSIVA_TEXT("归档已由其他任务修改，请刷新后重试。");
constexpr const char* openMessage = TESSIVA_TEXT("无法打开待修改的归档。");
constexpr const char* invalidMessage = TESSIVA_TEXT("待编辑的归档无效。");
constexpr const char* renameMessage = TESSIVA_TEXT("原条目不存在、目标已存在，或者目标在原目录内。");
constexpr const char* missingMessage = TESSIVA_TEXT("待删除的条目已不存在。");

bool within(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
}

// The set of listed paths with the folder test of editing: a folder may be known only
// through its members.
class PathSet {
public:
    explicit PathSet(const std::vector<ArchiveEntry>& entries) {
        for (const ArchiveEntry& e : entries) paths_.insert(e.path);
    }
    bool has(const std::string& p) const {
        if (paths_.count(p)) return true;
        const std::string prefix = p + "/";
        auto it = paths_.lower_bound(prefix);
        return it != paths_.end() && it->starts_with(prefix);
    }
    const std::set<std::string>& paths() const { return paths_; }

private:
    std::set<std::string> paths_;
};

class LockedArchive {
public:
    explicit LockedArchive(const fs::path& path) : path_(path), fd_(openInputFile(path, O_NOFOLLOW)) {
        // A folder, FIFO or device is refused by its type before it is opened.
        if (!fd_)
            throw EngineFailure(userText(errno == EISDIR || errno == EINVAL ? invalidMessage : openMessage));
        waitForExclusiveLock(fd_.fd(), userText("无法锁定正在编辑的归档。"));
        locked_ = true;
        if (::fstat(fd_.fd(), &opened_) != 0 || !S_ISREG(opened_.st_mode)) {
            release();
            throw EngineFailure(userText(invalidMessage));
        }
        if (!unchanged()) {
            release();
            throw EngineFailure(userText(changedMessage));
        }
    }
    ~LockedArchive() { release(); }
    LockedArchive(const LockedArchive&) = delete;
    LockedArchive& operator=(const LockedArchive&) = delete;

    bool unchanged() const { return sameFile(path_, opened_, false); }
    const fs::path& path() const { return path_; }
    int fd() const { return fd_.fd(); }
    const struct stat& opened() const { return opened_; }

private:
    void release() {
        if (!fd_) return;
        if (locked_) ::flock(fd_.fd(), LOCK_UN);
        fd_.reset();
    }
    fs::path path_;
    FileDescriptor fd_;
    bool locked_ = false;
    struct stat opened_ {};
};

void copyArchive(const LockedArchive& archive, const fs::path& copy) {
    FileDescriptor out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) throw fs::filesystem_error("copy", copy, std::error_code(errno, std::generic_category()));
    copyData(archive.fd(), out.fd(), false);
    if (const int error = out.close(); error != 0 && error != EINTR)
        throw fs::filesystem_error("copy", copy, std::error_code(error, std::generic_category()));
}

constexpr const char* updateRule = "-up1q1r2x2y2z2w2";

std::vector<std::string> sevenSwitchesFor(const std::string& kind,
                                          const std::optional<std::string>& password) {
    std::vector<std::string> args = {"a",    "-t" + kind, "-snl", "-sse",    "-spd",
                                     "-ssc", "-bd",       "-y",   updateRule};
    if (password) {
        const std::vector<std::string> encryption = sevenEncryptionSwitches(kind);
        args.insert(args.end(), encryption.begin(), encryption.end());
    }
    return args;
}

void runSeven(const std::vector<std::string>& args, const std::optional<std::string>& password,
              const std::optional<fs::path>& cwd = std::nullopt) {
    CommandOptions options;
    options.password = password;
    options.cwd = cwd;
    command(seven(), args, options);
}

void testCopy(const std::string& kind, const fs::path& copy, const std::optional<std::string>& password) {
    runSeven({"t", "-t" + kind, "-bd", "--", copy.string()}, password);
}

// Members as 7zz stores them, so that rn and d are given names it matches: a member stored
// as "./a//b" is listed (and addressed by us) as "a/b", while 7zz only knows the stored form.
std::vector<EngineMember> storedMembers(const fs::path& copy, const std::optional<std::string>& password) {
    return sevenList(copy, password);
}

void editWithSeven(const std::string& kind, const LockedArchive& archive, const fs::path& work,
                   const fs::path& copy, const std::vector<fs::path>& adding, const std::string& folder,
                   const std::vector<std::string>& removing, const Change& change,
                   const std::optional<std::string>& password,
                   const std::optional<std::vector<ArchiveImport>>& imports) {
    // An edit that only adds leaves the archive where it is: 7zz reads the locked archive and
    // writes the new one straight into the work folder ("-u-" keeps it from touching the
    // archive), carrying the unchanged members over as they are stored where the format allows.
    // The full test of the result below covers every member, the carried ones included (a
    // damaged member fails it, and a damaged solid block fails its repacking), so the archive
    // needs no copy and no test of its own first. Renames and deletions edit a copy in place.
    const bool addOnly = !change && removing.empty();
    if (!addOnly) {
        copyArchive(archive, copy);
        testCopy(kind, copy, password);
    }
    const std::vector<ArchiveEntry> entries = list(addOnly ? archive.path() : copy, password);
    const PathSet before(entries);

    std::vector<EngineMember> stored;
    if (change || !removing.empty()) stored = storedMembers(copy, password);

    if (change) {
        const auto& [from, to] = *change;
        if (!before.has(from) || before.has(to) || to.starts_with(from + "/"))
            throw EngineFailure(userText(renameMessage));
        std::vector<std::string> args = {"rn", "-spd", "-ssc", "-bd", "-y", "--", copy.string(), from, to};
        for (const EngineMember& m : stored) {
            if (m.rawPath != m.row.path && within(m.row.path, from)) {
                args.push_back(m.rawPath);
                args.push_back(to + m.row.path.substr(from.size()));
            }
        }
        runSeven(args, password);
    }

    std::set<std::string> removed;
    if (!removing.empty()) {
        for (const std::string& r : removing) {
            const std::string c = clean(r);
            if (c.empty() || !before.has(c)) throw EngineFailure(userText(missingMessage));
            removed.insert(c);
        }
        std::set<std::string> names(removed.begin(), removed.end());
        for (const EngineMember& m : stored) {
            if (m.rawPath == m.row.path) continue;
            for (const std::string& r : removed)
                if (within(m.row.path, r)) names.insert(m.rawPath);
        }
        std::vector<std::string> args = {"d", "-spd", "-ssc", "-bd", "-y", "--", copy.string()};
        args.insert(args.end(), names.begin(), names.end());  // a std::set is in ascending order
        runSeven(args, password);
    }

    std::vector<std::string> added;
    if (!adding.empty()) {
        // The additions are checked against what stays: a folder removed in this same edit
        // no longer claims its name.
        std::vector<ArchiveEntry> remaining;
        remaining.reserve(entries.size());
        for (const ArchiveEntry& e : entries) {
            bool gone = false;
            for (const std::string& r : removed)
                if (within(e.path, r)) gone = true;
            if (!gone) remaining.push_back(e);
        }
        added = stagedInputs(adding, work / "inputs", folder, editingExcludesMetadata(), remaining, imports);
        std::vector<std::string> args = sevenSwitchesFor(kind, password);
        if (addOnly) {
            // The update rule with the new archive's name, relative to the inputs folder 7zz
            // runs in, so no character of the work folder's path can be read as a switch.
            std::string& rule = *std::find(args.begin(), args.end(), updateRule);
            rule += "!../" + copy.filename().string();
            args.insert(args.end(), {"-u-", "--", archive.path().string()});
        } else {
            args.push_back("--");
            args.push_back(copy.string());
        }
        args.insert(args.end(), added.begin(), added.end());
        runSeven(args, password, work / "inputs");
    }

    testCopy(kind, copy, password);
    const PathSet after(list(copy, password));

    // 7zz reports success also when a name it was given matched nothing: make sure the edit
    // did what was asked.
    if (change && (after.has(change->first) || !after.has(change->second)))
        throw EngineFailure(userText("归档工具未能完成改名，归档未作修改。"));
    for (const std::string& r : removed) {
        for (auto it = after.paths().lower_bound(r); it != after.paths().end() && it->starts_with(r); ++it) {
            if (!within(*it, r)) continue;
            const bool fromAddition = std::any_of(added.begin(), added.end(), [&](const std::string& n) {
                return within(*it, n) || within(n, *it);
            });
            if (!fromAddition) throw EngineFailure(userText("归档工具未能删除全部所选条目，归档未作修改。"));
        }
    }
}

void edit(const fs::path& archive, const std::vector<fs::path>& adding, const std::string& folder,
          const std::vector<std::string>& removing, const Change& change,
          const std::optional<std::string>& password,
          const std::optional<std::vector<ArchiveImport>>& imports) {
    if (adding.empty() && removing.empty() && !change) return;
    const std::optional<std::string> kind = editKind(archive);
    if (!kind) throw EngineFailure(userText("此格式支持只读浏览和解压。"));

    LockedArchive locked(archive);
    const fs::path work = temporary(archive.parent_path());
    struct Discard {
        fs::path folder;
        ~Discard() { ArchiveStageReceipt::discard(folder); }
    } discard{work};
    const fs::path copy = work / ("working." + *kind);
    const std::optional<std::string> secret =
        password && !password->empty() ? password : std::optional<std::string>();

    if (archiveFormat(*kind)->creator == ArchiveTool::sevenZip) {
        editWithSeven(*kind, locked, work, copy, adding, folder, removing, change, secret, imports);
    } else {
        reviseTar(archive, *kind, adding, folder, removing, change, copy, work, imports);
    }
    // 7zz writes its result with a mode from the umask: the new file takes the original's
    // permission bits (and, where allowed, its owner) before it replaces it.
    if (::geteuid() == 0) ::lchown(copy.c_str(), locked.opened().st_uid, locked.opened().st_gid);
    ::chmod(copy.c_str(), locked.opened().st_mode & 0777);

    // The verified copy reaches the disk before it takes the archive's name, and the folder
    // after: a crash soon after the rename must not leave an empty or short archive.
    if (const int error = syncToDisk(copy))
        throw EngineFailure(userText("无法保存已验证的新归档：%@", std::strerror(error)));
    Task::checkCancellation();
    if (!locked.unchanged()) throw EngineFailure(userText(changedMessage));
    if (::rename(copy.c_str(), archive.c_str()) != 0)
        throw EngineFailure(userText("无法保存已验证的新归档：%@", std::strerror(errno)));
    (void)syncToDisk(archive.parent_path().empty() ? fs::path(".") : archive.parent_path());
}

}  // namespace

namespace {

// "zip" or "7z" when the file's first bytes are those of that format; nothing
// when they say neither (or the file cannot be read).
std::optional<std::string> contentKind(const fs::path& archive) {
    const tessiva::FileDescriptor fd(tessiva::openInputFile(archive, O_NOFOLLOW));
    if (!fd) return std::nullopt;
    unsigned char head[6] = {};
    ssize_t got = 0;
    while (got < ssize_t(sizeof head)) {
        const ssize_t n = ::read(fd.fd(), head + got, sizeof head - size_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    if (got >= 4 && head[0] == 'P' && head[1] == 'K' &&
        ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) || (head[2] == 7 && head[3] == 8)))
        return "zip";
    static const unsigned char seven[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (got == 6 && std::equal(head, head + 6, seven)) return "7z";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> editKind(const fs::path& archive) {
    const ArchiveFormat* format = editableFormat(archive);
    if (!format) return std::nullopt;
    const std::string named(format->kind);
    // A tar-family name keeps its kind: the rewrite itself refuses content of another format.
    if (named != "zip" && named != "7z") return named;
    // The tools are told the format the content has: a ZIP archive named .7z
    // is edited as the ZIP archive it is (and stays one under its name).
    const std::optional<std::string> content = contentKind(archive);
    return content ? content : named;
}

bool supportsEditing(const fs::path& archive) { return editKind(archive).has_value(); }

void update(const fs::path& archive, const std::vector<fs::path>& adding,
            const std::vector<std::string>& removing, const std::optional<std::string>& password) {
    edit(archive, adding, "", removing, std::nullopt, password, std::nullopt);
}

void rename(const fs::path& archive, const std::string& from, const std::string& to,
            const std::optional<std::string>& password) {
    const std::string f = clean(from);
    const std::string t = clean(to);
    if (f.empty() || t.empty()) throw EngineFailure(userText("条目名称为空。"));
    if (f == t) return;
    edit(archive, {}, "", {}, std::make_pair(f, t), password, std::nullopt);
}

void put(const std::vector<fs::path>& files, const std::string& folder, const fs::path& archive,
         const std::optional<std::string>& password) {
    edit(archive, files, folder, {}, std::nullopt, password, std::nullopt);
}

void importItems(const std::vector<ArchiveImport>& items, const std::string& folder, const fs::path& archive,
                 const std::optional<std::string>& password) {
    std::vector<fs::path> sources;
    sources.reserve(items.size());
    for (const ArchiveImport& item : items) sources.push_back(item.source);
    edit(archive, sources, folder, {}, std::nullopt, password, items);
}

}  // namespace tessiva::ArchiveEngine
