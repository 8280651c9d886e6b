#pragma once
#include <functional>
#include <memory>

namespace halvern {

// The file box as the shell uses it: whether it is switched on, shows its
// tray icon or works, and stopping it. GUI thread only.
class ReferenceBoxService {
public:
    virtual ~ReferenceBoxService() = default;
    // The setting "referenceBoxEnabled" is on.
    virtual bool isEnabled() const = 0;
    // The box's tray icon is shown (the application can be reached without a window).
    virtual bool showsStatusItem() const = 0;
    // File-box work (compression, extraction or export of its items) runs.
    virtual bool busy() const = 0;
    // Cancels the running file-box work, if any; returns at once.
    virtual void cancel() = 0;
    // Removes the tray icon and cancels the work (at the end of the application).
    virtual void stop() = 0;
};

// The stand-in until the file box is built: the setting only, no tray icon, never busy.
class StandInReferenceBox final : public ReferenceBoxService {
public:
    bool isEnabled() const override;
    bool showsStatusItem() const override { return false; }
    bool busy() const override { return false; }
    void cancel() override {}
    void stop() override {}
};

// The sweep of the application's leftovers on disk (the maintenance store).
// `clean` may run on any thread.
class MaintenanceSweep {
public:
    virtual ~MaintenanceSweep() = default;
    // Removes the eligible leftovers; `automatic` for the timed run. May throw.
    virtual void clean(bool automatic) = 0;
};

// The stand-in until the maintenance store is built: it cleans nothing.
class StandInMaintenanceSweep final : public MaintenanceSweep {
public:
    void clean(bool) override {}
};

// What the shell uses of subsystems that plug in later. Each installs its own
// when it starts; until then the stand-ins above hold.
struct ShellServices {
    std::shared_ptr<ReferenceBoxService> referenceBox = std::make_shared<StandInReferenceBox>();
    // The maintenance store over the temporary, log and recovery folders.
    std::function<std::shared_ptr<MaintenanceSweep>()> maintenanceStorage = [] {
        return std::make_shared<StandInMaintenanceSweep>();
    };
    // Memory pressure: the preview file cache drops what it can make again. Default: nothing.
    std::function<void()> purgePreviewCache;
};

ShellServices& shellServices();

}  // namespace halvern
