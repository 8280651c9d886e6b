#pragma once
#include <QString>
#include <QWidget>
#include <functional>

#include "maintenance/ArchiveMaintenanceStore.h"

class QLabel;
class QPushButton;

namespace halvern {

class HalvernSwitch;
class HalvernSettingRow;
class PreviewFileCache;
class SettingsBindings;

// The settings page "高级": the quit-when-idle switch, the storage card that
// measures what the maintenance store could remove and what it keeps for
// recovery and offers a manual clean, the entry to the reset of all settings,
// and under the cards the outcome of the last clean.
//
// The store's work never runs on the GUI thread: measuring and cleaning run
// as detached tasks at the lowest priority and hand their results back with a
// queued call. Every measuring carries a number, and a result is stored only
// while no measuring started after it has stored its own, so a slow earlier
// measuring can never put back the figures from before a clean.
class HalvernAdvancedPage : public QWidget {
    Q_OBJECT
public:
    // What the page works on: the store's measuring and manual clean (both
    // called off the GUI thread; clean throws its failure) and the preview
    // files' ledger (GUI thread).
    struct Storage {
        std::function<ArchiveMaintenanceStore::Sizes()> sizes;
        std::function<void()> clean;
        PreviewFileCache* previews = nullptr;
    };
    // The application's: HalvernMaintenance's store and clean, the shared ledger.
    static Storage applicationStorage();

    explicit HalvernAdvancedPage(SettingsBindings& bindings, Storage storage, QWidget* parent = nullptr);
    ~HalvernAdvancedPage() override;

    // The figures the card shows (all zero until the first measuring is stored).
    const ArchiveMaintenanceStore::Sizes& maintenance() const { return maintenance_; }
    QString maintenanceMessage() const { return message_; }
    bool isCleaning() const { return cleaning_; }

    // Starts a new measuring; returns at once. Runs each time the page is shown
    // and after every clean.
    void refreshMaintenance();
    // The action of "立即清理": evicts the idle preview files, starts the
    // manual clean and returns at once; does nothing while a clean runs.
    void clean();

    HalvernSwitch* quitWhenIdleSwitch() const { return quitWhenIdle_; }
    QLabel* temporaryLabel() const { return temporary_; }
    QLabel* logsLabel() const { return logs_; }
    QLabel* recoveryLabel() const { return recovery_; }
    QWidget* recoveryRow() const { return recoveryRow_; }
    QWidget* recoverySeparator() const { return recoverySeparator_; }
    HalvernSettingRow* freeRow() const { return freeRow_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* cleanButton() const { return cleanButton_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* messageLabel() const { return messageLabel_; }

signals:
    // A measuring was stored and the card shows its figures.
    void maintenanceChanged();
    // A clean ended (either way); its measuring follows.
    void cleanFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void store(quint64 number, ArchiveMaintenanceStore::Sizes sizes);
    void updateCard();

    SettingsBindings& bindings_;
    Storage storage_;
    ArchiveMaintenanceStore::Sizes maintenance_;
    QString message_;
    bool cleaning_ = false;
    quint64 started_ = 0;  // the number of the last measuring started
    quint64 stored_ = 0;   // the number of the last measuring stored

    HalvernSwitch* quitWhenIdle_ = nullptr;
    QLabel* temporary_ = nullptr;
    QLabel* logs_ = nullptr;
    QLabel* recovery_ = nullptr;
    QWidget* recoveryRow_ = nullptr;
    QWidget* recoverySeparator_ = nullptr;
    HalvernSettingRow* freeRow_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* cleanButton_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* messageLabel_ = nullptr;
};

// Registers the page "高级" in the settings window.
void installAdvancedPage();

}  // namespace halvern
