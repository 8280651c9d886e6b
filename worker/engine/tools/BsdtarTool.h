#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What the runner and the engine know of bsdtar (and of libarchive's words, which bsdtar
// prints): where it is, its status signal, its argument rules and its password phrases.
namespace tessiva::ArchiveEngine {

// The system's bsdtar; status parsing is keyed to exactly this path.
std::filesystem::path bsdtar();

// True for a tool that must start with SIGUSR1 ignored: bsdtar installs its status handler
// only after it has started, and the signal's default action would end it before then.
bool ignoresStatusSignalAtStart(const std::filesystem::path& tool);

// Error text without bsdtar's status lines ("In: ", "Current: "), which SIGUSR1 makes it print
// on standard error among its messages.
std::string withoutTarStatusLines(const std::string& text);

// True when libarchive's or bsdtar's text says a password is missing or wrong: "Passphrase
// required", "Incorrect passphrase", "Too many incorrect passphrases".
bool isLibraryPasswordFailure(const std::string& text);

// bsdtar reads "@archive" and "-C" as commands even after "--": every name goes in as "./name"
// and a substitution takes the "./" off again (never from a link's target). Appends those
// arguments for names.
void appendTarNames(std::vector<std::string>& args, const std::vector<std::string>& names);

// The arguments that compress a TAR bsdtar writes with filter ("gzip", "bzip2", "xz"; nothing
// for "") at level 0 to 9: gzip and bzip2 take at least 1, xz takes 0 too.
std::vector<std::string> tarFilterArguments(std::string_view filter, int64_t level);

}  // namespace tessiva::ArchiveEngine
