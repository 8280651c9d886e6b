#include "protocol/ArchiveMounts.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "protocol/PathText.h"

namespace tessiva::ArchiveMounts {

namespace {

std::optional<std::string> readFrom(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

std::optional<std::string> readProcFile(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto text = readFrom(fd);
    ::close(fd);
    return text;
}

constexpr const char* mountTable = "/proc/self/mountinfo";

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// Resolves links like realpath; for a path that does not exist (yet), the
// longest existing prefix is resolved and the rest kept lexically.
std::string resolvedBase(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) absolute = folder;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error) resolved = absolute.lexically_normal();
    return withoutTrailingSlashes(resolved.native());
}

}  // namespace

std::string decodeMountPath(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::optional<std::vector<std::string>> belowIn(std::string_view mountinfo, const std::string& base) {
    std::vector<std::string> kept;
    size_t lines = 0;
    size_t start = 0;
    while (start < mountinfo.size()) {
        size_t end = mountinfo.find('\n', start);
        if (end == std::string_view::npos) end = mountinfo.size();
        std::string_view line = mountinfo.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // id parent major:minor root mount-point options ...
        std::string_view fields[5];
        size_t count = 0;
        size_t pos = 0;
        while (count < 5 && pos < line.size()) {
            while (pos < line.size() && line[pos] == ' ') ++pos;
            if (pos >= line.size()) break;
            size_t next = line.find(' ', pos);
            if (next == std::string_view::npos) next = line.size();
            fields[count++] = line.substr(pos, next - pos);
            pos = next;
        }
        // A line of another shape means the table is not what we expect:
        // better no answer than a wrong "nothing is mounted here".
        if (count < 5) return std::nullopt;
        ++lines;
        // Names are compared as the bytes the kernel has; replacing
        // invalid UTF-8 here could hide a mount below an oddly named folder.
        const std::string point = decodeMountPath(fields[4]);
        const bool inside = base == "/" ? !point.empty() && point.front() == '/'
                                        : point == base || point.starts_with(base + "/");
        if (inside) kept.push_back(point);
    }
    if (lines == 0) return std::nullopt;
    return kept;
}

Table::Table() : fd_(::open(mountTable, O_RDONLY | O_CLOEXEC)) {}

Table::~Table() {
    if (fd_ >= 0) ::close(fd_);
}

bool Table::refresh() {
    if (fd_ < 0) return false;
    pollfd watch{fd_, POLLPRI, 0};
    const int ready = ::poll(&watch, 1, 0);
    if (ready < 0) loaded_ = false;
    // The kernel flags the open table after every mount or unmount, once per change.
    if (ready > 0 && (watch.revents & (POLLPRI | POLLERR))) loaded_ = false;
    if (loaded_) return true;
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    auto text = readFrom(fd_);
    if (!text) return false;
    text_ = std::move(*text);
    loaded_ = true;
    return true;
}

std::optional<std::vector<std::string>> Table::below(const std::filesystem::path& folder) {
    if (!refresh()) return std::nullopt;
    return belowIn(text_, resolvedBase(folder));
}

std::optional<std::vector<std::string>> Table::belowResolved(const std::string& base) {
    if (!refresh()) return std::nullopt;
    return belowIn(text_, withoutTrailingSlashes(base));
}

std::optional<std::vector<std::string>> below(const std::filesystem::path& folder) {
    auto text = readProcFile(mountTable);
    if (!text) return std::nullopt;
    return belowIn(*text, resolvedBase(folder));
}

}  // namespace tessiva::ArchiveMounts
