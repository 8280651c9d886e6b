/*
 * Lists the contents of an archive and holds the path checks and the path table behind it. list
 * settles on the file to open, then picks a route by extension: disk image, Flash, 7zz for
 * volumes, and otherwise the ZIP and 7z directory readers, the library and finally 7zz. Rows from
 * every route but Flash pass through unique, which enters them in a Layout to find repeated files
 * and paths that are both file and folder. Layout is an open-addressing hash table whose slots
 * point into one shared text buffer.
 */
#include "engine/listing/ArchiveListing.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>

#include "engine/core/EngineErrors.h"
#include "engine/core/FileNames.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/formats/DiskImages.h"
#include "engine/formats/SwfFiles.h"
#include "engine/listing/SevenList.h"
#include "engine/listing/SevenZipDirectory.h"
#include "engine/listing/SystemArchiveReader.h"
#include "engine/listing/ZipDirectory.h"
#include "protocol/ArchiveFormats.h"
#include "protocol/Cancellation.h"
#include "protocol/InputFile.h"
#include "protocol/UserText.h"

namespace fs = std::filesystem;

namespace tessiva {

namespace {

constexpr const char* directoryLimitMessage = TESSIVA_TEXT("归档的条目数、路径长度或目录层数超出安全范围。");
constexpr const char* layoutLimitMessage = TESSIVA_TEXT("展开后的目录结构过大，无法安全载入。");

[[noreturn]] void unsafe(std::string_view path) {
    throw EngineFailure(userText("归档包含不安全的路径：%@", path));
}

}  // namespace

// Charges one entry and its path length. Everything is tested before anything is subtracted, so a
// refused path leaves the counters as they were. "a/b/c" costs one entry and 5 bytes and has 2
// separators.
void ArchiveDirectoryBudget::add(std::string_view path) {
    const auto bytes = static_cast<int64_t>(path.size());
    const auto separators = std::count(path.begin(), path.end(), '/');
    if (remaining <= 0 || bytes > maxPathBytes || nameBytes < bytes || separators > maxSeparators)
        throw ArchiveSafetyError(userText(directoryLimitMessage));
    remaining -= 1;
    nameBytes -= bytes;
}

namespace ArchiveEngine {

namespace {

// The checks clean() makes before it cuts a path into components.
void checkPath(std::string_view path) {
    if (!path.empty() && path.front() == '/') unsafe(path);
    if (path.find('\\') != std::string_view::npos) unsafe(path);
    if (path.find('\0') != std::string_view::npos) unsafe(path);
    // Refuses a drive prefix even without a slash after it: "c:notes" is refused, while "1:a"
    // passes.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        unsafe(path);
}

}  // namespace

// Gives the same result as clean() but returns the given string itself when there is nothing to
// change.
std::string cleaned(std::string path) {
    checkPath(path);
    // Most member paths are already clean: keep the string when no component is empty or
    // ".", still refusing ".." wherever it stands.
    bool same = true;
    const std::string_view view(path);
    size_t start = 0;
    // The end position is included so that a trailing slash yields one last empty component: "a/"
    // is then not taken as clean and goes on to clean(), which returns "a".
    while (start <= view.size()) {
        size_t end = view.find('/', start);
        if (end == std::string_view::npos) end = view.size();
        const std::string_view component = view.substr(start, end - start);
        if (component == "..") throw EngineFailure(userText("归档路径超出目标目录：%@", path));
        if (component.empty() || component == ".") same = false;
        start = end + 1;
    }
    if (same) return path;
    return clean(path);
}

// Drops empty and "." components, so "./a//b/" becomes "a/b". The result can be empty, as for ".".
std::string clean(std::string_view path) {
    checkPath(path);

    std::string result;
    result.reserve(path.size());
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view component = path.substr(start, end - start);
        // ".." is refused and not resolved, so "a/../b" fails although it would stay inside. A
        // name such as "..x" is an ordinary component.
        if (component == "..") throw EngineFailure(userText("归档路径超出目标目录：%@", path));
        if (!component.empty() && component != ".") {
            if (!result.empty()) result += '/';
            result += component;
        }
        start = end + 1;
    }
    return result;
}

// No candidate names means the path is not a later volume and is used as it is. Otherwise the
// first name found beside it wins; lstat looks at the entry itself, so a symbolic link counts as
// found even if its target is missing.
fs::path firstVolume(const fs::path& path) {
    const std::vector<std::string> names = firstVolumeNames(path.filename().string());
    if (names.empty()) return path;
    for (const std::string& name : names) {
        const fs::path candidate = path.parent_path() / name;
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) == 0) return candidate;
    }
    throw EngineFailure(userText("缺少分卷入口文件：%@", names.back()));
}

