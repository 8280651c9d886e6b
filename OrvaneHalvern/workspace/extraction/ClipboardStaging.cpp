/*
 * Extracts the chosen members in one go into a scratch folder, then checks each and publishes it
 * under its clipboard name in a second folder. The scratch folder is removed on success and on
 * failure, while the published files are left to the caller.
 */
#include <sys/stat.h>

#include <QDir>
#include <cerrno>

#include "foundation/HalvernText.h"
#include "protocol/Cancellation.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ExtractionFileSystem.h"
#include "workspace/extraction/ExtractionLayout.h"

namespace halvern::ExtractionLayout {

using namespace ExtractionFiles;

std::vector<QString> clipboardFiles(const QString& archive, const std::vector<ClipboardMember>& members,
                                    const QString& folder, const std::optional<QString>& password) {
    if (members.empty()) refuse(HALVERN_TEXT("没有选中项目。"));
    const QString base = QDir(folder).path();
    const QString raw = base + QStringLiteral("/raw");
    const QString files = base + QStringLiteral("/files");
    // mkdir fails on an existing name, so the given folder must not yet hold "raw" or "files".
    if (::mkdir(native(raw).constData(), 0777) != 0) throwSystemError(errno, raw);
    // "raw" goes on every way out from here on; "files" stays with the caller.
    struct RawGuard {
        QString path;
        ~RawGuard() { removePrivateStage(path); }
    } guard{raw};
    if (::mkdir(native(files).constData(), 0777) != 0) throwSystemError(errno, files);

    QStringList paths;
    for (const ClipboardMember& member : members) paths << normalizedPath(member.path);
    ArchiveClient::extract(archive, paths, raw, password);

    std::vector<QString> published;
    published.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        tessiva::Task::checkCancellation();
        // paths[i] belongs to members[i], so both lists must keep the same order and length.
        const QString extracted = item(paths[qsizetype(i)], raw);
        // Each item is checked as a root of its own: a link from one selected item into another
        // counts as leaving it and is refused.
        checkLinks(extracted);
        published.push_back(publish(extracted, files, members[i].filename));
    }
    return published;
}

}  // namespace halvern::ExtractionLayout
