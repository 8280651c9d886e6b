#include "engine/writing/StagedInputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "engine/core/EngineErrors.h"
#include "engine/core/EngineSettings.h"
#include "engine/listing/ArchiveListing.h"
#include "protocol/Cancellation.h"
#include "protocol/FileCopy.h"
#include "protocol/FileDescriptor.h"
#include "protocol/FolderEntries.h"
#include "protocol/PathText.h"
#include "protocol/UserText.h"

namespace tessiva::ArchiveEngine {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void systemFailure(int error, const fs::path& path) {
    throw fs::filesystem_error(std::generic_category().message(error), path,
                               std::error_code(error, std::generic_category()));
}

using Child = FolderEntry;

// Children of a folder, hidden ones included, in the order the file system gives.
std::vector<Child> childrenOf(const fs::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) systemFailure(errno, folder);
    std::vector<Child> children;
    if (const int error = readFolder(fd.fd(), children)) systemFailure(error, folder);
    return children;
}

[[noreturn]] void unreadable(const fs::path& source) {
    throw EngineFailure(userText("无法读取 %@。", source.string()));
}

// A regular file goes in as a hard link (never following a link: link(2) links a symbolic
// link itself), or as a copy where the file system refuses the link.
void linkOrCopy(const fs::path& source, const fs::path& destination) {
    if (::link(source.c_str(), destination.c_str()) == 0) return;
    if (errno == ENOENT) {
        // Gone since its folder was read: the same answer as when it is gone before.
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0) unreadable(source);
    }
    try {
        copyFileExclusively(source, destination, {.followLink = false, .cancellable = false});
    } catch (const std::system_error& error) {
        throw fs::filesystem_error(error.code().message(), source, destination, error.code());
    }
}

// A source folder and its staged copy, held open while a run of its files is linked by
// name (no walk of the full paths for each file). They are closed before the walk goes
// into a subfolder, so a deep tree never holds more than these two.
class FolderPair {
public:
    FolderPair(const fs::path& source, const fs::path& destination)
        : source_(source), destination_(destination) {}
    FolderPair(const FolderPair&) = delete;
    FolderPair& operator=(const FolderPair&) = delete;
    ~FolderPair() { close(); }

    // Links source/name as destination/stagedName; false when it could not (the caller
    // then goes by the full paths, with their errors and the copy fallback).
    bool link(const std::string& name, const std::string& stagedName) {
        if (!from_ && !failed_) {
            constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            from_.reset(::open(source_.c_str(), flags));
            to_.reset(::open(destination_.c_str(), flags));
            if (!from_ || !to_) {
                close();
                failed_ = true;
            }
        }
        return from_ && ::linkat(from_.fd(), name.c_str(), to_.fd(), stagedName.c_str(), 0) == 0;
    }

    void close() {
        from_.reset();
        to_.reset();
    }

private:
    const fs::path& source_;
    const fs::path& destination_;
    FileDescriptor from_;
    FileDescriptor to_;
    bool failed_ = false;
};

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(path, ec);
    if (ec) result = fs::absolute(path).lexically_normal();
    return result;
}

// Thrown by a walk that only checks when an item would be left out: the tool can then not be
// handed the folders as they stand, and the inputs are staged after all.
struct LeavesOut {};

struct Stager {
    const fs::path& root;  // the staging root as given (the containment test uses it)
    bool excludeMetadata;
    bool checking;  // new paths go into the layout of the existing rows
    const std::vector<std::string>& patterns;
    const std::function<void()>& countEntry;
    Layout layout;
    // False for a walk that makes every check of staging and writes nothing.
    bool mirror = true;

    bool skipped(const std::string& name) const {
        if (excludeMetadata && isMacMetadataName(name)) return true;
        return isExcluded(patterns, name);
    }

    void stage(const fs::path& source, const fs::path& destination, const std::string& path,
               const ArchiveImport* plan) {
        Task::checkCancellation();
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0) unreadable(source);
        const bool directory = S_ISDIR(st.st_mode);
        if (plan) {
            if (const auto known = layout.kind(path)) {
                if (!plan->replaceFile || *known || !S_ISREG(st.st_mode))
                    throw EngineFailure(userText("压缩包中已有同名项目：%@。请重新选择。", path));
            }
        }
        if (checking) layout.insert(path, directory);
        if (countEntry) countEntry();

        if (directory) {
            const fs::path s = resolved(source);
            const fs::path t = resolved(root);
            const std::string sText = s.string();
            const std::string tText = t.string();
            if (tText == sText || tText.starts_with(sText == "/" ? sText : sText + "/"))
                throw EngineFailure(userText("输出位置位于待压缩文件夹内。"));
            if (mirror && ::mkdir(destination.c_str(), 0777) != 0) systemFailure(errno, destination);
            FolderPair folders(source, destination);
            for (const Child& child : childrenOf(source)) {
                if (skipped(child.name)) {
                    if (!mirror) throw LeavesOut{};
                    continue;
                }
                const std::string c = clean(child.name);
                if (child.type == DT_REG) {
                    // The folder entry already says "file": no stat of its own for it.
                    Task::checkCancellation();
                    if (checking) layout.insert(path + "/" + c, false);
                    if (countEntry) countEntry();
                    if (mirror && !folders.link(child.name, c))
                        linkOrCopy(source / child.name, destination / c);
                    continue;
                }
                folders.close();
                stage(source / child.name, destination / c, path + "/" + c, nullptr);
            }
            folders.close();
            if (!mirror) return;
            // The source's time in whole seconds; a failure to set it is of no consequence.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec, 0}};
            ::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW);
        } else if (S_ISLNK(st.st_mode)) {
            if (!mirror) return;
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            for (;;) {
                const ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
                if (n < 0) systemFailure(errno, source);
                if (static_cast<size_t>(n) < target.size()) {
                    target.resize(static_cast<size_t>(n));
                    break;
                }
                target.resize(target.size() * 2);
            }
            if (::symlink(target.c_str(), destination.c_str()) != 0) systemFailure(errno, destination);
        } else if (S_ISREG(st.st_mode)) {
            if (mirror) linkOrCopy(source, destination);
        } else {
            throw EngineFailure(userText("不支持压缩这种特殊文件：%@", lastComponent(source.string())));
        }
    }
};

}  // namespace

