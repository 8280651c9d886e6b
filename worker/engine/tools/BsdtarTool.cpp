#include "engine/tools/BsdtarTool.h"

#include <algorithm>

#include "protocol/PathText.h"

namespace tessiva::ArchiveEngine {

std::filesystem::path bsdtar() { return std::filesystem::path("/usr/bin/bsdtar"); }

bool ignoresStatusSignalAtStart(const std::filesystem::path& tool) {
    return lastComponent(tool.string()) == "bsdtar";
}

std::string withoutTarStatusLines(const std::string& text) {
    std::string kept;
    bool first = true;
    std::string_view rest(text);
    for (;;) {
        const size_t feed = rest.find('\n');
        const std::string_view line = rest.substr(0, feed);
        if (!line.starts_with("In: ") && !line.starts_with("Current: ")) {
            if (!first) kept.push_back('\n');
            kept.append(line);
            first = false;
        }
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
    return kept;
}

bool isLibraryPasswordFailure(const std::string& text) {
    static constexpr std::string_view phrases[] = {"Passphrase required", "Incorrect passphrase",
                                                   "Too many incorrect passphrases"};
    for (const std::string_view phrase : phrases)
        if (text.find(phrase) != std::string::npos) return true;
    return false;
}

void appendTarNames(std::vector<std::string>& args, const std::vector<std::string>& names) {
    // bsdtar reads its name list itself, "--" or not: "-C…" changes the folder and "@…" adds
    // another archive's members. Such a name goes as "./name", and the rule that takes the
    // "./" off again is added only then: it is one more pattern match for every entry written.
    const auto readAsWord = [](const std::string& name) {
        return name.starts_with('-') || name.starts_with('@');
    };
    if (std::any_of(names.begin(), names.end(), readAsWord)) {
        args.push_back("-s");
        args.push_back(",^\\./,,S");
    }
    args.push_back("--");
    for (const std::string& name : names) args.push_back(readAsWord(name) ? "./" + name : name);
}

std::vector<std::string> tarFilterArguments(std::string_view filter, int64_t level) {
    const int64_t l = std::clamp<int64_t>(level, 0, 9);
    const int64_t g = std::max<int64_t>(l, 1);
    if (filter == "gzip") return {"-z", "--options", "gzip:compression-level=" + std::to_string(g)};
    if (filter == "bzip2") return {"-j", "--options", "bzip2:compression-level=" + std::to_string(g)};
    if (filter == "xz") return {"-J", "--options", "xz:compression-level=" + std::to_string(l)};
    return {};
}

}  // namespace tessiva::ArchiveEngine
