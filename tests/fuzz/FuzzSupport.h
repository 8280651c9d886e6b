#pragma once
// What every fuzz target shares: a broken invariant aborts with its text, so libFuzzer keeps
// the input as a crash; inputs are read as a cursor of small choices and the rest as bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (0)

namespace fuzzing {

inline bool startsWithAny(std::string_view text, const std::vector<std::string_view>& prefixes) {
    for (std::string_view p : prefixes)
        if (text.starts_with(p)) return true;
    return false;
}

// Splits text into pieces whose sizes the choice bytes give in turn (1 to 64 bytes each,
// the whole rest when there are no choices).
inline std::vector<std::string_view> pieces(std::string_view text, std::string_view choices) {
    std::vector<std::string_view> out;
    size_t i = 0, at = 0;
    while (at < text.size()) {
        size_t n = choices.empty() ? text.size()
                                   : 1 + static_cast<unsigned char>(choices[i++ % choices.size()]) % 64;
        n = std::min(n, text.size() - at);
        out.push_back(text.substr(at, n));
        at += n;
    }
    return out;
}

// The form every listed path has after the cleaner.
inline void checkClean(const std::string& path) {
    FUZZ_CHECK(!path.empty());
    FUZZ_CHECK(path.front() != '/');
    FUZZ_CHECK(path.find('\0') == std::string::npos);
    FUZZ_CHECK(path.find('\\') == std::string::npos);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        FUZZ_CHECK(!part.empty());
        FUZZ_CHECK(part != "..");
        FUZZ_CHECK(part != ".");
        start = end + 1;
    }
}

}  // namespace fuzzing
