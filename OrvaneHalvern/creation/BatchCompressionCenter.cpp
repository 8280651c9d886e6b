/*
 * Runs batches of archive creation in the background and divides a budget of processor cores among
 * them. submit plans a free output name for each input, lists the run and calls pump, which starts
 * waiting rows; start hands a row to a detached task, and end records the result, finishes the run
 * once no row is left and pumps again. The batches share runs_ and reservations_, which are used
 * without locks. Callbacks and signals can lead back into these methods, hence the copied lists,
 * the kept shared pointers and the deletions put off to the event loop.
 */
#include "creation/BatchCompressionCenter.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "creation/CreationOutput.h"
#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/SystemErrors.h"
#include "foundation/WorkerText.h"
#include "handoff/HalvernSelection.h"
#include "platform/DetachedTask.h"
#include "platform/MainThread.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/Cancellation.h"
#include "workspace/client/ArchiveClient.h"

namespace halvern {

namespace fs = std::filesystem;
using State = BatchCompressionRow::State;

namespace {

// Links resolved, ".." folded; a missing tail kept as written.
QString resolvedFolder(const QString& path) {
    std::error_code error;
    const fs::path absolute = ArchiveClient::toPath(QFileInfo(path).absoluteFilePath());
    fs::path resolved = fs::weakly_canonical(absolute, error);
    // When the path cannot be resolved, the absolute path as written stands in, so a caller still
    // gets something to compare.
    if (error) resolved = absolute;
    // Trailing slashes are cut so that equal folders give equal strings, which the set lookups and
    // the upward walk in submit depend on. The root keeps its single slash.
    QString text = ArchiveClient::fromPath(resolved.lexically_normal());
    while (text.size() > 1 && text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// Composed and decomposed accents and upper and lower case fall together, so "Été.zip" and
// "été.zip" count as one name. On a case-sensitive volume this costs no more than an unneeded
// number in the new name.
QString folded(const QString& name) { return name.normalized(QString::NormalizationForm_C).toLower(); }

bool asciiDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                          [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; });
}

// Every name a folder's entries take, volumes counted as their archive's name.
QSet<QString> takenNames(const QString& folder) {
    QSet<QString> taken;
    std::error_code error;
    // A folder that is missing or cannot be read yields an empty set, and an error halfway ends
    // the loop with the names found so far.
    for (fs::directory_iterator it(ArchiveClient::toPath(folder), error), end; !error && it != end;
         it.increment(error)) {
        const QString name = folded(ArchiveClient::fromPath(it->path().filename()));
        taken.insert(name);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0) continue;
        const QStringView part = QStringView(name).mid(dot + 1);
        // "a.zip.001" also takes "a.zip", and "a.z01" also takes "a.zip", so a new archive does
        // not get the name of an existing volume set. The name is already lower case here, so
        // ".Z01" matches too.
        if (part.size() >= 3 && asciiDigits(part))
            taken.insert(name.left(dot));
        else if (part.size() == 3 && part[0] == QLatin1Char('z') && asciiDigits(part.mid(1)))
            taken.insert(name.left(dot) + QStringLiteral(".zip"));
    }
    return taken;
}

}  // namespace

QString batchReservationKey(const QString& output) {
    // Only the folder part is resolved; the file name stays as given, so an output that does not
    // exist yet, or is itself a link, keeps its own name in the key.
    const QFileInfo info(output);
    return folded(resolvedFolder(info.path()) + QLatin1Char('/') + info.fileName());
}

QString batchErrorText(std::exception_ptr error) {
    // Rethrowing is the way to learn the type behind an exception_ptr, so the pointer must not be
    // null. The std::system_error handler has to stand before the std::exception one, its base
    // class, or the error code would be lost. An exception of an unknown type gives an empty text.
    try {
        std::rethrow_exception(error);
    } catch (const tessiva::ArchiveIPCError& e) {
        return errorDescription(e);
    } catch (const std::system_error& e) {
        return systemErrorText(e.code().value());
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return {};
    }
}

BatchCompressionCenter& BatchCompressionCenter::shared() {
    // Created on the first call and not deleted, so its destructor does not run when the program
    // exits.
    static BatchCompressionCenter* center = new BatchCompressionCenter();
    return *center;
}

