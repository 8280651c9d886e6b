/*
 * Turns a disk image into one flat list of items by running 7zz and parsing its text listings,
 * then hands that list to the listing or extraction code. The image itself is listed first; when
 * that shows no known file system, its partitions are extracted one by one into a work folder and
 * each resulting file is listed instead. An item remembers the container it was listed from, so
 * its data, link target or attributes can be requested from 7zz later. That container may lie in
 * the work folder, which is discarded when visitDiskImage returns, so items have to be used up
 * inside the callback.
 */
#include "engine/formats/DiskImages.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/EngineSettings.h"
#include "engine/core/FileNames.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/extraction/EngineExportFilter.h"
#include "engine/extraction/ExtractionRun.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenList.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/ArchiveFormats.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/TemporaryDirectory.h"
#include "protocol/UserText.h"
#include "protocol/Uuid.h"

namespace tessiva::ArchiveEngine {

namespace fs = std::filesystem;

namespace {

constexpr size_t partitionLimit = 128;
// The comparison is strict: a partition listed with 511 bytes is skipped, one with 512 is kept.
constexpr int64_t partitionFloor = 512;
// Compared with a link's listed size before its target is read into memory.
constexpr int64_t linkLimit = 4'096;
// 64 MiB (64 * 1,048,576) for one attribute stream. The value is later held in memory as a whole.
constexpr int64_t attributeLimit = 67'108'864;

// Compared with a lowered type name, so entries here have to be lower case to match.
constexpr std::array<std::string_view, 10> browsableTypes = {"hfs",  "apfs", "iso",  "udf",  "fat",
                                                             "ntfs", "ext",  "ext2", "ext3", "ext4"};
// Searched for anywhere inside the lowered partition path, so "Primary GPT Header" is excluded by
// "gpt header". Entries have to be lower case.
constexpr std::array<std::string_view, 6> excludedPartitions = {"apple_free",         "gpt header",
                                                                "gpt partition data", "master boot record",
                                                                "partition map",      "driver descriptor"};
// Compared exactly with a path's first component below the volume folder; the carriage return is
// part of the first name, and without it that name would not match.
constexpr std::array<std::string_view, 2> privateFolders = {".HFS+ Private Directory Data\r",
                                                            "[HFS+ Private Data]"};
// Streams with other names are dropped from the listing and are not restored.
constexpr std::array<std::string_view, 3> restoredAttributes = {
    "com.apple.ResourceFork", "com.apple.FinderInfo", "com.apple.TextEncoding"};

// Empty lines are kept, but a final newline adds no extra one: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Record blocks are separated by an empty line.
std::vector<std::string> blocks(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\n\n", start);
        if (end == std::string_view::npos) end = text.size();
        // With three or more newlines in a row the surplus ones land at the front of the next
        // block: "a\n\n\nb" is cut into "a" and "\nb", and the loop below trims the latter to "b".
        std::string block(text.substr(start, end - start));
        while (!block.empty() && block.front() == '\n') block.erase(0, 1);
        if (!block.empty()) out.push_back(std::move(block));
        start = end + 2;
    }
    return out;
}

// Without -ba, 7zz ends a listing that met problems with a summary ("Warnings: 1",
// "Errors: 1"): those trailing lines are no records.
std::string withoutTrailingSummary(std::string_view records) {
    std::vector<std::string> all = lines(records);
    // Stops at the last line that contains " = ", so the final record keeps its fields while
    // "Warnings: 1" and blank lines after it go.
    while (!all.empty() && (all.back().empty() || all.back().find(" = ") == std::string::npos))
        all.pop_back();
    std::string out;
    for (const std::string& line : all) out += line + "\n";
    return out;
}

// The key must be followed directly by " = ", so asking for "Path" does not match a longer key
// that starts with it. The first match wins. A field with an empty value returns an empty string,
// which differs from nullopt for a missing field.
std::optional<std::string> fieldOf(const std::string& block, std::string_view key) {
    for (const std::string& line : lines(block))
        if (line.size() >= key.size() + 3 && line.compare(0, key.size(), key) == 0 &&
            line.compare(key.size(), 3, " = ") == 0)
            return line.substr(key.size() + 3);
    return std::nullopt;
}

std::vector<std::string> sevenArguments(std::initializer_list<std::string> args) { return args; }

std::optional<std::vector<DiskItem>> imageItems(const fs::path& file,
                                                const std::optional<std::string>& password) {
    CommandOptions options;
    options.password = password;
    // -sns makes 7zz list alternate streams too, which the parser needs to collect attributes.
    // "--" ends the switches, so a file name beginning with a dash is still taken as a name.
    const std::string listing =
        command(seven(), sevenArguments({"l", "-slt", "-sns", "-sccUTF-8", "--", file.string()}), options);
    return imageItemsFromListing(listing, file);
}

// The descriptor is released before closing, so the handle cannot close it a second time. A write
// error that the system reports late shows up here; EINTR is accepted because Linux has already
// freed the descriptor by then.
void closeChecked(FileHandle& handle) {
    const int fd = handle.release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throw std::system_error(errno, std::generic_category(), "close");
}

// For a file that started empty and was written in sequence through this descriptor, the offset is
// the number of bytes written. A child process that inherits the descriptor moves the same offset.
// A failed seek gives -1, which matches no real length.
int64_t offsetOf(int fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

// Discards the folder on every way out of the scope, exceptions included.
struct WorkFolder {
    fs::path path;
    ~WorkFolder() {
        if (!path.empty()) ArchiveStageReceipt::discard(path);
    }
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

bool isDiskImage(const fs::path& path) {
    std::string ext = path.filename().extension().string();
    // extension() keeps its dot while the format table is asked without one: "Disk.DMG" gives
    // ".DMG", then "dmg".
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    const ArchiveFormat* format = archiveFormat(asciiLowered(ext));
    return format && format->reading == ArchiveReading::diskImage;
}

// Splits the listing into the header, which names the file system, and the records after the
// dashes. Nullopt and an empty vector mean different things: nullopt sends visitDiskImage on to
// the partitions, while an empty vector is a browsable file system without items and is accepted
// as the result.
std::optional<std::vector<DiskItem>> imageItemsFromListing(std::string_view listing,
                                                           const fs::path& container) {
    static constexpr std::string_view separator = "\n----------\n";
    const size_t at = listing.find(separator);
    if (at == std::string_view::npos) return std::nullopt;

    std::optional<std::string> type;
    // Each Type line overwrites the one before. For a header that names Dmg and then HFS, the
    // innermost layer, "hfs", decides.
    for (const std::string& line : lines(listing.substr(0, at)))
        if (line.rfind("Type = ", 0) == 0) type = asciiLowered(line.substr(7));
    if (!type || std::find(browsableTypes.begin(), browsableTypes.end(), *type) == browsableTypes.end())
        return std::nullopt;

    // Alternate streams become attributes of their base item, never members.
    std::map<std::string, std::map<std::string, std::string>> streams;
    std::string records;
    for (const std::string& block : blocks(withoutTrailingSummary(listing.substr(at + separator.size())))) {
        bool alternate = false;
        for (const std::string& line : lines(block))
            if (line == "Alternate Stream = +") alternate = true;
        if (!alternate) {
            records += block + "\n\n";
            continue;
        }
        const std::optional<std::string> path = fieldOf(block, "Path");
        if (!path) continue;
        // For "App/Icon:com.apple.ResourceFork" the part before the ending, "App/Icon", becomes
        // the key and the full path is kept as the stream to extract. The size test demands a
        // non-empty base name.
        for (std::string_view name : restoredAttributes) {
            const std::string ending = ":" + std::string(name);
            if (path->size() > ending.size() &&
                path->compare(path->size() - ending.size(), ending.size(), ending) == 0)
                streams[path->substr(0, path->size() - ending.size())][std::string(name)] = *path;
        }
    }
    const std::vector<EngineMember> members = parseSeven(records);

    std::vector<std::vector<std::string>> parts;
    parts.reserve(members.size());
    for (const EngineMember& m : members) parts.push_back(pathComponents<std::string>(m.row.path));
    size_t skip = 0;
    // The volume folder is removed when every member starts with it: "Vol", "Vol/a.txt" and
    // "Vol/dir/b" become "a.txt" and "dir/b". If a single member lies elsewhere, skip stays 0 and
    // the paths remain whole.
    if (*type == "hfs" && !parts.empty() && !parts.front().empty()) {
        // An HFS listing puts everything below the volume's name: that folder is the root.
        const std::string& root = parts.front().front();
        if (std::all_of(parts.begin(), parts.end(),
                        [&](const std::vector<std::string>& p) { return !p.empty() && p.front() == root; }))
            skip = 1;
    }

    std::vector<DiskItem> items;
    for (size_t i = 0; i < members.size(); ++i) {
        // Drops the volume folder itself, which has one component when skip is 1, and any path
        // without components.
        if (parts[i].size() <= skip) continue;
        const std::string& first = parts[i][skip];
        // Testing the first component removes the private folder together with everything below
        // it.
        if (std::find(privateFolders.begin(), privateFolders.end(), first) != privateFolders.end()) continue;
        DiskItem item;
        item.member = members[i];
        // The shown path loses the volume name, but rawPath keeps it, because 7zz finds the item
        // by its listed path.
        item.member.row.path = joinedPath(parts[i], skip);
        item.container = container;
        // Streams are keyed by the path as listed, so the lookup needs rawPath and not the
        // shortened path.
        if (auto found = streams.find(members[i].rawPath); found != streams.end())
            item.attributes = found->second;
        items.push_back(std::move(item));
    }
    return items;
}

// On a normal return body has run exactly once; every other outcome is an exception. withDiskImage
// relies on this when it dereferences its stored result.
void visitDiskImage(const fs::path& image, const std::optional<std::string>& password,
                    const std::function<void(const std::vector<DiskItem>&)>& body) {
    CommandOptions options;
    options.password = password;
    if (!settingSkipDMGVerification()) {
        ArchiveEngine::reportStage(userText("校验磁盘映像"), 0, 0);
        // The returned text is dropped, so a failed test can stop the visit only through an
        // exception from command.
        command(seven(), sevenArguments({"t", "-tDmg", "-bd", "--", image.string()}), options);
    }
    if (const auto items = imageItems(image, password)) {
        body(*items);
        return;
    }

    WorkFolder work{temporary(userTemporaryDirectory())};
    // Reading the file as Dmg makes the records partitions instead of files. -ba leaves out the
    // header, so the output goes to parseSeven as it is.
    const std::string partitionListing = command(
        seven(), sevenArguments({"l", "-tDmg", "-ba", "-slt", "-sccUTF-8", "--", image.string()}), options);
    std::vector<EngineMember> partitions;
    for (const EngineMember& m : parseSeven(partitionListing)) {
        if (m.row.size < partitionFloor) continue;
        const std::string name = asciiLowered(m.row.path);
        if (std::any_of(excludedPartitions.begin(), excludedPartitions.end(),
                        [&](std::string_view excluded) { return name.find(excluded) != std::string::npos; }))
            continue;
        partitions.push_back(m);
    }
    // Checked before anything is extracted, so an image with too many partitions costs one listing
    // and no disk space.
    if (partitions.size() > partitionLimit) throw EngineFailure(userText("镜像分区数量超过可处理范围。"));

    ArchiveOutputBudget budget(image, work.path);
    std::vector<std::vector<DiskItem>> lists;
    for (const EngineMember& partition : partitions) {
        budget.begin(partition.row.size, partition.row.size);
        Task::checkCancellation();
        // The file name is generated here, so a partition's own name, which may contain slashes,
        // has no influence on where its data is written.
        const fs::path file = work.path / (newUuid() + ".img");
        FileHandle handle = freshHandle(file);
        CommandOptions extraction = options;
        extraction.body = handle.fd();
        extraction.budget = &budget;
        // -so sends the data to the descriptor in extraction.body. -spd turns wildcards off and
        // -ssc compares case, so rawPath selects that exact name. -sns- keeps alternate streams
        // out, whose bytes would otherwise be mixed into the partition.
        command(seven(),
                sevenArguments(
                    {"x", "-tDmg", "-sns-", "-so", "-ssc", "-spd", "--", image.string(), partition.rawPath}),
                extraction);
        // Has to come before closeChecked, which gives up the descriptor.
        if (offsetOf(handle.fd()) != partition.row.size)
            throw EngineFailure(userText("磁盘映像分区数据不完整。"));
        closeChecked(handle);
        // The try covers the listing alone: a failed or short extraction above ends the whole
        // visit, while an unreadable file system costs just its own partition. Cancellation is
        // caught first so that it is not taken for an unreadable partition.
        try {
            if (auto items = imageItems(file, password)) lists.push_back(std::move(*items));
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            // A partition whose file system cannot be read is left out.
        }
    }
    if (lists.empty()) throw EngineFailure(userText("未找到可以浏览的镜像文件系统。"));
    if (lists.size() == 1) {
        body(lists.front());
        return;
    }
    std::vector<DiskItem> joint;
    // The number counts readable file systems, not partitions: if the first of three partitions is
    // left out, the second one appears as "分区 1".
    for (size_t n = 0; n < lists.size(); ++n) {
        const std::string folder = "分区 " + std::to_string(n + 1);
        DiskItem root;
        // This folder exists in no listing. Its rawPath is merely its own name, so 7zz must not be
        // asked for it.
        root.member.row = ArchiveEntry{folder, true, 0, std::nullopt};
        root.member.kind = EngineMember::Kind::directory;
        root.member.mode = 0755;
        root.member.rawPath = folder;
        root.container = image;
        joint.push_back(std::move(root));
        for (DiskItem item : lists[n]) {
            item.member.row.path = folder + "/" + item.member.row.path;
            // A hard link names another item of the same list, so its target moves under the same
            // folder: "a/b" in the second list becomes "分区 2/a/b". A symbolic link's target stays
            // as the image has it.
            if (item.member.kind == EngineMember::Kind::hard && item.member.link)
                item.member.link = folder + "/" + *item.member.link;
            joint.push_back(std::move(item));
        }
    }
    body(joint);
}

// No body descriptor is set, so the data comes back as command's return value. The listed size is
// checked before 7zz is started.
std::string readImageLink(const DiskItem& item, const std::optional<std::string>& password) {
    if (item.member.row.size > linkLimit) throw EngineFailure(userText("镜像链接无效。"));
    CommandOptions options;
    options.password = password;
    return command(seven(),
                   sevenArguments({"x", "-so", "-sns-", "-spd", "-ssc", "--", item.container.string(),
                                   item.member.rawPath}),
                   options);
}

// Writes the main data first and then sets the attributes on the same descriptor. fd has to refer
// to an empty file at offset 0, because the offset reached is compared with the listed length.
void copyImageFile(const DiskItem& item, const std::optional<std::string>& password, int fd,
                   ArchiveOutputBudget& budget) {
    CommandOptions options;
    options.password = password;
    options.body = fd;
    options.budget = &budget;
    command(seven(),
            sevenArguments(
                {"x", "-so", "-sns-", "-spd", "-ssc", "--", item.container.string(), item.member.rawPath}),
            options);
    if (item.member.kind == EngineMember::Kind::file && offsetOf(fd) != item.member.row.size)
        throw EngineFailure(userText("镜像条目长度不符。"));

    for (const auto& [name, stream] : item.attributes) {
        // Folder and budget belong to one attribute and end with the iteration, also through
        // continue, so streams do not pile up on disk.
        WorkFolder work{temporary(userTemporaryDirectory())};
        const fs::path file = work.path / "attribute";
        FileHandle handle = freshHandle(file);
        ArchiveOutputBudget streamBudget(item.container, work.path, attributeLimit);
        CommandOptions read;
        read.password = password;
        read.body = handle.fd();
        read.budget = &streamBudget;
        // -sns here, unlike the call above, because the requested path is itself an alternate
        // stream.
        command(seven(),
                sevenArguments({"x", "-so", "-sns", "-spd", "-ssc", "--", item.container.string(), stream}),
                read);
        // Closing first brings out late write errors before the value is read back and used.
        closeChecked(handle);
        const std::string value = readAll(file);
        // For example "com.apple.FinderInfo" becomes "user.com.apple.FinderInfo".
        const std::string key = std::string(diskAttributeNamespace) + name;
        if (::fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) != 0) {
            // A file system without named attributes, or one that cannot hold a value this
            // large (ext4 keeps them within one block and says ENOSPC; others say E2BIG or
            // ERANGE), loses them without failing.
            if (errno == ENOTSUP || errno == E2BIG || errno == ENOSPC || errno == ERANGE) continue;
            throw EngineFailure(userText("无法还原镜像文件属性 %@。", name));
        }
    }
}

std::vector<ArchiveEntry> listDiskImage(const fs::path& image, const std::optional<std::string>& password) {
    return withDiskImage(image, password, [](const std::vector<DiskItem>& items) {
        std::vector<ArchiveEntry> rows;
        rows.reserve(items.size());
        for (const DiskItem& item : items) rows.push_back(item.member.row);
        // Repeated folders are merged here, while a repeated file path throws.
        return unique(rows);
    });
}

// The whole run, up to finish(), stays inside the callback, since the containers of the items may
// be gone once it returns.
std::vector<fs::path> extractDiskImage(const fs::path& image, const std::set<std::string>& chosen,
                                       const fs::path& destination,
                                       const std::optional<std::string>& password) {
    return withDiskImage(image, password, [&](const std::vector<DiskItem>& items) {
        ExtractionRun run(image, chosen, destination);
        run.prepare({}, nullptr);
        // The filter applies when the whole image is extracted. Items chosen by name are not
        // filtered.
        const std::optional<EngineExportFilter> filter = chosen.empty() ? exportFilter().get() : std::nullopt;
        for (const DiskItem& item : items) {
            Task::checkCancellation();
            const EngineMember& m = item.member;
            if (filter && filter->excludes(m.row.path)) continue;
            if (m.kind == EngineMember::Kind::symbolic && EngineExportFilter::installationItem(m.row.path)) {
                // Asked before the target is read, so no 7zz run is spent on a link outside the
                // choice. The added slash lets "Tools" cover "Tools/Applications" but not
                // "Tools2/Applications".
                if (!chosen.empty() && !chosen.count(m.row.path) &&
                    std::none_of(chosen.begin(), chosen.end(),
                                 [&](const std::string& c) { return m.row.path.starts_with(c + "/"); }))
                    continue;
                // The target given by the listing is preferred; 7zz is run for it when the listing
                // had none. Any target other than the two spellings below falls through to the
                // ordinary placement.
                const std::string target = m.link ? *m.link : readImageLink(item, password);
                if (target == "/Applications" || target == "/Applications/") {
                    // The drag-to-install shortcut: written as what it is in the image, a link
                    // to the system's application folder (a fixed target, not archive data).
                    if (filter &&
                        (filter->diskLayout || EngineExportFilter{true, false}.excludes(m.row.path)))
                        continue;
                    if (!run.takes(m)) continue;
                    run.begin(m);
                    const fs::path at = run.stage() / m.row.path;
                    // symlink would refuse an existing name as well; testing first gives the user
                    // a message about the clash instead of a system error.
                    if (ArchiveEngine::exists(at))
                        throw EngineFailure(userText("安装快捷方式与另一项重名。"));
                    if (::symlink("/Applications", at.c_str()) != 0)
                        throw std::system_error(errno, std::generic_category(), at.string());
                    continue;
                }
            }
            if (!run.takes(m)) continue;
            // The data is copied when place calls back with an open descriptor, and it is charged
            // to the budget of the run.
            run.place(m, [&](int fd) { copyImageFile(item, password, fd, run.budget()); });
        }
        return run.finish();
    });
}

}  // namespace tessiva::ArchiveEngine
