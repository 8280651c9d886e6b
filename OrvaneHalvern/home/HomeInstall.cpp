#include "home/ArchiveHome.h"
#include "home/HalvernOnboarding.h"
#include "shell/RecentArchives.h"
#include "shell/SettingsWindow.h"
#include "window/WindowServices.h"

namespace halvern {

void installHomePage() {
    windowServices().makeHome = [](WorkspaceController&, QWidget* parent) -> QWidget* {
        return new ArchiveHome(RecentArchives::shared(), HomeActions::application(), parent);
    };
    // The settings' general page is the only way into the welcome guide.
    addGeneralCard(makeWelcomeCard);
}

}  // namespace halvern