BatchCompressionCenter::BatchCompressionCenter(Budget budget, QObject* parent)
    : QObject(parent), budget_(budget ? std::move(budget) : Budget(&BatchCompressionCenter::defaultBudget)) {
    // Panels follow "pinnedProgress" (and any other change costs one cheap re-apply).
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString&) {
        // The call may run later than the signal, when the center could be gone; hence the guarded
        // pointer instead of a bare this.
        QPointer<BatchCompressionCenter> self(this);
        onMainThread(this, [self] {
            if (!self) return;
            for (const auto& run : self->runs_)
                if (run->panel) run->panel->applyPinning();
        });
    });
}

BatchCompressionCenter::~BatchCompressionCenter() {
    // Only asks the workers to stop and does not wait for them. Their progress callbacks hold the
    // center and the run weakly for this reason.
    for (const auto& run : runs_)
        for (auto& [index, task] : run->workers) task->cancel();
}

int BatchCompressionCenter::defaultBudget() {
    const int cores = std::max(1, QThread::idealThreadCount());
    const qint64 cap = Defaults::standard().settingInteger(QStringLiteral("maxArchiveCores"));
    // With 10 cores a setting of 4 gives 4, while 0, a negative number or 16 gives 10: the setting
    // can lower the budget but not raise it.
    return cap > 0 && cap < cores ? static_cast<int>(cap) : cores;
}

std::pair<int, int> BatchCompressionCenter::parallelismFor(int budget, int rows) {
    // Returns the rows to run at once and the cores for each. Budget 8 with 5 rows gives 4 and 2;
    // budget 8 with 2 rows gives 2 and 4; budget 2 with 5 rows gives 2 and 1. The division rounds
    // down, so budget 10 with 5 rows gives 4 and 2 and leaves two cores for other runs. Both
    // results are at least 1, even for no rows.
    const int p = budget > 1 ? budget : 1;
    int parallelism;
    if (rows > 3)
        parallelism = budget > 3 ? 4 : p;
    else
        parallelism = std::max(1, std::min(p, rows));
    return {parallelism, std::max(1, p / parallelism)};
}

std::vector<QString> BatchCompressionCenter::outputs(const std::vector<BatchCompressionInput>& inputs,
                                                     const QString& format, std::vector<QString>& keys) {
    // Each folder is read once per call. Names planned during the call are not added here;
    // reservations_ catches those, along with the names other active batches have planned.
    std::map<QString, QSet<QString>> taken;
    std::vector<QString> planned;
    for (const BatchCompressionInput& input : inputs) {
        // Names are compared under the resolved folder, so two routes to one folder through links
        // still collide, while the planned path keeps the folder as the caller wrote it.
        const QString folder = resolvedFolder(input.folder);
        auto found = taken.find(folder);
        if (found == taken.end())
            found = taken.emplace(folder, input.privateFolder ? QSet<QString>() : takenNames(folder)).first;
        const QString stem = input.stem ? *input.stem
                                        : HalvernSelection::archiveStem({QUrl::fromLocalFile(input.source)},
                                                                        QStringLiteral("Archive"));
        // Tries "Photos.zip", then "Photos 2.zip", "Photos 3.zip" and so on until a name is free
        // on disk and not reserved. Exactly one path per input is added, in input order, which
        // submit needs to pair them by index.
        for (int j = 1;; ++j) {
            const QString name =
                stem + (j > 1 ? QStringLiteral(" %1").arg(j) : QString()) + QLatin1Char('.') + format;
            if (found->second.contains(folded(name))) continue;
            const QString candidate = QDir(input.folder).filePath(name);
            const QString key = folded(folder + QLatin1Char('/') + name);
            if (reservations_.contains(key)) continue;
            // Reserved at once, because the file appears only when the row runs and another batch
            // could plan the same name before that. finish gives the key back through the run's
            // reservationKeys.
            reservations_.insert(key);
            keys.push_back(key);
            planned.push_back(candidate);
            break;
        }
    }
    return planned;
}

