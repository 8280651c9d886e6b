#include "java/JavaItem.h"

#include "foundation/ArchiveTypes.h"
#include "foundation/HalvernText.h"
#include "java/JavaText.h"

namespace halvern {

bool JavaItem::text() const { return JavaText::supports(path); }

QString JavaItem::label() const {
    if (!entry.isEmpty()) return halvernText(entry);
    if (role) return halvernText(QString::fromStdString(role->shortLabel()));
    if (parsed) return halvernText(QString::fromStdString(parsed->kind));
    if (path.endsWith(QLatin1String(".class"))) return QStringLiteral("Class");
    if (path.toLower().endsWith(QLatin1String(".jar"))) return halvernText(QStringLiteral("内嵌依赖"));
    if (path.toUpper() == QLatin1String("META-INF/MANIFEST.MF")) return halvernText(QStringLiteral("清单"));
    if (JavaText::supports(path)) {
        const QString extension = pathExtension(path);
        return extension.isEmpty() ? halvernText(QStringLiteral("文本")) : extension.toUpper();
    }
    return halvernText(QStringLiteral("资源"));
}

void JavaItem::lowerSearchFields(QHash<QString, QString>& lowered) {
    auto cached = [&lowered](const QString& text) {
        auto it = lowered.constFind(text);
        if (it == lowered.constEnd()) it = lowered.insert(text, text.toLower());
        return *it;
    };
    lowerPath = path.toLower();
    // The title is the path's last component: its lower-cased form is the end
    // of the lower-cased path whenever lower-casing kept every length, and
    // whatever that end holds the whole path holds too. Only a title that is
    // not such an end is kept apart.
    if (lowerPath.size() == path.size() && path.endsWith(title))
        lowerTitle.clear();
    else
        lowerTitle = title.toLower();
    lowerGroup = cached(group);
    lowerLabel = cached(label());
}

bool JavaItem::matches(const QString& query) const {
    if (query.isEmpty()) return true;
    return lowerPath.contains(query) || lowerTitle.contains(query) || lowerGroup.contains(query) ||
           lowerLabel.contains(query) || methodSearch.contains(query);
}

}  // namespace halvern
