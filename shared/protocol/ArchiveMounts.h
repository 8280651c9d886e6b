#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessiva::ArchiveMounts {

// Mount points at or below folder (links in folder resolved), in the order
// of /proc/self/mountinfo. Nothing when the mount table cannot be read; the
// caller then treats the folder as unsafe to remove. Mount points are never
// stat-ed, so a hung network mount cannot block this.
std::optional<std::vector<std::string>> below(const std::filesystem::path& folder);

// The same filter over the text of a mountinfo table and an already resolved
// base path. Nothing when the text holds no valid line.
std::optional<std::vector<std::string>> belowIn(std::string_view mountinfo, const std::string& base);

// The mount table of this process kept open across many questions (one pass over thousands
// of folders): the table is read again only when the kernel reports that a mount or an unmount
// happened since it was last read (poll with POLLPRI on /proc/self/mountinfo), so a change
// made meanwhile is seen before the next answer. One thread at a time.
class Table {
public:
    Table();
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    // As ArchiveMounts::below.
    std::optional<std::vector<std::string>> below(const std::filesystem::path& folder);
    // The same for a path whose links are already resolved and that is in standard form.
    std::optional<std::vector<std::string>> belowResolved(const std::string& base);

private:
    bool refresh();
    int fd_ = -1;
    bool loaded_ = false;
    std::string text_;
};

// Decodes the octal escapes (\040, \011, \012, \134) the kernel writes in
// mountinfo paths.
std::string decodeMountPath(std::string_view field);

}  // namespace tessiva::ArchiveMounts
