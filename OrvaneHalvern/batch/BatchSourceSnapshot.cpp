/*
 * Records which files make up an archive, with their stamps, and later compares that record with
 * the disk. The snapshot starts from the first volume, and the later checks ask ArchiveVolumes for
 * the family again and compare it with the recorded names.
 */
#include "batch/BatchSourceSnapshot.h"

#include <QFileInfo>
#include <exception>

#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ArchiveVolumes.h"

namespace halvern {

namespace {

QSet<QString> namesOf(const QStringList& files) {
    QSet<QString> names;
    for (const QString& file : files) names.insert(QFileInfo(file).fileName());
    return names;
}

}  // namespace

BatchSourceSnapshot BatchSourceSnapshot::of(const QString& archive) {
    BatchSourceSnapshot snapshot;
    snapshot.first = ArchiveVolumes::first(archive);
    snapshot.multipart = ArchiveVolumes::isMultipart(snapshot.first);
    const QStringList family = ArchiveVolumes::family(snapshot.first, snapshot.multipart);
    snapshot.names = namesOf(family);
    snapshot.stamps = ExtractionSources::make(family);
    return snapshot;
}

bool BatchSourceSnapshot::sameFamily() const {
    // A single archive that has become a volume set, or the reverse, counts as a different family
    // even when the names match.
    if (ArchiveVolumes::isMultipart(first) != multipart) return false;
    return namesOf(ArchiveVolumes::family(first, multipart)) == names;
}

bool BatchSourceSnapshot::changed() const {
    if (!sameFamily()) return true;
    // Without stamps the answer rests on the names alone.
    return stamps && !stamps->unchanged();
}

std::optional<ExtractionSources> BatchSourceSnapshot::usedSources(
    const std::optional<QString>& password) const {
    if (!stamps || !sameFamily()) return std::nullopt;
    QStringList read;
    if (multipart) {
        try {
            for (const QString& volume : ArchiveClient::sourceVolumes(first, password)) read << volume;
        } catch (const std::exception&) {
            read.clear();  // not known which files it reads
        }
    } else {
        read << first;
    }
    std::optional<ExtractionSources> selected = stamps->selecting(read);
    // Checked last, since a file may change while the worker is being asked for the volumes.
    if (selected && !selected->unchanged()) return std::nullopt;
    return selected;
}

}  // namespace halvern
