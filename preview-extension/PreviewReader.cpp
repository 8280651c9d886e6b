/*
 * Lists an archive's members through libarchive and builds them into a folder tree.
 * HalvernReadPreview opens the file, looks for a cached tree under the file's fingerprint, and
 * otherwise reads header after header, turning each name into text and hanging it into the tree
 * with walk(). Limits on headers, nodes, bytes and time end the loop early, and what was read so
 * far is still returned as a partial listing. Only a listing read to its end, from a file whose
 * fingerprint did not change meanwhile, enters the cache.
 */
#include "preview-extension/PreviewReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QStringTokenizer>
#include <algorithm>
#include <cstring>

#include "preview-extension/PreviewCache.h"
#include "preview-extension/PreviewText.h"

namespace halvern::preview {

PreviewError previewError(const QString& message) {
    return PreviewError{QStringLiteral("local.halvern.Orvane.Preview"), 1, message};
}

// Code 3072 is what PreviewError::isCancel() tests, so the two must stay equal. The message is
// empty.
PreviewError cancelError() { return PreviewError{QStringLiteral("NSCocoaErrorDomain"), 3072, QString()}; }

ReaderCounters& readerCounters() {
    static ReaderCounters counters;
    return counters;
}

namespace {
// Device and inode tell a replaced file from the old one, and the change time catches a rewrite
// whose modification time was set back.
QString fingerprintText(const QString& path, const struct stat& st) {
    return QStringLiteral("%1|%2:%3:%4:%5:%6:%7:%8")
        .arg(path)
        .arg(qulonglong(st.st_dev))
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_size))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec))
        .arg(qlonglong(st.st_ctim.tv_sec))
        .arg(qlonglong(st.st_ctim.tv_nsec));
}

// The loop tests these before each entry, so the last entry may overshoot: at 19999 nodes, a new
// "a/b/c" adds three and ends at 20002.
constexpr quint64 headerLimit = 10000;
constexpr quint64 nodeLimit = 20000;
constexpr la_int64_t byteLimit = 268435456;
constexpr qint64 timeLimitMs = 5000;
// Compared with the number of slashes, so 63 slashes, at most 64 components, still pass.
constexpr int componentLimit = 64;
}  // namespace

std::optional<QString> HalvernPreviewFingerprint(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return fingerprintText(path, st);
}

