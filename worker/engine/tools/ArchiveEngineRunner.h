#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/EngineErrors.h"
#include "engine/tools/BsdtarTool.h"
#include "engine/tools/SevenZipTool.h"
#include "protocol/ArchiveReply.h"
#include "protocol/FileDescriptor.h"

namespace tessiva {

class ArchiveOutputBudget;

// The runner's descriptors: closed when they go; move-only.
using FileHandle = FileDescriptor;

namespace ArchiveEngine {

// True when lstat of the path succeeds (a dangling link exists).
bool exists(const std::filesystem::path& path);

// A new file, write-only, exclusive, never following a link, mode 0600.
// Throws EngineFailure "无法创建文件 <name>：<system error>".
FileHandle freshHandle(const std::filesystem::path& path);

// Makes ".orvwork-<UUID>" (0700) inside directory, registers its stage receipt and
// announces it to the callback bound in temporaryContext(). Throws std::filesystem_error.
// The caller removes it with ArchiveStageReceipt discard.
std::filesystem::path temporary(const std::filesystem::path& directory);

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

// True when a tool's own text says a password is missing or wrong, in 7zz's words
// (isSevenPasswordFailure) or libarchive's and bsdtar's (isLibraryPasswordFailure). Apply it to
// the tool's own text, before any member name is added to it: a member called "password.txt"
// is no password failure.
bool isPasswordFailure(const std::string& text, bool promptSeen = false);

// The message for a password failure, as the window recognises it.
using tessiva::passwordFailureMessage;

// The failure text of a run that ended with a non-zero exit status, from its stderr text: a
// password failure, the project's own text for what the tool said (FailureWording), else the
// tool's words. tarStatus: drop bsdtar's "In: " / "Current: " status lines first; promptSeen:
// 7zz asked for a password where the text does not show it (see isPasswordFailure).
UserText toolErrorText(const std::filesystem::path& tool, const std::vector<std::string>& args,
                       const std::string& stderrText, int exitStatus, bool tarStatus,
                       bool promptSeen = false);

// The LC_ALL value given to tools: "en_US.UTF-8" when that locale exists, else "C.UTF-8".
std::string toolLocale();

}  // namespace ArchiveEngine
}  // namespace tessiva
