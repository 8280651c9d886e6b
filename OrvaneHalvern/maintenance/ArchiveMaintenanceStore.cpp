#include "maintenance/ArchiveMaintenanceStore.h"

#include <QDateTime>

namespace halvern {

ArchiveMaintenanceStore::ArchiveMaintenanceStore(QString temporary, QString logs, QString recovery,
                                                 Clock clock)
    : temporary_(std::move(temporary)),
      logs_(std::move(logs)),
      recovery_(std::move(recovery)),
      clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] { return QDateTime::currentSecsSinceEpoch(); };
    }
}

// Placeholder until the sweep is written: nothing is measured or removed.
ArchiveMaintenanceStore::Sizes ArchiveMaintenanceStore::sizes() const { return {}; }
void ArchiveMaintenanceStore::clean(bool) const {}

}  // namespace halvern
