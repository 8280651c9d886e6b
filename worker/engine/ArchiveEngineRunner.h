#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessiva {

class ArchiveOutputBudget;

// Owns one file descriptor and closes it when released; move-only.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int fd() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    // Gives up ownership without closing.
    int release() noexcept;
    // Closes the descriptor now (errors ignored).
    void reset() noexcept;

private:
    int fd_ = -1;
};

namespace ArchiveEngine {

// The 7zz program: $ORVANE_ENGINE_PATH when set and non-empty, else /usr/bin/7zz.
std::filesystem::path seven();
// The system's bsdtar; status parsing is keyed to exactly this path.
std::filesystem::path bsdtar();

// True when lstat of the path succeeds (a dangling link exists).
bool exists(const std::filesystem::path& path);

// A new file, write-only, exclusive, never following a link, mode 0600.
// Throws EngineFailure "无法创建文件 <name>：<system error>".
FileHandle freshHandle(const std::filesystem::path& path);

// Makes ".orvwork-<UUID>" (0700) inside directory, registers its stage receipt and
// announces it to the callback bound in temporaryContext(). Throws std::filesystem_error.
// The caller removes it with ArchiveStageReceipt discard.
std::filesystem::path temporary(const std::filesystem::path& directory);

// The final argument vector for a tool: for 7zz, "-bsp2" when reporting and
// "-mmt=N" for a, u, x, e when coreLimit >= 1; other tools' arguments unchanged.
// processorCount overrides the machine's active processor count (for tests).
std::vector<std::string> processArguments(const std::filesystem::path& tool,
                                          const std::vector<std::string>& args, bool report,
                                          int64_t coreLimit,
                                          std::optional<int64_t> processorCount = std::nullopt);

struct CommandOptions {
    std::optional<std::filesystem::path> cwd{};  // child's working folder; inherits when absent
    std::optional<std::string> password{};       // fed on standard input (twice, one per line)
    std::optional<int> body{};              // descriptor the caller owns; stdout is copied into it, result ""
    ArchiveOutputBudget* budget = nullptr;  // charged for every byte copied into body
    bool respectCancellation = true;        // Task::isCancelled() stops the run
    std::optional<double> timeout{};        // wall-clock limit in seconds
    std::optional<int64_t> tarEntries{};    // entries a bsdtar run writes; enables its status
    // When set (and body is not), each block of standard output is handed to sink after the
    // budget is charged, instead of being collected; the result is "". A throwing sink stops
    // the run with its exception.
    std::function<void(const char* data, size_t size)> sink{};
};

// Runs tool with args under supervision and returns its standard output as UTF-8 text
// ("" when options.body or options.sink is given). Throws EngineFailure, ArchiveSafetyError,
// CancellationError, or the budget's error; never leaves the child or its work folder behind.
std::string command(const std::filesystem::path& tool, const std::vector<std::string>& args,
                    const CommandOptions& options = {});

// True when a tool's own text says a password is missing or wrong: 7zz's "Wrong password" and
// "Cannot open encrypted archive", its "Break signaled" when it stopped at a password prompt
// (the prompt is in text, or promptSeen says the caller saw it elsewhere), libarchive's and
// bsdtar's "Passphrase required" and "Incorrect passphrase". Apply it to the tool's own text,
// before any member name is added to it: a member called "password.txt" is no password failure.
bool isPasswordFailure(const std::string& text, bool promptSeen = false);

// The message for a password failure.
inline constexpr const char* passwordFailureMessage = "归档需要口令或口令不正确。";

// Removes 7zz "-bsp2" progress noise: backspaces, carriage returns and "NN%" fragments.
std::string stripProgressNoise(const std::string& text);

// The user message for a run that ended with a non-zero exit status, from its stderr text.
// tarStatus: drop bsdtar's "In: " / "Current: " status lines first; promptSeen: 7zz asked
// for a password where the text does not show it (see isPasswordFailure).
std::string toolErrorMessage(const std::filesystem::path& tool, const std::vector<std::string>& args,
                             const std::string& stderrText, int exitStatus, bool tarStatus,
                             bool promptSeen = false);

// The LC_ALL value given to tools: "en_US.UTF-8" when that locale exists, else "C.UTF-8".
std::string toolLocale();

}  // namespace ArchiveEngine
}  // namespace tessiva
