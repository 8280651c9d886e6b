#include <exception>

#include "foundation/HalvernText.h"
#include "protocol/ArchiveReply.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

QString WorkspaceModel::describe(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

// The worker reports every password failure with one fixed text. Only that
// text asks for a password: an ordinary error that merely mentions a word
// such as "password" (a member named password.txt, say) is shown as it is,
// instead of leading to prompt after prompt that hide it.
bool WorkspaceModel::needsPassword(std::exception_ptr error) {
    return describe(error) == QString::fromUtf8(tessiva::passwordFailureMessage);
}

void WorkspaceModel::reportFailure(const QString& label, std::exception_ptr error) {
    workspaceServices().notifyError(label + halvernText(QStringLiteral("失败")), describe(error));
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