bool isMacMetadataName(std::string_view name) {
    return name == ".DS_Store" || name == "__MACOSX" || name.starts_with("._");
}

std::vector<std::string> exclusionPatterns() {
    std::vector<std::string> patterns;
    for (std::string& p : settingExclusions())
        if (!p.empty()) patterns.push_back(std::move(p));
    return patterns;
}

bool isExcluded(const std::vector<std::string>& patterns, const std::string& name) {
    for (const std::string& p : patterns)
        if (::fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
    return false;
}

std::string foldedCase(std::string_view text) {
    static const locale_t utf8 = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    std::string out;
    out.reserve(text.size());
    mbstate_t in{};
    size_t i = 0;
    while (i < text.size()) {
        wchar_t wc = 0;
        const size_t n =
            utf8 ? ::mbrtowc(&wc, text.data() + i, text.size() - i, &in) : static_cast<size_t>(-1);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            // Not decodable here: compare the byte itself, ASCII letters folded.
            const auto c = static_cast<unsigned char>(text[i]);
            out += static_cast<char>(c < 0x80 ? std::tolower(c) : c);
            in = mbstate_t{};
            ++i;
            continue;
        }
        const wchar_t lower = static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(wc), utf8));
        char buffer[MB_LEN_MAX];
        mbstate_t outState{};
        const locale_t previous = ::uselocale(utf8);
        const size_t m = ::wcrtomb(buffer, lower, &outState);
        ::uselocale(previous);
        if (m == static_cast<size_t>(-1))
            out.append(text.substr(i, n));
        else
            out.append(buffer, m);
        i += n;
    }
    return out;
}

bool editingExcludesMetadata() {
    if (const auto value = setting(excludeMacMetadataKey))
        if (const bool* b = std::get_if<bool>(&*value)) return *b;
    return true;
}

std::vector<std::string> stagedInputs(const std::vector<fs::path>& inputs, const fs::path& at,
                                      const std::string& folder, bool excludeMetadata,
                                      const std::vector<ArchiveEntry>& existing,
                                      const std::optional<std::vector<ArchiveImport>>& imports,
                                      const std::function<void()>& countEntry) {
    const std::string cf = clean(folder);
    const fs::path root = cf.empty() ? at : at / cf;
    fs::create_directories(root);
    const std::vector<std::string> patterns = exclusionPatterns();

    Stager stager{at, excludeMetadata, !existing.empty(), patterns, countEntry, Layout()};
    for (const ArchiveEntry& entry : existing) stager.layout.insert(entry.path, entry.isDirectory);
    if (!cf.empty()) stager.layout.insert(cf, true);

    std::vector<std::string> staged;
    std::set<std::string> names;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string name = lastComponent(inputs[i].string());
        if (stager.skipped(name)) continue;
        const ArchiveImport* plan = imports && i < imports->size() ? &(*imports)[i] : nullptr;
        const std::string raw = plan ? plan->name : name;
        const std::string c = clean(raw);
        if (c != raw || c.empty() || c.find('/') != std::string::npos || !names.insert(foldedCase(c)).second)
            throw EngineFailure(userText("同一目录下有重名的输入文件。"));
        const std::string path = cf.empty() ? c : cf + "/" + c;
        stager.stage(inputs[i], root / c, path, plan);
        staged.push_back(path);
    }
    if (staged.empty()) throw EngineFailure(userText("没有可加入归档的文件。"));
    return staged;
}

std::optional<InputsInPlace> inputsInPlace(const std::vector<fs::path>& inputs, const fs::path& at,
                                           bool excludeMetadata) {
    if (inputs.empty()) return std::nullopt;
    const fs::path parent = inputs.front().parent_path();
    for (const fs::path& input : inputs)
        if (input.parent_path() != parent || !input.is_absolute() || !input.has_filename())
            return std::nullopt;

    const std::vector<std::string> patterns = exclusionPatterns();
    InputsInPlace result{parent, {}, 0};
    const std::function<void()> count = [&result] { ++result.entries; };
    Stager stager{at, excludeMetadata, false, patterns, count, Layout()};
    stager.mirror = false;
    std::set<std::string> names;
    try {
        for (const fs::path& input : inputs) {
            const std::string name = lastComponent(input.string());
            if (stager.skipped(name)) return std::nullopt;
            const std::string c = clean(name);
            if (c != name || c.empty() || c.find('/') != std::string::npos ||
                !names.insert(foldedCase(c)).second)
                throw EngineFailure(userText("同一目录下有重名的输入文件。"));
            stager.stage(input, at / c, c, nullptr);
            result.names.push_back(c);
        }
    } catch (const LeavesOut&) {
        return std::nullopt;
    }
    return result;
}

}  // namespace tessiva::ArchiveEngine
