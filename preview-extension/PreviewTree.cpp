#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preview-extension/PreviewNode.h"
#include "protocol/DisplayName.h"

namespace halvern::preview {

QString displayName(const QString& raw) {
    // The application draws names by the same rule, from the same place.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(raw.utf16()), size_t(raw.size()));
    const std::optional<std::u16string> drawn = tessiva::drawnName(units);
    // Most names hold nothing to replace: they are shared, not copied.
    if (!drawn) return raw;
    return QString::fromUtf16(drawn->data(), qsizetype(drawn->size()));
}

bool supportsThumbnail(const QString& path) {
    static const QLatin1StringView suffixes[] = {
        QLatin1StringView("png"),  QLatin1StringView("jpg"),  QLatin1StringView("jpeg"),
        QLatin1StringView("heic"), QLatin1StringView("heif"), QLatin1StringView("gif"),
        QLatin1StringView("tif"),  QLatin1StringView("tiff"), QLatin1StringView("webp"),
        QLatin1StringView("bmp"),  QLatin1StringView("pdf")};
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return false;
    // Compared in place: this runs for every member of a listing.
    const QStringView suffix = QStringView(path).sliced(dot + 1);
    return std::any_of(std::begin(suffixes), std::end(suffixes), [suffix](QLatin1StringView known) {
        return suffix.compare(known, Qt::CaseInsensitive) == 0;
    });
}

namespace {
// Collators are not safe to share between threads: one each.
QCollator& collator() {
    thread_local QCollator c = [] {
        // The C locale's collator compares code units and ignores numeric mode:
        // take a real locale's ordering there.
        const QLocale system = QLocale::system();
        QCollator made{system.language() == QLocale::C ? QLocale(QLocale::English) : system};
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return c;
}
}  // namespace

namespace {
struct Sorted {
    std::optional<QCollatorSortKey> key;
    NodePtr node;
};
struct Folder {
    HalvernPreviewNode* node;
    std::vector<Sorted> entries;
};

// The node and every folder below that has children, parents before their
// folders, each with its children as the archive stores them.
void gather(HalvernPreviewNode& node, std::vector<Folder>& folders) {
    if (!node.building) return;
    // While the tree is built, `children` holds the children in the order the
    // archive stores them.
    std::vector<Sorted> entries;
    entries.reserve(size_t(node.children.size()));
    for (NodePtr& child : node.children) entries.push_back(Sorted{std::nullopt, std::move(child)});
    node.children.clear();
    folders.push_back(Folder{&node, std::move(entries)});
    const size_t at = folders.size() - 1;
    for (size_t i = 0; i < folders[at].entries.size(); ++i) {
        HalvernPreviewNode& child = *folders[at].entries[i].node;
        if (child.directory) gather(child, folders);
    }
}

// Folders first, then by name; equal display names keep a stable, total order.
bool before(QCollator& c, const Sorted& a, const Sorted& b) {
    if (a.node->directory != b.node->directory) return a.node->directory;
    const int order = a.key && b.key ? a.key->compare(*b.key) : c.compare(a.node->name, b.node->name);
    return order != 0 ? order < 0 : a.node->name < b.node->name;
}

// Sorts one folder's children. Members are often stored in order already: that
// is checked first, and the check stops at the first pair out of order. Else
// each name's collation key is made once, rather than a full comparison at
// every step of the sort (the keys order exactly as the collator compares).
void sortEntries(QCollator& c, std::vector<Sorted>& entries) {
    if (entries.size() < 2) return;
    bool ordered = true;
    for (size_t i = 1; ordered && i < entries.size(); ++i) ordered = !before(c, entries[i], entries[i - 1]);
    if (ordered) return;
    for (Sorted& entry : entries) entry.key = c.sortKey(entry.node->name);
    std::sort(entries.begin(), entries.end(),
              [&c](const Sorted& a, const Sorted& b) { return before(c, a, b); });
}
}  // namespace

bool finishTree(HalvernPreviewNode& node, const Cancelled& cancelled) {
    if (cancelled && cancelled()) return false;
    std::vector<Folder> folders;
    gather(node, folders);
    QCollator& c = collator();
    for (Folder& folder : folders) {
        if (cancelled && cancelled()) return false;
        sortEntries(c, folder.entries);
        folder.node->children.clear();
        folder.node->children.reserve(qsizetype(folder.entries.size()));
        for (Sorted& entry : folder.entries) folder.node->children.append(std::move(entry.node));
        folder.node->building.reset();
    }
    return true;
}

}  // namespace halvern::preview
