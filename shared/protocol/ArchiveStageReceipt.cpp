/*
 * Converts stage records to JSON and back, and decides whether a recorded folder is still the one
 * on disk. registerStage takes the folder's resolved path and identity and stores them through
 * encode; decode restores them, and matches compares them with the folder as it is now. forget
 * drops a receipt once its folder is gone, and discard removes the folder first. A receipt file
 * bears the stage's own name, which lets matches check the name against the path inside.
 */
#include "protocol/ArchiveStageReceipt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "protocol/ArchiveScratch.h"
#include "protocol/PathText.h"
#include "protocol/SafeRemove.h"
#include "protocol/TemporaryDirectory.h"
#include "protocol/Uuid.h"
#include "protocol/WriteFully.h"

namespace tessiva {

namespace {

// Absolute, no empty, "." or ".." component, no slash at the end.
bool isStandardForm(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    // The root needs its own answer, because the loop would see one empty component in it and
    // refuse it.
    if (path == "/") return true;
    if (path.back() == '/') return false;
    size_t start = 1;
    while (start <= path.size()) {
        // For "/a//b" the first part is "a", the next search starts at the second slash and finds
        // an empty part, so the path is refused.
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// The library's own get converts numbers without a range check, so a pid of 4294967297 would
// silently become 1. This reads the widest type first and throws when the value does not fit T or
// the key is missing.
template <typename T>
T integerAt(const nlohmann::json& j, const char* key) {
    const nlohmann::json& value = j.at(key);
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" is not an integer", &j);
    // The parser stores non-negative integers as unsigned, so a device or inode above INT64_MAX
    // must be read as uint64_t to keep its value.
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            throw nlohmann::json::out_of_range::create(406, std::string("\"") + key + "\" is out of range",
                                                       &j);
        return static_cast<T>(v);
    }
    const auto v = value.get<int64_t>();
    // Compared with uint64_t limits, a negative number would itself turn unsigned, and -1 would
    // pass as 18446744073709551615. Unsigned types therefore get a plain sign test.
    if constexpr (std::is_unsigned_v<T>) {
        if (v < 0)
            throw nlohmann::json::out_of_range::create(406, std::string("\"") + key + "\" is out of range",
                                                       &j);
        return static_cast<T>(v);
    } else {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            throw nlohmann::json::out_of_range::create(406, std::string("\"") + key + "\" is out of range",
                                                       &j);
        return static_cast<T>(v);
    }
}

}  // namespace

// The JSON library finds this function and from_json by name and argument type, so both must stay
// in this namespace with these signatures.
void to_json(nlohmann::json& j, const ArchiveStageReceipt& receipt) {
    j = nlohmann::json{{"path", receipt.path},   {"pid", receipt.pid},     {"device", receipt.device},
                       {"inode", receipt.inode}, {"birth", receipt.birth}, {"nanos", receipt.nanos}};
}

void from_json(const nlohmann::json& j, ArchiveStageReceipt& receipt) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a receipt is an object", &j);
    const nlohmann::json& path = j.at("path");
    if (!path.is_string()) throw nlohmann::json::type_error::create(302, "\"path\" is not a string", &j);
    // Filled separately, so the caller's receipt stays unchanged when a later key throws.
    ArchiveStageReceipt out;
    out.path = path.get<std::string>();
    out.pid = integerAt<int32_t>(j, "pid");
    out.device = integerAt<uint64_t>(j, "device");
    out.inode = integerAt<uint64_t>(j, "inode");
    out.birth = integerAt<int64_t>(j, "birth");
    out.nanos = integerAt<int64_t>(j, "nanos");
    receipt = std::move(out);
}

// dump throws for a path that is not UTF-8; registerStage then records nothing, and recordIntent
// returns an empty path.
std::string ArchiveStageReceipt::encode() const { return nlohmann::json(*this).dump(); }

