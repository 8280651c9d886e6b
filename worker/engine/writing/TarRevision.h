#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/ArchiveImport.h"

struct archive;
struct archive_entry;

namespace tessiva {

// Writes a pax TAR (with the gzip, bzip2 or xz filter of the kind "tgz", "tbz2", "txz";
// none for "tar") at libarchive's default levels.
class SystemTarWriter {
public:
    // Maps a cleaned member path to the path to write, or to nothing to drop the member.
    using Rename = std::function<std::optional<std::string>(const std::string&)>;
    // Maps a cleaned hard-link target to the target to write.
    using HardTarget = std::function<std::string(const std::string&)>;
    // Says whether a hard link (given its target as written) must wait until the additions
    // are written, because its target is one of them.
    using Defer = std::function<bool(const std::string&)>;

    static constexpr size_t bufferSize = 131'072;

    // Opens the writer on output. Throws EngineFailure.
    SystemTarWriter(const std::filesystem::path& output, const std::string& kind);
    ~SystemTarWriter();
    SystemTarWriter(const SystemTarWriter&) = delete;
    SystemTarWriter& operator=(const SystemTarWriter&) = delete;

    // Copies every member of the TAR-family archive source, renamed or dropped by rename,
    // with hard-link targets mapped by hardTarget. Hard links that defer selects are held
    // back and written by flushDeferred(). Throws EngineFailure, CancellationError.
    void append(const std::filesystem::path& source, const Rename& rename, const HardTarget& hardTarget,
                const Defer& defer = {});
    // Writes the hard links held back by append.
    void flushDeferred();
    // Closes the archive once; a second call does nothing.
    void finish();

private:
    void writeHeader(struct archive_entry* entry);
    void finishEntry();

    struct archive* handle_ = nullptr;
    bool finished_ = false;
    std::vector<struct archive_entry*> deferred_;
};

namespace ArchiveEngine {

// Writes to `to` a new TAR-family archive of the given kind from old: removed members (and
// everything below them) dropped, a renamed member (and everything below it) moved,
// members replaced by same-named additions dropped, and the added items (staged and packed
// by bsdtar under folder) appended. The new archive is listed once to prove it readable.
// old itself is never changed. Throws EngineFailure with the user's message.
void reviseTar(const std::filesystem::path& old, const std::string& kind,
               const std::vector<std::filesystem::path>& adding, const std::string& folder,
               const std::vector<std::string>& removing,
               const std::optional<std::pair<std::string, std::string>>& change,
               const std::filesystem::path& to, const std::filesystem::path& temp,
               const std::optional<std::vector<ArchiveImport>>& imports);

}  // namespace ArchiveEngine
}  // namespace tessiva