std::shared_ptr<BatchCompressionRun> BatchCompressionCenter::submit(
    const std::vector<BatchCompressionInput>& inputs, const BatchCompressionSettings& settings,
    QObject* owner, bool showPanel, BatchCompressionRun::Accept accept, BatchCompressionRun::Ended ended) {
    // The format ends up in every planned name: nothing but a creatable format gets that far.
    if (!CreationOutput::isCreatableFormat(settings.format))
        throw tessiva::ArchiveIPCError(CreationOutput::formatMessage);

    std::set<QString> folderSources;
    for (const BatchCompressionInput& input : inputs) {
        struct stat status {};
        // stat follows links, so a link to a folder counts as a folder. A source that cannot be
        // examined is left out here and is not rejected at this point.
        if (::stat(QFile::encodeName(input.source).constData(), &status) == 0 && S_ISDIR(status.st_mode))
            folderSources.insert(resolvedFolder(input.source));
    }
    auto insideFolders = std::make_shared<std::set<QString>>();
    for (const BatchCompressionInput& input : inputs) {
        const QString folder = resolvedFolder(input.folder);
        // Climbs from the output folder to the root: /a/b/c, /a/b, /a, /. The folder itself is
        // tested first, so writing straight into a packed folder is caught as well. An archive
        // written there could become part of what the batch is packing.
        for (QString walk = folder;;) {
            if (folderSources.count(walk)) {
                insideFolders->insert(folder);
                break;
            }
            if (walk == QLatin1String("/")) break;
            const qsizetype slash = walk.lastIndexOf(QLatin1Char('/'));
            walk = slash <= 0 ? QStringLiteral("/") : walk.left(slash);
        }
    }

    std::shared_ptr<BatchCompressionRun> run(new BatchCompressionRun());
    const std::vector<QString> planned = outputs(inputs, settings.format, run->reservationKeys);
    for (size_t i = 0; i < inputs.size(); ++i)
        run->rows.push_back(std::make_unique<BatchCompressionRow>(inputs[i].source, planned[i]));
    // Worked out once, at submission; a later change of the budget reaches this run only through
    // the free cores that pump finds.
    const auto [parallelism, cores] = parallelismFor(budget_(), static_cast<int>(inputs.size()));
    run->parallelism = parallelism;
    run->coresPerSlot = cores;
    run->owner = owner;
    run->ownerGiven = owner != nullptr;
    run->wantsPanel = showPanel;
    run->accept = std::move(accept);
    run->ended = std::move(ended);
    // The closure owns a copy of the inputs, since the caller's vector may be gone by the time a
    // row runs.
    auto sharedInputs = std::make_shared<std::vector<BatchCompressionInput>>(inputs);
    run->work = [insideFolders, sharedInputs, settings](int index, const QString& source,
                                                        const QString& output) {
        const BatchCompressionInput& input = (*sharedInputs)[static_cast<size_t>(index)];
        // Raised here and not in submit, so only the rows concerned fail and the rest of the batch
        // goes on.
        if (insideFolders->count(resolvedFolder(QFileInfo(output).path())))
            throw tessiva::ArchiveIPCError(
                batchText(QStringLiteral("存储位置不能位于本批次的来源文件夹内。")).toStdString());
        if (input.privateFolder) {
            // The missing folders above the product folder are made private too.
            std::vector<fs::path> missing;
            std::error_code error;
            for (fs::path up = ArchiveClient::toPath(QFileInfo(input.folder).absolutePath());
                 !up.empty() && !fs::exists(up, error); up = up.parent_path())
                missing.push_back(up);
            // The list was collected from the deepest folder up, so it is walked backwards to make
            // parents first. EEXIST is accepted because another row running at the same time may
            // have made the same folder.
            for (auto it = missing.rbegin(); it != missing.rend(); ++it)
                if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
                    throw std::system_error(errno, std::generic_category());
            // Here an existing folder is an error: the product folder must be new, since a failed
            // creation removes it with everything in it. This call stands before the try block, so
            // a folder that was already there is not removed.
            if (::mkdir(QFile::encodeName(input.folder).constData(), 0700) != 0)
                throw std::system_error(errno ? errno : EIO, std::generic_category());
        }
        try {
            return CreationOutput::create({source}, output, settings.format, settings.level,
                                          settings.password, settings.volumeMB, settings.volumeCount,
                                          settings.excludeMacMetadata);
        } catch (...) {
            if (input.privateFolder) {
                std::error_code ignored;
                fs::remove_all(ArchiveClient::toPath(input.folder), ignored);
            }
            throw;
        }
    };
    // Listed before any row starts or the run finishes, because show and sharedRun work only for
    // listed runs.
    runs_.push_back(run);
    emit runsChanged();

    if (!run->rows.empty()) {
        if (showPanel) {
            std::weak_ptr<BatchCompressionRun> weak = run;
            // A batch that ends within the delay shows no panel from here. The weak pointer keeps
            // the timer from prolonging the run's life.
            QTimer::singleShot(panelDelayMs, this, [this, weak] {
                auto r = weak.lock();
                if (r && listed(*r) && r->isActive() && !r->hiddenByUser) show(*r, false);
            });
        }
        pump();
    } else {
        // Without rows no worker would ever call end, so the run is finished here; its ended
        // callback then runs before submit returns.
        finish(*run);
    }
    return run;
}

