/*
 * Extracts a whole archive or chosen members into a private stage folder and publishes the results
 * once members and links are in place. extract picks the route by format and falls back from the
 * library to 7-Zip; unpack creates an ExtractionRun, calls prepare, feeds it members from one of
 * the two loops and calls finish. Files are written as they arrive, while links wait in pending_
 * until finish, so that no member is written through a link. The budget, the claimed names and the
 * matched choices are shared by all members of a run. If a step throws, the destructor discards
 * the stage.
 */
#include "engine/extraction/ArchiveExtraction.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>

#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/FileNames.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/extraction/ArchivePublish.h"
#include "engine/extraction/ExtractionRun.h"
#include "engine/extraction/SevenStream.h"
#include "engine/formats/DiskImages.h"
#include "engine/formats/SwfFiles.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenList.h"
#include "engine/listing/SourceVolumes.h"
#include "engine/listing/SystemArchiveReader.h"
#include "engine/listing/ZipDirectory.h"
#include "protocol/ArchiveFormats.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/ExclusiveRename.h"
#include "protocol/LinkChain.h"
#include "protocol/PathText.h"
#include "protocol/UserText.h"
#include "protocol/Utf8.h"

namespace fs = std::filesystem;

namespace tessiva::ArchiveEngine {

namespace {

// Bounds a link member's budget, its listed size and the text read back from it.
constexpr int64_t linkTextLimit = 4096;
constexpr const char* wrappingFallbackName = "解压文件";

[[noreturn]] void fail(UserText text) { throw EngineFailure(std::move(text)); }

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A name without its extension as the routes and the wrapping folder read it: the dot goes
// only with a non-empty extension, so "a." stays "a.".
std::string nameStem(std::string_view name) {
    const std::string extension = nameExtension(name);
    if (extension.empty()) return std::string(name);
    return std::string(name.substr(0, name.size() - extension.size() - 1));
}

bool isRegularFile(const fs::path& path) {
    struct stat status {};
    // lstat keeps a symbolic link from passing for the file it points to.
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Catches targets such as C:dir or d:/x, which have no leading slash yet name a Windows drive.
bool hasDrivePrefix(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// Reads back what a write body put into an anonymous file, at most limit + 1 bytes.
std::string readBack(int fd, size_t limit) {
    // The body left the offset behind its last byte, so reading has to start over from the front.
    if (::lseek(fd, 0, SEEK_SET) != 0) throwErrno(errno, "lseek");
    std::string content;
    char buffer[4096];
    // Stops once the content exceeds the limit, so an overlong text comes back longer than limit
    // and the caller can refuse it.
    while (content.size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "read");
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

// Closes explicitly so that a write error first reported by close is not lost. The descriptor
// leaves the handle beforehand and so is not closed twice; after EINTR Linux has already freed it,
// which is why that case passes.
void closeChecked(FileHandle& handle) {
    const int fd = handle.release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throwErrno(errno, "close");
}

}  // namespace

// Gives the mode an ordinary new folder would get: umask 022 makes 0777 & ~022 = 0755. The mask is
// read from /proc because the umask call can tell it only by changing it, which affects every
// thread of the process.
mode_t folderMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                const unsigned long mask = std::stoul(line.substr(6), nullptr, 8);
                return static_cast<mode_t>(0777 & ~mask);
            } catch (const std::exception&) {
                break;
            }
        }
    }
    // The fallback when /proc gives no usable value: the call returns the old mask, which is put
    // back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<mode_t>(0777 & ~mask);
}

// ---------------------------------------------------------------------------------------------
// The run

ExtractionRun::ExtractionRun(const fs::path& archive, std::set<std::string> chosen,
                             const fs::path& destination)
    : archive_(archive), destination_(destination), chosen_(std::move(chosen)) {
    reportStage(userText("准备解压"), 0, 0);
    stage_ = temporary(destination_);
}

