#include <QCollator>
#include <QLocale>
#include <QSet>
#include <algorithm>

#include "preview-extension/PreviewNode.h"

namespace halvern::preview {

QString displayName(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    const auto points = raw.toUcs4();
    for (char32_t c : points) {
        const auto category = QChar::category(c);
        const bool hostile = category == QChar::Other_Control || category == QChar::Other_Format ||
                             (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (hostile)
            out.append(QLatin1Char(' '));
        else
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

bool supportsThumbnail(const QString& path) {
    static const QSet<QString> suffixes{"png", "jpg",  "jpeg", "heic", "heif", "gif",
                                        "tif", "tiff", "webp", "bmp",  "pdf"};
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return false;
    return suffixes.contains(path.mid(dot + 1).toLower());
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

bool finishTree(HalvernPreviewNode& node, const Cancelled& cancelled) {
    if (cancelled && cancelled()) return false;
    QList<NodePtr> sorted;
    if (node.building) sorted = node.building->values();
    QCollator& c = collator();
    std::sort(sorted.begin(), sorted.end(), [&c](const NodePtr& a, const NodePtr& b) {
        if (a->directory != b->directory) return a->directory;
        const int order = c.compare(a->name, b->name);
        // Equal display names keep a stable, total order.
        return order != 0 ? order < 0 : a->name < b->name;
    });
    node.children = sorted;
    node.building.reset();
    for (const NodePtr& child : node.children) {
        if (child->directory && !finishTree(*child, cancelled)) return false;
    }
    return true;
}

}  // namespace halvern::preview