std::optional<QString> entryPathText(const char* utf8, const char* raw) {
    const char* name = utf8 ? utf8 : raw;
    if (!name) return std::nullopt;
    // Looking at one byte more than the maximum tells a name of exactly 4096 bytes from a longer
    // one without scanning further.
    const size_t length = strnlen(name, 4097);
    if (length < 1 || length > 4096) return std::nullopt;
    const QByteArray bytes(name, qsizetype(length));
    // Strict decoding: invalid sequences give no text rather than U+FFFD.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() has an answer only
    // afterwards.
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

namespace {
// The member path of an entry as text (see entryPathText), into `text`. A
// stored name of plain ASCII is its own UTF-8 form in every locale, so the
// conversion is asked for only for the others; it is copied into the text's
// own storage, which is reused from entry to entry.
bool memberPathText(struct archive_entry* entry, QString& text) {
    const char* raw = archive_entry_pathname(entry);
    if (raw) {
        const size_t length = strnlen(raw, 4097);
        if (length >= 1 && length <= 4096 &&
            std::all_of(raw, raw + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            text.resize(qsizetype(length));
            // Each ASCII byte widens to one UTF-16 unit of the same value, which is why the resize
            // to the byte length fits exactly.
            std::copy(raw, raw + length, reinterpret_cast<char16_t*>(text.data()));
            return true;
        }
    }
    std::optional<QString> decoded = entryPathText(archive_entry_pathname_utf8(entry), raw);
    // `text` still holds the previous entry's name here, so the caller must not use it after
    // false.
    if (!decoded) return false;
    text = std::move(*decoded);
    return true;
}

// True only for ".." as a whole component. In "a..b/../c" the match at 1 fails because "a"
// precedes it, and the one at 5 stands between slashes and counts.
bool hasParentComponent(const QString& text) {
    for (qsizetype at = text.indexOf(QStringLiteral("..")); at >= 0;
         at = text.indexOf(QStringLiteral(".."), at + 1)) {
        if ((at == 0 || text.at(at - 1) == QLatin1Char('/')) &&
            (at + 2 == text.size() || text.at(at + 2) == QLatin1Char('/')))
            return true;
    }
    return false;
}

// Walks the "/"-separated components below `from`, skipping empty ones and ".":
// every node that gains a child becomes a folder; missing children are made
// and counted. Returns the node reached.
HalvernPreviewNode* walk(HalvernPreviewNode* from, QStringView path, quint64& nodes) {
    HalvernPreviewNode* current = from;
    for (const QStringView component : QStringTokenizer(path, QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1Char('.')) continue;
        // A node that gains children is a folder: no size, no picture.
        if (!current->directory) {
            current->directory = true;
            current->fileSize = -1;
            current->thumbnailPath.reset();
        }
        if (!current->building) current->building = std::make_unique<QHash<QString, NodePtr>>();
        QString raw = component.toString();
        // Looking up by the raw component makes repeated entries share one node, counted once,
        // while two raw names that display alike stay separate.
        NodePtr& child = (*current->building)[raw];
        if (!child) {
            child = std::make_shared<HalvernPreviewNode>();
            child->name = displayName(raw);
            child->entryPath = current->entryPath.isEmpty()
                                   ? child->name
                                   : current->entryPath + QLatin1Char('/') + child->name;
            nodes++;
            current->children.append(child);
        }
        current = child.get();
    }
    return current;
}
}  // namespace

// Returns a tree in three cases: a cache hit, a complete read and a partial read. `complete` is
// cleared first, so it stays false on every failure. The pointer arguments may be null.
NodePtr HalvernReadPreview(const QString& path, const Cancelled& cancelled, QString* summary,
                           PreviewError* error, bool* complete) {
    if (complete) *complete = false;
    // Calling an empty std::function would throw, so no token means not cancelled.
    auto isCancelled = [&] { return cancelled && cancelled(); };
    auto root = std::make_shared<HalvernPreviewNode>();
    root->directory = true;

    readerCounters().opens++;
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; fstat then turns it away
    // as not a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        if (error) *error = previewError(halvernText(QStringLiteral("无法读取此文件。")));
        return nullptr;
    }
    // Taken before reading and compared again afterwards, so a file that changes in between is not
    // cached under a fingerprint that no longer fits.
    const std::optional<QString> fingerprint = HalvernPreviewFingerprint(path);
    if (fingerprint && !isCancelled()) {
        if (auto hit = previewCache().object(*fingerprint)) {
            ::close(fd);
            if (summary) *summary = hit->summary;
            // Only whole listings are kept.
            if (complete) *complete = true;
            return hit->root;
        }
    }
    readerCounters().readers++;
    struct archive* reader = archive_read_new();
    if (!reader) {
        ::close(fd);
        if (error) *error = previewError(halvernText(QStringLiteral("无法创建读取器。")));
        return nullptr;
    }
    // Three formats and no outer compression filters are enabled, so a gzip-wrapped tar is not
    // recognised.
    archive_read_support_format_zip(reader);
    archive_read_support_format_tar(reader);
    archive_read_support_format_7zip(reader);
    int status = archive_read_open_fd(reader, fd, 65536);
    QElapsedTimer clock;
    clock.start();

    quint64 headers = 0, nodes = 0, refused = 0;
    HalvernPreviewNode* lastFolder = nullptr;
    QString lastLeading, text;
    // Warnings let the loop go on; worse results end it. The limits and the cancellation are
    // checked between headers, not during one.
    while (!isCancelled() && status >= ARCHIVE_WARN && headers < headerLimit && nodes < nodeLimit &&
           archive_filter_bytes(reader, -1) < byteLimit && clock.elapsed() < timeLimitMs) {
        struct archive_entry* entry = nullptr;
        status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF || status < ARCHIVE_WARN || !entry) break;
        headers++;
        // Names that give no text, are absolute, nest too deeply or contain a ".." component are
        // left out of the tree but counted for the summary.
        if (!memberPathText(entry, text) || text.startsWith(QLatin1Char('/')) ||
            text.count(QLatin1Char('/')) >= componentLimit || hasParentComponent(text)) {
            refused++;
            continue;
        }
        // The leading components: the folder of the previous entry when they are
        // the same text, as they are for the members of one folder in a row.
        const qsizetype lastSlash = text.lastIndexOf(QLatin1Char('/'));
        // For "a/b/c.txt" the last slash is at 3, so the folder is "a/b" and the rest "c.txt".
        // Without a slash the index is -1, the folder text is empty and walk() stays at the root.
        const QStringView leading = QStringView(text).first(std::max<qsizetype>(lastSlash, 0));
        // The kept raw pointer stays valid because nodes are not removed from the tree during the
        // loop.
        if (!lastFolder || leading != lastLeading) {
            lastFolder = walk(root.get(), leading, nodes);
            lastLeading = leading.toString();
        }
        // For "a/b/" the rest is empty, so walk() returns the folder itself and the entry
        // describes that folder.
        HalvernPreviewNode* current = walk(lastFolder, QStringView(text).sliced(lastSlash + 1), nodes);
        // Entries such as "./" add no component and must not alter the root.
        if (current == root.get()) continue;
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR || text.endsWith(QLatin1Char('/'))) current->directory = true;
        // Also covers a file entry whose name already has children: it stays a folder without size
        // or picture.
        if (current->directory) {
            current->fileSize = -1;
            current->thumbnailPath.reset();
        } else if (archive_entry_size_is_set(entry)) {
            // Without a stored size the field keeps its previous value, -1 on a new node.
            current->fileSize = archive_entry_size(entry);
            if (type == AE_IFREG && current->fileSize > 0 && current->fileSize <= 4194304 &&
                supportsThumbnail(text))
                current->thumbnailPath = text;
        }
    }
    // The reader goes before its descriptor, which archive_read_open_fd leaves for the caller to
    // close.
    archive_read_free(reader);
    ::close(fd);

    // A cancelled read returns the cancel error even when entries were already collected.
    if (isCancelled() || !finishTree(*root, cancelled)) {
        if (error) *error = cancelError();
        return nullptr;
    }
    // An empty archive that ends normally succeeds, and so does a read that broke off after some
    // headers. Failure is left for an error before the first header.
    if (status == ARCHIVE_EOF || headers > 0 || status >= ARCHIVE_WARN) {
        // The count is of nodes, so folders implied by a path are included: a single entry
        // "a/b.txt" gives 2.
        QString text = status == ARCHIVE_EOF
                           ? halvernPlural(QStringLiteral("共 %lld 项"), qlonglong(nodes))
                           : halvernPlural(QStringLiteral("已显示 %lld 项，可在主窗口中查看完整目录。"),
                                           qlonglong(nodes));
        if (refused > 0)
            text += QStringLiteral(" · ") +
                    halvernPlural(QStringLiteral("%lld 个名称无法显示"), qlonglong(refused));
        if (summary) *summary = text;
        if (complete) *complete = status == ARCHIVE_EOF;
        // The minimum cost of 1 makes even an empty archive weigh something in the cache.
        if (status == ARCHIVE_EOF && fingerprint && HalvernPreviewFingerprint(path) == fingerprint &&
            !isCancelled())
            previewCache().insert(*fingerprint, CachedTree{root, text}, qint64(std::max<quint64>(nodes, 1)));
        return root;
    }
    if (error) *error = previewError(halvernText(QStringLiteral("无法列出内容。文件可能已加密或不完整。")));
    return nullptr;
}

}  // namespace halvern::preview