std::optional<ArchiveStageReceipt> ArchiveStageReceipt::decode(std::string_view text) {
    try {
        // A raw NUL would end the text early (see parseMessage); a stage is named by its
        // absolute path, so a relative one could name a folder anywhere the sweep stands.
        if (text.find('\0') != std::string_view::npos) return std::nullopt;
        // parse also refuses text after the JSON value; that error and those of from_json all end
        // in the catch below.
        auto receipt = nlohmann::json::parse(text).get<ArchiveStageReceipt>();
        if (receipt.path.empty() || receipt.path.front() != '/') return std::nullopt;
        return receipt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The whole rest after the prefix must be a UUID, so a temporary receipt name with its process id
// and ending is not valid here.
bool ArchiveStageReceipt::valid(std::string_view name) {
    for (std::string_view prefix : prefixes) {
        if (name.starts_with(prefix) && isUuid(name.substr(prefix.size()))) return true;
    }
    return false;
}

void ArchiveStageReceipt::registerStage(const std::filesystem::path& stage,
                                        const std::filesystem::path& parent) noexcept {
    try {
        const std::string name = lastComponent(stage.native());
        if (!valid(name)) return;
        // Taken before the path is resolved, so that the second look below has an identity to
        // compare with.
        const auto status = ArchiveScratch::privateDirectory(stage);
        if (!status) return;
        const std::filesystem::path receipts = parent / std::string(folder);
        if (::mkdir(receipts.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (!ArchiveScratch::privateDirectory(receipts)) return;

        const auto resolved = ArchiveScratch::resolvedPath(withoutTrailingSlashes(stage.native()));
        if (!resolved) return;
        // The resolved path must still name the folder that was checked.
        const auto again = ArchiveScratch::privateDirectory(*resolved);
        if (!again || again->device != status->device || again->inode != status->inode) return;

        ArchiveStageReceipt receipt;
        // Stored resolved, because matches refuses a path that does not resolve to itself.
        receipt.path = *resolved;
        receipt.pid = static_cast<int32_t>(::getpid());
        receipt.device = status->device;
        receipt.inode = status->inode;
        receipt.birth = status->birth;
        receipt.nanos = status->nanos;
        const std::string text = receipt.encode();

        // A half-written receipt would only confuse the clean-up later: whole or none.
        (void)ArchiveScratch::writeNew(receipts / name, text);
    } catch (...) {
    }
}

void ArchiveStageReceipt::registerStage(const std::filesystem::path& stage) noexcept {
    try {
        // The temporary directory is looked up before the other overload's try begins, so an
        // exception from it has to be caught here or noexcept would end the process.
        registerStage(stage, userTemporaryDirectory());
    } catch (...) {
    }
}

// Checks of the text come before those of the disk, and one failure is enough to keep the folder.
bool ArchiveStageReceipt::matches(std::string_view name) const {
    if (!valid(name)) return false;
    if (lastComponent(path) != name) return false;
    if (!isStandardForm(path)) return false;
    const auto resolved = ArchiveScratch::resolvedPath(path);
    // A link anywhere on the way would make the resolved path differ from the recorded one.
    if (!resolved || *resolved != path) return false;
    // For kill, 0 and negative ids mean process groups, so such values cannot name an owner.
    if (pid <= 1 || !ArchiveScratch::exited(pid)) return false;
    const auto status = ArchiveScratch::privateDirectory(path);
    if (!status) return false;
    // An inode number can be used again after a folder is deleted; the birth time tells the new
    // folder from the old. Where there are no birth times, both sides are 0 and device and inode
    // decide alone.
    return status->device == device && status->inode == inode && status->birth == birth &&
           status->nanos == nanos;
}

void ArchiveStageReceipt::forget(const std::filesystem::path& stage,
                                 const std::filesystem::path& parent) noexcept {
    try {
        const std::string name = lastComponent(stage.native());
        if (!valid(name)) return;
        struct stat st {};
        const std::string path = withoutTrailingSlashes(stage.native());
        // Only ENOENT lets the receipt go. A dangling link still counts as present, and after
        // another error the folder may still exist.
        if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return;
        const std::filesystem::path receipts = parent / std::string(folder);
        if (!ArchiveScratch::privateDirectory(receipts)) return;
        ::unlink((receipts / name).c_str());
    } catch (...) {
    }
}

void ArchiveStageReceipt::forget(const std::filesystem::path& stage) noexcept {
    try {
        forget(stage, userTemporaryDirectory());
    } catch (...) {
    }
}

void ArchiveStageReceipt::discard(const std::filesystem::path& stage,
                                  const std::filesystem::path& parent) noexcept {
    // The result can be ignored, because forget looks for itself: if part of the tree remains, the
    // receipt stays and a later sweep can find the folder.
    removeTreeNoFollow(stage);
    forget(stage, parent);
}

// The removal comes first here too, since forget keeps the receipt of a stage that still exists.
void ArchiveStageReceipt::discard(const std::filesystem::path& stage) noexcept {
    removeTreeNoFollow(stage);
    forget(stage);
}

}  // namespace tessiva
