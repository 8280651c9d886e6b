/*
 * Decides when to look for updates and steers a background update through a silent preparation. A
 * check is posted to the event loop, where runCheck() starts the updater if needed and asks it;
 * the updater then reports to the driver step by step. The driver's `quiet` flag marks a silent
 * cycle: it hides the windows, holds the final reply and makes new checks wait. It stays set until
 * the cycle ends or the user chooses to install now. didFinishUpdateCycle() resets the driver and
 * resumes a quit that was put off.
 */
#include "shell/TessivaUpdates.h"

#include <QApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "shell/RecentArchives.h"
#include "shell/UpdateFrequency.h"

namespace halvern {

// ---- the null backend ----

namespace {

// Shows nothing but still answers each reply it is given, so a caller is not left waiting for a
// choice.
class NoUpdateWindows final : public StandardUpdateWindows {
public:
    void showUpdateFound(const UpdateItem&, const UpdateState&, UpdateReply reply) override {
        if (reply) reply(UpdateChoice::dismiss);
    }
    void showDownloadInitiated(std::function<void()>) override {}
    void showDownloadExpectedLength(uint64_t) override {}
    void showDownloadReceivedData(uint64_t) override {}
    void showExtractionStarted() override {}
    void showExtractionProgress(double) override {}
    void showReadyToInstallAndRelaunch(UpdateReply reply) override {
        if (reply) reply(UpdateChoice::skip);
    }
    void showUpdateInFocus() override {}
};

class NoUpdater final : public Updater {
public:
    // Because this fails, `started` stays false in the wrapper, and the paths that depend on it
    // are skipped.
    bool start(QString& error) override {
        error = NullUpdateFramework::unavailableText();
        return false;
    }
    void checkForUpdates() override {}
    void checkForUpdatesInBackground() override {}
    bool sessionInProgress() const override { return false; }
};

}  // namespace

QString NullUpdateFramework::unavailableText() {
    return halvernText(QStringLiteral("此版本由系统的软件包管理器更新。"));
}

std::shared_ptr<StandardUpdateWindows> NullUpdateFramework::standardWindows() {
    return std::make_shared<NoUpdateWindows>();
}

std::unique_ptr<Updater> NullUpdateFramework::makeUpdater(StandardUserDriver&, UpdaterDelegate&) {
    return std::make_unique<NoUpdater>();
}

// ---- the driver ----

TessivaUpdateDriver::TessivaUpdateDriver(TessivaUpdates& owner,
                                         std::shared_ptr<StandardUpdateWindows> windows)
    : StandardUserDriver(std::move(windows)), owner(&owner) {}

void TessivaUpdateDriver::showUpdateFound(const UpdateItem& item, const UpdateState& state,
                                          UpdateReply reply) {
    // The setting is read again here because it may have been switched off while the background
    // check was running.
    if (!state.userInitiated && (!owner || !owner->defaults().settingBool(TessivaUpdates::automaticKey))) {
        reply(UpdateChoice::dismiss);
        return;
    }
    // `owner` needs no null test: a background find without an owner has already returned above.
    // All conditions must hold for a silent install; a critical update found in the background,
    // for instance, goes to the standard windows even with both settings on.
    if (!state.userInitiated && owner->canPrepareSilently() && state.stage != 2 &&
        item.signingValidation == 1 && !item.critical && !item.majorUpgrade && !item.informationOnly &&
        item.installationType == QLatin1String("application")) {
        version = item.displayVersion;
        // Set before the reply, since the reply may lead straight into the next steps, which look
        // at `quiet`.
        quiet = true;
        reply(UpdateChoice::install);
        return;
    }
    StandardUserDriver::showUpdateFound(item, state, std::move(reply));
}

void TessivaUpdateDriver::showDownloadInitiated(std::function<void()> cancellation) {
    if (!quiet) return StandardUserDriver::showDownloadInitiated(std::move(cancellation));
    // The cancel came before there was a callback to call, so it is carried out now.
    if (cancelled) {
        if (cancellation) cancellation();
        return;
    }
    cancelDownload = std::move(cancellation);
}

void TessivaUpdateDriver::showDownloadExpectedLength(uint64_t length) {
    if (!quiet) StandardUserDriver::showDownloadExpectedLength(length);
}

void TessivaUpdateDriver::showDownloadReceivedData(uint64_t length) {
    if (!quiet) StandardUserDriver::showDownloadReceivedData(length);
}

void TessivaUpdateDriver::showExtractionStarted() {
    // From here on the download can no longer be stopped.
    cancelDownload = nullptr;
    if (!quiet) StandardUserDriver::showExtractionStarted();
}

void TessivaUpdateDriver::showExtractionProgress(double progress) {
    if (!quiet) StandardUserDriver::showExtractionProgress(progress);
}

// A silent cycle ends here in one of two ways: the reply is kept for later, or the update is
// skipped because it was cancelled or a setting was switched off meanwhile.
void TessivaUpdateDriver::showReadyToInstallAndRelaunch(UpdateReply reply) {
    if (!quiet) return StandardUserDriver::showReadyToInstallAndRelaunch(std::move(reply));
    // A cancel during extraction had no download callback left to call, so it takes effect here.
    if (cancelled) {
        reply(UpdateChoice::skip);
        return;
    }
    if (owner && owner->canPrepareSilently()) {
        // Unanswered, the component installs the update when the application quits.
        readyReply = std::move(reply);
        // The reply is stored first because prepared() may open the reminder, whose answer takes
        // it.
        owner->prepared(version);
        return;
    }
    reply(UpdateChoice::skip);
}

// Leaves `quiet` set, as the cycle is still running until didFinishUpdateCycle(). `cancelled`
// makes a second call do nothing.
void TessivaUpdateDriver::cancelAutomaticDownload() {
    if (!quiet || cancelled) return;
    cancelled = true;
    // Both callbacks are moved out before either runs, so code they call back into finds them
    // empty and can't use them twice.
    std::function<void()> cancel = std::exchange(cancelDownload, nullptr);
    UpdateReply ready = std::exchange(readyReply, nullptr);
    if (owner) owner->clearPrepared();
    if (cancel) cancel();
    if (ready) ready(UpdateChoice::skip);
}

// ---- the wrapper ----

const QString TessivaUpdates::automaticKey = QStringLiteral("TessivaChecksForUpdates");
const QString TessivaUpdates::frequencyKey = QStringLiteral("TessivaUpdateIntervalDays");
const QString TessivaUpdates::installKey = QStringLiteral("TessivaInstallsUpdatesOnQuit");
const QString TessivaUpdates::lastCheckKey = QStringLiteral("TessivaLastSuccessfulUpdateCheck");

TessivaUpdates& TessivaUpdates::shared() {
    // Allocated and never deleted, so its destructor does not run at program exit.
    static TessivaUpdates* updates = new TessivaUpdates(
        Defaults::standard(), [] { return QDateTime::currentDateTimeUtc(); },
        std::make_shared<NullUpdateFramework>());
    return *updates;
}

TessivaUpdates::TessivaUpdates(Defaults& defaults, Clock now, std::shared_ptr<UpdateFramework> framework,
                               QObject* parent)
    : QObject(parent), defaults_(defaults), now_(std::move(now)), framework_(std::move(framework)) {
    // A date far in the past, so the first background check is not held back.
    retryAfter = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    // Registered in memory only: never written to the settings file.
    defaults_.registerDefaults(QJsonObject{{automaticKey, Defaults::settingDefault(automaticKey)},
                                           {frequencyKey, Defaults::settingDefault(frequencyKey)},
                                           {installKey, Defaults::settingDefault(installKey)}});
    const QJsonValue stored = defaults_.value(lastCheckKey);
    if (stored.isDouble()) lastCheck = RecentArchives::dateOfStored(stored.toDouble());
}

// The updater was given references to the driver and to this object, so it goes first.
TessivaUpdates::~TessivaUpdates() {
    updater_.reset();
    driver_.reset();
}

TessivaUpdateDriver& TessivaUpdates::driver() {
    if (!driver_) driver_ = std::make_unique<TessivaUpdateDriver>(*this, framework_->standardWindows());
    return *driver_;
}

// Asking for the updater also makes the driver, which makeUpdater() needs.
Updater& TessivaUpdates::updater() {
    if (!updater_) updater_ = framework_->makeUpdater(driver(), *this);
    return *updater_;
}

UpdateFrequency TessivaUpdates::frequency() const {
    return UpdateFrequencies::fromRawValue(defaults_.settingInteger(frequencyKey))
        .value_or(UpdateFrequency::daily);
}

qint64 TessivaUpdates::interval() const { return UpdateFrequencies::seconds(frequency()); }

bool TessivaUpdates::canPrepareSilently() const {
    return defaults_.settingBool(automaticKey) && defaults_.settingBool(installKey);
}

bool TessivaUpdates::canUpdate() const { return framework_->canUpdate(); }

// May be called as often as wanted: a check starts only when the setting is on, no silent cycle
// runs, the retry delay has passed and the interval is due.
void TessivaUpdates::backgroundCheckIfDue() {
    if (!defaults_.settingBool(automaticKey)) {
        if (started) driver().cancelAutomaticDownload();
        return;
    }
    if (started && driver().quiet) {
        // presentReadyUpdate() clears `remindAt`, so this reminds once per prepared update. With
        // 259200 seconds, one prepared on Monday at noon is brought up by the first call from
        // Thursday noon on.
        if (remindAt && now_() >= *remindAt) presentReadyUpdate();
        return;
    }
    const QDateTime now = now_();
    if (now < retryAfter) return;
    if (!UpdateFrequencies::isDue(frequency(), lastCheck, now)) return;
    check(false);
}

// A manual check during a silent cycle starts no second one: it shows the ready update, or sets
// `showWhenReady` so that prepared() shows it later.
void TessivaUpdates::check(bool manual) {
    if (started && driver().quiet) {
        if (!manual) return;
        if (readyVersion)
            presentReadyUpdate();
        else
            showWhenReady = true;
        return;
    }
    if (started && updater().sessionInProgress()) {
        if (manual) driver().showUpdateInFocus();
        return;
    }
    // Recorded before the `preparing` test, so a manual request turns a background check already
    // waiting into a manual one.
    if (manual) manualRequested = true;
    if (preparing) return;
    preparing = true;
    // Holds back background checks only. After an attempt at 10:00, backgroundCheckIfDue() starts
    // no other before 10:15, while a manual check goes through.
    retryAfter = now_().addSecs(retryDelay);
    QPointer<TessivaUpdates> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->runCheck();
    });
}

