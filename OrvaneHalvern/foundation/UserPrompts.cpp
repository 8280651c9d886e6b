#include "foundation/UserPrompts.h"

#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "platform/Presenter.h"

namespace halvern {

void notifyError(const QString& title, const QString& message) {
    AlertRequest request;
    request.style = AlertStyle::warning;
    // Errors quote names from archives and file systems: drawn by the names' rule.
    request.messageText = displayLines(title);
    request.informativeText = displayLines(message);
    request.buttons = {AlertButton{halvernText(QStringLiteral("好")), ButtonRole::normal}};
    presentAlert(request);
}

QList<QUrl> chooseInputs(const QString& prompt, bool folders, bool multiple, bool creation) {
    OpenPanelRequest request;
    request.prompt = prompt;
    request.canChooseFiles = true;
    request.canChooseDirectories = folders;
    request.allowsMultipleSelection = multiple;
    request.message = creation ? QString() : halvernText(QStringLiteral("选择要打开的压缩包"));
    return presentOpenPanel(request);
}

std::optional<QUrl> chooseDirectory(const QString& prompt, const std::optional<QUrl>& base) {
    OpenPanelRequest request;
    request.prompt = prompt;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = true;
    request.directory = base;
    const QList<QUrl> chosen = presentOpenPanel(request);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

}  // namespace halvern