// Must run before a member is placed, since placing uses budget_. A budget passed in is borrowed
// and has to outlive the run; otherwise the run owns one itself.
void ExtractionRun::prepare(const std::vector<fs::path>& volumes, ArchiveOutputBudget* outputBudget) {
    if (outputBudget) {
        budget_ = outputBudget;
    } else {
        ownBudget_ = std::make_unique<ArchiveOutputBudget>(archive_, destination_,
                                                           ArchiveOutputBudget::unlimited, volumes);
        budget_ = ownBudget_.get();
    }
    quarantine_ = ArchiveQuarantine(archive_);
    // The export filter applies to whole extractions; members chosen by name are taken even where
    // it would exclude them.
    if (chosen_.empty()) filter_ = exportFilter().get();
}

// finish clears both paths after discarding the folders, so this acts when a run ends early and
// removes its partial output.
ExtractionRun::~ExtractionRun() {
    if (!wrapping_.empty()) ArchiveStageReceipt::discard(wrapping_);
    if (!stage_.empty()) ArchiveStageReceipt::discard(stage_);
}

// The same decision as takes, but without recording a match, so asking does not affect the check
// of chosen names in finish.
bool ExtractionRun::wouldTake(const EngineMember& member) const {
    if (filter_ && filter_->excludes(member.row.path)) return false;
    if (chosen_.empty()) return true;
    std::string_view path = member.row.path;
    // Tries the path and then its parents: a/b/c is looked up as a/b/c, a/b and a, so choosing a
    // folder takes everything below it.
    while (!path.empty() && path != ".") {
        if (chosen_.count(std::string(path))) return true;
        const size_t slash = path.rfind('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
    return false;
}

bool ExtractionRun::takes(const EngineMember& member) {
    if (filter_ && filter_->excludes(member.row.path)) return false;
    if (chosen_.empty()) return true;
    bool taken = false;
    std::string_view path = member.row.path;
    // Unlike wouldTake, this climbs on after a hit: with a and a/b both chosen, member a/b/c must
    // mark both, or finish would report one as no longer in the archive.
    while (!path.empty() && path != ".") {
        if (const auto found = chosen_.find(std::string(path)); found != chosen_.end()) {
            matched_.insert(*found);
            taken = true;
        }
        const size_t slash = path.rfind('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
    return taken;
}

// Needs a relative path, because joining an absolute one would replace stage_ altogether.
fs::path ExtractionRun::targetOf(const EngineMember& member) const { return stage_ / member.row.path; }

namespace {

using Kind = EngineMember::Kind;

// Announces a member to the budget with its size and its ceiling. A file listed with 1000 bytes
// gets a ceiling of 1000, a link 4096; folders and files without a positive size get none of their
// own.
void beginInBudget(ArchiveOutputBudget& budget, const EngineMember& member) {
    const int64_t size = member.kind == Kind::file ? member.row.size : 0;
    int64_t ceiling = ArchiveOutputBudget::unlimited;
    if (member.kind == Kind::symbolic || member.kind == Kind::hard)
        ceiling = linkTextLimit;
    else if (member.kind == Kind::file && member.row.size >= 1)
        ceiling = member.row.size;
    budget.begin(size, ceiling);
}

}  // namespace

// A second file or link under the same path ends the extraction instead of replacing the first.
// place does not call this for folders, which may be listed repeatedly.
void ExtractionRun::claim(const std::string& path) {
    if (!written_.insert(path).second) fail(userText("归档条目重名：%@", path));
}

// Files and folders only: a link member's path is checked when the link is restored.
void ExtractionRun::recordKind(const EngineMember& member) {
    if (member.kind == Kind::symbolic || member.kind == Kind::hard) return;
    layout_.insert(member.row.path, member.kind == Kind::directory);
}

// Does the preparations of place for a caller that writes the content itself. The name is claimed
// before the parent folder is made, so a duplicate leaves no new folder.
void ExtractionRun::begin(const EngineMember& member) {
    beginInBudget(*budget_, member);
    claim(member.row.path);
    recordKind(member);
    makeParent(member.row.path);
}

// Folders in the stage exist once made: nobody else can enter the private stage, and no link
// exists in it before the end, so a folder made for one member serves all that follow.
void ExtractionRun::makeFolder(const std::string& path) {
    if (path.empty() || madeFolders_.count(path)) return;
    fs::create_directories(stage_ / path);
    // create_directories made the parents too, so they are remembered as well. After a exists,
    // making a/b/c records a/b/c and a/b and stops at a, whose own parents are already known.
    for (std::string_view folder = path; !folder.empty();) {
        if (!madeFolders_.emplace(folder).second) break;
        const size_t slash = folder.rfind('/');
        folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
    }
}

void ExtractionRun::makeParent(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A path without a slash lies directly in the stage, which already exists.
    if (slash != std::string::npos) makeFolder(path.substr(0, slash));
}

void ExtractionRun::place(const EngineMember& member, const WriteBody& body) {
    beginInBudget(*budget_, member);
    const fs::path target = targetOf(member);
    // Handled ahead of claim, as a folder may appear more than once or after its contents have
    // already created it.
    if (member.kind == Kind::directory) {
        recordKind(member);
        makeFolder(member.row.path);
        quarantine_.apply(target);
        return;
    }
    claim(member.row.path);
    recordKind(member);
    makeParent(member.row.path);
    switch (member.kind) {
        case Kind::file:
            writeFile(member, body);
            return;
        case Kind::symbolic:
        case Kind::hard:
            writeLink(member, body);
            return;
        // Nothing is written for a special member; it leaves the switch for the failure below.
        // Folders have returned above.
        case Kind::special:
        case Kind::directory:
            break;
    }
    fail(userText("归档中含有无法还原的特殊文件：%@", member.row.path));
}

// Split from finishFile so that the content can be written in between by whatever means. A file is
// complete only after finishFile has set its mode and time, closed it and applied the quarantine.
ExtractionRun::OpenFile ExtractionRun::openFile(const EngineMember& member) {
    OpenFile file;
    file.target = targetOf(member);
    file.handle = freshHandle(file.target);
    return file;
}

// Of the archived mode only the question of execute permission survives: 0700 becomes 0755 and
// 0640 becomes 0644, so set-user-ID bits do not carry over. Mode and time go through the
// descriptor and so must precede the close.
void ExtractionRun::finishFile(const EngineMember& member, OpenFile& file) {
    ::fchmod(file.handle.fd(), (member.mode & 0111) ? 0755 : 0644);
    if (member.row.modified) {
        const double seconds = *member.row.modified + referenceEpochOffset;
        // Rounding down instead of toward zero keeps the fraction positive before 1970: -1.25
        // becomes -2 seconds plus 0.75.
        const double whole = std::floor(seconds);
        timespec times[2];
        times[0].tv_sec = 0;
        // Leaves the access time as it is.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(whole);
        // The clamp keeps the nanoseconds in the range that futimens accepts, whatever the
        // floating-point arithmetic yields.
        times[1].tv_nsec = std::clamp<long>(static_cast<long>((seconds - whole) * 1e9), 0L, 999999999L);
        if (::futimens(file.handle.fd(), times) != 0) throwErrno(errno, "futimens");
    }
    closeChecked(file.handle);
    quarantine_.apply(file.target);
    quarantine_.applyToBundles(file.target, stage_, visited_);
}

void ExtractionRun::writeFile(const EngineMember& member, const WriteBody& body) {
    OpenFile file = openFile(member);
    body(file.handle.fd());  // a failing body leaves the handle to close the file
    finishFile(member, file);
}

void ExtractionRun::writeLink(const EngineMember& member, const WriteBody& body) {
    // The source has already supplied the target, so the body is not run. Either way the link is
    // just queued and nothing appears under its name yet.
    if (member.link) {
        pending_.push_back({member, *member.link});
        return;
    }
    // Refuses by the listed size before any data is read.
    if (member.row.size > linkTextLimit) fail(userText("链接目标过长：%@", member.row.path));
    // The target text is at most 4096 bytes (the budget's ceiling for links): it is read
    // through an anonymous file that never has a name on any disk.
    FileHandle scratch(::memfd_create("tessiva-link", MFD_CLOEXEC));
    if (!scratch) throwErrno(errno, "memfd_create");
    body(scratch.fd());
    const std::string content = readBack(scratch.fd(), linkTextLimit);
    scratch.reset();
    linkFromContent(member, content);
}

void ExtractionRun::linkFromContent(const EngineMember& member, const std::string& content) {
    // The listed size may understate the data, so the bytes really read are measured again, and
    // text that is not UTF-8 is refused.
    if (content.size() > static_cast<size_t>(linkTextLimit) || !isValidUtf8(content))
        fail(userText("链接无效：%@", member.row.path));
    pending_.push_back({member, content});
}

// Writes a member a second time, dropping its queued link or its earlier file first. It does not
// claim the path, which is already in written_ and would fail as a duplicate. It is meant for
// files and links: whatever is not a file goes to writeLink.
void ExtractionRun::redo(const EngineMember& member, const WriteBody& body) {
    std::erase_if(pending_, [&](const PendingLink& link) { return link.member.row.path == member.row.path; });
    const fs::path target = targetOf(member);
    if (isRegularFile(target) && ::unlink(target.c_str()) != 0) throwErrno(errno, "unlink");
    beginInBudget(*budget_, member);
    if (member.kind == Kind::file)
        writeFile(member, body);
    else
        writeLink(member, body);
}

// ---------------------------------------------------------------------------------------------
// The common end

void ExtractionRun::restoreLink(const PendingLink& link) {
    Task::checkCancellation();
    const std::string& path = link.member.row.path;
    const std::string& target = link.target;
    const fs::path location = stage_ / path;
    // These forms are refused before the path is resolved. An embedded NUL would cut the C string
    // given to symlink short, so the link made would differ from the target checked here.
    if (target.empty() || target.front() == '/' || target.find('\\') != std::string::npos ||
        target.find('\0') != std::string::npos || hasDrivePrefix(target))
        fail(userText("链接指向解压目录外：%@", path));

    const bool hard = link.member.kind == Kind::hard;
    const std::vector<std::string> own = pathComponents<std::string>(path);
    std::vector<std::string> base;
    // A symbolic link resolves from its own folder, a hard link from the root of the archive. For
    // a symbolic link a/b/l with target ../c, base goes from a/b to a and ends as a/c.
    if (!hard && !own.empty()) base.assign(own.begin(), own.end() - 1);
    for (const auto& part : pathComponents<std::string>(target)) {
        if (part == ".") continue;
        if (part == "..") {
            // One more ".." than there are folders left would climb out of the stage.
            if (base.empty()) fail(userText("链接指向解压目录外：%@", path));
            base.pop_back();
            continue;
        }
        base.push_back(part);
    }
    const fs::path resolved = base.empty() ? stage_ : stage_ / joinedPath(base);

    if (hard) {
        // The target must already be a regular file in the stage, so a hard link to a member that
        // was not taken fails, and one to another hard link works only if that one was queued
        // first.
        if (base.empty() || !isRegularFile(resolved) || ::link(resolved.c_str(), location.c_str()) != 0)
            fail(userText("无法还原硬链接：%@", path));
        return;
    }
    // After publishing, the root would be the destination folder itself with all that it holds.
    if (base.empty()) fail(userText("符号链接指向解压目录根。"));
    // A link such as a/l to ../b/x ties two top-level items together; publishResults then has to
    // keep their names and places.
    if (!own.empty() && base.front() != own.front()) crossesTopLevel_ = true;
    // The link gets the target text from the archive, not the resolved path, so it stays relative
    // and survives the move out of the stage.
    if (::symlink(target.c_str(), location.c_str()) != 0) fail(userText("无法还原符号链接：%@", path));
    madeLinks_[path] = target;
}

// restoreLink judges a target by its text alone; this follows it through the other links of the
// run, so madeLinks_ must be complete. A chain that leaves the stage, ends at its root, loops or
// exceeds linkChainLimit ends the extraction.
void ExtractionRun::checkChain(const std::string& path, const std::string& target) {
    const std::vector<std::string> own = pathComponents<std::string>(path);
    const LinkWalk walk = followLink(
        path, target,
        [&](const std::string& at) {
            const auto found = madeLinks_.find(at);
            return found == madeLinks_.end() ? nullptr : &found->second;
        },
        linkChainLimit);
    if (walk.outcome == LinkWalk::Outcome::outside) fail(userText("符号链接链超出解压目录。"));
    if (walk.outcome == LinkWalk::Outcome::tooLong) fail(userText("归档包含循环或过长的链接链。"));
    const std::vector<std::string>& base = walk.parts;
    if (base.empty()) fail(userText("符号链接链超出解压目录。"));
    if (!own.empty() && base.front() != own.front()) {
        // The top-level item that the chain ends in must have been extracted too, which can fail
        // when only some members were chosen. A missing target inside the link's own item is not
        // looked for.
        if (!ArchiveEngine::exists(stage_ / base.front())) fail(userText("选定链接的目标也需要一同解压。"));
        crossesTopLevel_ = true;
    }
}

// Call once, after the last member. Chosen names without a match are reported before any link is
// made.
std::vector<fs::path> ExtractionRun::finish() {
    for (const auto& path : chosen_)
        if (!matched_.count(path)) fail(userText("所选文件已不存在于归档中。"));

    // Hard links come first, while the stage holds no symbolic link that their paths could lead
    // through. The stable order keeps a hard link behind an earlier one that it refers to.
    std::stable_partition(pending_.begin(), pending_.end(),
                          [](const PendingLink& link) { return link.member.kind == Kind::hard; });
    for (const auto& link : pending_) restoreLink(link);
    // Needs a pass of its own, since a chain may run through links that the loop above makes
    // later.
    for (const auto& [path, target] : madeLinks_) checkChain(path, target);
    Task::checkCancellation();
    return publishResults();
}

std::vector<fs::path> ExtractionRun::publishResults() {
    std::vector<fs::path> items;
    for (const auto& entry : fs::directory_iterator(stage_)) items.push_back(entry.path());
    // Directory iteration has no fixed order; sorting by name makes the order of publishing
    // repeatable.
    std::sort(items.begin(), items.end(), [](const fs::path& a, const fs::path& b) {
        return lastComponent(a.native()) < lastComponent(b.native());
    });
    // The key of a top-level link in madeLinks_ is its bare name, so this test leaves symbolic
    // links out of the marking.
    for (const auto& item : items)
        if (!madeLinks_.count(lastComponent(item.native()))) quarantine_.apply(item);

    std::vector<fs::path> published;
    if (!crossesTopLevel_) {
        published = publish(items, destination_, true);
    } else {
        // Items tied together by links cannot be renamed one by one, so a single name already
        // present in the destination sends all of them into a wrapping folder.
        const bool collides = std::any_of(items.begin(), items.end(), [&](const fs::path& item) {
            return ArchiveEngine::exists(destination_ / lastComponent(item.native()));
        });
        if (!collides) {
            published = publish(items, destination_, false);
        } else {
            // Links between top-level items only stay intact when those items stay side by side:
            // everything goes into one folder named after the archive.
            wrapping_ = temporary(destination_);
            std::string name = nameStem(lastComponent(archive_.native()));
            // A stem of "." or ".." would denote the temporary folder or its parent instead of a
            // new folder inside it.
            if (name.empty() || name == "." || name == "..") name = wrappingFallbackName;
            const fs::path folder = wrapping_ / name;
            // Renaming the stage itself moves all items in one step and keeps them side by side,
            // so the relative links still resolve.
            if (const int error = renameExclusive(stage_, folder); error != 0)
                throwErrno(error, "rename " + stage_.native());
            // The stage is private (0700); the visible folder gets an ordinary folder's mode.
            ::chmod(folder.c_str(), folderMode());
            // The loop above marked the items; the folder now around them needs its own mark.
            quarantine_.apply(folder);
            published = publish({folder}, destination_, true);
            ArchiveStageReceipt::discard(wrapping_);
            wrapping_.clear();
        }
    }
    ArchiveStageReceipt::discard(stage_);
    // An empty path tells the destructor that nothing is left to discard.
    stage_.clear();
    return published;
}

// ---------------------------------------------------------------------------------------------
// The member sources

namespace {

// Reads through the library. A manifest, when given, is the 7-Zip listing of the same volumes: the
// library must report the same members, with equal kinds and file sizes, or the extraction fails.
void libraryLoop(ExtractionRun& run, const fs::path& archive, const std::optional<std::string>& password,
                 const std::vector<fs::path>& volumes, const std::optional<ExtractionManifest>& manifest) {
    SystemArchiveReader reader(archive, password, volumes);
    std::optional<ExtractionManifest> expected = manifest;
    reader.visit([&](const EngineMember& member) {
        if (expected) {
            const auto found = expected->find(member.row.path);
            if (found == expected->end()) fail(userText("分卷目录不一致。"));
            const ArchiveEntry entry = found->second;
            // Used entries are removed, so a repeated path fails as unknown, and whatever remains
            // after the visit is a member that the library did not report.
            expected->erase(found);
            // A link or special member matches neither case and so fails, which is why extract
            // builds a manifest only from folders and files.
            const bool matches =
                (member.kind == Kind::directory && entry.isDirectory) ||
                (member.kind == Kind::file && !entry.isDirectory && entry.size == member.row.size);
            if (!matches) fail(userText("分卷目录不一致。"));
        }
        // Stands behind the comparison so that members not chosen also count toward the manifest.
        if (!run.takes(member)) return;
        run.place(member, [&](int fd) {
            // The bytes really delivered are compared as well, since equal listed sizes do not
            // show that the data was complete.
            const int64_t count = reader.transfer(fd, &run.budget());
            if (expected && count != member.row.size) fail(userText("分卷条目长度不符。"));
        });
    });
    if (expected && !expected->empty()) fail(userText("分卷目录不完整。"));
}

// Whether the chosen members are better streamed by 7zz than read by the library, which steps
// over the local header of every member of the archive (about 25 us each on a loaded machine)
// while 7zz costs one more process (about 15 ms, some 600 headers) and a copy of the data
// through a pipe (about 1.7 ms a MiB more, some 15 KiB for each header): the photos of a large
// archive go to 7zz, a large member of a small archive to the library. And 7zz must know every
// taken member by the name that it was listed under: the stored name is the cleaned path (a
// folder's with its final "/").
bool streamsChosenBetter(const std::vector<EngineMember>& members, const std::set<std::string>& chosen) {
    int64_t takenBytes = 0;
    for (const EngineMember& member : members) {
        bool taken = false;
        for (std::string_view path = member.row.path; !path.empty() && !taken;) {
            taken = chosen.count(std::string(path)) != 0;
            const size_t slash = path.rfind('/');
            path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        }
        if (!taken) continue;
        // A folder stored as docs/ agrees with docs, but ./docs does not. One such difference
        // among the taken members rules out streaming for the whole choice.
        std::string_view stored = member.rawPath;
        if (member.kind == Kind::directory && !stored.empty() && stored.back() == '/')
            stored.remove_suffix(1);
        if (stored.empty() || stored != member.row.path) return false;
        takenBytes += std::max<int64_t>(member.row.size, 0);
    }
    // 15,360 bytes weigh as much as one header: taking 15,360,000 bytes gives 600 + 1000 = 1600,
    // so the archive needs at least 1601 members to be streamed.
    return static_cast<int64_t>(members.size()) > 600 + takenBytes / 15360;
}

}  // namespace

// Drives one run from stage to publishing. A throw destroys the run and with it the stage, so
// extract can try another route afterwards. The manifest reaches the library loop only, and the
// listed members the 7-Zip loop only.
std::vector<fs::path> unpack(const fs::path& archive, const std::set<std::string>& chosen,
                             const fs::path& destination, const std::optional<std::string>& password,
                             bool usingSeven, const std::vector<fs::path>& volumes,
                             const std::optional<ExtractionManifest>& manifest,
                             ArchiveOutputBudget* outputBudget,
                             std::optional<std::vector<EngineMember>> listed) {
    ExtractionRun run(archive, chosen, destination);
    std::vector<fs::path> sources = volumes;
    if (sources.empty() && usingSeven && ArchiveOutputBudget::preferVolumes(archive)) {
        // The volumes serve the budget on this route, so a failed lookup leaves the list empty and
        // goes on. Cancellation is caught first, or the general handler would swallow it.
        try {
            sources = sourceVolumes(archive, password);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            sources.clear();
        }
    }
    run.prepare(sources, outputBudget);
    if (usingSeven)
        sevenLoop(run, archive, password, std::move(listed));
    else
        libraryLoop(run, archive, password, sources, manifest);
    return run.finish();
}

std::vector<fs::path> extract(const fs::path& source, const std::vector<std::string>& paths,
                              const fs::path& destination, const std::optional<std::string>& password) {
    const fs::path first = firstVolume(source);
    requireArchiveFile(first);
    std::set<std::string> chosen;
    for (const auto& path : paths) chosen.insert(clean(path));
    // An empty name could match no member, as the parent search in takes stops at an empty path.
    if (chosen.count("")) fail(userText("所选条目名称为空。"));

    const std::string name = lastComponent(first.native());
    const ArchiveFormat* format = archiveFormat(asciiLowered(nameExtension(name)));
    // Disk images and SWF files have routes of their own.
    if (isDiskImage(first)) return extractDiskImage(first, chosen, destination, password);
    if (format && format->reading == ArchiveReading::flash) return extractSWF(first, chosen, destination);

    // A few members of a large plain ZIP (a thumbnail among thousands of photos): listed from its
    // directory, which gives each member's size and CRC-32 (the local headers of the chosen ones
    // checked too), and streamed by one `7zz x -so` of just those members, every byte checked.
    // The library would step through every local header of the archive to reach them.
    if (!chosen.empty() && format && format->kind == "zip" && !ArchiveOutputBudget::preferVolumes(first)) {
        // Without a listing, or when the library is the better choice, control falls through to
        // the routes below. A failure inside this unpack is final, as nothing here catches it.
        if (std::optional<std::vector<EngineMember>> members = zipDirectoryMembers(first, &chosen);
            members && streamsChosenBetter(*members, chosen))
            return unpack(first, chosen, destination, password, true, {}, std::nullopt, nullptr,
                          std::move(*members));
    }

    // Some formats go straight to 7-Zip: its decoders run several times faster than the
    // library's (a 512 MiB 7z member: 1.5 s against 18 s), and the worker still writes every file.
    if (!preferSeven(first) && !(format && format->sevenExtracts)) {
        // The library goes first, and an ordinary failure leads on to 7-Zip. Cancellation and
        // safety refusals are passed on at once, so a second reader does not retry what was
        // stopped or refused.
        try {
            return unpack(first, chosen, destination, password, false);
        } catch (const CancellationError&) {
            throw;
        } catch (const ArchiveSafetyError&) {
            throw;
        } catch (const std::exception&) {
            // For archives that libraryAnswers accepts, the library's own error is reported and
            // 7-Zip is not tried.
            if (libraryAnswers(first)) throw;
        }
    }

    // For photos.zip.001 the stem is photos.zip, so inner is zip. Such numbered sets are read by
    // the library and checked against the 7-Zip listing.
    const std::string inner = asciiLowered(nameExtension(nameStem(name)));
    if (nameExtension(name) == "001" && (inner == "zip" || inner == "7z")) {
        try {
            const std::vector<fs::path> volumes = sourceVolumes(first, password);
            if (volumes.size() >= 2) {
                const std::vector<EngineMember> members = sevenList(first, password);
                const bool plain =
                    std::all_of(members.begin(), members.end(), [](const EngineMember& member) {
                        return member.kind == Kind::directory || member.kind == Kind::file;
                    });
                if (plain) {
                    std::vector<ArchiveEntry> rows;
                    rows.reserve(members.size());
                    for (const auto& member : members) rows.push_back(member.row);
                    ExtractionManifest manifest;
                    for (auto& row : unique(rows)) {
                        // The key is a separate copy, so moving the row cannot empty it.
                        std::string key = row.path;
                        manifest.emplace(std::move(key), std::move(row));
                    }
                    return unpack(first, chosen, destination, password, false, volumes, manifest);
                }
            }
        } catch (const CancellationError&) {
            throw;
        } catch (const EngineFailure&) {
            // The 7-Zip route below reads the set on its own.
        }
    }
    // Reached by formats that prefer 7-Zip and after the routes above gave no result; an error
    // here goes to the caller.
    return unpack(first, chosen, destination, password, true);
}

}  // namespace tessiva::ArchiveEngine
