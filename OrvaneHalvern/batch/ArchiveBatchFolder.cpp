/*
 * Builds, fills, publishes and removes one hidden staging folder inside an extraction destination.
 * The paths set by make serve the other methods: collect gathers archives in the shared output
 * folder, publish moves that folder out whole, and discard comes last to clear the stage.
 */
#include "batch/ArchiveBatchFolder.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <system_error>

#include "foundation/HalvernText.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveStageIntent.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ExtractionFileSystem.h"
#include "workspace/extraction/ExtractionLayout.h"

namespace halvern {

ArchiveBatchFolder ArchiveBatchFolder::make(const QString& destination) {
    ArchiveBatchFolder folder;
    folder.destination = destination;
    const QString name =
        QString::fromLatin1(stagePrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    try {
        // Recorded before it exists: a kill between the mkdir and the
        // receipt would otherwise leave a stage nobody knows of.
        folder.stage = ArchiveClient::fromPath(
            tessiva::ArchiveStageIntent::makeStage(ArchiveClient::toPath(destination), name.toStdString()));
    } catch (const std::system_error&) {
        throw tessiva::ArchiveIPCError(
            halvernText(QStringLiteral("无法在解压目标创建批次临时目录。")).toStdString());
    }
    folder.combined = folder.stage + QStringLiteral("/output");
    // The umask narrows this mode, so the folder later moved into the destination carries ordinary
    // permissions, not the stage's private ones.
    if (::mkdir(QFile::encodeName(folder.combined).constData(), 0777) != 0) {
        // Saved before the cleanup, whose own system calls may overwrite errno.
        const int error = errno;
        ExtractionLayout::removePrivateStage(folder.stage);
        ExtractionFiles::throwSystemError(error, folder.combined);
    }
    return folder;
}

bool ArchiveBatchFolder::collect(const QString& archive, const std::optional<QString>& password) const {
    // An empty result becomes false rather than an error; exceptions pass through.
    return !ExtractionLayout::extract(archive, {}, combined, password).empty();
}

QString ArchiveBatchFolder::publish(const QString& name) const {
    return ExtractionLayout::publish(combined, destination, name);
}

void ArchiveBatchFolder::discard() const noexcept {
    // A folder that make never filled has an empty stage and nothing to remove.
    if (!stage.isEmpty()) ExtractionLayout::removePrivateStage(stage);
}

}  // namespace halvern
