#pragma once
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace halvern {

// The 34 lower-case extensions opened as archives.
const QSet<QString>& archiveTypes();

// The 11 lower-case extensions whose archives can be changed in place.
const QSet<QString>& writableTypes();

// The compound endings that are writable too, tested on the whole name:
// ".tar.gz", ".tar.bz2", ".tar.xz".
const QStringList& writableCompoundSuffixes();

// The extensions of the volumes of split archives: three digits, or r or z
// followed by two digits, matched against the whole lower-case extension.
const QRegularExpression& volumePattern();
bool isVolumeExtension(const QString& lowerCaseExtension);

// The extension of a path's last component: the text after its last dot;
// empty when there is none or the only dot starts the name (".profile").
QString pathExtension(const QString& path);

// Whether a file is an archive by its name: its lower-cased extension is in
// archiveTypes or is a volume extension (.001, .r00, .z01).
bool isArchiveURL(const QUrl& url);
bool isArchivePath(const QString& path);

// The file URLs among `urls`, as given and in order, keeping only the first
// URL of each standardised path ("." and ".." resolved, links not followed).
QList<QUrl> archivePaths(const QList<QUrl>& urls);

}  // namespace halvern
