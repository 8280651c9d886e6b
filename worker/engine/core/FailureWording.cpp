#include "engine/core/FailureWording.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "engine/core/EngineErrors.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/PathText.h"
#include "protocol/TemporaryDirectory.h"

namespace tessiva::ArchiveEngine {

namespace fs = std::filesystem;

namespace {

FailureSubject subject() { return failureSubjectContext().get().value_or(FailureSubject{}); }

bool isStageName(std::string_view component) {
    for (const std::string_view prefix : ArchiveStageReceipt::prefixes)
        if (component.starts_with(prefix)) return true;
    return false;
}

// The subject's own name: the destination of an extraction, else the archive.
std::string subjectName(const FailureSubject& s) {
    if (s.activity == FailureActivity::extracting && s.destination)
        return lastComponent(s.destination->string());
    return lastComponent(s.archive.string());
}

// True when path is folder or lies below it (lexically: neither needs to exist).
bool within(const fs::path& path, const fs::path& folder) {
    const std::string p = withoutTrailingSlashes(path.lexically_normal().string());
    const std::string f = withoutTrailingSlashes(folder.lexically_normal().string());
    if (f.empty() || p.size() < f.size() || p.compare(0, f.size(), f) != 0) return false;
    return p.size() == f.size() || f == "/" || p[f.size()] == '/';
}

bool isFolder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

// An extraction whose destination folder is gone, or is no folder, fails on every path below it.
bool destinationMissing(const FailureSubject& s, const fs::path& path) {
    if (s.activity != FailureActivity::extracting || !s.destination) return false;
    if (!path.empty() && !within(path, *s.destination)) return false;
    return !isFolder(*s.destination);
}

// What the C library calls an error, to find it in a tool's words.
std::string_view description(int error) {
    const char* text = ::strerrordesc_np(error);
    return text ? std::string_view(text) : std::string_view();
}

// The error symbol ("EIO"), for an error without a text of its own.
std::string symbol(int error) {
    const char* name = ::strerrorname_np(error);
    return name ? std::string(name) : std::to_string(error);
}

bool contains(std::string_view text, std::string_view phrase) {
    return !phrase.empty() && text.find(phrase) != std::string_view::npos;
}

// The number after the first "errno=" in text, as 7zz writes a system error.
std::optional<int> errnoIn(std::string_view text) {
    const size_t at = text.find("errno=");
    if (at == std::string_view::npos) return std::nullopt;
    size_t i = at + 6;
    int value = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6) {
        value = value * 10 + (text[i] - '0');
        ++i, ++digits;
    }
    if (digits == 0 || value == 0) return std::nullopt;
    return value;
}

}  // namespace

std::string shownName(const fs::path& path) {
    const FailureSubject s = subject();
    std::vector<std::string> parts = pathComponents<std::string>(path.string());
    size_t from = 0;
    // Nothing of the temporary base is anyone's name.
    try {
        const fs::path base = userTemporaryDirectory();
        if (path.is_absolute() && within(path, base)) from = pathComponents(base.string()).size();
    } catch (...) {
        // Without a base nothing can lie in it.
    }
    for (size_t i = from; i < parts.size(); ++i)
        if (isStageName(parts[i])) from = i + 1;
    if (from >= parts.size()) return subjectName(s);
    return parts.back();
}

UserText systemFailureText(int error, const fs::path& path) {
    const FailureSubject s = subject();
    const std::string name = path.empty() ? subjectName(s) : shownName(path);
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            if (s.activity == FailureActivity::extracting)
                return userText("目标磁盘可用空间不足，已停止解压。请释放空间或选择其他磁盘。");
            if (s.activity == FailureActivity::writing)
                return userText("目标磁盘可用空间不足，归档未写入。请释放空间或选择其他磁盘。");
            return userText("临时文件夹所在磁盘的可用空间不足。请释放空间后重试。");
        case ENAMETOOLONG:
            return userText("归档的条目数、路径长度或目录层数超出安全范围。");
        case ENOENT:
        case ENOTDIR:
            if (destinationMissing(s, path)) return userText("目标文件夹不存在：%@", subjectName(s));
            return userText("找不到文件：%@", name);
        case EACCES:
        case EPERM:
            return userText("没有权限访问：%@", name);
        case EROFS:
            return userText("所在磁盘为只读，无法写入：%@", name);
        case EEXIST:
            return userText("已有同名文件：%@", name);
        default:
            return userText("系统操作失败（%1$@）：%2$@", symbol(error), name);
    }
}

std::optional<UserText> recognisedToolText(std::string_view text) {
    if (const std::optional<int> error = errnoIn(text)) return systemFailureText(*error);
    static constexpr std::string_view notArchive[] = {"Cannot open the file as", "Can not open the file as",
                                                      "Is not archive", "Unrecognized archive format"};
    for (const std::string_view phrase : notArchive)
        if (contains(text, phrase))
            return userText("这不是压缩包文件：%@", lastComponent(subject().archive.string()));
    static constexpr std::string_view cutShort[] = {"Unexpected end of archive", "Unexpected end of data",
                                                    "Truncated", "truncated", "No progress is possible"};
    for (const std::string_view phrase : cutShort)
        if (contains(text, phrase)) return userText("文件不完整或格式无法识别。");
    // bsdtar and libarchive end a system error with the C library's description of it. A missing
    // or existing file is left alone: which file it is, only the tool's own words tell.
    for (const int error : {ENOSPC, EDQUOT, ENAMETOOLONG, EACCES, EPERM, EROFS})
        if (contains(text, description(error))) return systemFailureText(error);
    return std::nullopt;
}

void rethrowWorded() {
    try {
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const EngineFailure&) {
        throw;
    } catch (const ArchiveSafetyError&) {
        throw;
    } catch (const fs::filesystem_error& error) {
        const std::error_category& category = error.code().category();
        if (category != std::generic_category() && category != std::system_category()) throw;
        throw EngineFailure(systemFailureText(error.code().value(), error.path1()));
    } catch (const std::system_error& error) {
        const std::error_category& category = error.code().category();
        if (category != std::generic_category() && category != std::system_category()) throw;
        throw EngineFailure(systemFailureText(error.code().value()));
    }
}

}  // namespace tessiva::ArchiveEngine