std::shared_ptr<BatchCompressionRun> BatchCompressionCenter::submitBox(
    const QStringList& items, std::shared_ptr<BatchBoxStore> store, const BatchCompressionSettings& settings,
    QObject* owner, bool showPanel, DidStore didStore, BatchCompressionRun::Ended ended) {
    // Runs parallel to inputs, so that accept can find a row's product by the row's index.
    auto ids = std::make_shared<std::vector<QUuid>>();
    std::vector<BatchCompressionInput> inputs;
    for (const QString& item : items) {
        const QUuid id = QUuid::createUuid();
        ids->push_back(id);
        // The whole file name is the stem, extension included: "notes.txt" with format zip becomes
        // "notes.txt.zip". As each item has a folder of its own, two items of the same name need
        // no numbering.
        inputs.push_back({item, store->productFolder(id), true, QFileInfo(item).fileName()});
    }
    auto accept = [store, ids, didStore](int index, const QString& result) {
        const QUuid id = (*ids)[static_cast<size_t>(index)];
        BoxList entries;
        try {
            entries = store->accept(store->load(), result, id);
        } catch (...) {
            // What was created is dropped and the error passed on, which makes end mark the row as
            // failed. didStore is called outside the try, so a product that is already saved is
            // not discarded.
            store->discard(id);
            throw;
        }
        if (didStore) didStore(id, entries);
    };
    return submit(inputs, settings, owner, showPanel, accept, std::move(ended));
}

std::shared_ptr<BatchCompressionRun> BatchCompressionCenter::run(const QUuid& id) const {
    for (const auto& r : runs_)
        if (r->id == id) return r;
    return nullptr;
}

bool BatchCompressionCenter::listed(const BatchCompressionRun& run) const {
    return sharedRun(run) != nullptr;
}

std::shared_ptr<BatchCompressionRun> BatchCompressionCenter::sharedRun(const BatchCompressionRun& run) const {
    // Turns a plain reference into an owning pointer, for methods that must outlive the run's
    // removal from the list. Null when the run is no longer listed.
    for (const auto& r : runs_)
        if (r.get() == &run) return r;
    return nullptr;
}

bool BatchCompressionCenter::isActive() const {
    return std::any_of(runs_.begin(), runs_.end(), [](const auto& r) { return r->isActive(); });
}

bool BatchCompressionCenter::isActive(QObject* owner) const {
    // A run's owner pointer turns null when the owner is destroyed, so without this test a null
    // argument would match every run without a living owner. The other overloads that take an
    // owner do the same.
    if (!owner) return false;
    return std::any_of(runs_.begin(), runs_.end(),
                       [owner](const auto& r) { return r->owner == owner && r->isActive(); });
}

bool BatchCompressionCenter::needsAttention() const {
    return std::any_of(runs_.begin(), runs_.end(),
                       [](const auto& r) { return r->failed > 0 && !r->failureAcknowledged; });
}

