/*
 * Parses a list file of groups and key=value entries into line records that hold byte offsets into
 * the original text, and answers lookups from them. The two edit methods return new bytes and
 * leave the object as it was: they splice the kept text at those offsets, so comments, blank
 * lines, order and line endings elsewhere survive. Lookups and edits agree on duplicates, as both
 * take the last entry of a key. Offsets refer to bytes_ alone and are valid only for it.
 */
#include "platform/MimeAppsList.h"

#include <algorithm>

namespace halvern {

namespace {

const QByteArray defaultGroup = QByteArrayLiteral("Default Applications");

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Takes an unsigned value: as signed chars, UTF-8 bytes from 0x80 up would be negative and count
// as below 0x20.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A group header: "[name]" with only blanks or tabs after it; the name not empty and free
// of brackets and control characters.
bool groupName(const char* p, const char* end, QByteArray& name) {
    if (p == end || *p != '[') return false;
    // Ends at the first "]", so "[a]b" fails on the text after it, "[a[b]" on the inner bracket
    // and "[]" on the empty name. The output name is set only on success.
    const char* close = p + 1;
    while (close < end && *close != ']') ++close;
    if (close == end) return false;
    for (const char* q = close + 1; q < end; ++q)
        if (*q != ' ' && *q != '\t') return false;
    for (const char* q = p + 1; q < close; ++q)
        if (*q == '[' || isControl(static_cast<unsigned char>(*q))) return false;
    if (close == p + 1) return false;
    name = QByteArray(p + 1, close - p - 1);
    return true;
}

// GLib's key names: no "=", "[" or "]" except one locale suffix "[ll_CC.enc@mod]", and
// neither starting nor ending with a space.
bool keyName(const char* p, const char* end) {
    const char* q = p;
    while (q < end && *q != '=' && *q != '[' && *q != ']') ++q;
    if (q == p) return false;
    // Spaces inside a key are accepted, only those at its ends are not.
    if (*p == ' ' || q[-1] == ' ') return false;
    if (q < end && *q == '[') {
        ++q;
        while (q < end &&
               (isAsciiAlnum(static_cast<unsigned char>(*q)) || static_cast<unsigned char>(*q) >= 0x80 ||
                *q == '-' || *q == '_' || *q == '.' || *q == '@'))
            ++q;
        if (q == end || *q != ']') return false;
        ++q;
    }
    return q == end;
}

// Removes each occurrence of the piece and keeps empty pieces, so a closing ";" survives:
// "a.desktop;b.desktop;" without "a.desktop" is "b.desktop;". A value that lacks the piece comes
// back unchanged, which withoutDefault() relies on.
QString withoutPiece(const QString& value, const QString& piece) {
    QStringList parts = value.split(QLatin1Char(';'));
    parts.removeAll(piece);
    return parts.join(QLatin1Char(';'));
}

}  // namespace

MimeAppsList MimeAppsList::parse(const QByteArray& bytes) {
    MimeAppsList list;
    list.bytes_ = bytes;
    if (bytes.size() > maximumBytes) {
        list.invalidLine_ = 1;
        return list;
    }
    int lineNumber = 0;
    int currentGroup = -1;
    qsizetype at = 0;
    while (at < bytes.size()) {
        ++lineNumber;
        Line line;
        line.begin = at;
        const qsizetype newline = bytes.indexOf('\n', at);
        // end stops before the "\n" and next is where the following line starts. "a=b\n" gives end
        // 3 and next 4; without the "\n" both are 3, which is how withDefaultFirst() recognises an
        // unterminated last line.
        line.end = newline < 0 ? bytes.size() : newline;
        line.next = newline < 0 ? bytes.size() : newline + 1;
        at = line.next;
        const char* data = bytes.constData();
        const char* p = data + line.begin;
        const char* end = data + line.end;
        // Only the local end moves, so a value excludes the "\r" and replacing it keeps a CRLF
        // line ending.
        if (end > p && end[-1] == '\r') --end;
        if (std::find(p, end, '\0') != end) {
            list.invalidLine_ = lineNumber;
            break;
        }
        while (p < end && isSpace(*p)) ++p;
        QByteArray name;
        if (p == end) {
            line.kind = Line::blank;
        } else if (*p == '#') {
            line.kind = Line::comment;
        } else if (groupName(p, end, name)) {
            line.kind = Line::header;
            // A repeated header gets the index of its first appearance, so the entries of both
            // blocks count as one group.
            currentGroup = int(list.groups_.indexOf(name));
            if (currentGroup < 0) {
                currentGroup = int(list.groups_.size());
                list.groups_ << name;
            }
        } else {
            const char* equals = std::find(p, end, '=');
            const char* keyEnd = equals;
            while (keyEnd > p && isSpace(keyEnd[-1])) --keyEnd;
            // An entry needs a "=", a header somewhere above it and a valid key; anything else
            // makes the file invalid.
            if (equals == end || currentGroup < 0 || !keyName(p, keyEnd)) {
                list.invalidLine_ = lineNumber;
                break;
            }
            // Blanks around "=" belong to neither side, while those at the end of the value are
            // kept: "text/plain = a.desktop;" has the key "text/plain" and the value "a.desktop;".
            const char* value = equals + 1;
            while (value < end && isSpace(*value)) ++value;
            line.kind = Line::entry;
            line.key = QString::fromUtf8(p, keyEnd - p);
            line.valueBegin = value - data;
            line.valueEnd = end - data;
        }
        line.group = currentGroup;
        list.lines_ << line;
    }
    // One bad line voids the whole reading, so lookups never answer from a partly parsed file.
    if (list.invalidLine_ != 0) {
        list.lines_.clear();
        list.groups_.clear();
    }
    return list;
}

QList<QByteArray> MimeAppsList::groups() const { return groups_; }

QString MimeAppsList::rawValue(const Line& line) const {
    return QString::fromUtf8(bytes_.constData() + line.valueBegin, line.valueEnd - line.valueBegin);
}

QList<std::pair<QString, QString>> MimeAppsList::entries(const QByteArray& group) const {
    QList<std::pair<QString, QString>> found;
    const int index = int(groups_.indexOf(group));
    if (index < 0) return found;
    for (const Line& line : lines_) {
        if (line.kind != Line::entry || line.group != index) continue;
        const QString value = rawValue(line);
        // A repeated key keeps its first position but takes the later value: a=1, b=2, a=3 gives
        // (a,3), (b,2).
        auto same =
            std::find_if(found.begin(), found.end(), [&](const auto& e) { return e.first == line.key; });
        if (same != found.end())
            same->second = value;
        else
            found.emplace_back(line.key, value);
    }
    return found;
}

std::optional<QString> MimeAppsList::value(const QByteArray& group, const QString& key) const {
    const int index = lastEntry(group, key);
    if (index < 0) return std::nullopt;
    return rawValue(lines_[index]);
}

QStringList MimeAppsList::pieces(const QString& value) {
    QStringList parts = value.split(QLatin1Char(';'));
    // Doubled and closing separators leave no empty piece: "a;;b;" gives "a" and "b".
    parts.removeAll(QString());
    return parts;
}

int MimeAppsList::lastEntry(const QByteArray& group, const QString& key) const {
    const int index = int(groups_.indexOf(group));
    if (index < 0) return -1;
    // Searched from the end, so the last duplicate is found first; -1 means no such group or key.
    for (int i = int(lines_.size()) - 1; i >= 0; --i)
        if (lines_[i].kind == Line::entry && lines_[i].group == index && lines_[i].key == key) return i;
    return -1;
}

QByteArray MimeAppsList::withDefaultFirst(const QString& key, const QString& desktopId) const {
    QByteArray out = bytes_;
    const int index = lastEntry(defaultGroup, key);
    if (index >= 0) {
        const Line& line = lines_[index];
        // The ID is taken out before it is put in front, so it appears once:
        // "x.desktop;y.desktop;" with y.desktop becomes "y.desktop;x.desktop;". An empty value
        // becomes "y.desktop;".
        QString rest = withoutPiece(rawValue(line), desktopId);
        const QString value = desktopId + QLatin1Char(';') + rest;
        out.replace(line.valueBegin, line.valueEnd - line.valueBegin, value.toUtf8());
        return out;
    }
    const QByteArray newLine = key.toUtf8() + '=' + desktopId.toUtf8() + ";\n";
    const int group = int(groups_.indexOf(defaultGroup));
    if (group >= 0) {
        // After the group's last entry, or right after its header when it has none.
        int after = -1;
        for (int i = 0; i < lines_.size(); ++i) {
            const Line& line = lines_[i];
            if (line.group != group) continue;
            if (line.kind == Line::entry || (line.kind == Line::header && after < 0)) after = i;
        }
        // A known group has at least one header line, so after is not -1 here.
        const Line& line = lines_[after];
        if (line.next == line.end)  // the file's last line, without its "\n"
            out.insert(line.next, '\n' + newLine);
        else
            out.insert(line.next, newLine);
        return out;
    }
    // Ends an unterminated last line first; otherwise the new header would be glued to it.
    if (!out.isEmpty() && !out.endsWith('\n')) out += '\n';
    out += "[" + defaultGroup + "]\n" + newLine;
    return out;
}

QByteArray MimeAppsList::withoutDefault(const QString& key, const QString& desktopId) const {
    const int index = lastEntry(defaultGroup, key);
    if (index < 0) return bytes_;
    const Line& line = lines_[index];
    const QString before = rawValue(line);
    const QString after = withoutPiece(before, desktopId);
    // The ID was not listed, so the file stays byte for byte the same.
    if (after == before) return bytes_;
    QByteArray out = bytes_;
    // The line stays while another ID is left in it; a value of separators alone counts as empty,
    // and the line is removed.
    if (!pieces(after).isEmpty()) {
        out.replace(line.valueBegin, line.valueEnd - line.valueBegin, after.toUtf8());
        return out;
    }
    qsizetype from = line.begin;
    // The header goes too when this line was all its group held.
    if (index > 0 && lines_[index - 1].kind == Line::header &&
        (index + 1 == lines_.size() || lines_[index + 1].kind == Line::header))
        from = lines_[index - 1].begin;
    // next lies past the "\n", so no blank line is left behind. A comment or blank line next to
    // the entry keeps the header in place.
    out.remove(from, line.next - from);
    return out;
}

}  // namespace halvern