void requireArchiveFile(const fs::path& path) {
    struct stat info {};
    // stat follows links, so a link to a regular file passes. A path that cannot be examined
    // passes too, which leaves the error to whatever opens it next.
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return;
    const std::string name = path.filename().string();
    throw EngineFailure(S_ISDIR(info.st_mode) ? userText(folderInputText, name)
                                              : userText(specialInputText, name));
}

bool preferSeven(const fs::path& path) { return isVolumeExtension(lowerExtensionOf(path)); }

// Decides in list() whether a library error is final: when this is true the error is passed on and
// 7zz is not tried.
bool libraryAnswers(const fs::path& path) {
    const ArchiveFormat* format = archiveFormat(lowerExtensionOf(path));
    if (format && format->opens() && format->reading == ArchiveReading::library) return true;
    // A TAR inside any compression stream ("x.tar.zst") is the library's too.
    return asciiLowered(path.filename().string()).find(".tar.") != std::string::npos;
}

// ---- Layout ----------------------------------------------------------------------------

Layout::Layout() : slots_(1024) {}

// Twice the expected number of paths, rounded up to a power of two, which the masking in locate()
// needs: 1,000 paths give 2,048 slots, and 0 paths are raised to 512 and give 1,024.
Layout::Layout(size_t paths)
    : slots_(std::bit_ceil(std::clamp<size_t>(paths, 512, static_cast<size_t>(maxPaths)) * 2)) {}

// Returns the slot that holds the path, or the free slot where it belongs; the caller tells them
// apart by usedBit. The loop has no other end, so the table must keep a free slot, which add()
// ensures. Hashes are compared first to spare most text comparisons.
size_t Layout::locate(std::string_view path, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        if (!(slot.flags & usedBit)) return index;
        if (slot.hash == hash && textOf(slot) == path) return index;
    }
}

void Layout::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    // After the swap slots_ is the doubled empty table and old holds the entries.
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!(slot.flags & usedBit)) continue;
        // Each entry is placed again, since the wider mask changes its position. Stored paths are
        // distinct, so a free slot is all that is looked for, and the text offsets stay valid
        // because the buffer is not touched.
        size_t index = slot.hash & mask;
        while (slots_[index].flags & usedBit) index = (index + 1) & mask;
        slots_[index] = slot;
    }
}

// The path must not be in the table yet. Implied parent folders come through here too and count
// against both limits: "a/b/c.txt" alone takes 3 paths and 9 + 3 + 1 = 13 bytes.
void Layout::add(std::string_view path, uint64_t hash, uint8_t flags) {
    const auto bytes = static_cast<int64_t>(path.size());
    if (static_cast<int64_t>(count_) >= maxPaths || pathsRemaining_ - bytes < 0)
        throw ArchiveSafetyError(userText(layoutLimitMessage));
    pathsRemaining_ -= bytes;
    // Keep the table at most half full.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    // Looked up again after the possible grow(), because a position found earlier may belong to
    // the smaller table.
    const size_t index = locate(path, hash);
    Slot& slot = slots_[index];
    slot.hash = hash;
    slot.offset = static_cast<uint32_t>(arena_.size());
    slot.length = static_cast<uint32_t>(path.size());
    slot.flags = static_cast<uint8_t>(flags | usedBit);
    arena_.append(path);
    ++count_;
}

