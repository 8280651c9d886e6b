#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace halvern {

// The lower-case extensions opened as archives: the format table's rows that open.
const QSet<QString>& archiveTypes();

// The lower-case extensions whose archives can be changed in place (editable rows).
const QSet<QString>& writableTypes();

// The compound endings that are writable too, tested on the whole name:
// ".tar.gz", ".tar.bz2", ".tar.xz".
const QStringList& writableCompoundSuffixes();

// Every compound ending of the format table, without its first dot ("tar.gz", "tar.bz2",
// "tar.xz"): a name ending in one has it as its one suffix.
const QStringList& compoundEndings();

// The extensions of the volumes of split archives: three digits, or r or z
// followed by two digits, matched against the whole lower-case extension.
bool isVolumeExtension(const QString& lowerCaseExtension);

// The extension of a path's last component: the text after its last dot;
// empty when there is none or the only dot starts the name (".profile").
QString pathExtension(const QString& path);

// The extension that names an archive's format, as the window writes its kind: for a volume of
// a split set, the set's format ("a.7z.001" gives "7z", "a.zip.002" "zip", "a.z01" "zip",
// "a.r00" "rar"), where the format table knows it; otherwise pathExtension of the name.
QString formatExtension(const QString& path);

// Whether a file is an archive by its name: its lower-cased extension is in
// archiveTypes or is a volume extension (.001, .r00, .z01).
bool isArchiveURL(const QUrl& url);
bool isArchivePath(const QString& path);

// The edit tools' kind of an archive name (its last component, any case): "zip", "7z" or
// "tar" (the whole tar family, compressed or not), as the format table's container for it;
// empty for names of formats that are only read and for names of no format.
QString editKindOfName(const QString& path);

// The file URLs among `urls`, as given and in order, keeping only the first
// URL of each standardised path ("." and ".." resolved, links not followed).
QList<QUrl> archivePaths(const QList<QUrl>& urls);

}  // namespace halvern
