/*
 * Rewrites a tar-family archive into a new file by streaming its members through libarchive,
 * leaving the old one untouched. reviseTar first checks the whole edit against a listing of the
 * old archive and has bsdtar pack any additions into a temporary tar. It then drives one
 * SystemTarWriter: the old members go in first, then the additions, then the hard links that had
 * to wait, and finish closes the output. The writer knows nothing of the edit itself; callbacks
 * working on cleaned paths decide what is dropped, renamed or held back.
 */
#include "engine/writing/TarRevision.h"

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <set>
#include <vector>

#include "engine/core/EngineErrors.h"
#include "engine/core/FileNames.h"
#include "engine/core/TextDecoding.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SystemArchiveReader.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "engine/tools/BsdtarTool.h"
#include "engine/writing/StagedInputs.h"
#include "protocol/ArchiveFormats.h"
#include "protocol/Cancellation.h"
#include "protocol/UserText.h"
#include "protocol/Utf8.h"

namespace tessiva {

namespace fs = std::filesystem;

namespace {

EngineFailure writerFailure(struct archive* handle, UserText fallback) {
    const char* text = handle ? archive_error_string(handle) : nullptr;
    return text && *text ? EngineFailure(std::string(text)) : EngineFailure(std::move(fallback));
}

// Prefers libarchive's UTF-8 conversion and falls back to the stored bytes. Nothing comes back for
// a null or invalid text, which append treats as a failure for a member path and as "no link" for
// a hard-link target.
std::optional<std::string> utf8Text(const char* utf8, const char* raw) {
    const char* text = utf8 ? utf8 : raw;
    if (!text || !isValidUtf8(text)) return std::nullopt;
    return std::string(text);
}

}  // namespace

SystemTarWriter::SystemTarWriter(const fs::path& output, const std::string& kind) {
    handle_ = archive_write_new();
    if (!handle_) throw EngineFailure(userText("无法启动 TAR 写入器。"));
    int status = archive_write_set_format_pax(handle_);
    if (status == ARCHIVE_OK) {
        const ArchiveFormat* format = archiveFormat(kind);
        const std::string_view filter = format ? format->filter : std::string_view();
        if (filter == "gzip")
            status = archive_write_add_filter_gzip(handle_);
        else if (filter == "bzip2")
            status = archive_write_add_filter_bzip2(handle_);
        else if (filter == "xz")
            status = archive_write_add_filter_xz(handle_);
    }
    if (status == ARCHIVE_OK) status = archive_write_open_filename(handle_, output.c_str());
    if (status != ARCHIVE_OK) {
        // The error text belongs to the handle, so the failure is built before the handle is
        // freed. The destructor does not run when a constructor throws, hence the release here.
        EngineFailure failure = writerFailure(handle_, userText("无法写入 TAR。"));
        archive_write_free(handle_);
        handle_ = nullptr;
        throw failure;
    }
}

SystemTarWriter::~SystemTarWriter() {
    for (struct archive_entry* entry : deferred_) archive_entry_free(entry);
    // A writer that did not finish leaves a partial file, which its caller removes with its
    // work folder; freeing still closes it (marking it failed first would leak its buffers).
    if (handle_) archive_write_free(handle_);
}

// Any status other than ARCHIVE_OK, a warning included, stops the rewrite, so no member is stored
// with silently altered metadata.
void SystemTarWriter::writeHeader(struct archive_entry* entry) {
    if (archive_write_header(handle_, entry) != ARCHIVE_OK)
        throw writerFailure(handle_, userText("TAR 写入失败。"));
}

void SystemTarWriter::finishEntry() {
    if (archive_write_finish_entry(handle_) != ARCHIVE_OK)
        throw writerFailure(handle_, userText("TAR 写入失败。"));
}

void SystemTarWriter::append(const fs::path& source, const Rename& rename, const HardTarget& hardTarget,
                             const Defer& defer) {
    SystemArchiveReader reader(source, std::nullopt, {});
    struct archive* in = reader.handle();
    std::vector<char> buffer(bufferSize);
    Task::checkCancellation();
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(in, &entry);
        if (status == ARCHIVE_EOF) return;
        // The format is known only once a header has been read. Masking drops the variant: ustar
        // (0x30001) and pax (0x30002) both become 0x30000, the tar family.
        if ((archive_format(in) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR)
            throw EngineFailure(userText("实际归档格式与 TAR 扩展名不符。"));
        std::optional<std::string> path;
        if (status == ARCHIVE_OK && entry)
            path = utf8Text(archive_entry_pathname_utf8(entry), archive_entry_pathname(entry));
        if (!path) throw writerFailure(in, userText("无法读取 TAR 条目。"));

        const std::string cleaned = ArchiveEngine::clean(*path);
        const std::optional<std::string> target = rename(cleaned);
        if (!target) {
            Task::checkCancellation();
            // The dropped member's data needs no reading here, because libarchive skips whatever
            // is unread when the next header is requested.
            continue;
        }
        // The comparison is with the cleaned path, not the stored one, so a member that is not
        // renamed keeps its stored spelling.
        if (*target != cleaned) archive_entry_set_pathname_utf8(entry, target->c_str());

        bool held = false;
        if (const auto link = utf8Text(archive_entry_hardlink_utf8(entry), archive_entry_hardlink(entry))) {
            const std::string linkCleaned = ArchiveEngine::clean(*link);
            const std::string mapped = hardTarget(linkCleaned);
            if (mapped != linkCleaned) archive_entry_set_hardlink_utf8(entry, mapped.c_str());
            if (defer && defer(mapped)) {
                // The link's target is written later: a link that carries data of its own
                // cannot wait, so it is refused rather than written ahead of its target.
                if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
                    throw EngineFailure(userText("修改会破坏现有硬链接，请一并选择关联的条目。"));
                held = true;
            }
        }
        if (held) {
            // The reader reuses its entry for the next header, so a held link needs its own copy.
            // deferred_ owns that copy until flushDeferred or the destructor frees it.
            struct archive_entry* copy = archive_entry_clone(entry);
            if (!copy) throw EngineFailure(userText("TAR 写入失败。"));
            deferred_.push_back(copy);
            Task::checkCancellation();
            continue;
        }

        writeHeader(entry);
        Task::checkCancellation();
        for (;;) {
            const la_ssize_t n = archive_read_data(in, buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0) throw writerFailure(in, userText("TAR 内容读取失败。"));
            const la_ssize_t written = archive_write_data(handle_, buffer.data(), static_cast<size_t>(n));
            // Both values are signed, so this one test catches a negative error code as well as a
            // short write.
            if (written < n) throw EngineFailure(userText("TAR 条目写入不完整。"));
            reader.report(*target);
            Task::checkCancellation();
        }
        finishEntry();
        Task::checkCancellation();
    }
}

void SystemTarWriter::flushDeferred() {
    for (struct archive_entry* entry : deferred_) {
        writeHeader(entry);
        finishEntry();
        Task::checkCancellation();
    }
    // Freeing waits until every link is written: if a write throws above, deferred_ still holds
    // each entry and the destructor frees it exactly once.
    for (struct archive_entry* entry : deferred_) archive_entry_free(entry);
    deferred_.clear();
}

void SystemTarWriter::finish() {
    if (finished_) return;
    // Closing flushes the compressor and the end-of-archive blocks, so a write error such as a
    // full disk may first appear here.
    if (archive_write_close(handle_) != ARCHIVE_OK) throw writerFailure(handle_, userText("TAR 写入失败。"));
    finished_ = true;
}

namespace ArchiveEngine {

namespace {

// Lists the parent folders from the outermost inwards: "a/b/c" gives "a" and "a/b", while a
// top-level name gives nothing.
std::vector<std::string> ancestors(const std::string& path) {
    const std::vector<std::string_view> parts = pathComponents(path);
    std::vector<std::string> result;
    std::string joined;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i) joined += '/';
        joined += parts[i];
        result.push_back(joined);
    }
    return result;
}

}  // namespace

