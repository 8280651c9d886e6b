/*
 * Works on file URL texts and on absolute paths, in two groups of functions that keep no state
 * between calls. The URL functions take a QString, and those that need its parts go through one
 * splitter, so head and query or fragment are passed over as written and only the path part is
 * edited or decoded. The path functions build on each other: containment compares two resolved
 * paths, and resolving starts from the purely lexical form. Only resolving, and the containment
 * test through it, asks the file system; the rest is text work.
 */
#include "filebox/BoxPaths.h"

#include <QUrl>
#include <climits>
#include <cstdlib>
#include <vector>

#include "protocol/FileURL.h"

namespace halvern::BoxPaths {

namespace {

// Removes "." and ".." segments of an absolute path text, keeping a trailing "/".
QString removeDots(const QString& path) {
    if (path.isEmpty()) return path;
    const bool trailing = path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1String("/.")) ||
                          path.endsWith(QLatin1String("/..")) || path == QLatin1String(".") ||
                          path == QLatin1String("..");
    QStringList kept;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty()) kept.removeLast();
            continue;
        }
        kept << part;
    }
    // Empty segments were skipped by the split, so "//" collapses too, and ".." at the root has
    // nothing to remove. "/a/./b/.." keeps only "a" and, since it ends in a dot segment, gives
    // "/a/"; "/.." gives "/".
    QString out = QLatin1Char('/') + kept.join(QLatin1Char('/'));
    if (trailing && !kept.isEmpty()) out += QLatin1Char('/');
    return out;
}

// Splits "file://host/path?query" into the part before the path, the path and the rest.
bool splitFileURL(const QString& text, QString& head, QString& pathPart, QString& tail) {
    if (!isFileURL(text)) return false;
    qsizetype start = 5;  // after "file:"
    if (text.mid(start, 2) == QLatin1String("//")) {
        const qsizetype slash = text.indexOf(QLatin1Char('/'), start + 2);
        if (slash < 0) return false;
        start = slash;
    }
    qsizetype end = text.size();
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = text.indexOf(stop, start);
        if (at >= 0 && at < end) end = at;
    }
    head = text.left(start);
    pathPart = text.mid(start, end - start);
    tail = text.mid(end);
    return pathPart.startsWith(QLatin1Char('/'));
}

}  // namespace

bool isFileURL(const QString& text) {
    // "file:" in any case, told from the five units (no other character folds to these letters).
    if (text.size() < 5) return false;
    const auto* c = reinterpret_cast<const char16_t*>(text.utf16());
    return (c[0] | 0x20) == u'f' && (c[1] | 0x20) == u'i' && (c[2] | 0x20) == u'l' && (c[3] | 0x20) == u'e' &&
           c[4] == u':';
}

bool isStandardized(const QString& text) {
    const auto* c = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0, last = text.size() - 1; i < last; ++i)
        if (c[i] == u'/' && (c[i + 1] == u'.' || (i >= 7 && c[i + 1] == u'/'))) return false;
    return isFileURL(text);
}

QString standardized(const QString& text) {
    // Most texts come back as they are.
    if (isStandardized(text)) return text;
    QString head, pathPart, tail;
    if (!splitFileURL(text, head, pathPart, tail)) return text;
    return head + removeDots(pathPart) + tail;
}

std::optional<std::string> path(const QString& text) {
    QString head, pathPart, tail;
    if (!splitFileURL(text, head, pathPart, tail) || !tail.isEmpty()) return std::nullopt;
    // Decoded only after the split, so "%3F" stays part of the path instead of starting a query.
    const QByteArray decoded = QByteArray::fromPercentEncoding(pathPart.toUtf8());
    if (decoded.contains('\0')) return std::nullopt;
    std::string out = decoded.toStdString();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

QString lastComponent(const QString& text) {
    QString head, pathPart, tail;
    QString source = text;
    if (splitFileURL(text, head, pathPart, tail)) {
        source = pathPart;
    } else {
        const QUrl url(text);
        // Kept encoded because the decoding below must happen exactly once: "%2520" has to end as
        // "%20", not as a space.
        source = url.path(QUrl::FullyEncoded);
    }
    while (source.endsWith(QLatin1Char('/'))) source.chop(1);
    const QString last = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(last.toUtf8()));
}

bool isValidName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::string lexical(const std::string& path) {
    std::vector<std::string> kept;
    size_t i = 0;
    while (i <= path.size()) {
        const size_t next = path.find('/', i);
        const std::string part = path.substr(i, next == std::string::npos ? std::string::npos : next - i);
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        if (next == std::string::npos) break;
        i = next + 1;
    }
    std::string out;
    for (const std::string& part : kept) out += "/" + part;
    return out.empty() ? std::string("/") : out;
}

std::string resolved(const std::string& given) {
    // Dots go before any link is followed, so ".." after a link's name removes that name, not a
    // part of its target.
    const std::string path = lexical(given);
    // The longest prefix that exists, resolved; the rest appended as it stands.
    std::string prefix = path;
    std::string rest;
    while (true) {
        char buffer[PATH_MAX];
        if (::realpath(prefix.c_str(), buffer)) {
            std::string out = buffer;
            if (!rest.empty()) out = lexical(out + "/" + rest);
            return out;
        }
        if (prefix == "/" || prefix.empty()) return path;
        const size_t slash = prefix.find_last_of('/');
        const std::string last = prefix.substr(slash + 1);
        // Each failed step moves one name from prefix to rest. If "/a/l" links to "/b" and "new"
        // does not exist, "/a/l/new/x" ends with prefix "/a/l" and rest "new/x", giving
        // "/b/new/x".
        rest = rest.empty() ? last : last + "/" + rest;
        prefix = slash == 0 ? std::string("/") : prefix.substr(0, slash);
    }
}

bool isInside(const std::string& path, const std::string& folder) {
    const std::string a = resolved(path);
    std::string b = resolved(folder);
    if (a == b) return true;
    // The added slash keeps "/box2" from counting as inside "/box"; the root already ends in one.
    if (b != "/") b += "/";
    return a.compare(0, b.size(), b) == 0;
}

}  // namespace halvern::BoxPaths
