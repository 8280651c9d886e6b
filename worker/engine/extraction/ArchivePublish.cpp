#include "engine/extraction/ArchivePublish.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "engine/core/EngineErrors.h"
#include "protocol/ExclusiveRename.h"
#include "protocol/PathText.h"
#include "protocol/UserText.h"

namespace tessiva::ArchiveEngine {

namespace {

std::string errorText(int error) { return std::generic_category().message(error); }

// The extension as the publishing names use it: the text after the last dot, when that dot
// is neither the first nor the last character (".profile" and "notes." have none).
size_t extensionDot(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
    return dot;
}

// The longest prefix of text of at most limit bytes that ends on a character boundary
// (never before a UTF-8 continuation byte).
std::string_view cutOnBoundary(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string publishedName(std::string_view name, long long attempt) {
    if (attempt <= 1) return std::string(name);
    const std::string counter = " (" + std::to_string(attempt) + ")";
    std::string_view base = name;
    std::string_view extension;
    if (const size_t dot = extensionDot(name); dot != std::string_view::npos) {
        base = name.substr(0, dot);
        extension = name.substr(dot);  // with its dot
    }
    // An extension too long to keep beside the counter is treated as part of the base.
    if (counter.size() + extension.size() >= nameByteLimit) {
        base = name;
        extension = {};
    }
    const size_t room = nameByteLimit > counter.size() + extension.size()
                            ? nameByteLimit - counter.size() - extension.size()
                            : 0;
    std::string result(cutOnBoundary(base, room));
    result += counter;
    result += extension;
    return result;
}

std::vector<std::filesystem::path> publish(const std::vector<std::filesystem::path>& items,
                                           const std::filesystem::path& destination, bool allowRename) {
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved;
    moved.reserve(items.size());
    for (const auto& item : items) {
        const std::string original = lastComponent(item.string());
        for (long long attempt = 1;; ++attempt) {
            const std::string name = publishedName(original, attempt);
            const std::filesystem::path target = destination / name;
            const int error = renameExclusive(item, target);
            if (error == 0) {
                moved.emplace_back(item, target);
                break;
            }
            if (error == EEXIST && allowRename) continue;
            for (auto back = moved.rbegin(); back != moved.rend(); ++back)
                renameExclusive(back->second, back->first);
            throw EngineFailure(userText("无法发布 %1$@：%2$@", name, errorText(error)));
        }
    }
    std::vector<std::filesystem::path> targets;
    targets.reserve(moved.size());
    for (auto& [item, target] : moved) targets.push_back(std::move(target));
    return targets;
}

}  // namespace tessiva::ArchiveEngine
