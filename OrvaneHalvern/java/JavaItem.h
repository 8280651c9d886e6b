#pragma once
#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "java/JavaClass.h"
#include "java/JavaFileIcon.h"
#include "java/JavaRole.h"

namespace halvern {

// One member of a Java archive in the catalog: its group, title, size, the
// parsed class and role of a class file, its entry badge and search text.
struct JavaItem {
    QString path;
    QString group;
    QString title;
    int64_t size = 0;
    // Shared, immutable once parsed: catalogs and copies of items share it.
    std::shared_ptr<const JavaClass> parsed;
    std::shared_ptr<const JavaRole> role;
    QString entry;         // "业务启动类", "启动类", "主方法" or empty
    QString methodSearch;  // lower-cased search text of a parsed class

    // Lower-cased path, title, group and label, made once per catalog so that
    // search only compares. The title's is empty when it is the end of the
    // lower-cased path (as it nearly always is).
    QString lowerPath;
    QString lowerTitle;
    QString lowerGroup;
    QString lowerLabel;

    bool isClass() const { return path.endsWith(QLatin1String(".class")); }
    bool dependency() const { return path.toLower().endsWith(QLatin1String(".jar")); }
    bool text() const;
    QString label() const;
    JavaFileIcon icon() const { return JavaFileIcon(path); }
    // Fills the lower-cased fields; `lowered` caches the lower-cased groups
    // and labels, which many items share.
    void lowerSearchFields(QHash<QString, QString>& lowered);
    // `query` is lower-cased already; empty matches.
    bool matches(const QString& query) const;
};

}  // namespace halvern
