/*
 * Converts between absolute paths and file URLs, byte by byte and without assuming an encoding.
 * Writing and parsing share one table of characters that may stand unescaped, so what the writer
 * produces the parser accepts. The parser narrows the text step by step, from scheme to host to
 * path, and gives up at the first part that does not fit.
 */
#include "protocol/FileURL.h"

#include "protocol/MessageErrors.h"

namespace tessiva {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Characters a path segment may hold as they are: unreserved, the sub-delimiters
// except ";", ":" and "@", and the separator.
bool isPathSafe(unsigned char c) {
    if (isUnreserved(c)) return true;
    switch (c) {
        case '/':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case '=':
        case ':':
        case '@':
            return true;
        default:
            return false;
    }
}

// The value of one hexadecimal digit in either case, or -1, which the parser takes as a broken
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds only ASCII letters, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string fileURLString(const std::filesystem::path& path, bool isDirectory) {
    const std::string& text = path.native();
    if (text.empty() || text.front() != '/') throw MessageEncodingError("A file URL needs an absolute path.");
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + text.size() + 8);
    // Taken as unsigned so that the shift below yields 0 to 15 for bytes from 0x80 up: 0xC3
    // becomes "%C3", where a negative char would index before the digits.
    for (unsigned char c : text) {
        if (isPathSafe(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    if (isDirectory && out.back() != '/') out.push_back('/');
    return out;
}

std::optional<std::filesystem::path> parseFileURL(std::string_view text) {
    constexpr std::string_view scheme = "file:";
    if (text.size() < scheme.size() || !equalsIgnoringCase(text.substr(0, scheme.size()), scheme))
        return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return std::nullopt;
        rest.remove_prefix(slash);
    }
    // Refuses relative forms such as "file:a", and also "file:" with nothing after it.
    if (rest.empty() || rest.front() != '/') return std::nullopt;

    std::string decoded;
    decoded.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(rest[i]);
        if (c == '%') {
            // Both digits must lie inside the text: for "/a%4" i is 2 and the size 4, so the
            // escape is refused before anything is read past the end.
            if (i + 2 >= rest.size()) return std::nullopt;
            int high = hexValue(rest[i + 1]);
            int low = hexValue(rest[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            char byte = static_cast<char>(high * 16 + low);
            // A zero byte would end the path early in every system call that takes a C string.
            if (byte == '\0') return std::nullopt;
            decoded.push_back(byte);
            // Skips the two digits; the loop's own step passes the "%".
            i += 2;
        } else if (isPathSafe(c) || c == ';') {
            // A raw ";" is accepted here although fileURLString writes it as "%3B".
            decoded.push_back(static_cast<char>(c));
        } else {
            // "?", "#", raw spaces, controls, non-ASCII bytes and the rest.
            return std::nullopt;
        }
    }
    while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    // The loop above stops at one character, so the root stays "/" instead of becoming empty.
    return std::filesystem::path(std::move(decoded));
}

}  // namespace tessiva
