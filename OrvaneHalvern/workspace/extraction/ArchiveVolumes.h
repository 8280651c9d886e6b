#pragma once
#include <QString>
#include <QStringList>

// The name rules of split archives: numbered volumes (.001, .002, ...), a
// ZIP with .z01, .z02, ... beside it, a RAR with .r00, .r01, ... beside it,
// or RAR parts named ".part1.rar", ".part2.rar", ... A set is always treated
// as one archive, addressed by its first volume. Paths are absolute file
// paths; every call looks at the file system afresh and never fails.
namespace halvern::ArchiveVolumes {

// The first volume of the set `path` belongs to, when that volume exists
// beside it; otherwise `path` itself. A numbered set starts at ".000" when
// that volume exists, else at ".001".
QString first(const QString& path);

// The files that make up the set of the first volume `first` (whether it is
// multipart as isMultipart says): `first` alone for a single archive, else
// every name in its folder that follows the set's naming pattern (the stem
// taken literally, letter case ignored), in the folder's listing order.
// Empty when `first` is no first volume or the folder cannot be listed.
QStringList family(const QString& first, bool multipart);

// Whether `path` is a volume of a set, by its name alone or by a second
// volume beside it.
bool isMultipart(const QString& path);

// The bytes of the archive on disk: for a volume of a set, the sum of the sizes of the files
// of its family (first(path)'s); else, and when that family is empty, the file's own size.
// 0 when nothing can be read.
qint64 totalSize(const QString& path);

// The first volumes of the given archives, each set once, in the order of
// first appearance (compared by their paths with "." and ".." resolved).
QStringList unique(const QStringList& paths);

}  // namespace halvern::ArchiveVolumes
