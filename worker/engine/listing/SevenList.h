#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/EngineMember.h"
#include "protocol/UserText.h"

namespace tessiva::ArchiveEngine {

// Lists an archive with `7zz l -ba -slt` through the runner and parses the output.
// A RAR archive (by its signature) fails with rarUnsupportedMessage before 7zz is run:
// this build's 7zz has no RAR handler.
std::vector<EngineMember> sevenList(const std::filesystem::path& archive,
                                    const std::optional<std::string>& password);

// Parses the technical listing of `7zz l -slt` (one block of "Key = value" lines per member,
// blocks separated by an empty line). Every path is charged to one directory budget and
// cleaned; malformed output is refused rather than guessed at.
std::vector<EngineMember> parseSeven(std::string_view text);

// The message for a route that would need 7zz to read a RAR archive.
inline constexpr const char* rarUnsupportedMessage =
    TESSIVA_TEXT("此版本无法通过 7-Zip 读取 RAR 分卷或加密的 RAR 压缩包。");

// True when the file starts with a RAR signature (RAR 1.5-4.x or RAR 5).
bool looksLikeRar(const std::filesystem::path& path);

}  // namespace tessiva::ArchiveEngine
