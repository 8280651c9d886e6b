/*
 * Adapts command lines for 7zz and interprets the text it prints. Arguments are rebuilt with
 * progress and thread switches before a run, and the password is prepared as standard input text
 * rather than as an argument. Afterwards the tool's output can be replayed into plain lines and
 * searched for password failures. The functions share no mutable state, so each can be called on
 * its own.
 */
#include "engine/tools/SevenZipTool.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "protocol/PathText.h"

namespace tessiva::ArchiveEngine {

namespace {

int64_t activeProcessors() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes one processor.
    return count < 1 ? 1 : static_cast<int64_t>(count);
}

// A 7zz progress line left on screen: optional blanks, one to three digits, "%".
bool isPercentLine(std::string_view line) {
    size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    size_t digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i, ++digits;
    // Only the start of the line is checked, so " 42% 3 + name" matches too, while "1000%" has too
    // many digits and does not.
    return digits >= 1 && digits <= 3 && i < line.size() && line[i] == '%';
}

}  // namespace

std::filesystem::path seven() {
    const char* configured = std::getenv("ORVANE_ENGINE_PATH");
    // An empty variable counts as unset.
    if (configured && *configured) return std::filesystem::path(configured);
    return std::filesystem::path("/usr/bin/7zz");
}

bool isSeven(const std::filesystem::path& tool) { return lastComponent(tool.string()) == "7zz"; }

std::vector<std::string> processArguments(const std::filesystem::path& tool,
                                          const std::vector<std::string>& args, bool report,
                                          int64_t coreLimit, std::optional<int64_t> processorCount) {
    if (!isSeven(tool) || args.empty()) return args;
    const std::string& subcommand = args.front();
    // Everything from "--" on is copied untouched, so a member named "-bd" survives the removal
    // below. Without "--", tail is the end and all arguments count as switches.
    auto tail = std::find(args.begin() + 1, args.end(), std::string("--"));
    std::vector<std::string> switches(args.begin() + 1, tail);
    if (report) {
        // These two switches silence progress and would work against -bsp2, which sends it to
        // standard error.
        std::erase_if(switches, [](const std::string& s) { return s == "-bd" || s == "-bsp0"; });
        switches.insert(switches.begin(), "-bsp2");
    }
    if (coreLimit >= 1 &&
        (subcommand == "a" || subcommand == "u" || subcommand == "x" || subcommand == "e")) {
        const int64_t cores = std::max<int64_t>(1, processorCount.value_or(activeProcessors()));
        // With 8 processors and a limit of 4, {"x", "-bd", "a.7z", "--", "n"} with report set
        // becomes x -mmt=4 -bsp2 a.7z -- n.
        switches.insert(switches.begin(), "-mmt=" + std::to_string(std::min(cores, coreLimit)));
    }
    std::vector<std::string> result;
    result.reserve(args.size() + 2);
    result.push_back(subcommand);
    result.insert(result.end(), switches.begin(), switches.end());
    result.insert(result.end(), tail, args.end());
    return result;
}

bool sevenReportsProgress(const std::string& subcommand) {
    return subcommand == "a" || subcommand == "rn" || subcommand == "d" || subcommand == "t";
}

std::vector<std::string> sevenEncryptionSwitches(const std::string& kind) {
    // A bare -p makes 7zz ask for the password, keeping it out of the process list. For 7z,
    // -mhe=on encrypts the member names as well.
    return {"-p", kind == "7z" ? "-mhe=on" : "-mem=AES256"};
}

// When creating an archive, 7zz asks a second time to verify the password.
std::string sevenPasswordAnswers(const std::string& password) { return password + "\n" + password + "\n"; }

bool isSevenPasswordFailure(const std::string& text, bool promptSeen) {
    static constexpr std::string_view phrases[] = {"Wrong password", "Cannot open encrypted archive"};
    for (const std::string_view phrase : phrases)
        if (text.find(phrase) != std::string::npos) return true;
    // 7zz prints "Break signaled" when standard input ends at a prompt; only a
    // password prompt makes that a password failure.
    const size_t brk = text.find("Break signaled");
    if (brk == std::string::npos) return false;
    if (promptSeen) return true;
    const size_t prompt = text.find(sevenPasswordPrompt);
    // The prompt must come before the break to have caused it.
    return prompt != std::string::npos && prompt < brk;
}

std::string stripProgressNoise(const std::string& text) {
    // Replays the text as a terminal would show it: a backspace steps back, a
    // carriage return goes to the line start, later characters overwrite earlier
    // ones. 7zz erases each progress line that way before it prints a message.
    std::vector<std::string> lines;
    // Each cell is a view into text, so nothing is copied until commit builds the line. cursor
    // never exceeds cells.size().
    std::vector<std::string_view> cells;
    size_t cursor = 0;
    const auto commit = [&](bool last) {
        std::string line;
        for (const std::string_view cell : cells) line.append(cell);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // An erased progress line at the very end leaves nothing, not an empty line.
        if (!isPercentLine(line) && !(last && line.empty())) lines.push_back(std::move(line));
        cells.clear();
        cursor = 0;
    };
    const std::string_view all(text);
    for (size_t i = 0; i < all.size();) {
        const char c = all[i];
        if (c == '\n') {
            commit(false);
            ++i;
            continue;
        }
        if (c == '\r') {
            cursor = 0;
            ++i;
            continue;
        }
        if (c == '\b') {
            if (cursor > 0) --cursor;
            ++i;
            continue;
        }
        // Take a whole UTF-8 character as one cell by adding its continuation bytes (10xxxxxx), so
        // that one backspace steps over all of it.
        size_t length = 1;
        while (i + length < all.size() && (static_cast<unsigned char>(all[i + length]) & 0xC0) == 0x80)
            ++length;
        const std::string_view cell = all.substr(i, length);
        // After " 42%", four backspaces, four blanks and four more backspaces, "Error" overwrites
        // four cells and appends the fifth, leaving just "Error".
        if (cursor < cells.size())
            cells[cursor] = cell;
        else
            cells.push_back(cell);
        ++cursor;
        i += length;
    }
    // Text ending in a newline has no cells left here, so it gains no extra empty line; blank
    // lines in the middle are kept.
    if (!cells.empty()) commit(true);
    std::string result;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k) result.push_back('\n');
        result.append(lines[k]);
    }
    return result;
}

}  // namespace tessiva::ArchiveEngine
