#include <exception>

#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/WorkerText.h"
#include "platform/TemporaryBase.h"
#include "protocol/ArchiveReply.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

// Every error of a worker call is worded by the one function for the worker's texts.
QString WorkspaceModel::describe(std::exception_ptr error) { return errorDescription(error); }

// The worker reports every password failure with one key. Only that key asks for a
// password: an ordinary error that merely mentions a word such as "password" (a member
// named password.txt, say), or a text that reads like the password failure without its
// key, is shown as it is, instead of leading to prompt after prompt that hide it.
bool WorkspaceModel::needsPassword(std::exception_ptr error) {
    return hasTextKey(error, tessiva::passwordFailureMessage);
}

namespace {

// Where a path written in a message ends: at white space, a quote or a bracket.
bool endsPath(QChar c) {
    static const QString stops = QStringLiteral("'\"`()[]<>“”‘’「」：，");
    return c.isSpace() || stops.contains(c);
}

// Replaces every path that starts with one of `roots` by `name`.
QString withoutPrivatePaths(QString text, const QStringList& roots, const QString& name) {
    for (QString root : roots) {
        while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) root.chop(1);
        if (root.size() <= 1) continue;
        qsizetype from = 0;
        while ((from = text.indexOf(root, from)) >= 0) {
            const qsizetype after = from + root.size();
            // The root itself or a path below it, never a longer name beside it.
            if (after < text.size() && text[after] != QLatin1Char('/') && !endsPath(text[after])) {
                from = after;
                continue;
            }
            qsizetype end = after;
            while (end < text.size() && !endsPath(text[end])) ++end;
            // A sentence's full stop after the path stays.
            while (end > after && (text[end - 1] == QLatin1Char('.') || text[end - 1] == QLatin1Char(',')))
                --end;
            text.replace(from, end - from, name);
            from += name.size();
        }
    }
    return text;
}

}  // namespace

QString WorkspaceModel::failureText(std::exception_ptr error) const {
    QStringList roots;
    if (scratch) roots << *scratch;
    try {
        roots << temporaryBase();
    } catch (...) {
        // No private base: nothing of it can be in the message either.
    }
    // Tools' messages quote member names: they are drawn by the names' rule.
    return displayLines(withoutPrivatePaths(describe(error), roots, currentTitle()));
}

void WorkspaceModel::reportFailure(const QString& label, std::exception_ptr error) {
    const QString text = failureText(error);
    AskingScope asking(this);
    workspaceServices().notifyError(halvernFormat(QStringLiteral("%@失败"), label), text);
}

ArchiveClient::ProgressCallback WorkspaceModel::progressRelay(const QUuid& id) {
    QPointer<WorkspaceModel> self(this);
    return [self, id](const QString& label, int64_t done, int64_t total) {
        // Each report becomes its own GUI-thread step; none is merged or dropped.
        onMainThread([self, id, label, done, total] {
            if (self && self->controller) self->controller->updateProgress(label, done, total, id);
        });
    };
}

}  // namespace halvern
