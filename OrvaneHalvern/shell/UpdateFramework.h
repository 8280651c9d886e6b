#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace halvern {

// The roles the update wrapper needs of a software-update component. A
// distribution build updates through the system's package manager, so the
// only backend built is NullUpdateFramework, which never starts; tests drive
// the wrapper through a scripted one.
//
// A real backend added later must fetch over HTTPS only, verify a detached
// signature with a key built into the application before anything is
// staged, replace only the application's own files (never inside a prefix
// owned by the package manager), relaunch by exec of a fixed path, and stay
// off for package-managed installs.

// A found update and the state of its cycle.
struct UpdateItem {
    QString displayVersion;
    bool critical = false;
    bool majorUpgrade = false;
    bool informationOnly = false;
    QString installationType = QStringLiteral("application");
    int signingValidation = 1;  // 1: the update's signature checked out
};
struct UpdateState {
    bool userInitiated = false;
    int stage = 0;  // 2: installing
};
enum class UpdateChoice { skip = 0, install = 1, dismiss = 2 };
using UpdateReply = std::function<void(UpdateChoice)>;

// The component's standard windows for each step of an update.
class StandardUpdateWindows {
public:
    virtual ~StandardUpdateWindows() = default;
    virtual void showUpdateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancellation) = 0;
    virtual void showDownloadExpectedLength(uint64_t length) = 0;
    virtual void showDownloadReceivedData(uint64_t length) = 0;
    virtual void showExtractionStarted() = 0;
    virtual void showExtractionProgress(double progress) = 0;
    virtual void showReadyToInstallAndRelaunch(UpdateReply reply) = 0;
    // Brings the current update window to the front.
    virtual void showUpdateInFocus() = 0;
};

// The standard user driver: every step goes to the standard windows. The
// application's driver derives from it and keeps some steps to itself.
class StandardUserDriver {
public:
    explicit StandardUserDriver(std::shared_ptr<StandardUpdateWindows> windows)
        : windows_(std::move(windows)) {}
    virtual ~StandardUserDriver() = default;
    virtual void showUpdateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) {
        windows_->showUpdateFound(item, state, std::move(reply));
    }
    virtual void showDownloadInitiated(std::function<void()> cancellation) {
        windows_->showDownloadInitiated(std::move(cancellation));
    }
    virtual void showDownloadExpectedLength(uint64_t length) { windows_->showDownloadExpectedLength(length); }
    virtual void showDownloadReceivedData(uint64_t length) { windows_->showDownloadReceivedData(length); }
    virtual void showExtractionStarted() { windows_->showExtractionStarted(); }
    virtual void showExtractionProgress(double progress) { windows_->showExtractionProgress(progress); }
    virtual void showReadyToInstallAndRelaunch(UpdateReply reply) {
        windows_->showReadyToInstallAndRelaunch(std::move(reply));
    }
    void showUpdateInFocus() { windows_->showUpdateInFocus(); }

private:
    std::shared_ptr<StandardUpdateWindows> windows_;
};

// The updater's calls back to the application.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void didFinishLoadingFeed() = 0;
    virtual void didFinishUpdateCycle(const std::optional<QString>& error) = 0;
};

// The updater of the application.
class Updater {
public:
    virtual ~Updater() = default;
    // False with a description when it cannot start.
    virtual bool start(QString& error) = 0;
    virtual void checkForUpdates() = 0;              // user-initiated, with its windows
    virtual void checkForUpdatesInBackground() = 0;  // without windows until something is found
    virtual bool sessionInProgress() const = 0;
};

class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    virtual std::shared_ptr<StandardUpdateWindows> standardWindows() = 0;
    // The updater for the application, with its driver and delegate (both outlive it).
    virtual std::unique_ptr<Updater> makeUpdater(StandardUserDriver& driver, UpdaterDelegate& delegate) = 0;
    // False when this backend can never fetch an update, so that no setting of automatic
    // updates would change anything.
    virtual bool canUpdate() const { return true; }
};

// The backend of every build: the package manager updates the application,
// so the updater never starts and nothing reaches the network.
class NullUpdateFramework final : public UpdateFramework {
public:
    static QString unavailableText();
    std::shared_ptr<StandardUpdateWindows> standardWindows() override;
    std::unique_ptr<Updater> makeUpdater(StandardUserDriver& driver, UpdaterDelegate& delegate) override;
    bool canUpdate() const override { return false; }
};

}  // namespace halvern
