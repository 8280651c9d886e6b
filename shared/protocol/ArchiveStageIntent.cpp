#include "protocol/ArchiveStageIntent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "protocol/ArchiveScratch.h"
#include "protocol/FileDescriptor.h"
#include "protocol/FolderEntries.h"
#include "protocol/TemporaryDirectory.h"
#include "protocol/WriteFully.h"

namespace tessiva::ArchiveStageIntent {

namespace {

constexpr std::string_view partialSuffix = ".partial";

std::optional<std::string> resolved(const std::filesystem::path& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    std::free(real);
    return out;
}

bool writeNewFile(const std::filesystem::path& file, const std::string& bytes) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return false;
    const bool written = writeFully(fd.fd(), bytes.data(), bytes.size()) == 0;
    const bool closed = fd.close() == 0;
    if (!written || !closed) ::unlink(file.c_str());
    return written && closed;
}

// Receipts appear whole or not at all: written under a temporary name that carries the
// writer's process id, then linked (a first receipt, never replacing one) or renamed (the full
// receipt over the first) into place.
bool writeReceipt(const std::filesystem::path& receipts, const std::string& name, const std::string& bytes,
                  bool replace) {
    const std::filesystem::path temp =
        receipts / (name + "." + std::to_string(::getpid()) + std::string(partialSuffix));
    if (!writeNewFile(temp, bytes)) return false;
    const std::filesystem::path file = receipts / name;
    const bool placed =
        replace ? ::rename(temp.c_str(), file.c_str()) == 0 : ::link(temp.c_str(), file.c_str()) == 0;
    if (!replace || !placed) ::unlink(temp.c_str());
    return placed;
}

// The receipt file of the stage-to-be, written; empty when it could not be.
std::filesystem::path recordIntent(const std::filesystem::path& folder, const std::string& name,
                                   const std::filesystem::path& parent) noexcept {
    try {
        const std::filesystem::path receipts = parent / std::string(ArchiveStageReceipt::folder);
        if (::mkdir(receipts.c_str(), 0700) != 0 && errno != EEXIST) return {};
        if (!ArchiveScratch::privateDirectory(receipts)) return {};
        const std::optional<std::string> real = resolved(folder);
        if (!real) return {};
        const ArchiveStageReceipt intent{*real + "/" + name, int32_t(::getpid()), 0, 0, 0, 0};
        if (!writeReceipt(receipts, name, intent.encode(), false)) return {};
        return receipts / name;
    } catch (...) {
        return {};
    }
}

// Replaces the first receipt by the full one; the first one stays when that fails.
void confirm(const std::filesystem::path& stage, const std::filesystem::path& receipt) noexcept {
    try {
        const std::optional<DirectoryStatus> status = ArchiveScratch::privateDirectory(stage);
        const std::optional<std::string> real = resolved(stage);
        if (!status || !real) return;
        const ArchiveStageReceipt full{*real,         int32_t(::getpid()), status->device,
                                       status->inode, status->birth,       status->nanos};
        (void)writeReceipt(receipt.parent_path(), receipt.filename().string(), full.encode(), true);
    } catch (...) {
    }
}

}  // namespace

std::filesystem::path makeStage(const std::filesystem::path& folder, const std::string& name,
                                const std::filesystem::path& parent) {
    const std::filesystem::path stage = folder / name;
    const std::filesystem::path receipt = recordIntent(folder, name, parent);
    if (::mkdir(stage.c_str(), 0700) != 0) {
        const int code = errno;
        if (!receipt.empty()) ::unlink(receipt.c_str());
        throw std::system_error(code, std::generic_category());
    }
    ::chmod(stage.c_str(), 0700);  // whatever the umask left
    if (receipt.empty())
        ArchiveStageReceipt::registerStage(stage, parent);
    else
        confirm(stage, receipt);
    return stage;
}

std::filesystem::path makeStage(const std::filesystem::path& folder, const std::string& name) {
    return makeStage(folder, name, userTemporaryDirectory());
}

std::optional<int32_t> partialWriter(std::string_view name) {
    if (name.size() <= partialSuffix.size() || !name.ends_with(partialSuffix)) return std::nullopt;
    const std::string_view rest = name.substr(0, name.size() - partialSuffix.size());
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == rest.size() || rest.size() - dot > 11)
        return std::nullopt;
    int64_t pid = 0;
    for (size_t i = dot + 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
        pid = pid * 10 + (rest[i] - '0');
    }
    if (pid > INT32_MAX || !ArchiveStageReceipt::valid(rest.substr(0, dot))) return std::nullopt;
    return int32_t(pid);
}

bool isIntent(const ArchiveStageReceipt& receipt) { return receipt.inode == 0 && receipt.device == 0; }

void sweep(std::string_view prefix, const std::filesystem::path& parent) noexcept {
    try {
        const std::filesystem::path receipts = parent / std::string(ArchiveStageReceipt::folder);
        if (!ArchiveScratch::privateDirectory(receipts)) return;
        const FileDescriptor folder(
            ::open(receipts.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) return;
        std::vector<FolderEntry> entries;
        (void)readFolder(folder.fd(), entries);
        std::vector<std::string> names;
        for (FolderEntry& entry : entries)
            if (entry.name.starts_with(prefix)) names.push_back(std::move(entry.name));
        for (const std::string& name : names) {
            if (const std::optional<int32_t> writer = partialWriter(name)) {
                // A receipt that was being written when its writer ended.
                if (ArchiveScratch::exited(*writer)) ::unlink((receipts / name).c_str());
                continue;
            }
            if (!ArchiveStageReceipt::valid(name)) continue;
            const std::optional<std::string> text =
                ArchiveScratch::read(receipts / name, ArchiveStageReceipt::readLimit);
            if (!text) continue;
            const std::optional<ArchiveStageReceipt> receipt = ArchiveStageReceipt::decode(*text);
            if (!receipt) continue;
            const bool ended = ArchiveScratch::exited(receipt->pid);
            if (receipt->matches(name)) {
                ArchiveStageReceipt::discard(receipt->directory(), parent);
                continue;
            }
            if (!ended) continue;
            const std::filesystem::path stage = receipt->directory();
            if (isIntent(*receipt) && stage.filename() == name && stage.is_absolute() &&
                ArchiveScratch::privateDirectory(stage))
                (void)::rmdir(stage.c_str());  // made, but nothing put in it yet: only an empty folder goes
            // A stage that is gone leaves only its receipt to drop.
            ArchiveStageReceipt::forget(stage, parent);
        }
    } catch (...) {
        // The next sweep tries again.
    }
}

}  // namespace tessiva::ArchiveStageIntent
