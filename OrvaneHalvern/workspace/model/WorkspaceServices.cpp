/*
 * Builds the process-wide table of hooks on first use and fills in default behaviour: two alerts
 * shown through the presenter, a forwarded error notice and lambdas that do nothing.
 * workspaceServices() returns a mutable reference to the one table, so a hook assigned through it
 * is what later callers get. Hooks that makeDefaults does not set stay empty, and calling an empty
 * std::function throws std::bad_function_call, so callers have to test those first.
 */
#include "workspace/model/WorkspaceServices.h"

#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "platform/Presenter.h"

namespace halvern {

namespace {

std::optional<PasswordAnswer> askThroughPresenter(const QString&, bool retry) {
    AlertRequest request;
    request.style = AlertStyle::informational;
    request.messageText =
        halvernText(retry ? QStringLiteral("请重新输入压缩包密码") : QStringLiteral("此压缩包需要密码"));
    request.buttons = {AlertButton{halvernText(QStringLiteral("继续"))},
                       AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel}};
    request.fields = {AlertField{halvernText(QStringLiteral("密码")), QString(), true}};
    request.checkboxTitle = halvernText(QStringLiteral("保存到密码本"));
    const AlertResponse response = presentAlert(request);
    // Leaving by any way but the first button counts as a cancel. Continuing with an empty field
    // is still an answer, holding an empty password.
    if (response.buttonIndex() != 0) return std::nullopt;
    return PasswordAnswer{response.fieldTexts.value(0), response.checkboxChecked};
}

int askPendingThroughPresenter(const QString& informative) {
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = halvernText(QStringLiteral("有修改尚未保存到压缩包"));
    request.informativeText = informative;
    request.buttons = {AlertButton{halvernText(QStringLiteral("保存"))},
                       AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel},
                       AlertButton{halvernText(QStringLiteral("放弃更改")), ButtonRole::destructive}};
    // The code follows the order of the buttons above, so moving a button changes what the caller
    // does with the answer.
    return presentAlert(request).code;
}

WorkspaceServices makeDefaults() {
    WorkspaceServices services;
    services.askPassword = askThroughPresenter;
    services.passwordCandidates = [](const QString&) { return std::vector<QString>{}; };
    services.passwordDidUse = [](const QString&, const QString&, bool) {};
    services.closePreviewFiles = [](const QUuid&) {};
    services.notifyError = [](const QString& title, const QString& message) {
        halvern::notifyError(title, message);
    };
    services.askPendingChanges = askPendingThroughPresenter;
    return services;
}

}  // namespace

WorkspaceServices& workspaceServices() {
    // The language makes this first initialisation thread-safe; later changes to the hooks get no
    // locking from it.
    static WorkspaceServices services = makeDefaults();
    return services;
}

}  // namespace halvern