// Returns the flags the path had before this call, 0 for a new one. listedBit separates paths that
// were entries themselves from folders known merely as someone's parent.
uint8_t Layout::record(std::string_view path, bool directory, bool listed) {
    const uint8_t kindBits = directory ? folderBit : 0;
    const uint8_t listedBits = listed ? listedBit : 0;
    uint8_t before = 0;
    const uint64_t hash = std::hash<std::string_view>{}(path);
    if (Slot& slot = slots_[locate(path, hash)]; slot.flags & usedBit) {
        before = slot.flags;
        // A path keeps its first kind; meeting it again as the other kind is an error.
        if ((before & folderBit) != kindBits)
            throw EngineFailure(userText("文件与文件夹同名：%@。请保留两者或更改名称。", path));
        slot.flags |= listedBits;
    } else {
        add(path, hash, static_cast<uint8_t>(kindBits | listedBits));
    }

    // Parents, nearest first, until one is already known as a folder. Members come grouped by
    // folder: the last path's parent, once known as a folder, answers without a lookup (a
    // folder never stops being one).
    std::string_view rest = path;
    const size_t nearest = rest.rfind('/');
    if (nearest != std::string_view::npos && nearest > 0 && rest.substr(0, nearest) == lastFolder_)
        return before;
    for (size_t slash = nearest; slash != std::string_view::npos && slash > 0; slash = rest.rfind('/')) {
        rest = rest.substr(0, slash);
        const uint64_t parentHash = std::hash<std::string_view>{}(rest);
        if (const Slot& slot = slots_[locate(rest, parentHash)]; slot.flags & usedBit) {
            // Stopping here is enough, because a known folder had its own parents entered when it
            // was added. For "a/b/c.txt" with "a" known, "a/b" is added and the loop ends at "a".
            if (slot.flags & folderBit) break;
            throw EngineFailure(userText("目标路径中有同名文件：%@", rest));
        }
        add(rest, parentHash, folderBit);
    }
    // Set after the loop has finished, so the shortcut above relies on a folder whose parents are
    // all in the table.
    if (nearest != std::string_view::npos && nearest > 0) lastFolder_.assign(path.substr(0, nearest));
    return before;
}

void Layout::insert(std::string_view path, bool directory) { record(path, directory, false); }

// True when the path was listed before. After "a/b", the first "a" still gives false, since it was
// known just as a parent; the second "a" gives true.
bool Layout::insertListed(std::string_view path, bool directory) {
    return (record(path, directory, true) & listedBit) != 0;
}

// Nullopt for an unknown path, true for a folder, false for a file.
std::optional<bool> Layout::kind(std::string_view path) const {
    const Slot& slot = slots_[locate(path, std::hash<std::string_view>{}(path))];
    if (!(slot.flags & usedBit)) return std::nullopt;
    return (slot.flags & folderBit) != 0;
}

// A hint to the processor that changes no result. It aims at the first slot probed, which may not
// be the final one.
void Layout::prefetch(std::string_view path) const {
    const uint64_t hash = std::hash<std::string_view>{}(path);
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

// Compacts the rows in place and keeps their order: folder "a", file "a/x" and folder "a" again
// leave the first two. A repeated file throws instead of being dropped.
std::vector<ArchiveEntry> unique(std::vector<ArchiveEntry> rows) {
    Layout layout(rows.size());
    size_t kept = 0;
    // A large table misses the cache on nearly every new path: its slot is asked for a few
    // rows ahead, so that it is there when the row comes.
    constexpr size_t ahead = 8;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + ahead < rows.size()) layout.prefetch(rows[i + ahead].path);
        ArchiveEntry& row = rows[i];
        const bool seen = layout.insertListed(row.path, row.isDirectory);
        if (!seen) {
            // While nothing has been dropped, kept equals i, and the test avoids moving a row onto
            // itself.
            if (kept != i) rows[kept] = std::move(row);
            ++kept;
        } else if (!row.isDirectory) {
            throw EngineFailure(userText("归档有重名条目：%@", row.path));
        }
    }
    rows.resize(kept);
    return rows;
}