void TessivaUpdates::runCheck() {
    const bool manual = manualRequested;
    // The setting may have changed since the check was posted, so a background check tests it
    // again.
    if (manual || defaults_.settingBool(automaticKey)) {
        auto ask = [this, manual] {
            if (manual)
                updater().checkForUpdates();
            else
                updater().checkForUpdatesInBackground();
        };
        if (started) {
            ask();
        } else {
            QString error;
            // Tried again on each check until it succeeds. A failure is shown only to a user who
            // asked; in the background it stays silent.
            if (updater().start(error)) {
                started = true;
                ask();
            } else if (manual) {
                notifyError(halvernText(QStringLiteral("无法检查更新")), error);
            }
        }
    }
    preparing = false;
    manualRequested = false;
    emit changed();
}

// Switching either setting off cancels a silent preparation; switching them on can start a check
// at once.
void TessivaUpdates::preferencesChanged() {
    if (!canPrepareSilently() && started) driver().cancelAutomaticDownload();
    backgroundCheckIfDue();
}

bool TessivaUpdates::deferQuitIfCancelling(std::function<void()> quitAgain) {
    if (!started || !driver().quiet) return false;
    if (!canPrepareSilently()) driver().cancelAutomaticDownload();
    // Read after the cancel call. If the cycle ended inside that call, `cancelled` is false again
    // and the quit goes ahead. A preparation that is still wanted does not delay the quit either.
    if (driver().cancelled) {
        resumeQuit = std::move(quitAgain);
        return true;
    }
    return false;
}

