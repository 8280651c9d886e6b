#pragma once
#include <QHash>
#include <QString>
#include <optional>

#include "java/JavaCatalog.h"
#include "java/JavaItem.h"
#include "java/JavaMember.h"

namespace halvern {

// A range of UTF-16 units in a text.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// What makes a decompiled class navigable: which simple type names of its
// source link to other classes of the archive, and where a member is
// declared in a source text. Pure; any thread.
namespace JavaNavigation {

// Simple type name → entry path of the class it names, for every class of
// the archive the item refers to whose simple name only one of them carries.
QHash<QString, QString> links(const JavaItem& item, const JavaCatalog& catalog);

// The declaration of `member` in `source`: from its line's first character to
// the closing ";" or "{" of a method or constructor, or to the blanks after a
// field's name. `className` is the declaring class's simple name (constructors).
std::optional<TextRange> location(const JavaMember& member, const QString& source, const QString& className);

// The dotted class names of every object type in a descriptor
// ("(Ljava/lang/String;[Lcom/acme/Order;I)Lcom/acme/Order;").
QStringList descriptorClasses(const std::string& descriptor);

}  // namespace JavaNavigation

}  // namespace halvern
