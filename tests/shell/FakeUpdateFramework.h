/*
 * Plays the backend's side of an update session, with the test giving the cues. makeUpdater
 * records the driver and delegate it is handed, and find, startDownload, extract, ready and
 * finishCycle then call straight into them, so makeUpdater has to run first. Replies come back
 * through lambdas that write to the same log as the updater and the windows, which lets a test
 * compare the order of events across all of them.
 */
#pragma once
// A scripted update backend: the test decides what a check finds and when the
// download, extraction and ready question come; every reply, window,
// install on quit and relaunch is recorded, none is ever carried out.
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "shell/UpdateFramework.h"

namespace shelltest {

// The nested windows and updater hold a plain reference to this object, and the reply lambdas
// capture `this`, so the fake has to outlive whatever holds them.
class FakeUpdateFramework : public halvern::UpdateFramework,
                            public std::enable_shared_from_this<FakeUpdateFramework> {
public:
    static halvern::UpdateItem item(const QString& version) {
        halvern::UpdateItem found;
        found.displayVersion = version;
        return found;
    }
    static const char* choiceName(halvern::UpdateChoice choice) {
        switch (choice) {
            case halvern::UpdateChoice::skip:
                return "skip";
            case halvern::UpdateChoice::install:
                return "install";
            case halvern::UpdateChoice::dismiss:
                return "dismiss";
        }
        return "?";
    }

    // What the backend is told to do.
    std::optional<QString> startError;
    // Set by the test alone: find and finishCycle leave it as it is, and sessionInProgress reports
    // it unchanged.
    bool inSession = false;
    QStringList log;
    int backgroundChecks = 0;
    int userChecks = 0;
    // Both pointers are borrowed from the last makeUpdater call and are null before it.
    halvern::StandardUserDriver* driver = nullptr;
    halvern::UpdaterDelegate* delegate = nullptr;
    // The last found update was answered install without windows.
    bool downloading = false;
    // True from ready() until its question is answered; applicationQuits reads it.
    bool readyPending = false;
    halvern::UpdateReply readyAnswer;

    class Windows : public halvern::StandardUpdateWindows {
    public:
        explicit Windows(FakeUpdateFramework& fake) : fake_(fake) {}
        // The reply is dropped, so a window of this kind leaves the question unanswered; the log
        // tells that the update got as far as a window.
        void showUpdateFound(const halvern::UpdateItem& item, const halvern::UpdateState&,
                             halvern::UpdateReply) override {
            fake_.log << "window found " + item.displayVersion;
        }
        void showDownloadInitiated(std::function<void()>) override { fake_.log << "window download"; }
        void showDownloadExpectedLength(uint64_t) override { fake_.log << "window length"; }
        void showDownloadReceivedData(uint64_t) override { fake_.log << "window data"; }
        void showExtractionStarted() override { fake_.log << "window extraction"; }
        void showExtractionProgress(double) override { fake_.log << "window progress"; }
        void showReadyToInstallAndRelaunch(halvern::UpdateReply) override { fake_.log << "window ready"; }
        void showUpdateInFocus() override { fake_.log << "window focus"; }

    private:
        FakeUpdateFramework& fake_;
    };

    class FakeUpdater : public halvern::Updater {
    public:
        explicit FakeUpdater(FakeUpdateFramework& fake) : fake_(fake) {}
        bool start(QString& error) override {
            // Logged before the error is looked at, so a refused start leaves its entry too.
            fake_.log << "start";
            if (fake_.startError) {
                error = *fake_.startError;
                return false;
            }
            return true;
        }
        // A check is counted and logged but brings no result; the test calls find when the result
        // is due.
        void checkForUpdates() override {
            ++fake_.userChecks;
            fake_.log << "user check";
        }
        void checkForUpdatesInBackground() override {
            ++fake_.backgroundChecks;
            fake_.log << "background";
        }
        bool sessionInProgress() const override { return fake_.inSession; }

    private:
        FakeUpdateFramework& fake_;
    };

    std::shared_ptr<halvern::StandardUpdateWindows> standardWindows() override {
        return std::make_shared<Windows>(*this);
    }
    std::unique_ptr<halvern::Updater> makeUpdater(halvern::StandardUserDriver& d,
                                                  halvern::UpdaterDelegate& g) override {
        driver = &d;
        delegate = &g;
        return std::make_unique<FakeUpdater>(*this);
    }

    // The feed loaded and held `found` (the check's own state).
    void find(const halvern::UpdateItem& found, bool userInitiated = false, int stage = 0) {
        // The feed is reported as loaded before its item is shown, the order in which a check
        // arrives at an update.
        delegate->didFinishLoadingFeed();
        driver->showUpdateFound(found, halvern::UpdateState{userInitiated, stage},
                                [this](halvern::UpdateChoice choice) {
                                    // An install answer logs "found install" and sets downloading;
                                    // skip or dismiss logs its name and clears it. The download
                                    // itself waits for startDownload.
                                    log << QStringLiteral("found ") + choiceName(choice);
                                    downloading = choice == halvern::UpdateChoice::install;
                                });
    }
    void startDownload() {
        log << "download";
        driver->showDownloadInitiated([this] {
            log << "cancel download";
            downloading = false;
        });
        // 100 expected and 100 received make a complete download in one step.
        driver->showDownloadExpectedLength(100);
        driver->showDownloadReceivedData(100);
    }
    void extract() {
        driver->showExtractionStarted();
        driver->showExtractionProgress(1.0);
    }
    void ready() {
        // Set before the call because the driver may answer inside it; set afterwards, it would
        // stay true for a question already answered.
        readyPending = true;
        driver->showReadyToInstallAndRelaunch([this](halvern::UpdateChoice choice) {
            readyPending = false;
            log << QStringLiteral("ready ") + choiceName(choice);
            if (choice == halvern::UpdateChoice::install) log << "relaunch";
        });
    }
    // The application quits: a ready question left unanswered installs the update.
    void applicationQuits() {
        // With the question answered nothing is logged, whichever answer it was.
        if (readyPending) log << "install on quit";
    }
    // Without an argument the cycle ends without an error.
    void finishCycle(std::optional<QString> error = std::nullopt) {
        log << "cycle end";
        delegate->didFinishUpdateCycle(error);
    }
};

}  // namespace shelltest
