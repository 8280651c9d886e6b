#pragma once
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Marks a key kept in a constant (a text compared or tested elsewhere) for the translation
// files; the constant is handed to userText where the text is made.
#define TESSIVA_TEXT(text) text

namespace tessiva {

// A text for the user, kept apart from what fills it: the key is the source text as the
// translation files hold it, with the application's placeholders where names, paths and
// numbers go (%@ for the next argument, %1$@ .. %9$@ by position, %% for a percent sign);
// the arguments are those, as plain text that is never looked up. The worker's replies carry
// both, so the application can word the text in the user's language; message() is the
// finished source text, as logs and the worker's own callers read it.
struct UserText {
    std::string key;
    std::vector<std::string> arguments;

    // The key filled with the arguments; a placeholder without its argument becomes empty,
    // as the application's own formatting does.
    std::string message() const {
        std::string out;
        out.reserve(key.size());
        size_t next = 0;
        for (size_t i = 0; i < key.size(); ++i) {
            if (key[i] != '%' || i + 1 == key.size()) {
                out += key[i];
                continue;
            }
            const char c = key[i + 1];
            if (c == '%') {
                out += '%';
                ++i;
            } else if (c == '@') {
                if (next < arguments.size()) out += arguments[next];
                ++next;
                ++i;
            } else if (c >= '1' && c <= '9' && i + 3 < key.size() + 1 && key.compare(i + 2, 2, "$@") == 0) {
                const size_t n = static_cast<size_t>(c - '1');
                if (n < arguments.size()) out += arguments[n];
                i += 3;
            } else {
                out += key[i];
            }
        }
        return out;
    }
    bool operator==(const UserText&) const = default;
};

namespace detail {
inline std::string userTextArgument(std::string_view text) { return std::string(text); }
inline std::string userTextArgument(const std::string& text) { return text; }
inline std::string userTextArgument(const char* text) { return text; }
template <class Number>
requires std::is_arithmetic_v<Number> std::string userTextArgument(Number number) {
    return std::to_string(number);
}
}  // namespace detail

// The one way a program other than the application writes a user text: the translation
// scripts find the key by this call, so every literal passed here must be the whole key.
template <class... Arguments>
UserText userText(const char* key, Arguments&&... arguments) {
    return UserText{key, {detail::userTextArgument(std::forward<Arguments>(arguments))...}};
}

}  // namespace tessiva