void TessivaUpdates::prepared(const QString& version) {
    readyVersion = version;
    remindAt = now_().addSecs(reminderInterval);
    emit changed();
    if (showWhenReady) presentReadyUpdate();
}

void TessivaUpdates::presentReadyUpdate() {
    if (!readyVersion) return;
    // One reminder at a time: an open one is brought forward instead.
    if (reminder) {
        reminder->raise();
        reminder->activateWindow();
        return;
    }
    remindAt.reset();
    showWhenReady = false;
    QWidget* host = QApplication::activeWindow();
    // Attached to the active window only if no modal dialog is open; otherwise it stands alone and
    // blocks the whole application.
    const bool asSheet = host && !QApplication::activeModalWidget();
    auto* alert = new QMessageBox(asSheet ? host : nullptr);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Information);
    alert->setText(halvernFormat(QStringLiteral("QOLMA %@ 已准备好安装"), *readyVersion));
    alert->setInformativeText(
        halvernText(QStringLiteral("退出 QOLMA 时会自动安装。你也可以现在安装并重新打开。")));
    QPushButton* now =
        alert->addButton(halvernText(QStringLiteral("现在安装并重新打开")), QMessageBox::AcceptRole);
    QPushButton* later = alert->addButton(halvernText(QStringLiteral("稍后")), QMessageBox::RejectRole);
    alert->setDefaultButton(now);
    alert->setEscapeButton(later);
    alert->setWindowModality(asSheet ? Qt::WindowModal : Qt::ApplicationModal);
    reminder = alert;
    // The box deletes itself on close, so the handler holds a pointer that turns null with it.
    QPointer<QMessageBox> held(alert);
    connect(alert, &QMessageBox::buttonClicked, this,
            [this, held, now](QAbstractButton* button) { answerReminder(held, button == now); });
    alert->open();
}