void reviseTar(const fs::path& old, const std::string& kind, const std::vector<fs::path>& adding,
               const std::string& folder, const std::vector<std::string>& removing,
               const std::optional<std::pair<std::string, std::string>>& change, const fs::path& to,
               const fs::path& temp, const std::optional<std::vector<ArchiveImport>>& imports) {
    const std::vector<ArchiveEntry> entries = list(old, std::nullopt);
    std::map<std::string, bool> oldKinds;
    for (const ArchiveEntry& e : entries) oldKinds.emplace(e.path, e.isDirectory);

    const auto existsInTar = [&](const std::string& p) {
        if (oldKinds.count(p)) return true;
        const std::string prefix = p + "/";
        // A folder may exist only through its members. With just "docs/a.txt" listed, the search
        // for "docs/" lands on that path, so "docs" counts as present.
        auto it = oldKinds.lower_bound(prefix);
        return it != oldKinds.end() && it->first.starts_with(prefix);
    };

    std::set<std::string> removed;
    for (const std::string& r : removing) {
        const std::string c = clean(r);
        if (c.empty() || !existsInTar(c)) throw EngineFailure(userText("待删除的条目已不存在。"));
        removed.insert(c);
    }
    const auto isRemoved = [&](const std::string& p) {
        // The added slash keeps the match on whole components: removing "doc" takes "doc/a" but
        // leaves "docs/a".
        for (const std::string& r : removed)
            if (p == r || p.starts_with(r + "/")) return true;
        return false;
    };

    if (change) {
        const auto& [from, next] = *change;
        bool bad = !existsInTar(from) || existsInTar(next) || next == from || next.starts_with(from + "/");
        // A new parent folder may be missing from the archive, but an existing regular file cannot
        // serve as one.
        for (const std::string& a : ancestors(next)) {
            auto it = oldKinds.find(a);
            if (it != oldKinds.end() && !it->second) bad = true;
        }
        if (bad) throw EngineFailure(userText("改名失败，源或目标路径无效。"));
    }

    std::map<std::string, bool> addedKinds;
    const fs::path addition = temp / "addition.tar";
    if (!adding.empty()) {
        // What stays of the archive is what the additions are checked against: a folder being
        // removed in the same edit no longer claims its name.
        std::vector<ArchiveEntry> remaining;
        remaining.reserve(entries.size());
        for (const ArchiveEntry& e : entries)
            if (!isRemoved(e.path)) remaining.push_back(e);
        const std::vector<std::string> names =
            stagedInputs(adding, temp / "inputs", folder, editingExcludesMetadata(), remaining, imports);
        std::vector<std::string> args = {"-cf", addition.string(), "--no-mac-metadata"};
        appendTarNames(args, names);
        CommandOptions options;
        options.cwd = temp / "inputs";
        command(bsdtar(), args, options);
        // Listing the packed tar gives the paths at every depth, whereas names holds only the
        // top-level items.
        for (const ArchiveEntry& e : list(addition, std::nullopt)) addedKinds.emplace(e.path, e.isDirectory);
        for (const std::string& n : names) {
            for (const std::string& a : ancestors(n)) {
                auto it = oldKinds.find(a);
                if (it != oldKinds.end() && !it->second && !isRemoved(a))
                    throw EngineFailure(userText("目标目录中存在同名普通文件。"));
            }
        }
    }

    const auto moved = [&](const std::string& p) -> std::optional<std::string> {
        if (!change) return std::nullopt;
        const auto& [from, next] = *change;
        // The remainder keeps its leading slash: renaming "a" to "b" turns "a/x" into "b" plus
        // "/x". For the member itself the remainder is empty.
        if (p == from || p.starts_with(from + "/")) return next + p.substr(from.size());
        return std::nullopt;
    };

    SystemTarWriter writer(to, kind);
    writer.append(
        old,
        [&](const std::string& p) -> std::optional<std::string> {
            // Additions match by exact path, so an added folder replaces only the old folder's own
            // entry; old members below it stay unless they are added too.
            if (isRemoved(p) || addedKinds.count(p)) return std::nullopt;
            return moved(p).value_or(p);
        },
        [&](const std::string& t) -> std::string {
            // append asks for the link target only after keeping the link itself, so removing a
            // link together with its target passes. A link that stays needs its target kept or
            // supplied by an addition.
            if (isRemoved(t) && !addedKinds.count(t))
                throw EngineFailure(userText("修改会破坏现有硬链接，请一并选择关联的条目。"));
            return moved(t).value_or(t);
        },
        // A link whose target is replaced by an addition follows that addition in the new
        // archive, so that extraction meets the target before the link.
        [&](const std::string& t) { return addedKinds.count(t) > 0; });
    if (!adding.empty()) {
        writer.append(
            addition, [](const std::string& p) -> std::optional<std::string> { return p; },
            [](const std::string& t) { return t; });
    }
    // This must follow the additions, which hold the targets these links name.
    writer.flushDeferred();
    writer.finish();
    // The rows are not needed; the call is made for the exception it throws when the finished
    // archive cannot be read.
    list(to, std::nullopt);
}

}  // namespace ArchiveEngine
}  // namespace tessiva