void BatchCompressionCenter::pump() {
    // The signals sent below may reach code that calls pump again; a nested pass would hand out
    // cores while this one still works with its own count.
    if (pumping_) return;
    pumping_ = true;
    const int avail = std::max(1, budget_());
    int total = 0;
    int used = 0;
    // Usage is counted afresh from the workers, so a row being cancelled holds its cores until its
    // task has really ended.
    for (const auto& r : runs_)
        for (const auto& [index, task] : r->workers) {
            ++total;
            used += r->rows[static_cast<size_t>(index)]->assignedCores;
        }
    int free = avail - used;
    // An observer may remove a run during the loop; the copy keeps the iteration valid and the
    // runs alive.
    const auto snapshot = runs_;
    for (const auto& r : snapshot) {
        if (total >= maxRunning) break;
        if (!r->isActive() || r->cancelledAsBatch) continue;
        while (free >= 1 && static_cast<int>(r->workers.size()) < r->parallelism) {
            if (r->nextIndex >= r->rows.size()) break;
            const int index = static_cast<int>(r->nextIndex++);
            BatchCompressionRow& row = *r->rows[static_cast<size_t>(index)];
            // Rows cancelled while waiting are passed over here, as nextIndex only moves forward.
            if (row.state != State::waiting || !r->work) continue;
            // A row may start with fewer cores than its slot: with 3 free and 2 per slot, the
            // first row gets 2 and the second gets 1.
            const int cores = std::min(r->coresPerSlot, free);
            row.assignedCores = cores;
            // State and cores are set before start, since a later pass reads assignedCores for
            // every entry in workers.
            row.state = State::running;
            free -= cores;
            start(r, index, cores);
            emit row.changed();
            r->notify();
            if (++total >= maxRunning) break;
        }
    }
    pumping_ = false;
}

void BatchCompressionCenter::start(const std::shared_ptr<BatchCompressionRun>& run, int index, int cores) {
    BatchCompressionRun::Work work = run->work;
    const QString source = run->rows[static_cast<size_t>(index)]->source;
    const QString planned = run->rows[static_cast<size_t>(index)]->plannedOutput;
    std::weak_ptr<BatchCompressionRun> weak = run;
    QPointer<BatchCompressionCenter> self(this);
    // The task gets copies and weak references only, so it neither touches the row from its own
    // thread nor keeps the run alive.
    auto body = [work, source, planned, index, cores, weak, self]() -> QString {
        tessiva::Task::checkCancellation();
        ArchiveClient::ProgressCallback progress = [weak, self, index](const QString& label, int64_t done,
                                                                       int64_t total) {
            // Rows belong to the GUI thread, so the report is posted there, and both the center
            // and the run are checked again on arrival.
            onMainThread([weak, self, index, label, done, total] {
                if (!self) return;
                if (auto r = weak.lock()) r->applyProgress(index, label, done, total);
            });
        };
        // Work has no parameters for cores or progress, so both are set as context values around
        // the call for the code beneath it.
        return ArchiveClient::cpuBudgetContext().withValue(int64_t(cores), [&] {
            return ArchiveClient::progressContext().withValue(progress,
                                                              [&] { return work(index, source, planned); });
        });
    };
    run->workers[index] = detachThen(body, this, [this, weak, index](TaskOutcome<QString> outcome) {
        if (outcome.succeeded())
            end(weak, index, nullptr, outcome.get());
        else
            end(weak, index, outcome.error(), {});
    });
}

