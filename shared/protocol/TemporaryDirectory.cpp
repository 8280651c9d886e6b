/*
 * Picks the folder for scratch work from the environment and the password database, creating it
 * when needed. A candidate is returned only after ArchiveScratch::privateDirectory accepts it,
 * whether it came from TMPDIR or from the cache path. Nothing is kept between calls, so a changed
 * environment takes effect on the next one.
 */
#include "protocol/TemporaryDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/PathText.h"
#include "protocol/UserText.h"

namespace tessiva {

namespace {

// An empty variable counts as unset, so callers fall through to their next source.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

bool usableAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string homeDirectory() {
    if (auto home = environment("HOME"); home && usableAbsolute(*home)) return *home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A zero return with found still null means the user has no entry. pw_dir points into buffer,
    // so the path is copied into the result before buffer goes.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && usableAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

// Creates every missing folder of path with mode 0700. Folders that exist
// are left exactly as they are.
void makeMissing(const std::filesystem::path& path) {
    std::filesystem::path partial;
    for (const auto& part : path) {
        partial /= part;
        if (part == "/" || part.empty()) continue;
        // A failure isn't reported here, as an existing folder fails too; the caller's second
        // privateDirectory check decides.
        if (::mkdir(partial.c_str(), 0700) == 0) {
            // Only a folder made here may be given its mode (a restrictive
            // umask must not leave it unusable).
            ::chmod(partial.c_str(), 0700);
        }
    }
}

}  // namespace

std::filesystem::path userTemporaryDirectory() {
    if (auto tmpdir = environment("TMPDIR"); tmpdir && usableAbsolute(*tmpdir)) {
        // With a trailing slash, lstat would follow a link instead of seeing it.
        const std::filesystem::path candidate(withoutTrailingSlashes(*tmpdir));
        if (ArchiveScratch::privateDirectory(candidate)) return candidate;
    }
    std::string cache;
    if (auto xdg = environment("XDG_CACHE_HOME"); xdg && usableAbsolute(*xdg)) {
        cache = *xdg;
    } else {
        const std::string home = homeDirectory();
        if (home.empty()) throw ArchiveIPCError(userText("无法创建临时工作区。"));
        cache = home + "/.cache";
    }
    const std::filesystem::path base =
        std::filesystem::path(withoutTrailingSlashes(cache)) / "OrvaneHalvern" / "tmp";
    if (!ArchiveScratch::privateDirectory(base)) makeMissing(base);
    // An existing folder that isn't private comes through makeMissing unchanged and ends here.
    if (!ArchiveScratch::privateDirectory(base)) throw ArchiveIPCError(userText("无法创建临时工作区。"));
    return base;
}

}  // namespace tessiva
