/*
 * Turns a list of dropped paths into import entries with final names, asking the caller's callback
 * whenever a name is already in the folder or was given to an earlier item. Two sets of
 * lower-cased names drive this: one of names a numbered copy must avoid, one of names already
 * handed out in this plan. The alert-based callback lives here too and maps the pressed button
 * back to a decision.
 */
#include "workspace/model/ImportPlanner.h"

#include <sys/stat.h>

#include <QFile>
#include <QHash>
#include <QSet>

#include "foundation/ArchiveTypes.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "platform/Presenter.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/listing/ArchiveNode.h"

namespace halvern::ImportPlanner {

namespace {

// The item's own type on disk; a link is a link, not what it leads to.
enum class Kind { regular, folder, other, unreadable };

// Uses lstat, so a link counts as `other` even when it leads to a regular file, and is therefore
// never offered as a replacement.
Kind kindOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return Kind::unreadable;
    if (S_ISREG(st.st_mode)) return Kind::regular;
    if (S_ISDIR(st.st_mode)) return Kind::folder;
    return Kind::other;
}

// Trailing slashes go first, so "/a/b/" gives "b" rather than an empty name.
QString lastComponent(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// "stem n.ext": the first such name not among `used`, counting from 2.
QString freeName(const QString& name, Kind kind, const QSet<QString>& used) {
    // Nothing is split off a folder's name; only the last extension of a file's.
    const QString ext = kind == Kind::folder ? QString() : pathExtension(name);
    // The extra 1 drops the dot: for "report.txt" with extension "txt", 10 - 3 - 1 leaves the 6
    // letters of "report", and the first candidate is "report 2.txt".
    const QString stem = ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
    for (qint64 n = 2;; ++n) {
        QString candidate = stem + QLatin1Char(' ') + QString::number(n);
        if (!ext.isEmpty()) candidate += QLatin1Char('.') + ext;
        if (!used.contains(candidate.toLower())) return candidate;
    }
}

}  // namespace

std::optional<std::vector<tessiva::ArchiveImport>> plan(const QStringList& files, const ArchiveNode& folder,
                                                        const Choose& choose) {
    // Each key holds a list because an archive folder can contain several members whose names
    // differ only in letter case, or are even equal.
    QHash<QString, std::vector<const ArchiveNode*>> existing;
    for (const ArchiveNode* child : folder.children) existing[child->name().toLower()].push_back(child);
    QSet<QString> used;
    for (auto it = existing.cbegin(); it != existing.cend(); ++it) used.insert(it.key());
    // The names of all inputs are reserved up front, so a numbered copy cannot take the name of a
    // later input. With "a.txt" in the archive and "a.txt" and "a 2.txt" being added, keeping both
    // turns the first into "a 3.txt".
    for (const QString& file : files) used.insert(lastComponent(file).toLower());
    // Kept apart from `used`, which already contains every input's own name and would make each
    // item clash with itself.
    QSet<QString> taken;

    std::vector<tessiva::ArchiveImport> result;
    result.reserve(static_cast<std::size_t>(files.size()));
    for (const QString& file : files) {
        const QString name = lastComponent(file);
        const QString key = name.toLower();
        QString finalName = name;
        bool replace = false;
        const auto clash = existing.constFind(key);
        if (clash != existing.cend() || taken.contains(key)) {
            const Kind kind = kindOf(file);
            // Replacing needs one unambiguous target: a single member under this key, spelled
            // exactly the same and not a folder. A name already handed out in this plan rules it
            // out too, so two inputs called "a.txt" cannot both replace the same member.
            const bool canReplace = kind == Kind::regular && !taken.contains(key) &&
                                    clash != existing.cend() && clash->size() == 1 &&
                                    clash->front()->name() == name && !clash->front()->folder;
            switch (choose(name, canReplace)) {
                case Decision::skip:
                    // Goes on with the next file; nothing was entered in `taken`, so a skipped
                    // item does not block a later one of the same name.
                    continue;
                case Decision::cancel:
                    return std::nullopt;
                case Decision::replace:
                    // An answer that was not on offer ends the whole plan, like a cancel, instead
                    // of overwriting something.
                    if (!canReplace) return std::nullopt;
                    replace = true;
                    break;
                case Decision::keepBoth:
                    finalName = freeName(name, kind, used);
                    break;
            }
        }
        // The final name enters both sets, so later items clash with it and later numbering passes
        // over it.
        used.insert(finalName.toLower());
        taken.insert(finalName.toLower());
        result.push_back(
            tessiva::ArchiveImport{ArchiveClient::toPath(file), finalName.toStdString(), replace});
    }
    return result;
}

Decision ask(const QString& name, bool canReplace) {
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = halvernFormat(QStringLiteral("压缩包中已有“%@”"), displayName(name));
    request.informativeText =
        canReplace ? halvernText(QStringLiteral("保留两者会给新文件自动编号。替换会覆盖包内的原文件。"))
                   : halvernText(QStringLiteral("保留两者会给新项目自动编号，原项目及其内容会保留。"));
    request.buttons = {AlertButton{halvernText(QStringLiteral("保留两者"))},
                       AlertButton{halvernText(QStringLiteral("跳过"))}};
    if (canReplace)
        request.buttons.append(AlertButton{halvernText(QStringLiteral("替换")), ButtonRole::destructive});
    request.buttons.append(AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel});
    // The codes follow the order in which the buttons were appended.
    switch (presentAlert(request).code) {
        case kFirstButtonResponse:
            return Decision::keepBoth;
        case kFirstButtonResponse + 1:
            return Decision::skip;
        // The third button is "替换" only when replacing is allowed; otherwise "取消" has moved up
        // into its place, so the same code means cancel.
        case kFirstButtonResponse + 2:
            return canReplace ? Decision::replace : Decision::cancel;
        default:
            return Decision::cancel;
    }
}

}  // namespace halvern::ImportPlanner
