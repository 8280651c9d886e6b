/*
 * Leaves a small JSON file beside a copy opened for viewing and later uses it to decide whether
 * that copy can go. record writes the file once; expiredCopy, typically in a later run, reads it
 * through decode and compares it with the disk as it is then. The two share nothing but that file,
 * so encode and decode must agree on keys and types. Every doubt keeps the copy: record gives up
 * silently and expiredCopy returns nothing. expiredCopy deletes nothing itself, it only names the
 * copy.
 */
#include "editing/UnchangedViewReceipt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <ctime>
#include <limits>

#include "protocol/ArchiveScratch.h"
#include "protocol/FileDescriptor.h"
#include "protocol/WriteFully.h"

namespace halvern {

namespace {

// Uses Qt's file name encoding, so the path names the same file as the encodeName calls given to
// open and lstat.
std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Checks the range before narrowing, as a plain cast would turn 4294967297 into process id 1.
// Unsigned values are tested apart, since reading a huge one as int64_t could make it negative and
// let it pass.
std::optional<int32_t> processField(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const uint64_t value = it->get<uint64_t>();
        if (value > uint64_t(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return int32_t(value);
    }
    const int64_t value = it->get<int64_t>();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(value);
}

}  // namespace

std::string UnchangedViewReceipt::encode() const {
    const nlohmann::json json{{"source", source.toStdString()},
                              {"original", original.toJson()},
                              {"filename", filename.toStdString()},
                              {"initial", initial.toJson()},
                              {"owner", owner},
                              {"viewer", viewer}};
    return json.dump();
}

std::optional<UnchangedViewReceipt> UnchangedViewReceipt::decode(const std::string& text) {
    // The false turns a syntax error into a discarded value instead of an exception, so a
    // truncated receipt is simply no receipt.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto source = json.find("source");
    const auto filename = json.find("filename");
    const auto original = json.find("original");
    const auto initial = json.find("initial");
    if (source == json.end() || !source->is_string() || filename == json.end() || !filename->is_string() ||
        original == json.end() || initial == json.end())
        return std::nullopt;
    UnchangedViewReceipt receipt;
    const std::optional<EditCopyRevision> first = EditCopyRevision::fromJson(*original);
    const std::optional<EditCopyRevision> second = EditCopyRevision::fromJson(*initial);
    const std::optional<int32_t> owner = processField(json, "owner");
    const std::optional<int32_t> viewer = processField(json, "viewer");
    if (!first || !second || !owner || !viewer) return std::nullopt;
    receipt.source = QString::fromStdString(source->get<std::string>());
    receipt.filename = QString::fromStdString(filename->get<std::string>());
    receipt.original = *first;
    receipt.initial = *second;
    receipt.owner = *owner;
    receipt.viewer = *viewer;
    return receipt;
}

void UnchangedViewReceipt::record(const QString& sourcePath, const EditCopyRevision& original,
                                  const QString& file, const EditCopyRevision& initial,
                                  int32_t viewer) noexcept {
    try {
        // Process 1 does not end while the system runs, and lower values name no single process,
        // so such a receipt could not show that viewing is over.
        if (viewer <= 1) return;
        const QFileInfo info(file);
        if (info.fileName() == QLatin1String(name)) return;
        UnchangedViewReceipt receipt;
        receipt.source = QUrl::fromLocalFile(sourcePath).toString(QUrl::FullyEncoded);
        receipt.original = original;
        receipt.filename = info.fileName();
        receipt.initial = initial;
        receipt.owner = int32_t(::getpid());
        receipt.viewer = viewer;
        const std::string bytes = receipt.encode();
        const QString target = QDir(info.path()).filePath(QLatin1String(name));
        // O_EXCL makes the open fail when a receipt exists, so the states first recorded stay.
        tessiva::FileDescriptor out(::open(QFile::encodeName(target).constData(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) return;
        // close is checked too because a write error may surface only there. The file removed is
        // the one just created; left behind, it would block a later record through O_EXCL.
        if (tessiva::writeFully(out.fd(), bytes.data(), bytes.size()) != 0 || out.close() != 0)
            ::unlink(QFile::encodeName(target).constData());
    } catch (...) {
        // No receipt: the copy simply never expires through this rule.
    }
}

std::optional<QString> UnchangedViewReceipt::expiredCopy(const QString& folder) {
    // Drops a trailing slash, with which fileName() would be empty and the UUID test below would
    // fail.
    const QString clean = QDir::cleanPath(folder);
    const QString folderName = QFileInfo(clean).fileName();
    if (QUuid::fromString(folderName).isNull()) return std::nullopt;
    if (!tessiva::ArchiveScratch::privateDirectory(toPath(clean))) return std::nullopt;
    const QString receiptPath = QDir(clean).filePath(QLatin1String(name));
    struct stat status {};
    if (::lstat(QFile::encodeName(receiptPath).constData(), &status) != 0) return std::nullopt;
    // The age is that of the receipt file, not of the copy. Exactly 604800 seconds still keeps the
    // copy, 604801 passes, and a time in the future gives a negative age and keeps it.
    if (int64_t(std::time(nullptr)) - int64_t(status.st_mtim.tv_sec) <= maximumAge) return std::nullopt;
    const std::optional<std::string> bytes = tessiva::ArchiveScratch::read(toPath(receiptPath), readLimit);
    if (!bytes) return std::nullopt;
    const std::optional<UnchangedViewReceipt> receipt = decode(*bytes);
    if (!receipt) return std::nullopt;
    if (!tessiva::ArchiveScratch::exited(receipt->owner) || !tessiva::ArchiveScratch::exited(receipt->viewer))
        return std::nullopt;
    const QString& file = receipt->filename;
    // The name comes from the file and is joined to the folder below, so something like "../x"
    // must not lead outside it.
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String("..") ||
        file == QLatin1String(name) || file.contains(QLatin1Char('/')))
        return std::nullopt;
    const QUrl source(receipt->source);
    if (!source.isValid() || !source.isLocalFile()) return std::nullopt;
    // If the archive has changed or gone, the copy may be the last one with the content that was
    // viewed.
    if (EditCopyRevision::of(source.toLocalFile()) != receipt->original) return std::nullopt;
    QDir listing(clean);
    // Hidden is needed to list the receipt itself, whose name starts with a dot; without it the
    // sets below could never match.
    const QStringList entries =
        listing.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!listing.exists()) return std::nullopt;
    const QSet<QString> names(entries.begin(), entries.end());
    // One extra entry, such as a file saved beside the copy, keeps the whole folder.
    if (names != QSet<QString>{file, QLatin1String(name)}) return std::nullopt;
    const QString copy = QDir(clean).filePath(file);
    if (EditCopyRevision::of(copy) != receipt->initial) return std::nullopt;
    return copy;
}

}  // namespace halvern
