/*
 * Registers the factory that builds the home page over the shared recent list, ignoring the
 * workspace controller it is handed.
 */
#include "home/ArchiveHome.h"
#include "shell/RecentArchives.h"
#include "window/WindowServices.h"

namespace halvern {

void installHomePage() {
    windowServices().makeHome = [](WorkspaceController&, QWidget* parent) -> QWidget* {
        return new ArchiveHome(RecentArchives::shared(), HomeActions::application(), parent);
    };
}

}  // namespace halvern
