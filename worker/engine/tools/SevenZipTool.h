#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the runner and the engine know of 7zz: where it is, the switches it is given, the
// words it answers with and how its screen output is read back.
namespace tessiva::ArchiveEngine {

// The 7zz program: $ORVANE_ENGINE_PATH when set and non-empty, else /usr/bin/7zz.
std::filesystem::path seven();

// True when tool is 7zz (by its file name, wherever it lives).
bool isSeven(const std::filesystem::path& tool);

// The final argument vector for a tool: for 7zz, "-bsp2" when reporting and
// "-mmt=N" for a, u, x, e when coreLimit >= 1; other tools' arguments unchanged.
// processorCount overrides the machine's active processor count (for tests).
std::vector<std::string> processArguments(const std::filesystem::path& tool,
                                          const std::vector<std::string>& args, bool report,
                                          int64_t coreLimit,
                                          std::optional<int64_t> processorCount = std::nullopt);

// The subcommands whose progress 7zz reports as percentages: a, rn, d and t.
bool sevenReportsProgress(const std::string& subcommand);

// The switches that make 7zz ask for a password and encrypt what it writes as kind ("7z": the
// names too, "-mhe=on"; "zip": the data with AES-256), the password read from standard input.
std::vector<std::string> sevenEncryptionSwitches(const std::string& kind);

// What 7zz reads on standard input for its password questions: the password twice, one per
// line (a new archive asks for it again to confirm it).
std::string sevenPasswordAnswers(const std::string& password);

// 7zz's password question, shown on its standard output.
inline constexpr std::string_view sevenPasswordPrompt = "Enter password";

// True when 7zz's text says a password is missing or wrong: "Wrong password", "Cannot open
// encrypted archive", or "Break signaled" when it stopped at a password prompt (the prompt is in
// text before it, or promptSeen says the caller saw it elsewhere).
bool isSevenPasswordFailure(const std::string& text, bool promptSeen);

// Removes 7zz "-bsp2" progress noise: backspaces, carriage returns and "NN%" fragments.
std::string stripProgressNoise(const std::string& text);

}  // namespace tessiva::ArchiveEngine
