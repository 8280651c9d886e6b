#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "java/JavaArchive.h"
#include "java/JavaGroup.h"
#include "java/JavaItem.h"

namespace halvern {

// The index of one Java archive: every member as an item in a group, every
// class parsed and given a role within budgets, the manifest's facts, entry
// points, subtypes and plug-in classes.
class JavaCatalog {
public:
    std::shared_ptr<const JavaArchive> archive;
    std::vector<JavaItem> items;          // in path order (code-point order)
    QHash<QString, int> byPath;           // path → position in items
    QHash<QString, QString> classes;      // dotted class name → path, names defined once only
    std::vector<JavaGroup> groups;        // ordered for display
    QHash<QString, QStringList> derived;  // super type → paths naming it directly
    QStringList shortcuts;
    QStringList pluginPaths;
    int classCount = 0;
    int libraries = 0;
    int overlooked = 0;
    int businessCount = 0;
    QString boot;
    QString version;
    QString launch;
    QString launcher;
    QString buildJDK;
    bool isBoot = false;
    std::optional<QString> issue;

    static constexpr int64_t classBudget = 100663296;
    static constexpr int maximumParsed = 20000;
    static constexpr int maximumMembers = 180000;

    using Partial = std::function<void(std::shared_ptr<const JavaCatalog>)>;

    // Builds the catalog of the archive at `file` from the listing's file
    // paths (any order). Calls `partial` once, on the calling thread, with the
    // grouped but unparsed catalog. Throws what opening the archive throws and
    // tessiva::CancellationError; every other problem ends up in the counts.
    static JavaCatalog make(const QString& file, QStringList paths, const Partial& partial);
    // The six manifest keys the catalog uses, lower-cased.
    static QHash<QString, QString> manifest(const QByteArray& bytes);

    // The groups filtered by a search text; throws only tessiva::CancellationError.
    std::vector<JavaGroup> matches(const QString& query) const;
    // The item at `path`, its class parsed and role resolved when that had not
    // happened yet (the catalog is not changed). JavaFailure::unsupported for
    // an unknown path; read and parse failures are thrown.
    JavaItem item(const QString& path) const;

    const JavaItem* find(const QString& path) const;
    // The parsed class that defines a dotted name, when exactly one does.
    const JavaClass* lookup(const std::string& dottedName) const;

private:
    void buildGroups();
};

// Unicode code-point order of two texts (UTF-8 byte order), which is the
// plain string order paths and group names are sorted by.
bool codePointLess(const QString& a, const QString& b);

}  // namespace halvern
