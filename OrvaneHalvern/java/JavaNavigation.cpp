#include "java/JavaNavigation.h"

#include <QRegularExpression>
#include <QSet>

namespace halvern {

namespace {

// Lets \w and \b treat letters outside ASCII as parts of a name, as Java does.
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;

// Lines end at "\r" too, as in the decompiler's and the entries' own texts.
const QString kModifiers = QStringLiteral(
    "(*ANYCRLF)(?m)^[ "
    "\\t]*+(?:(?:public|private|protected|static|abstract|synchronized|native|default|final|strictfp)"
    "[ \\t]++)*+(?:");
// Belongs inside the group that kModifiers leaves open. The lookahead keeps a statement such as
// "return size();" from passing as a declaration whose type is "return".
const QString kReturnType =
    QStringLiteral("(?!return\\b|throw\\b|new\\b)[A-Za-z_$\\p{L}][\\w.$<>,? \\[\\]\\t]{0,512}[ \\t]");
// Group 1 holds the parameter text. A semicolon may end the declaration as well as a brace, since
// abstract and native methods have no body.
const QString kParameters = QStringLiteral("\\s*\\(([^()]{0,4096})\\)\\s*(?:throws\\s+[\\w.,\\s]+)?[;{]");

// The simple parameter types of a declaration's parameter text.
QStringList parameterTypes(const QString& text) {
    // Type arguments are removed first so that their commas do not split a parameter: "Map<String,
    // Integer> m, int... n" becomes "Map m, int... n" and gives "Map" and "int[]".
    QString flat;
    int depth = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('<')) {
            ++depth;
        } else if (c == QLatin1Char('>')) {
            depth = std::max(depth - 1, 0);
        } else if (depth == 0) {
            flat += c;
        }
    }
    QStringList types;
    static const QRegularExpression blanks(QStringLiteral("\\s+"), kUnicode);
    for (const QString& part : flat.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList words = part.split(blanks, Qt::SkipEmptyParts);
        // The type is the word before the name, so "final String s" gives "String". A part of one
        // word gives an empty type but still counts as a parameter.
        QString type = words.size() >= 2 ? words.at(words.size() - 2) : QString();
        // Must come before the package is cut off: the last dot of "int..." would otherwise leave
        // nothing.
        type.replace(QLatin1String("..."), QLatin1String("[]"));
        const qsizetype dot = type.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) type = type.mid(dot + 1);
        types << type;
    }
    return types;
}

}  // namespace

QStringList JavaNavigation::descriptorClasses(const std::string& descriptor) {
    // Every object type reads "L", the binary name, ";" (arrays put "[" in
    // front); nothing else in a descriptor holds a class name.
    QStringList names;
    size_t i = 0;
    while (i < descriptor.size()) {
        if (descriptor[i] != 'L') {
            ++i;
            continue;
        }
        const size_t end = descriptor.find(';', i + 1);
        // An unterminated name ends the scan, and the names found so far are kept.
        if (end == std::string::npos) break;
        if (end > i + 1) {
            QString name = QString::fromStdString(descriptor.substr(i + 1, end - i - 1));
            name.replace(QLatin1Char('/'), QLatin1Char('.'));
            names << name;
        }
        // Jumps past the whole name so that a capital L inside it is not taken for the start of
        // another type.
        i = end + 1;
    }
    return names;
}

QHash<QString, QString> JavaNavigation::links(const JavaItem& item, const JavaCatalog& catalog) {
    QHash<QString, QString> table;
    if (!item.parsed) return table;
    const JavaClass& type = *item.parsed;
    QSet<QString> names;
    for (const std::string& name : type.references) names.insert(QString::fromStdString(name));
    for (const std::string& name : type.interfaces) names.insert(QString::fromStdString(name));
    for (const std::string& name : type.annotations) names.insert(QString::fromStdString(name));
    if (type.parent) names.insert(QString::fromStdString(*type.parent));
    for (const JavaMember& member : type.members)
        for (const QString& name : descriptorClasses(member.descriptor)) names.insert(name);
    names.remove(QString::fromStdString(type.name));

    // Shared names are removed only after the loop. Removing one at the second class would let a
    // third with the same simple name back in as if it were unique.
    QSet<QString> ambiguous;
    for (const QString& name : std::as_const(names)) {
        const auto target = catalog.classes.constFind(name);
        if (target == catalog.classes.constEnd()) continue;
        const QStringList parts = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parts.isEmpty()) continue;
        const QString simple = parts.last();
        if (table.contains(simple)) ambiguous.insert(simple);
        table.insert(simple, target.value());
    }
    for (const QString& simple : std::as_const(ambiguous)) table.remove(simple);
    return table;
}

std::optional<TextRange> JavaNavigation::location(const JavaMember& member, const QString& source,
                                                  const QString& className) {
    const QString name = QString::fromStdString(member.name);
    if (member.method() || member.constructor()) {
        const bool constructor = member.constructor();
        // kModifiers has to come first because (*ANYCRLF) works only at the very start of a
        // pattern. A constructor is stored as "<init>" but written with the class name and no
        // return type.
        const QString pattern = kModifiers + (constructor ? QString() : kReturnType) + QStringLiteral(")") +
                                QRegularExpression::escape(constructor ? className : name) + kParameters;
        const QRegularExpression expression(pattern, kUnicode);
        if (!expression.isValid()) return std::nullopt;
        QStringList wanted;
        for (const std::string& argument : member.arguments) wanted << QString::fromStdString(argument);
        std::optional<TextRange> candidate;
        int candidates = 0;
        for (auto it = expression.globalMatch(source); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QStringList types = parameterTypes(match.captured(1));
            if (types.size() != wanted.size()) continue;
            const TextRange range{match.capturedStart(), match.capturedLength()};
            // An exact match of the types ends the search, even if looser candidates came before
            // it.
            if (types == wanted) return range;
            ++candidates;
            candidate = range;
        }
        // Types can differ in spelling only: Map$Entry in the descriptor is read as Entry from
        // "Map.Entry e". A declaration with the right number of parameters is therefore accepted
        // if it is the only one.
        if (candidates == 1) return candidate;
        return std::nullopt;
    }
    // The lookahead requires "=" or ";" after the name but leaves it out of the returned range.
    // The first match in the text is taken.
    const QString pattern = QStringLiteral("(*ANYCRLF)(?m)^[ \\t]*+[\\w.$<>,? \\[\\]\\t]{1,512}[ \\t]") +
                            QRegularExpression::escape(name) + QStringLiteral("[ \\t]*+(?=[=;])");
    const QRegularExpression expression(pattern, kUnicode);
    if (!expression.isValid()) return std::nullopt;
    const QRegularExpressionMatch match = expression.match(source);
    if (!match.hasMatch()) return std::nullopt;
    return TextRange{match.capturedStart(), match.capturedLength()};
}

}  // namespace halvern
