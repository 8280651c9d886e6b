/*
 * Keeps the process's one presenter behind a mutex and routes alerts and file panels to it on the
 * GUI thread. When none is set, currentPresenter makes a silent one that answers without showing
 * anything, so callers never get null. The mutex guards only the pointer and is free while a
 * dialog is open.
 */
#include "platform/Presenter.h"

#include <QtGlobal>
#include <mutex>

#include "platform/MainThread.h"

namespace halvern {

namespace {

class SilentPresenter final : public Presenter {
public:
    AlertResponse alert(const AlertRequest& request) override {
        AlertResponse response;
        for (int i = 0; i < request.buttons.size(); ++i)
            if (request.buttons[i].role == ButtonRole::cancel) response.code = kFirstButtonResponse + i;
        response.checkboxChecked = request.checkboxChecked;
        for (const auto& f : request.fields) response.fieldTexts << f.text;
        if (!request.choices.isEmpty()) response.choiceIndex = 0;
        qWarning("alert without a presenter: %s", qUtf8Printable(request.messageText));
        return response;
    }
    QList<QUrl> openPanel(const OpenPanelRequest&) override { return {}; }
    std::optional<QUrl> savePanel(const SavePanelRequest&) override { return std::nullopt; }
};

std::mutex gMutex;
std::shared_ptr<Presenter> gPresenter;

}  // namespace

std::shared_ptr<Presenter> installPresenter(std::shared_ptr<Presenter> presenter) {
    std::lock_guard lock(gMutex);
    // The swap leaves the old presenter in the parameter, possibly null; installing null brings
    // the silent one back at the next use.
    std::swap(gPresenter, presenter);
    return presenter;
}

std::shared_ptr<Presenter> currentPresenter() {
    std::lock_guard lock(gMutex);
    if (!gPresenter) gPresenter = std::make_shared<SilentPresenter>();
    return gPresenter;
}

AlertResponse presentAlert(const AlertRequest& request) {
    // The temporary shared_ptr keeps the presenter alive until it has answered, even if another is
    // installed meanwhile.
    return onMainThreadAndWait([&] { return currentPresenter()->alert(request); });
}

QList<QUrl> presentOpenPanel(const OpenPanelRequest& request) {
    return onMainThreadAndWait([&] { return currentPresenter()->openPanel(request); });
}

std::optional<QUrl> presentSavePanel(const SavePanelRequest& request) {
    return onMainThreadAndWait([&] { return currentPresenter()->savePanel(request); });
}

}  // namespace halvern
