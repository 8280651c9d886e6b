#include "maintenance/HalvernMaintenance.h"

#include <QDir>

#include "platform/TemporaryBase.h"

namespace halvern::HalvernMaintenance {
namespace {
QString xdgFolder(const char* variable, const char* fallback) {
    const QString set = qEnvironmentVariable(variable);
    const QString base =
        QDir::isAbsolutePath(set) ? set : QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
    return base + QStringLiteral("/OrvaneHalvern");
}
}  // namespace

QString logDirectory() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }
QString recoveryDirectory() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

ArchiveMaintenanceStore storage() {
    // Without a private base the store finds nothing there; logs and recovery still count.
    QString temporary;
    try {
        temporary = temporaryBase();
    } catch (...) {
    }
    return ArchiveMaintenanceStore(temporary, logDirectory(), recoveryDirectory());
}

// Placeholders until the log, the report and the repair are written.
void record(const QString&) {}
void clean() { storage().clean(false); }
QString report() { return {}; }
bool exportReport(Presenter&, QWidget*) { return false; }
bool enableFinderMenu() { return false; }

}  // namespace halvern::HalvernMaintenance
