#pragma once
#include <functional>
#include <utility>

#include "maintenance/ArchiveMaintenanceStore.h"
#include "shell/ShellServices.h"

namespace halvern {

// The maintenance store as the shell's sweep. The store is made afresh for
// every pass (it reads its folders when made), so a private base that could
// not be had at launch is found by a later pass.
class StoreSweep final : public MaintenanceSweep {
public:
    explicit StoreSweep(std::function<ArchiveMaintenanceStore()> storage) : storage_(std::move(storage)) {}
    void clean(bool automatic) override { storage_().clean(automatic); }

private:
    std::function<ArchiveMaintenanceStore()> storage_;
};

}  // namespace halvern
