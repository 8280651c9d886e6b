#include "shell/ShellServices.h"

#include "foundation/Defaults.h"

namespace halvern {

bool StandInReferenceBox::isEnabled() const {
    return Defaults::standard().settingBool(QStringLiteral("referenceBoxEnabled"));
}

ShellServices& shellServices() {
    static ShellServices services;
    return services;
}

}  // namespace halvern