// ---- Listing ---------------------------------------------------------------------------

namespace {

std::vector<ArchiveEntry> rowsOf(std::vector<EngineMember> members) {
    std::vector<ArchiveEntry> rows;
    rows.reserve(members.size());
    for (EngineMember& member : members) rows.push_back(std::move(member.row));
    return rows;
}

std::vector<ArchiveEntry> libraryRows(const fs::path& source, const std::optional<std::string>& password) {
    SystemArchiveReader reader(source, password, {});
    std::vector<ArchiveEntry> rows;
    std::optional<ArchiveOutputBudget> budget;
    reader.visit([&](EngineMember& member) {
        if (reader.raw() && member.row.size == 0 && member.kind == EngineMember::Kind::file) {
            // A bare stream does not record its length: measure it by decompressing once,
            // writing nothing, within the expansion limit of the file's size.
            if (!budget)
                budget.emplace(ArchiveOutputBudget::expansionLimit(source, {}),
                               []() -> std::optional<int64_t> { return std::nullopt; });
            ArchiveEntry row = std::move(member.row);
            row.isDirectory = false;
            // Without a descriptor nothing is written, and the number of bytes counted becomes the
            // row's size.
            row.size = reader.transfer(std::optional<int>{}, &*budget);
            rows.push_back(std::move(row));
        } else {
            rows.push_back(std::move(member.row));
        }
    });
    return unique(std::move(rows));
}

}  // namespace

std::vector<ArchiveEntry> list(const fs::path& archive, const std::optional<std::string>& password) {
    // From here on the first volume stands in for the path given, so its extension picks the
    // route.
    const fs::path source = firstVolume(archive);
    requireArchiveFile(source);
    // Disk images and Flash files have routes of their own.
    if (isDiskImage(source)) return listDiskImage(source, password);
    if (const ArchiveFormat* format = archiveFormat(lowerExtensionOf(source));
        format && format->reading == ArchiveReading::flash)
        return listSWF(source);

    if (preferSeven(source)) return unique(rowsOf(sevenList(source, password)));

    try {
        // A plain ZIP or 7z is read from its directory alone, with the library's answers;
        // anything else in it is left to the library.
        if (!isStreamExtension(lowerExtensionOf(source))) {
            // An empty result from either directory reader means going on to the next reader; an
            // exception goes to the handlers below.
            if (std::optional<std::vector<ArchiveEntry>> rows = zipDirectoryRows(source))
                return unique(std::move(*rows));
            if (std::optional<std::vector<ArchiveEntry>> rows = sevenZipDirectoryRows(source))
                return unique(std::move(*rows));
        }
        return libraryRows(source, password);
    } catch (const CancellationError&) {
        // Cancellation and exceeded limits are final. Falling through would start 7zz on the same
        // archive after the run was cancelled or refused.
        throw;
    } catch (const ArchiveSafetyError&) {
        throw;
    } catch (const std::exception& error) {
        if (libraryAnswers(source)) throw;
        // 7zz cannot read RAR here: say so rather than show its "cannot open" text.
        if (looksLikeRar(source))
            throw EngineFailure(
                userText("此版本无法通过 7-Zip 读取 RAR 分卷或加密的 RAR 压缩包。（%@）", error.what()));
    }
    // Reached when the library failed on a format it is not the final answer for and the file does
    // not look like RAR. The library's error is dropped, and an error from here on is the one the
    // caller sees.
    return unique(rowsOf(sevenList(source, password)));
}

}  // namespace ArchiveEngine
}  // namespace tessiva
