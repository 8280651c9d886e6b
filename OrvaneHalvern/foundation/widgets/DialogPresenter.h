#pragma once
#include <QPointer>
#include <QWidget>

#include "platform/Presenter.h"

namespace halvern {

// The presenter of the running application: Qt message boxes and file dialogs,
// application-modal, over the active window.
class DialogPresenter final : public Presenter {
public:
    AlertResponse alert(const AlertRequest& request) override;
    QList<QUrl> openPanel(const OpenPanelRequest& request) override;
    std::optional<QUrl> savePanel(const SavePanelRequest& request) override;
};

}  // namespace halvern
