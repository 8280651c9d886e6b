#include "shell/ShellServices.h"

#include "foundation/Defaults.h"

namespace halvern {

bool StandInReferenceBox::isEnabled() const {
    return Defaults::standard().boolValue(QStringLiteral("referenceBoxEnabled"), false);
}

ShellServices& shellServices() {
    static ShellServices services;
    return services;
}

}  // namespace halvern
