/*
 * Notes which revision of an edit copy went back into its archive, and later tells whether the
 * copy on disk is still that revision. record replaces the note on each write-back;
 * writtenBackCopy reads it, waits for the recorded process to end, then checks the folder's
 * entries and the copy's revision. There is no minimum age and the archive is not looked at: the
 * note alone stands for the write-back, so record must be called only after that has succeeded. A
 * failed check or write keeps the copy.
 */
#include "editing/WrittenBackReceipt.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <limits>

#include "editing/UnchangedViewReceipt.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/FileDescriptor.h"
#include "protocol/WriteFully.h"

namespace halvern {

namespace {

std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Applied both when writing the note and when reading it back, because the name read is joined to
// the folder. The two receipt names are barred since those files lie in the same folder as the
// copy.
bool safeName(const QString& file) {
    return !file.isEmpty() && file != QLatin1String(".") && file != QLatin1String("..") &&
           file != QLatin1String(WrittenBackReceipt::name) &&
           file != QLatin1String(UnchangedViewReceipt::name) && !file.contains(QLatin1Char('/'));
}

}  // namespace

std::string WrittenBackReceipt::encode() const {
    const nlohmann::json json{
        {"filename", filename.toStdString()}, {"written", written.toJson()}, {"owner", owner}};
    return json.dump();
}

std::optional<WrittenBackReceipt> WrittenBackReceipt::decode(const std::string& text) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    // The size test refuses an object with further keys, even when the three expected ones are
    // present.
    if (json.is_discarded() || !json.is_object() || json.size() != 3) return std::nullopt;
    const auto filename = json.find("filename");
    const auto written = json.find("written");
    const auto owner = json.find("owner");
    if (filename == json.end() || !filename->is_string() || written == json.end() || owner == json.end() ||
        !owner->is_number_integer())
        return std::nullopt;
    const std::optional<EditCopyRevision> revision = EditCopyRevision::fromJson(*written);
    if (!revision) return std::nullopt;
    // Clamped before the cast: 18446744073709551615 would otherwise become -1 and pass the range
    // check below, while INT64_MAX fails it.
    const int64_t pid = owner->is_number_unsigned()
                            ? int64_t(std::min<uint64_t>(owner->get<uint64_t>(), INT64_MAX))
                            : owner->get<int64_t>();
    if (pid < std::numeric_limits<int32_t>::min() || pid > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    WrittenBackReceipt receipt;
    receipt.filename = QString::fromStdString(filename->get<std::string>());
    receipt.written = *revision;
    receipt.owner = int32_t(pid);
    return receipt;
}

void WrittenBackReceipt::record(const QString& copy, const EditCopyRevision& written) noexcept {
    try {
        const QFileInfo info(copy);
        if (!safeName(info.fileName())) return;
        WrittenBackReceipt receipt;
        receipt.filename = info.fileName();
        receipt.written = written;
        receipt.owner = int32_t(::getpid());
        const std::string bytes = receipt.encode();
        const QByteArray target = QFile::encodeName(QDir(info.path()).filePath(QLatin1String(name)));
        // The draft lies in the same folder so that rename stays on one file system and swaps the
        // note in one step. A draft left by an interrupted run is removed first, or O_EXCL would
        // refuse to open it.
        const QByteArray draft = target + ".partial";
        (void)::unlink(draft.constData());
        tessiva::FileDescriptor out(
            ::open(draft.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) return;
        // The order matters: rename runs only after a full write and a good close. On failure the
        // note of an earlier write-back stays, and its revision still has to match the copy.
        if (tessiva::writeFully(out.fd(), bytes.data(), bytes.size()) != 0 || out.close() != 0 ||
            ::rename(draft.constData(), target.constData()) != 0)
            (void)::unlink(draft.constData());
    } catch (...) {
        // No note: the copy is kept.
    }
}

std::optional<QString> WrittenBackReceipt::writtenBackCopy(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    if (QUuid::fromString(QFileInfo(clean).fileName()).isNull()) return std::nullopt;
    if (!tessiva::ArchiveScratch::privateDirectory(toPath(clean))) return std::nullopt;
    const std::optional<std::string> bytes =
        tessiva::ArchiveScratch::read(toPath(QDir(clean).filePath(QLatin1String(name))), readLimit);
    if (!bytes) return std::nullopt;
    const std::optional<WrittenBackReceipt> receipt = decode(*bytes);
    if (!receipt || !safeName(receipt->filename)) return std::nullopt;
    // The watching process may still write the copy back again, or the user edit it.
    if (!tessiva::ArchiveScratch::exited(receipt->owner)) return std::nullopt;
    QDir listing(clean);
    const QStringList entries =
        listing.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!listing.exists()) return std::nullopt;
    QSet<QString> names(entries.begin(), entries.end());
    // A copy first opened for viewing keeps its view receipt beside this note.
    names.remove(QLatin1String(UnchangedViewReceipt::name));
    // With "a.txt" as the copy, "a.txt" and the note pass, with or without the view receipt; a
    // leftover draft or another file keeps the folder.
    if (names != QSet<QString>{receipt->filename, QLatin1String(name)}) return std::nullopt;
    const QString copy = QDir(clean).filePath(receipt->filename);
    // An edit after the last write-back changes the revision, so the copy with unsaved work stays.
    if (EditCopyRevision::of(copy) != receipt->written) return std::nullopt;
    return copy;
}

}  // namespace halvern
