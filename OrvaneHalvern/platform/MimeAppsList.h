#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace halvern {

// One key file of the association lists (mimeapps.list, defaults.list, mimeinfo.cache) and
// of desktop entries, read by the rules of GLib's key-file parser, which every GTK program
// on the desktop reads them with: a line that is neither blank, a comment, a group header
// nor "key=value", or a key before the first group, rejects the whole file. Repeated
// groups merge and a repeated key takes its last value.
//
// Edits work on the bytes: every line an edit does not change is copied as it stands
// (comments, blank lines, order, other groups, unknown keys, invalid UTF-8 in comments),
// so another program's entries and the user's own notes survive a change.
class MimeAppsList {
public:
    static constexpr qsizetype maximumBytes = 1 << 20;

    // A file with a NUL byte or of more than maximumBytes is rejected too.
    static MimeAppsList parse(const QByteArray& bytes);

    bool valid() const { return invalidLine_ == 0; }
    // The 1-based line of the first fault; 0 for a valid file.
    int invalidLine() const { return invalidLine_; }
    const QByteArray& bytes() const { return bytes_; }

    // The groups in the order they first appear.
    QList<QByteArray> groups() const;
    // A group's keys as written with their raw values (last value of a repeated key), in the
    // order the keys first appear. Empty for a rejected file.
    QList<std::pair<QString, QString>> entries(const QByteArray& group) const;
    std::optional<QString> value(const QByteArray& group, const QString& key) const;

    // A list value split at ";", an empty last piece (the usual trailing ";") dropped.
    static QStringList pieces(const QString& value);

    // The bytes with `desktopId` first in the [Default Applications] value of `key` (an
    // earlier copy of it taken out). A missing line is added at the end of the group, a
    // missing group at the end of the file.
    QByteArray withDefaultFirst(const QString& key, const QString& desktopId) const;
    // The bytes with `desktopId` taken out of that value; a line left empty goes, and a
    // group left with no line at all goes with its header.
    QByteArray withoutDefault(const QString& key, const QString& desktopId) const;

private:
    struct Line {
        enum Kind { blank, comment, header, entry };
        qsizetype begin = 0;  // first byte of the line
        qsizetype end = 0;    // the byte after the line's content (its "\n", if any)
        qsizetype next = 0;   // the first byte of the next line
        Kind kind = blank;
        int group = -1;            // index into groups_ of the group the line is in
        QString key;               // entry lines
        qsizetype valueBegin = 0;  // entry lines: first byte of the value
        qsizetype valueEnd = 0;    // entry lines: the byte after the value
    };

    int lastEntry(const QByteArray& group, const QString& key) const;
    QString rawValue(const Line& line) const;

    QByteArray bytes_;
    QList<Line> lines_;
    QList<QByteArray> groups_;
    int invalidLine_ = 0;
};

}  // namespace halvern