void TessivaUpdates::answerReminder(QMessageBox* alert, bool installNow) {
    // Ignores a click from a box that clearPrepared() has already withdrawn.
    if (!alert || reminder != alert) return;
    reminder = nullptr;
    // "Later" leaves the reply unanswered and `readyVersion` set, so a manual check can bring the
    // question back.
    if (!installNow) return;
    UpdateReply reply = std::exchange(driver().readyReply, nullptr);
    if (!reply) return;
    // Cleared before the reply, so the remaining install steps show in the standard windows.
    driver().quiet = false;
    clearPrepared();
    reply(UpdateChoice::install);
}

void TessivaUpdates::clearPrepared() {
    readyVersion.reset();
    remindAt.reset();
    showWhenReady = false;
    if (QMessageBox* alert = reminder.data()) {
        // Detached before closing, so whatever the closing triggers no longer counts as an answer.
        reminder = nullptr;
        alert->done(0);
        alert->hide();
    }
    emit changed();
}

// The loaded feed is what counts as a successful check. Until this call `lastCheck` keeps its old
// value, and only the retry delay spaces the background attempts.
void TessivaUpdates::didFinishLoadingFeed() {
    lastCheck = now_();
    defaults_.set(lastCheckKey, RecentArchives::storedDate(*lastCheck));
    emit changed();
}

// Runs the same reset whether or not the cycle ended with an error. Kept callbacks are dropped
// without being called, since their cycle is over.
void TessivaUpdates::didFinishUpdateCycle(const std::optional<QString>&) {
    TessivaUpdateDriver& d = driver();
    d.quiet = false;
    d.cancelled = false;
    d.cancelDownload = nullptr;
    d.readyReply = nullptr;
    clearPrepared();
    // Taken out so that it runs once, and posted so that the updater's callback returns before the
    // quit begins.
    if (std::function<void()> quit = std::exchange(resumeQuit, nullptr))
        QTimer::singleShot(0, this, [quit] { quit(); });
}

}  // namespace halvern