void BatchCompressionCenter::end(std::weak_ptr<BatchCompressionRun> weak, int index, std::exception_ptr error,
                                 const QString& result) {
    auto run = weak.lock();
    if (!run) return;
    // Taken out first, so that the pump at the end sees these cores as free.
    run->workers.erase(index);
    BatchCompressionRow& row = *run->rows[static_cast<size_t>(index)];
    if (!error && run->accept) {
        try {
            // Runs while the row is not yet final; if it throws, the row takes the failure path
            // below although its archive was created.
            run->accept(index, result);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (!error) {
        // A row that was being cancelled but still delivered its result counts as completed.
        row.state = State::completed;
        row.output = result;
        row.message.clear();
        // A row last seen at 40 adds 60, so each completed row has contributed exactly 100 units.
        run->progressUnits += 100 - row.percentage.value_or(0);
        row.percentage = 100;
        ++run->completed;
    } else if (tessiva::isCancellation(error) || row.state == State::cancelling) {
        row.state = State::cancelled;
        row.message.clear();
        ++run->cancelled;
    } else {
        row.state = State::failed;
        row.message = batchErrorText(error);
        ++run->failed;
        run->failureOrder.push_back(index);
        run->failureAcknowledged = false;
        // An expanded run is not dismissed automatically by finish, so the failure stays in view.
        // show also brings back a panel the user had hidden.
        run->setExpanded(true);
        if (run->wantsPanel) show(*run, false);
    }
    emit row.changed();
    run->notify();
    emit runsChanged();
    if (!run->isActive()) finish(*run);
    pump();
}

void BatchCompressionCenter::finish(BatchCompressionRun& run) {
    auto keep = sharedRun(run);  // alive to the end of this call even when it leaves the list
    // Both closures are released as soon as no row needs them, along with what they captured, such
    // as the settings and the box store.
    run.work = nullptr;
    run.accept = nullptr;
    // Given back before the callbacks, so a batch submitted from one of them can use names that
    // this run planned but did not create.
    for (const QString& key : std::exchange(run.reservationKeys, {})) reservations_.remove(key);
    // Taken out before the call, so it cannot run twice. The listeners are treated alike, and they
    // follow after ended.
    if (auto ended = std::exchange(run.ended, nullptr)) ended(run);
    auto listeners = std::exchange(run.listeners, {});
    for (auto& resume : listeners) resume();
    const bool panelShown = run.panel && !run.hiddenByUser;
    // The run stays listed while its panel is up, or when it has failures and wanted a panel;
    // otherwise it leaves at once. Only a collapsed run without failures that was not cancelled as
    // a whole is dismissed by timer.
    if (panelShown || (run.failed > 0 && run.wantsPanel)) {
        if (run.failed == 0 && !run.expanded && !run.cancelledAsBatch) {
            std::weak_ptr<BatchCompressionRun> weak = keep;
            QTimer::singleShot(dismissDelayMs, this, [this, weak] {
                auto r = weak.lock();
                if (r && listed(*r) && !r->expanded && !r->isActive()) dismiss(*r);
            });
        }
    } else {
        run.panel.reset();
        removeRun(run);
    }
    run.notify();
    emit runsChanged();
}

void BatchCompressionCenter::removeRun(const BatchCompressionRun& run) {
    auto it = std::find_if(runs_.begin(), runs_.end(), [&](const auto& r) { return r.get() == &run; });
    if (it == runs_.end()) return;
    auto keep = *it;
    runs_.erase(it);
    // Deleting the run (and its panel) may be reached from the panel's own handler: later.
    QTimer::singleShot(0, this, [keep] {});
    emit runsChanged();
}

void BatchCompressionCenter::cancel(BatchCompressionRun& run, int item) {
    if (item < 0 || item >= static_cast<int>(run.rows.size())) return;
    BatchCompressionRow& row = *run.rows[static_cast<size_t>(item)];
    if (row.state == State::running) {
        // Not counted yet: the row becomes final in end, once its task has stopped. A waiting row
        // has no task, so it is final and counted right here and may be the one that ends the run.
        row.state = State::cancelling;
        if (auto it = run.workers.find(item); it != run.workers.end()) it->second->cancel();
    } else if (row.state == State::waiting) {
        row.state = State::cancelled;
        ++run.cancelled;
    } else {
        return;
    }
    emit row.changed();
    run.notify();
    if (!run.isActive()) finish(run);
}

void BatchCompressionCenter::cancel(BatchCompressionRun& run) {
    if (!run.isActive()) return;
    auto keep = sharedRun(run);
    // Set before the loop, so that a pump triggered meanwhile starts no further rows of this run.
    run.cancelledAsBatch = true;
    for (int i = 0; i < static_cast<int>(run.rows.size()); ++i) cancel(run, i);
    run.notify();
}

void BatchCompressionCenter::cancel(QObject* owner) {
    if (!owner) return;
    // Cancelling can finish a run and take it out of runs_, so the loop goes over a copy.
    const auto snapshot = runs_;
    for (const auto& r : snapshot)
        if (r->owner == owner) cancel(*r);
}

void BatchCompressionCenter::cancelAll() {
    const auto snapshot = runs_;
    for (const auto& r : snapshot)
        if (r->isActive()) cancel(*r);
}

void BatchCompressionCenter::show(BatchCompressionRun& run, bool focus) {
    if (!listed(run)) return;
    run.hiddenByUser = false;
    // The panel is made on first need and reused afterwards; without a factory the run simply has
    // none.
    if (!run.panel && panelFactory_) run.panel = panelFactory_(run, *this);
    if (run.panel) run.panel->present(focus);
}

void BatchCompressionCenter::show(QObject* owner) {
    if (!owner) return;
    const auto snapshot = runs_;
    for (const auto& r : snapshot)
        if (r->owner == owner) show(*r, false);
}

void BatchCompressionCenter::dismiss(BatchCompressionRun& run) {
    auto keep = sharedRun(run);
    run.hiddenByUser = true;
    run.failureAcknowledged = true;
    if (run.panel) run.panel->hide();
    // Dismissing an active run only hides its panel. The work goes on, and finish later decides
    // whether the run stays listed.
    if (run.isActive()) {
        emit runsChanged();
        return;
    }
    if (run.panel) {
        // Dropped after the current event: this may be the panel's own close.
        auto panel = std::shared_ptr<BatchCompressionPanelHandle>(std::move(run.panel));
        QTimer::singleShot(0, this, [panel] {});
    }
    // A run with failures stays listed, so the menu can still open it until clearViewedFailures
    // removes it.
    if (run.failed == 0) removeRun(run);
    run.notify();
    emit runsChanged();
}

std::vector<BatchCompressionCenter::MenuEntry> BatchCompressionCenter::menuEntries() const {
    std::vector<MenuEntry> entries;
    // submit appends, so walking backwards puts the newest batch first.
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it) {
        const BatchCompressionRun& r = **it;
        if (r.rows.empty()) continue;
        // With 5 rows, 2 completed and 1 failed, the title reads "name · 3/5" followed by the
        // failure count; cancelled rows count as finished too.
        QString title = displayName(QFileInfo(r.rows.front()->source).fileName()) + QStringLiteral(" · ") +
                        QString::number(r.finished()) + QLatin1Char('/') + QString::number(r.rows.size());
        if (r.failed >= 1)
            title += QStringLiteral(" · ") + batchCount(QStringLiteral("失败 %ld 项"), r.failed);
        entries.push_back({title, r.id, true});
    }
    if (entries.empty()) entries.push_back({batchText(QStringLiteral("暂无批量任务")), QUuid(), false});
    return entries;
}

bool BatchCompressionCenter::offersClearing() const {
    const bool any = std::any_of(runs_.begin(), runs_.end(), [](const auto& r) { return !r->rows.empty(); });
    return any && std::any_of(runs_.begin(), runs_.end(), [](const auto& r) {
               return !r->isActive() && r->failed >= 1 && r->failureAcknowledged;
           });
}

void BatchCompressionCenter::showFromMenu(const QUuid& id) {
    // The placeholder entry for an empty menu carries a null id and ends here.
    if (id.isNull()) return;
    auto r = run(id);
    if (!r) return;
    r->setExpanded(true);
    show(*r, true);
}

void BatchCompressionCenter::clearViewedFailures() {
    std::vector<std::shared_ptr<BatchCompressionRun>> removed;
    auto keepIt = [](const auto& r) {
        const bool clear =
            !r->isActive() && r->failed >= 1 && r->failureAcknowledged && (!r->panel || r->hiddenByUser);
        return !clear;
    };
    for (const auto& r : runs_)
        if (!keepIt(r)) removed.push_back(r);
    runs_.erase(std::remove_if(runs_.begin(), runs_.end(), [&](const auto& r) { return !keepIt(r); }),
                runs_.end());
    if (!removed.empty()) {
        // The lambda holds the last references, so the runs are destroyed in a later turn of the
        // event loop, after the current handler has returned.
        QTimer::singleShot(0, this, [removed] {});
        emit runsChanged();
    }
}

}  // namespace halvern
