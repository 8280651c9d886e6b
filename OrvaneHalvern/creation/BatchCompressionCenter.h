#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

#include "creation/BatchBoxStore.h"
#include "creation/BatchCompression.h"

namespace halvern {

// The application's one queue for compressing many items one archive each. A submission plans
// a free name per item, makes a run and starts its rows in the background, at most 4 items in
// the whole application within a shared budget of processor cores; each item is one
// CreationOutput::create. GUI thread only.
class BatchCompressionCenter : public QObject {
    Q_OBJECT
public:
    using Budget = std::function<int()>;
    using PanelFactory = std::function<std::unique_ptr<BatchCompressionPanelHandle>(BatchCompressionRun&,
                                                                                    BatchCompressionCenter&)>;
    using DidStore = std::function<void(const QUuid& product, const BoxList& entries)>;

    static constexpr int maxRunning = 4;
    static constexpr int panelDelayMs = 350;
    static constexpr int dismissDelayMs = 1200;

    // The process's queue, with the default budget.
    static BatchCompressionCenter& shared();
    explicit BatchCompressionCenter(Budget budget = {}, QObject* parent = nullptr);
    ~BatchCompressionCenter() override;

    // The CPUs this process may run on, capped by "maxArchiveCores" when 0 < it < that count.
    static int defaultBudget();
    // How many rows of a run of `rows` run at once and the cores each gets, for a budget.
    static std::pair<int, int> parallelismFor(int budget, int rows);

    // Makes the panels (the widgets library installs it; without one no panel is shown).
    void setPanelFactory(PanelFactory factory) { panelFactory_ = std::move(factory); }

    // Throws tessiva::ArchiveIPCError for a format the worker does not create, before any name
    // is planned. The run is listed and started (or, without inputs, already finished).
    std::shared_ptr<BatchCompressionRun> submit(const std::vector<BatchCompressionInput>& inputs,
                                                const BatchCompressionSettings& settings,
                                                QObject* owner = nullptr, bool showPanel = true,
                                                BatchCompressionRun::Accept accept = {},
                                                BatchCompressionRun::Ended ended = {});
    std::shared_ptr<BatchCompressionRun> submitBox(const QStringList& items,
                                                   std::shared_ptr<BatchBoxStore> store,
                                                   const BatchCompressionSettings& settings, QObject* owner,
                                                   bool showPanel, DidStore didStore,
                                                   BatchCompressionRun::Ended ended = {});

    const std::vector<std::shared_ptr<BatchCompressionRun>>& runs() const { return runs_; }
    std::shared_ptr<BatchCompressionRun> run(const QUuid& id) const;
    bool isActive() const;
    bool isActive(QObject* owner) const;
    bool needsAttention() const;

    void cancel(BatchCompressionRun& run);
    void cancel(BatchCompressionRun& run, int item);
    void cancel(QObject* owner);
    void cancelAll();

    void show(BatchCompressionRun& run, bool focus = false);
    void show(QObject* owner);
    void dismiss(BatchCompressionRun& run);

    // The submenu "批量压缩队列", rebuilt from the runs each time it opens.
    struct MenuEntry {
        QString title;
        QUuid run;  // null for the placeholder
        bool enabled = true;
    };
    std::vector<MenuEntry> menuEntries() const;
    bool offersClearing() const;  // the item "清除已查看的失败记录" is shown
    void showFromMenu(const QUuid& run);
    void clearViewedFailures();

    // The reservation keys of the planned names of every unfinished run.
    const QSet<QString>& reservations() const { return reservations_; }

signals:
    // A run was added, removed, or changed its counts.
    void runsChanged();

private:
    // The planned outputs, in input order; their reservation keys are appended to keys.
    std::vector<QString> outputs(const std::vector<BatchCompressionInput>& inputs, const QString& format,
                                 std::vector<QString>& keys);
    void pump();
    void start(const std::shared_ptr<BatchCompressionRun>& run, int index, int cores);
    void end(std::weak_ptr<BatchCompressionRun> run, int index, std::exception_ptr error,
             const QString& result);
    void finish(BatchCompressionRun& run);
    void removeRun(const BatchCompressionRun& run);
    bool listed(const BatchCompressionRun& run) const;
    std::shared_ptr<BatchCompressionRun> sharedRun(const BatchCompressionRun& run) const;

    Budget budget_;
    PanelFactory panelFactory_;
    std::vector<std::shared_ptr<BatchCompressionRun>> runs_;
    QSet<QString> reservations_;
    bool pumping_ = false;
};

// The reservation key of a planned output: its folder with links resolved, "/", its name; NFC,
// lower case.
QString batchReservationKey(const QString& output);
// The user text of a failure: the message of tessiva::ArchiveIPCError, the system's text of a
// std::system_error, else what().
QString batchErrorText(std::exception_ptr error);

}  // namespace halvern
