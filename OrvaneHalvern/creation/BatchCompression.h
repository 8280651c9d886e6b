#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace halvern {

class TaskHandle;
class BatchCompressionCenter;

// Texts of the table "BatchCompression" (the key is the Chinese text and its own fallback).
QString batchText(const QString& key);
// The same, filled with one integer in the user's locale ("%ld").
QString batchCount(const QString& key, int64_t count);

// What every item of one batch is created with.
struct BatchCompressionSettings {
    QString format;  // also every planned archive's extension
    int64_t level = 5;
    std::optional<QString> password;
    std::optional<int64_t> volumeMB;
    std::optional<int64_t> volumeCount;
    bool excludeMacMetadata = true;
};

// One item: a file or folder that becomes one archive in folder.
struct BatchCompressionInput {
    BatchCompressionInput(QString source, QString folder, bool privateFolder = false,
                          std::optional<QString> stem = std::nullopt)
        : source(std::move(source)),
          folder(std::move(folder)),
          privateFolder(privateFolder),
          stem(std::move(stem)) {}

    QString source;
    QString folder;
    // folder is a private product folder made (0700) just before the item runs and removed when
    // it fails; names in it are not consulted when planning.
    bool privateFolder = false;
    std::optional<QString> stem;  // none: derived from source
};

// The on-screen side of one run's panel; the widgets library makes them (the model has no
// widgets). Every call on the GUI thread.
class BatchCompressionPanelHandle {
public:
    virtual ~BatchCompressionPanelHandle() = default;
    virtual void present(bool focus) = 0;
    virtual void hide() = 0;
    virtual void applyPinning() = 0;
    virtual bool isVisible() const = 0;
};

// One item's state and progress. Written by the queue on the GUI thread only; `changed` after
// every change.
class BatchCompressionRow : public QObject {
    Q_OBJECT
public:
    enum class State { waiting, running, cancelling, completed, cancelled, failed };

    BatchCompressionRow(QString source, QString plannedOutput)
        : source(std::move(source)), plannedOutput(std::move(plannedOutput)) {}

    const QUuid id = QUuid::createUuid();
    const QString source;
    const QString plannedOutput;
    State state = State::waiting;
    std::optional<int> percentage;  // 0...100
    QString message;                // progress label while running; the error after a failure
    std::optional<QString> output;  // what creation returned; on success only
    int assignedCores = 0;

    bool isFinal() const {
        return state == State::completed || state == State::cancelled || state == State::failed;
    }

signals:
    void changed();
};

// One batch: its rows, counts, and when everything has ended. Created only by the queue, which
// is the only writer; the panel and the menu observe `changed`.
class BatchCompressionRun : public QObject {
    Q_OBJECT
public:
    using Work = std::function<QString(int index, const QString& source, const QString& planned)>;
    using Accept = std::function<void(int index, const QString& result)>;  // throws to fail the row
    using Ended = std::function<void(BatchCompressionRun& run)>;

    ~BatchCompressionRun() override;

    const QUuid id = QUuid::createUuid();
    std::vector<std::unique_ptr<BatchCompressionRow>> rows;
    int parallelism = 1;
    int coresPerSlot = 1;
    QPointer<QObject> owner;
    bool ownerGiven = false;
    bool expanded = false;
    int64_t completed = 0;
    int64_t failed = 0;
    int64_t cancelled = 0;
    int64_t progressUnits = 0;
    std::vector<int> failureOrder;
    bool cancelledAsBatch = false;
    size_t nextIndex = 0;
    std::map<int, std::shared_ptr<TaskHandle>> workers;
    Work work;
    Accept accept;
    Ended ended;
    std::vector<std::function<void()>> listeners;
    std::unique_ptr<BatchCompressionPanelHandle> panel;
    bool hiddenByUser = false;
    bool failureAcknowledged = false;
    bool wantsPanel = true;

    int64_t finished() const { return completed + failed + cancelled; }
    bool isActive() const { return finished() < static_cast<int64_t>(rows.size()); }
    std::vector<QString> successfulOutputs() const;
    // Rows not failed in ascending order, then the failed ones in the order they failed.
    std::vector<int> displayOrder() const;
    // Calls resume once the run has ended: at once when it is no longer active.
    void waitForCompletion(std::function<void()> resume);
    // The panel's disclosure (and the queue on a failure, and the menu).
    void setExpanded(bool value);
    void notify() { emit changed(); }

    // The progress rule of a running row: never back, at most 99 before success.
    void applyProgress(int index, const QString& label, int64_t done, int64_t total);

signals:
    void changed();
    void expandedChanged(bool expanded);

private:
    friend class BatchCompressionCenter;
    friend class BatchCompressionRunTesting;  // runs in chosen states, for the views' tests
    BatchCompressionRun() = default;
};

}  // namespace halvern
