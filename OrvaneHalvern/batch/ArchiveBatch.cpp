/*
 * Extracts a series of archives one after another, sharing passwords between them, and deals with
 * the originals at the end. run() passes each archive to the caller's item function; extract()
 * collects its contents in one folder per destination and leaves a receipt, with authorize()
 * trying passwords until one works. After the last archive the folders are published one by one,
 * then finishRun() handles the originals, clears the shared state and reports. Archive work runs
 * in background tasks whose callbacks return to the batch and keep it alive, so a batch must be
 * owned by a shared_ptr.
 */
#include "batch/ArchiveBatch.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <algorithm>
#include <set>

#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "platform/DetachedTask.h"
#include "platform/MainThread.h"
#include "protocol/ArchiveReply.h"
#include "protocol/Cancellation.h"
#include "window/PasswordPrompt.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ArchiveVolumes.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

namespace {

// The batches that run now, by run; GUI thread only.
std::map<QUuid, ArchiveBatch*>& registry() {
    // The pointers do not own their batches. finishRun() removes the entry, and until then the
    // callbacks of the run hold the batch.
    static std::map<QUuid, ArchiveBatch*> active;
    return active;
}

constexpr int kKeyLimit = 8;
constexpr qsizetype kPasswordBytes = 4096;

// Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be null,
// so callers test for success first.
bool isSkip(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const BatchSkipped&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The worker reports a missing or wrong password with exactly this text;
// any other error, even one that names "password.txt", is not one.
bool isPasswordFailure(const std::exception_ptr& error) {
    return !tessiva::isCancellation(error) && WorkspaceModel::needsPassword(error);
}

// The limit counts UTF-8 bytes, not characters: 2000 Chinese characters of three bytes each make
// 6000 bytes and are refused, while 4096 ASCII characters just fit. An empty password is never
// kept.
bool rememberable(const std::optional<QString>& password) {
    return password && !password->isEmpty() && password->toUtf8().size() <= kPasswordBytes;
}

std::exception_ptr cancellation() { return std::make_exception_ptr(tessiva::CancellationError()); }

// Code-point order of the canonical forms, never a localised collation.
bool codePointLess(const QString& a, const QString& b) {
    // Compares whole code points, because UTF-16 units sort differently: U+1F600 is stored
    // starting with 0xD83D and would come before U+FF01. Normalising first makes composed and
    // decomposed spellings of a name compare equal.
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

}  // namespace

// One authorize call's state.
struct ArchiveBatch::Call {
    QString archive;
    std::optional<QString> initial;
    Progress progress;
    std::function<void(const std::optional<QString>&)> body;
    std::function<void(std::exception_ptr, std::optional<QString>)> done;

    // The password of the attempt in progress; none means that the archive is tried without one.
    std::optional<QString> current;
    // Candidates still to be tried. It stays unset until the first password failure, which is
    // different from being empty, when the candidates have run out.
    std::optional<std::deque<QString>> queue;
    // Set once the saved passwords have joined the queue, so that they are looked up only once per
    // call.
    bool savedConsulted = false;
    bool promptRetry = false;
    // Belongs to a password typed at the prompt and is reset for queued ones.
    bool save = false;
    // Set by the first password failure. Only then is a password that works reported as used, so
    // one that fits at the first attempt is not.
    bool sawFailure = false;
    std::shared_ptr<TaskHandle> task;
};

// One run's state.
struct ArchiveBatch::Run {
    QStringList archives;
    Publish publish;
    Item item;
    std::function<void(BatchReport)> done;
    BatchReport report;
    QUuid id;
    // Keys of the destinations whose folder was published. Receipts for other destinations do not
    // count when originals are handled.
    std::set<QString> published;
};

ArchiveBatch::ArchiveBatch(Options options) : options_(std::move(options)) {
    // The policy is settled here for the life of the batch; a setting changed during a run has no
    // effect on it.
    if (options_.policy) {
        policy_ = *options_.policy;
    } else {
        policy_ = Defaults::standard().settingString(QStringLiteral("afterExtract"));
    }
    if (!options_.prompt)
        options_.prompt = [](const QString& archive, bool retry) {
            const HeldDialog<PasswordPrompt> panel = passwordPanel(archive, retry);
            panel->exec();
            // Gone with the window it was shown over: unanswered, as its cancel button.
            if (!panel.alive()) return BatchPasswordDecision::cancel();
            return decisionOf(*panel);
        };
    if (!options_.confirm) options_.confirm = &ArchiveBatch::askForOriginals;
    if (!options_.recycle) options_.recycle = [](const ExtractionSources& sources) { sources.moveToTrash(); };
}

ArchiveBatch::~ArchiveBatch() { forgetKeys(); }

std::shared_ptr<ArchiveBatch> ArchiveBatch::make(Options options) {
    return std::shared_ptr<ArchiveBatch>(new ArchiveBatch(std::move(options)));
}

// Works on the text of the path alone, so it also serves for missing files and does not resolve
// links: "/a/b/../c.zip" becomes "/a/c.zip". It is the key for originals_.
QString ArchiveBatch::standardPath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Resolving links lets two spellings of one directory share a folder. The canonical path is empty
// for a directory that does not exist, and the cleaned path then stands in.
QString ArchiveBatch::destinationKey(const QString& destination) {
    const QString canonical = QFileInfo(destination).canonicalFilePath();
    return canonical.isEmpty() ? standardPath(destination) : canonical;
}

// ---- registry and cancellation ----

int ArchiveBatch::activeCount() { return int(registry().size()); }

// Stops every running batch quietly: quietExit_ makes finishRun() leave the originals alone and
// mark the report as quiet. The pointers are copied first because finishRun() erases from the
// registry, which would upset a loop over it.
void ArchiveBatch::cancelAll() {
    std::vector<ArchiveBatch*> batches;
    for (const auto& entry : registry()) batches.push_back(entry.second);
    for (ArchiveBatch* batch : batches) {
        batch->stopped_ = true;
        batch->quietExit_ = true;
        if (batch->activeCancellation_) batch->activeCancellation_();
    }
}

// Ends the current attempt and keeps further ones from starting. Archives already extracted are
// still published, since publishFolders() does not look at stopped_.
void ArchiveBatch::cancel() {
    stopped_ = true;
    if (activeCancellation_) activeCancellation_();
}

// ---- passwords ----

void ArchiveBatch::forgetKeys() {
    // Overwritten before they go, so the memory does not keep them.
    for (QString& key : keys_) key.fill(QChar(u'\0'));
    keys_.clear();
    temporaryKeyCount = 0;
}

void ArchiveBatch::remember(const QString& password) {
    // The latest password that worked moves to the front and is tried first for the next archive:
    // with b, a remembered, a new success of a gives a, b. A ninth password pushes out the oldest.
    keys_.removeAll(password);
    keys_.prepend(password);
    while (keys_.size() > kKeyLimit) {
        keys_.last().fill(QChar(u'\0'));
        keys_.removeLast();
    }
    temporaryKeyCount = int(keys_.size());
}

// Runs body in the background, with one password after another, until it succeeds or the choices
// end. done then gets either no error and the password that worked, or an error and no password;
// BatchSkipped and CancellationError mark the user's decisions. As body can run several times, it
// has to bear being repeated.
void ArchiveBatch::authorize(const QString& archive, const std::optional<QString>& initial, Progress progress,
                             std::function<void(const std::optional<QString>&)> body,
                             std::function<void(std::exception_ptr, std::optional<QString>)> done) {
    auto call = std::make_shared<Call>();
    call->archive = archive;
    call->initial = initial;
    call->progress = std::move(progress);
    call->body = std::move(body);
    call->done = std::move(done);
    call->current = initial;
    attempt(call);
}

void ArchiveBatch::attempt(std::shared_ptr<Call> call) {
    if (stopped_) {
        call->done(cancellation(), std::nullopt);
        return;
    }
    // Whether a password failure of this attempt goes on to the saved
    // passwords: then they are looked up on the attempt's own thread, since
    // one look-up in the book can cost a key derivation.
    bool queueEmpty;
    // Before the first failure there is no queue, so this predicts whether it would be empty. With
    // x as the only remembered password and also the initial one, nothing would be left to try and
    // the saved ones are needed next.
    if (call->queue) {
        queueEmpty = call->queue->empty();
    } else {
        queueEmpty = std::none_of(keys_.begin(), keys_.end(), [&](const QString& key) {
            return !call->initial || key != *call->initial;
        });
    }
    const bool consultSaved = !call->savedConsulted && queueEmpty;
    Saved saved = options_.saved ? options_.saved : workspaceServices().passwordCandidates;
    // Left empty unless an earlier password failed and the current one is worth remembering; the
    // task then skips the report.
    Used used = call->sawFailure && rememberable(call->current)
                    ? (options_.used ? options_.used : workspaceServices().passwordDidUse)
                    : Used();

    struct Outcome {
        std::exception_ptr error;
        std::vector<QString> saved;
        // Tells a look-up that found nothing from one that did not take place.
        bool savedLookedUp = false;
    };
    const std::optional<QString> password = call->current;
    const QString archive = call->archive;
    const bool save = call->save;
    auto body = call->body;
    std::optional<ArchiveClient::ProgressCallback> progress;
    if (call->progress) progress = call->progress;
    // Held by the callback, so the batch outlives the task even if its owner lets go.
    auto self = shared_from_this();
    call->task = detachThen(
        [body, password, progress, archive, save, consultSaved, saved, used]() {
            Outcome outcome;
            try {
                ArchiveClient::progressContext().withValue(progress, [&] { body(password); });
            } catch (...) {
                outcome.error = std::current_exception();
            }
            if (!outcome.error && used) {
                try {
                    used(*password, archive, save);
                } catch (...) {
                    // The archive still counts as opened.
                }
            }
            // A look-up is worth its cost only after a password failure and while the task is
            // still wanted.
            if (outcome.error && consultSaved && saved && isPasswordFailure(outcome.error) &&
                !tessiva::Task::isCancelled()) {
                try {
                    outcome.saved = saved(archive);
                } catch (...) {
                }
                // Set even if the look-up threw, so that attempted() does not repeat it.
                outcome.savedLookedUp = true;
            }
            return outcome;
        },
        &context_,
        [self, call](TaskOutcome<Outcome> result) {
            // If the task itself failed there is no Outcome, and its error is treated like one
            // from the body.
            Outcome outcome = result.succeeded() ? result.get() : Outcome{result.error(), {}, false};
            self->attempted(call, outcome.error, std::move(outcome.saved), outcome.savedLookedUp);
        });
    // A weak handle, so that the stored cancellation does not keep a finished task alive; calling
    // it later does nothing.
    std::weak_ptr<TaskHandle> handle = call->task;
    activeCancellation_ = [handle] {
        if (auto task = handle.lock()) task->cancel();
    };
}

// Decides what follows an attempt. Success, cancellation and errors unrelated to passwords end the
// call. A password failure moves on to the remembered passwords, then the saved ones, and finally
// the prompt.
void ArchiveBatch::attempted(std::shared_ptr<Call> call, std::exception_ptr error,
                             std::vector<QString> savedFound, bool savedLookedUp) {
    activeCancellation_ = nullptr;
    if (!error) {
        if (rememberable(call->current)) remember(*call->current);
        call->done(nullptr, call->current);
        return;
    }
    // Tested after success, so an archive that was finished just before a stop still counts.
    if (stopped_ || (call->task && call->task->isCancelled()) || tessiva::isCancellation(error)) {
        call->done(cancellation(), std::nullopt);
        return;
    }
    if (!isPasswordFailure(error)) {
        call->done(error, std::nullopt);
        return;
    }
    call->sawFailure = true;
    // Built once, from the passwords remembered at the first failure. The initial password is left
    // out because it has just failed.
    if (!call->queue) {
        call->queue.emplace();
        for (const QString& key : keys_)
            if (!call->initial || key != *call->initial) call->queue->push_back(key);
    }
    if (call->queue->empty() && !call->savedConsulted) {
        if (!savedLookedUp) {
            // The remembered passwords changed since the attempt started (another
            // archive's call succeeded meanwhile): look the saved ones up now,
            // off the GUI thread as well.
            Saved saved = options_.saved ? options_.saved : workspaceServices().passwordCandidates;
            const QString archive = call->archive;
            auto self = shared_from_this();
            call->task = detachThen(
                [saved, archive] {
                    std::vector<QString> found;
                    try {
                        if (saved) found = saved(archive);
                    } catch (...) {
                    }
                    return found;
                },
                &context_,
                [self, call, error](TaskOutcome<std::vector<QString>> result) {
                    self->activeCancellation_ = nullptr;
                    // Comes back with the original error and the look-up marked as done, so the
                    // second pass goes on past this branch. A stop in the meantime is caught by
                    // the tests at the top.
                    self->attempted(call, error, result.succeeded() ? result.get() : std::vector<QString>(),
                                    true);
                });
            std::weak_ptr<TaskHandle> handle = call->task;
            activeCancellation_ = [handle] {
                if (auto task = handle.lock()) task->cancel();
            };
            return;
        }
        // Keeps known passwords from being tried twice. With a remembered, b as the initial
        // password and b, c, a, c saved, only one c is queued.
        QSet<QString> known(keys_.begin(), keys_.end());
        if (call->initial) known.insert(*call->initial);
        for (const QString& candidate : savedFound) {
            if (candidate.isEmpty() || known.contains(candidate)) continue;
            known.insert(candidate);
            call->queue->push_back(candidate);
        }
        call->savedConsulted = true;
    }
    // Each failure returns here with a queue shorter by one, so the prompt comes up only when it
    // has run out.
    if (!call->queue->empty()) {
        call->current = call->queue->front();
        call->queue->pop_front();
        call->save = false;
        attempt(call);
        return;
    }
    // The second argument is false the first time and true once a typed password has failed.
    BatchPasswordDecision decision = options_.prompt(call->archive, call->promptRetry);
    // An empty entry is not tried on the archive; the prompt simply comes up again as a retry.
    while (decision.kind == BatchPasswordDecision::Kind::use && decision.password.isEmpty())
        decision = options_.prompt(call->archive, true);
    switch (decision.kind) {
        case BatchPasswordDecision::Kind::use:
            call->current = decision.password;
            call->save = decision.save;
            call->promptRetry = true;
            attempt(call);
            return;
        case BatchPasswordDecision::Kind::skip:
            // Skipping ends this archive only, and the run goes on with the next one.
            call->done(std::make_exception_ptr(BatchSkipped()), std::nullopt);
            return;
        case BatchPasswordDecision::Kind::cancel:
            // The batch is stopped before done is called, so that nextArchive() finds stopped_ set
            // and skips the rest.
            cancel();
            call->done(cancellation(), std::nullopt);
            return;
    }
}

// ---- one archive ----

void ArchiveBatch::extract(const QString& archive, const QString& destination,
                           const std::optional<QString>& initial, Progress progress,
                           std::function<void(std::exception_ptr, std::optional<QString>)> done) {
    // Archives for the same destination share one folder, created when the first of them arrives
    // and kept until the run ends.
    const QString key = destinationKey(destination);
    auto found = folders_.find(key);
    if (found == folders_.end()) {
        try {
            found = folders_.emplace(key, ArchiveBatchFolder::make(key)).first;
        } catch (...) {
            done(std::current_exception(), std::nullopt);  // the next archive tries again
            return;
        }
    }
    const ArchiveBatchFolder folder = found->second;
    std::optional<BatchSourceSnapshot> snapshot;
    // Found only if run() took a snapshot, that is, under the policies "trash" and "ask" and for
    // originals the caller allowed.
    if (auto it = originals_.find(standardPath(archive)); it != originals_.end()) snapshot = it->second;

    struct Result {
        bool ok = false;
        std::optional<ExtractionSources> sources;
    };
    // Carries the findings of the background body to the callback. Each attempt overwrites them,
    // so the callback sees those of the last one.
    auto result = std::make_shared<Result>();
    auto self = shared_from_this();
    authorize(
        archive, initial, std::move(progress),
        [folder, snapshot, archive, result](const std::optional<QString>& password) {
            // The sources are determined with the password of this attempt, before the extraction
            // begins. Without a snapshot there are none, and the original cannot be moved to the
            // trash later.
            result->sources = snapshot ? snapshot->usedSources(password) : std::nullopt;
            result->ok = folder.collect(archive, password);
        },
        [self, archive, key, result, done](std::exception_ptr error, std::optional<QString> password) {
            if (error) {
                done(error, std::nullopt);
                return;
            }
            // A false result without an exception counts as skipped, not as an error, and leaves
            // no receipt.
            if (!result->ok) {
                done(std::make_exception_ptr(BatchSkipped()), std::nullopt);
                return;
            }
            // The receipt records that the contents lie in the folder for key. Publishing and the
            // handling of originals both work from it.
            self->receipts_.push_back(Receipt{archive, key, result->sources});
            done(nullptr, password);
        });
}

// ---- the run ----

QString ArchiveBatch::text(const char* key) {
    static const std::map<std::string, const char*> defaults = {
        {"reuse", HALVERN_TABLE_TEXT("ArchiveBatch", "reuse", "此密码也会用于尝试解锁本批次的其他压缩包。")},
        {"skip", HALVERN_TABLE_TEXT("ArchiveBatch", "skip", "跳过此压缩包")},
        {"cancel", HALVERN_TABLE_TEXT("ArchiveBatch", "cancel", "取消本批次")},
        {"folder", HALVERN_TABLE_TEXT("ArchiveBatch", "folder", "批量解压")},
        {"summary", HALVERN_TABLE_TEXT("ArchiveBatch", "summary", "已完成 %d 个，失败 %d 个，跳过 %d 个。")},
        {"changed", HALVERN_TABLE_TEXT("ArchiveBatch", "changed", "原文件已变动，已保留：")},
        {"unverified", HALVERN_TABLE_TEXT("ArchiveBatch", "unverified", "未能确认完整原卷，已保留：")},
        {"finished", HALVERN_TABLE_TEXT("ArchiveBatch", "finished", "批次已结束")},
        {"originals", HALVERN_TABLE_TEXT("ArchiveBatch", "originals", "如何处理本批次的原压缩包？")},
    };
    // An unknown key gives an empty default text instead of failing.
    const auto it = defaults.find(key);
    const QString value = it == defaults.end() ? QString() : QString::fromUtf8(it->second);
    return halvernTableText(QStringLiteral("ArchiveBatch"), QString::fromLatin1(key), value);
}

QString ArchiveBatch::countText(const char* key, qsizetype count) {
    static const std::map<std::string, const char*> defaults = {
        {"originals-detail",
         HALVERN_TABLE_PLURAL("ArchiveBatch", "originals-detail",
                              "是否将成功解压的 %d 个原压缩包移到回收站？失败、跳过或已变动的原包将保留。")},
    };
    const auto it = defaults.find(key);
    const QString value = it == defaults.end() ? QString() : QString::fromUtf8(it->second);
    return halvernTablePluralText(QStringLiteral("ArchiveBatch"), QString::fromLatin1(key), value, count);
}

// Starts the run and returns; the report arrives through done. item must call its callback for
// each archive, since nothing else moves the run forward.
void ArchiveBatch::run(const QStringList& archives, AllowOriginal allowOriginal, Publish publish, Item item,
                       std::function<void(BatchReport)> done) {
    auto run = std::make_shared<Run>();
    run->archives = ArchiveVolumes::unique(archives);
    run->publish = std::move(publish);
    run->item = std::move(item);
    run->done = std::move(done);
    run->id = QUuid::createUuid();
    registry()[run->id] = this;
    // The snapshots are taken before any extraction, so changes made during the whole run can be
    // noticed. Under other policies originals_ stays empty and handleOriginals() returns at once.
    // Without an allowOriginal function all originals are included.
    if (policy_ == QLatin1String("trash") || policy_ == QLatin1String("ask")) {
        for (const QString& archive : run->archives)
            if (!allowOriginal || allowOriginal(archive))
                originals_[standardPath(archive)] = BatchSourceSnapshot::of(archive);
    }
    nextArchive(run, 0);
}

void ArchiveBatch::nextArchive(std::shared_ptr<Run> run, int index) {
    // After a stop the remaining archives count as skipped. With five archives and a stop before
    // index 3, the archives at 3 and 4 are skipped and index becomes 5, which leads straight into
    // publishing.
    if (index < run->archives.size() && stopped_) {
        run->report.cancelled = true;
        run->report.skipped += run->archives.mid(index);
        index = int(run->archives.size());
    }
    if (index >= run->archives.size()) {
        // Publishing needs no passwords, so they are dropped as soon as the last archive is done.
        forgetKeys();
        std::vector<QString> keys;
        for (const auto& entry : folders_) keys.push_back(entry.first);
        // A fixed order makes the folders, and with them the outputs in the report, come out the
        // same way each time.
        std::sort(keys.begin(), keys.end(), codePointLess);
        publishFolders(run, std::move(keys), 0);
        return;
    }
    const QString archive = run->archives.at(index);
    auto self = shared_from_this();
    run->item(archive, [self, run, index, archive](std::exception_ptr error) {
        int next = index + 1;
        if (!error) {
            run->report.completed << archive;
        } else if (isSkip(error)) {
            run->report.skipped << archive;
        } else if (tessiva::isCancellation(error)) {
            run->report.cancelled = true;
            // mid(index) includes the current archive, which was cancelled itself. Setting next to
            // the end keeps the others from being started.
            run->report.skipped += run->archives.mid(index);
            next = int(run->archives.size());
        } else {
            run->report.errors.emplace_back(archive, WorkspaceModel::describe(error));
        }
        // The next archive starts from the event loop, never inside the
        // callback of the one before.
        onMainThread(&self->context_, [self, run, next] { self->nextArchive(run, next); });
    });
}

// Publishes one folder at a time in the background and calls itself with the next index when it is
// done. Destinations without a receipt are passed over; past the last key the run is finished.
void ArchiveBatch::publishFolders(std::shared_ptr<Run> run, std::vector<QString> keys, size_t index) {
    while (index < keys.size()) {
        const QString key = keys[index];
        const bool extracted = std::any_of(receipts_.begin(), receipts_.end(), [&](const Receipt& receipt) {
            return receipt.destination == key;
        });
        if (extracted) break;
        ++index;  // nothing of it is published; its stage goes at the end
    }
    if (index >= keys.size()) {
        finishRun(run);
        return;
    }
    const QString key = keys[index];
    const ArchiveBatchFolder folder = folders_.at(key);
    const QString name = text("folder");
    auto self = shared_from_this();
    detachThen([folder, name] { return folder.publish(name); }, &context_,
               [self, run, keys = std::move(keys), index, key](TaskOutcome<QString> outcome) mutable {
                   if (outcome.succeeded()) {
                       run->report.outputs << outcome.get();
                       run->published.insert(key);
                   } else {
                       const QString message = WorkspaceModel::describe(outcome.error());
                       // A folder is published as a whole, so its failure affects each archive
                       // extracted into it. They move from completed to errors with the same
                       // message.
                       for (const Receipt& receipt : self->receipts_) {
                           if (receipt.destination != key) continue;
                           run->report.completed.removeAll(receipt.archive);
                           run->report.errors.emplace_back(receipt.archive, message);
                       }
                   }
                   self->publishFolders(run, std::move(keys), index + 1);
               });
}

void ArchiveBatch::finishRun(std::shared_ptr<Run> run) {
    BatchReport& report = run->report;
    bool publishFailed = false;
    // Hands the published paths to the caller. If that throws, the archives behind them are
    // reported as errors and the originals are left untouched.
    if (run->publish) {
        try {
            run->publish(report.outputs);
        } catch (...) {
            publishFailed = true;
            report.quiet = quietExit_;
            const QString message = WorkspaceModel::describe(std::current_exception());
            for (const Receipt& receipt : receipts_) {
                // Archives whose folder could not be published already have their error from
                // publishFolders().
                if (!run->published.count(receipt.destination)) continue;
                report.completed.removeAll(receipt.archive);
                report.errors.emplace_back(receipt.archive, message);
            }
        }
    }
    if (!publishFailed) {
        // On a quiet exit no question is asked and no original is moved.
        if (quietExit_) {
            report.cancelled = true;
            report.quiet = true;
        } else {
            handleOriginals(run);
        }
    }

    // The shared state is cleared before done is called, so the callback finds the batch emptied
    // and no longer registered.
    activeCancellation_ = nullptr;
    forgetKeys();
    originals_.clear();
    receipts_.clear();
    for (const auto& entry : folders_) entry.second.discard();
    folders_.clear();
    registry().erase(run->id);
    auto done = std::move(run->done);
    if (done) done(std::move(report));
}

void ArchiveBatch::handleOriginals(const std::shared_ptr<Run>& run) {
    BatchReport& report = run->report;
    if (originals_.empty()) return;
    // Holds originals whose contents reached their destination and for which a snapshot exists,
    // which is why at() below finds its entry. The pointers lead into receipts_, which must not
    // change until the loop ends.
    std::vector<const Receipt*> eligible;
    for (const Receipt& receipt : receipts_)
        if (run->published.count(receipt.destination) && originals_.count(standardPath(receipt.archive)))
            eligible.push_back(&receipt);
    auto snapshotOf = [this](const Receipt& receipt) -> const BatchSourceSnapshot& {
        return originals_.at(standardPath(receipt.archive));
    };
    // Only originals with known sources and no change so far are put to the user, so the number
    // asked about matches what can be moved.
    QStringList candidates;
    for (const Receipt* receipt : eligible)
        if (receipt->sources && receipt->sources->unchanged() && !snapshotOf(*receipt).changed())
            candidates << receipt->archive;
    bool approval = false;
    // With no candidates the question is not asked at all.
    if (!candidates.isEmpty()) {
        if (policy_ == QLatin1String("trash"))
            approval = true;
        else if (policy_ == QLatin1String("ask"))
            approval = options_.confirm(candidates);
    }
    for (const Receipt* receipt : eligible) {
        // Tested in each round because cancelAll() can come while the question is open or between
        // two originals.
        if (quietExit_) {
            report.quiet = true;
            report.cancelled = true;
            return;
        }
        // The files are checked again, since they can have changed after the candidates were
        // chosen. Originals kept for such a reason are reported even if the user declined.
        if (snapshotOf(*receipt).changed()) {
            report.keptChanged << receipt->archive;
            continue;
        }
        if (!receipt->sources) {
            report.keptUnverified << receipt->archive;
            continue;
        }
        if (!receipt->sources->unchanged()) {
            report.keptChanged << receipt->archive;
            continue;
        }
        // Kept without a remark: either the user declined or this archive was not part of the
        // question.
        if (!approval || !candidates.contains(receipt->archive)) continue;
        try {
            options_.recycle(*receipt->sources);
        } catch (...) {
            // Moving several volumes can fail halfway. The error is recorded, and if some files
            // are already gone the original is also listed as changed.
            report.errors.emplace_back(receipt->archive, WorkspaceModel::describe(std::current_exception()));
            if (!receipt->sources->unchanged()) report.keptChanged << receipt->archive;
            continue;
        }
        const QStringList files = receipt->sources->files();
        // exists() follows links and is false for a broken one, so links are tested separately.
        // The archive counts as trashed only when none of its files remain.
        const bool anyLeft = std::any_of(files.begin(), files.end(), [](const QString& file) {
            return QFileInfo::exists(file) || QFileInfo(file).isSymLink();
        });
        if (!anyLeft)
            report.trashed << receipt->archive;
        else if (!receipt->sources->unchanged())
            report.keptChanged << receipt->archive;
    }
}

}  // namespace halvern
