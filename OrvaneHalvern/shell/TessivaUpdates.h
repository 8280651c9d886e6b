#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "shell/UpdateFramework.h"
#include "shell/UpdateFrequency.h"

class QMessageBox;

namespace halvern {

class Defaults;
class TessivaUpdates;

// The update component's user interface for the application: every window
// stays hidden while an update is prepared silently; otherwise the standard
// windows show.
class TessivaUpdateDriver : public StandardUserDriver {
public:
    TessivaUpdateDriver(TessivaUpdates& owner, std::shared_ptr<StandardUpdateWindows> windows);

    QPointer<TessivaUpdates> owner;
    bool quiet = false;
    QString version;
    bool cancelled = false;
    std::function<void()> cancelDownload;
    UpdateReply readyReply;

    void showUpdateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadExpectedLength(uint64_t length) override;
    void showDownloadReceivedData(uint64_t length) override;
    void showExtractionStarted() override;
    void showExtractionProgress(double progress) override;
    void showReadyToInstallAndRelaunch(UpdateReply reply) override;
    // Cancels a silent preparation (download or pending ready question).
    void cancelAutomaticDownload();
};

// When to look for an update, and the silent preparation of one found in the
// background so that it installs when the application quits. GUI thread only.
class TessivaUpdates : public QObject, public UpdaterDelegate {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    static const QString automaticKey;  // "TessivaChecksForUpdates"
    static const QString frequencyKey;  // "TessivaUpdateIntervalDays"
    static const QString installKey;    // "TessivaInstallsUpdatesOnQuit"
    static const QString lastCheckKey;  // "TessivaLastSuccessfulUpdateCheck"
    static constexpr qint64 reminderInterval = 259200;
    static constexpr qint64 retryDelay = 900;

    // Over the standard settings, the system clock and the null backend.
    static TessivaUpdates& shared();
    TessivaUpdates(Defaults& defaults, Clock now, std::shared_ptr<UpdateFramework> framework,
                   QObject* parent = nullptr);
    ~TessivaUpdates() override;

    void backgroundCheckIfDue();
    void check(bool manual);
    void preferencesChanged();
    // True puts the quit off; quitAgain runs once the update cycle has ended.
    bool deferQuitIfCancelling(std::function<void()> quitAgain);

    // The interval the setting names (daily for a value it does not accept), and in seconds.
    UpdateFrequency frequency() const;
    qint64 interval() const;
    bool canPrepareSilently() const;
    // Whether the backend can update the application at all; without one the automatic-update
    // settings change nothing and the settings page does not offer them.
    bool canUpdate() const;

    // Published state.
    std::optional<QDateTime> lastCheck;
    std::optional<QString> readyVersion;

    // Inner state, visible to the settings and tests.
    QDateTime retryAfter;
    bool preparing = false;
    bool manualRequested = false;
    bool started = false;
    std::optional<QDateTime> remindAt;
    bool showWhenReady = false;
    QPointer<QMessageBox> reminder;
    std::function<void()> resumeQuit;

    Defaults& defaults() const { return defaults_; }
    TessivaUpdateDriver& driver();
    Updater& updater();

    void presentReadyUpdate();
    void prepared(const QString& version);
    void clearPrepared();

    void didFinishLoadingFeed() override;
    void didFinishUpdateCycle(const std::optional<QString>& error) override;

signals:
    void changed();

private:
    void runCheck();
    void answerReminder(QMessageBox* alert, bool installNow);

    Defaults& defaults_;
    Clock now_;
    std::shared_ptr<UpdateFramework> framework_;
    std::unique_ptr<TessivaUpdateDriver> driver_;
    std::unique_ptr<Updater> updater_;
};

}  // namespace halvern
