/*
 * Holds the association state shown to the user and changes system handlers one type at a time. A
 * background read replaces the snapshot, and queries such as coverage() and isOurs() answer from
 * it. A change runs from apply() through step(), confirm() and afterType() for each type and ends
 * in finish(), which reads again before reporting. The steps are chained with timers, so the event
 * loop runs between types and stop() can take effect there. Removal has two parts:
 * prepareRemoval() builds a plan, and remove() checks it against a fresh snapshot before applying
 * it.
 */
#include "associations/HalvernAssociationStore.h"

#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"

namespace halvern {

// One running change.
struct HalvernAssociationStore::Run {
    // What pending() let through, without duplicate types; fixed for the whole run.
    QList<AssociationType> types;
    AssociationEdit edit;
    // Type id to chosen destination, consulted for a restore only. A type without an entry falls
    // back to its stored backup.
    QHash<QString, AssociationApplication> restoreTo;
    std::function<void(bool)> done;
    QHash<QString, AssociationApplication> expected;  // the snapshot's handlers when the change began
    // The type being worked on. It moves on once that type is changed, skipped or counted as
    // missing, and stays put on failure.
    qsizetype index = 0;
    // Counts confirmed changes only; types skipped because they were already right are not
    // included.
    int changed = 0;
    int missing = 0;
    // Why the run ended early; empty when it reached the end of the list.
    QString reason;
    // The type being changed.
    AssociationApplication wanted;
    // The backup as it was before this type was touched, so that a failed takeover can put it
    // back.
    std::optional<QString> oldBackup;
};

namespace {

// A function-local static, so stores without a system of their own share one instance, created on
// first use.
std::shared_ptr<const AssociationSystem> desktopSystem() {
    static const auto system = std::make_shared<const DesktopAssociationSystem>();
    return system;
}

}  // namespace

HalvernAssociationStore::HalvernAssociationStore(AssociationStoreOptions options, QObject* parent)
    : QObject(parent),
      sections_(AssociationSection::read(options.documentInfo)),
      system_(options.system ? options.system : desktopSystem()),
      defaults_(options.defaults ? options.defaults : &Defaults::standard()) {
    // A separate flag, because an explicitly given empty target must stay empty instead of falling
    // back to the installed application. A system that is not the desktop one also leaves it
    // empty, and apply() then refuses to run.
    if (options.targetGiven) {
        target_ = options.target;
    } else if (auto desktop = std::dynamic_pointer_cast<const DesktopAssociationSystem>(system_)) {
        target_ = desktop->ownApplication();
    }
    successTimer_.setSingleShot(true);
    successTimer_.setInterval(successMs);
    connect(&successTimer_, &QTimer::timeout, this, [this] {
        // The message may have been replaced since the timer started. Comparing it with the
        // success text keeps the timer from wiping an error or a later notice.
        if (!progress_ && message_ == successText_) {
            message_.clear();
            emit changed();
        }
    });
}

HalvernAssociationStore::~HalvernAssociationStore() = default;

HalvernAssociationStore& HalvernAssociationStore::shared() {
    // Never deleted, so it stays valid until the process ends.
    static auto* store = new HalvernAssociationStore();
    return *store;
}

// The task gets its own copies of the catalog and the system pointer, so it does not touch the
// store's members from another thread. A failed read keeps the old snapshot, and `done` runs
// either way; it is therefore no proof of fresh data.
void HalvernAssociationStore::read(std::function<void()> done) {
    detachThen(
        [sections = sections_, system = system_] { return AssociationSnapshot::read(sections, *system); },
        this,
        [this, done = std::move(done)](TaskOutcome<AssociationSnapshot> outcome) {
            if (outcome.succeeded()) {
                snapshot_ = outcome.get();
                emit changed();
            }
            if (done) done();
        });
}

void HalvernAssociationStore::refresh(std::function<void()> done) {
    // `done` runs at once here without a new read, so a callback that needs current data must
    // check for itself.
    if (busy()) {
        if (done) done();
        return;
    }
    refreshing_ = true;
    emit changed();
    read([this, done = std::move(done)] {
        // Cleared before `done`, so that the callback can start a change; remove() depends on this
        // order.
        refreshing_ = false;
        emit changed();
        if (done) done();
    });
}

QList<AssociationType> HalvernAssociationStore::items(const AssociationGroup& group) const {
    return snapshot_ ? snapshot_->groups.value(group.id) : QList<AssociationType>();
}

// Counts suffixes, not types. With 5 suffixes of which 4 have a usable type, and 3 of those in a
// type we own, the result is owned 3, total 5, unavailable 1. Without a snapshot nothing is
// mapped, so the whole group counts as unavailable.
AssociationCoverage HalvernAssociationStore::coverage(const AssociationGroup& group) const {
    AssociationCoverage coverage;
    coverage.total = int(group.extensions.size());
    int mapped = 0;
    for (const AssociationType& type : items(group)) {
        mapped += int(type.extensions.size());
        if (isOurs(type)) coverage.owned += int(type.extensions.size());
    }
    coverage.unavailable = coverage.total - mapped;
    return coverage;
}

QStringList HalvernAssociationStore::associatedExtensions(const AssociationGroup& group) const {
    QSet<QString> ours;
    for (const AssociationType& type : items(group))
        if (isOurs(type))
            for (const QString& suffix : type.extensions) ours.insert(suffix);
    QStringList found;
    for (const QString& suffix : group.extensions)
        if (ours.contains(suffix)) found << suffix;
    return found;
}

// Answers from the last snapshot, not the live system; step() reads the system again before it
// changes anything.
bool HalvernAssociationStore::isOurs(const AssociationType& type) const {
    if (!target_ || !snapshot_) return false;
    const auto it = snapshot_->current.constFind(type.id());
    return it != snapshot_->current.constEnd() && it->id == target_->id;
}

QList<AssociationApplication> HalvernAssociationStore::choices(const AssociationType& type) const {
    QList<AssociationApplication> found;
    for (const AssociationApplication& app : system_->choices(type.type))
        if (!target_ || app.id != target_->id) found << app;
    return found;
}

// Intersects the applications of all the types, keeping the order and names of the first type's
// list. `done` must be callable, and it is not called when the outcome is a failure.
std::shared_ptr<TaskHandle> HalvernAssociationStore::commonAlternatives(
    const QList<AssociationType>& types, std::function<void(QList<AssociationApplication>)> done) {
    const QString targetId = target_ ? target_->id : QString();
    return detachThen(
        [types, targetId, system = system_] {
            QList<AssociationApplication> common;
            if (types.isEmpty()) return common;
            for (const AssociationApplication& app : system->choices(types.first().type))
                if (targetId.isEmpty() || app.id != targetId) common << app;
            for (qsizetype i = 1; i < types.size(); ++i) {
                // Once nothing is common, further queries cannot add anything.
                if (common.isEmpty() || tessiva::Task::isCancelled()) break;
                QSet<QString> ids;
                for (const AssociationApplication& app : system->choices(types[i].type)) ids.insert(app.id);
                common.removeIf([&](const AssociationApplication& app) { return !ids.contains(app.id); });
            }
            return common;
        },
        this,
        [done = std::move(done)](TaskOutcome<QList<AssociationApplication>> outcome) {
            if (outcome.succeeded()) done(outcome.get());
        });
}

// Suffixes that would change along with these types although the scope does not list them. If a
// type has the aliases zip and zipx and the scope holds only zip, the result is zipx. Sorting
// makes two results directly comparable, which remove() relies on.
QStringList HalvernAssociationStore::outside(const QList<AssociationType>& types,
                                             const QStringList& scope) const {
    if (!snapshot_) return {};
    QSet<QString> found;
    for (const AssociationType& type : types)
        for (const QString& suffix : snapshot_->aliases.value(type.id())) found.insert(suffix);
    for (const QString& suffix : scope) found.remove(suffix);
    QStringList sorted(found.begin(), found.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Drops repeated types and those already in the wanted state. For a restore, only types we
// currently own remain, so without a target or snapshot the result is empty.
QList<AssociationType> HalvernAssociationStore::pending(const QList<AssociationType>& types,
                                                        const AssociationEdit& edit) const {
    QList<AssociationType> result;
    QSet<QString> seen;
    for (const AssociationType& type : types) {
        if (seen.contains(type.id())) continue;
        seen.insert(type.id());
        bool changes = false;
        switch (edit.kind) {
            case AssociationEdit::choose:
                // With no snapshot, or no handler recorded for the type, the choice counts as a
                // change.
                changes = !snapshot_ || !snapshot_->current.contains(type.id()) ||
                          snapshot_->current.value(type.id()).id != edit.application.id;
                break;
            case AssociationEdit::assign:
                changes = !isOurs(type);
                break;
            case AssociationEdit::restore:
                changes = isOurs(type);
                break;
        }
        if (changes) result << type;
    }
    return result;
}

QHash<QString, QString> HalvernAssociationStore::backups() const {
    QHash<QString, QString> map;
    const QJsonValue value = defaults_->value(backupKey);
    if (!value.isObject()) return map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) return {};  // not a dictionary of strings: no backups at all
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

std::optional<QString> HalvernAssociationStore::previousID(const AssociationType& type) const {
    const QHash<QString, QString> map = backups();
    if (auto it = map.constFind(type.id()); it != map.constEnd()) return *it;
    return std::nullopt;
}

// Rewrites the whole dictionary, with no id meaning that the entry is removed. If backups()
// rejects the stored value, the map starts empty and the rewrite replaces that value.
void HalvernAssociationStore::remember(const AssociationType& type,
                                       const std::optional<QString>& applicationId) {
    QHash<QString, QString> map = backups();
    if (applicationId)
        map.insert(type.id(), *applicationId);
    else
        map.remove(type.id());
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) object.insert(it.key(), it.value());
    defaults_->set(backupKey, object);
}

void HalvernAssociationStore::showSuccess(const QString& text) {
    successTimer_.stop();
    message_ = text;
    // Kept beside the message so that the timer can recognise its own text later. Stopping and
    // starting the timer gives a repeated success its full display time.
    successText_ = text;
    successTimer_.start();
    emit changed();
}

void HalvernAssociationStore::clearMessage() {
    // A running change reports through the same message, so it is not cleared from outside.
    if (progress_) return;
    successTimer_.stop();
    if (message_.isEmpty()) return;
    message_.clear();
    emit changed();
}

// Sets a flag that step() reads before it takes the next type. A type already being written or
// confirmed is finished first, and earlier changes are not undone.
void HalvernAssociationStore::stop() {
    if (!progress_ || progress_->stopping) return;
    progress_->stopping = true;
    emit changed();
}

// Two missing handlers are equal, and one missing handler is not equal to any application. Only
// ids are compared, so a renamed or moved entry still counts as the same.
bool HalvernAssociationStore::sameHandler(const std::optional<AssociationApplication>& a,
                                          const std::optional<AssociationApplication>& b) {
    if (!a || !b) return !a && !b;
    return a->id == b->id;
}

// Refuses with done(false), called before it returns, when the store is busy, has no target or
// snapshot, or has nothing to change. Otherwise `done` comes later, from finish().
void HalvernAssociationStore::apply(const QList<AssociationType>& types, const AssociationEdit& edit,
                                    const QHash<QString, AssociationApplication>& restoreTo,
                                    std::function<void(bool)> done) {
    if (busy() || !target_ || !snapshot_) {
        if (done) done(false);
        return;
    }
    const QList<AssociationType> todo = pending(types, edit);
    if (todo.isEmpty()) {
        if (done) done(false);
        return;
    }
    successTimer_.stop();
    auto run = std::make_shared<Run>();
    run->types = todo;
    run->edit = edit;
    run->restoreTo = restoreTo;
    run->done = std::move(done);
    // Copied so that step() can notice a handler that something else changed after the user saw
    // this state.
    run->expected = snapshot_->current;
    progress_ = Progress{0, int(todo.size()), false};
    message_.clear();
    emit changed();
    // Deferred to the event loop, so apply() returns and the progress can be shown before the
    // first write.
    QTimer::singleShot(0, this, [this, run] { step(run); });
}

// Handles one type: find the wanted application, check that the system still looks as expected,
// save the backup, write, then confirm. Each path leads to the next step or to finish(); a path
// that did neither would leave progress_ set.
void HalvernAssociationStore::step(const std::shared_ptr<Run>& run) {
    // Tested before the stop flag, so a stop requested during the last type does not turn a
    // completed run into a failure.
    if (run->index >= run->types.size()) return finish(run);
    if (progress_->stopping) {
        run->reason = halvernText(QStringLiteral("已停止"));
        return finish(run);
    }
    const AssociationType& type = run->types[run->index];
    auto fail = [&](const QString& key) {
        run->reason = type.label() + QStringLiteral(" · ") + halvernText(key);
        finish(run);
    };
    auto next = [&] {
        ++progress_->completed;
        ++run->index;
        emit changed();
        QTimer::singleShot(0, this, [this, run] { step(run); });
    };
    const std::optional<AssociationApplication> current = system_->current(type.type);
    std::optional<AssociationApplication> wanted;
    switch (run->edit.kind) {
        case AssociationEdit::choose:
            wanted = run->edit.application;
            break;
        case AssociationEdit::assign:
            wanted = *target_;
            break;
        case AssociationEdit::restore: {
            // Giving a type back makes sense only while we still hold it; otherwise the write
            // would override a handler set elsewhere.
            if (!current || current->id != target_->id)
                return fail(QStringLiteral("系统打开方式已变化，请核对后重试。"));
            if (auto chosen = run->restoreTo.constFind(type.id()); chosen != run->restoreTo.constEnd()) {
                if (chosen->id == target_->id) return fail(QStringLiteral("所选应用已不可用。"));
                wanted = *chosen;
            } else if (const auto backup = previousID(type)) {
                for (const AssociationApplication& app : choices(type))
                    if (app.id == *backup) {
                        wanted = app;
                        break;
                    }
            }
            if (!wanted) {
                // Not a failure: the remaining types are still restored, and finish() reports the
                // number left over.
                ++run->missing;
                return next();
            }
            break;
        }
    }
    // Comes before the comparison with the snapshot, so an outside change that already gave the
    // wanted result is accepted. It is not counted as changed.
    if (current && current->id == wanted->id) return next();
    const auto expected = run->expected.constFind(type.id());
    const std::optional<AssociationApplication> expectedHandler =
        expected == run->expected.constEnd() ? std::nullopt : std::optional(*expected);
    // The handler differs from what the snapshot showed, so the run stops rather than overwrite
    // someone else's choice.
    if (!sameHandler(current, expectedHandler))
        return fail(QStringLiteral("系统打开方式已变化，请核对后重试。"));
    const bool toTarget = wanted->id == target_->id;
    // choices() leaves the target out, so this check would reject every takeover if it were not
    // skipped for the target.
    if (!toTarget) {
        const QList<AssociationApplication> offered = choices(type);
        if (std::none_of(offered.begin(), offered.end(),
                         [&](const auto& app) { return app.id == wanted->id; }))
            return fail(QStringLiteral("所选应用已不可用。"));
    }
    run->wanted = *wanted;
    run->oldBackup = previousID(type);
    // Saved before the write, so the previous handler is already on record when we become the
    // default. The check above has ruled out that `current` is the target, so our own id is not
    // stored as a backup. With no current handler, an old entry is removed.
    if (toTarget) remember(type, current ? std::optional(current->id) : std::nullopt);
    try {
        system_->set(*wanted, type.type);
    } catch (const AssociationError& error) {
        return afterType(run, error.message());
    } catch (const std::exception& error) {
        return afterType(run, QString::fromStdString(error.what()));
    }
    confirm(run, 0);
}

// Reads the system back because a successful write does not mean that the new handler is in
// effect. The first reading is immediate and each delay allows one more, so n delays give n + 1
// readings; the bound also keeps `attempt` a valid index.
void HalvernAssociationStore::confirm(const std::shared_ptr<Run>& run, int attempt) {
    const AssociationType& type = run->types[run->index];
    const auto reading = system_->current(type.type);
    if (reading && reading->id == run->wanted.id) return afterType(run, QString());
    if (attempt >= int(std::size(confirmationDelaysMs)))
        return afterType(run, halvernText(QStringLiteral("系统尚未采用新的打开方式。")));
    QTimer::singleShot(confirmationDelaysMs[attempt], this,
                       [this, run, attempt] { confirm(run, attempt + 1); });
}

// Closes one type, with an empty `failure` meaning success. A failure ends the run, leaving the
// types already changed as they are.
void HalvernAssociationStore::afterType(const std::shared_ptr<Run>& run, const QString& failure) {
    const AssociationType& type = run->types[run->index];
    const bool toTarget = run->wanted.id == target_->id;
    if (failure.isEmpty()) {
        // The type has been given away, so its backup has served its purpose.
        if (!toTarget) remember(type, std::nullopt);
        ++run->changed;
        ++progress_->completed;
        ++run->index;
        emit changed();
        QTimer::singleShot(0, this, [this, run] { step(run); });
        return;
    }
    if (toTarget) {
        const auto now = system_->current(type.type);
        // Puts the earlier backup back only if the takeover really did not happen. If the system
        // names us despite the error, the new backup is the right one and stays.
        if (!now || now->id != target_->id) remember(type, run->oldBackup);
    }
    run->reason = type.label() + QStringLiteral(" · ") + failure;
    finish(run);
}

// Reads the system first, while progress_ is still set, so the summary appears together with the
// resulting state.
void HalvernAssociationStore::finish(const std::shared_ptr<Run>& run) {
    read([this, run] {
        QString summary = halvernPlural(QStringLiteral("已更改 %lld 个系统类型。"), qlonglong(run->changed));
        if (run->missing > 0)
            summary += QLatin1Char(' ') +
                       halvernPlural(QStringLiteral("%lld 个类型没有可恢复的应用，可在详情中另选。"),
                                     qlonglong(run->missing));
        if (!run->reason.isEmpty()) summary += QLatin1Char(' ') + run->reason;
        // A run with missing types is no success even without a reason: 2 changed and 1 missing
        // gives done(false), and the message stays up instead of being cleared by the timer.
        const bool success = run->reason.isEmpty() && run->missing == 0;
        progress_.reset();
        if (success) {
            showSuccess(summary);
        } else {
            message_ = summary;
            emit changed();
        }
        // Last, so that the callback can replace the message set above, as remove() does, or start
        // another change.
        if (run->done) run->done(success);
    });
}

// Reads a fresh snapshot, then gathers the choices in a second background task. `done` must be
// callable; it receives no plan when the store is busy, there is nothing to give back, or the work
// is cancelled or fails.
std::shared_ptr<TaskHandle> HalvernAssociationStore::prepareRemoval(
    const AssociationGroup& group, std::function<void(std::optional<AssociationRemoval>)> done) {
    tessiva::CancellationToken token;
    auto handle = std::make_shared<TaskHandle>(token);
    if (progress_ || refreshing_ || !target_) {
        handle->markFinished();
        done(std::nullopt);
        return handle;
    }
    // Held over both stages, which is why read() is called instead of refresh(): refresh() would
    // clear the flag between them.
    refreshing_ = true;
    emit changed();
    // The single way out once the flag is set. Every later path has to go through it, or the store
    // would stay marked as refreshing.
    auto end = [this, handle, done](std::optional<AssociationRemoval> plan) {
        refreshing_ = false;
        emit changed();
        handle->markFinished();
        done(std::move(plan));
    };
    read([this, group, token, end] {
        const QList<AssociationType> types = pending(items(group), AssociationEdit::restoreBackup());
        // A non-empty list also proves that target_ is set, since isOurs() is false without it;
        // the task below dereferences it.
        if (types.isEmpty() || token.isCancelled()) return end(std::nullopt);
        detachThen(
            [types, backups = backups(), targetId = target_->id, system = system_, token] {
                return AssociationRemoval::choicesFor(types, backups, targetId, *system, token);
            },
            this,
            [this, group, token, end](TaskOutcome<QList<AssociationRemoval::Choice>> outcome) {
                if (token.isCancelled() || !outcome.succeeded()) return end(std::nullopt);
                AssociationRemoval plan;
                plan.group = group;
                plan.choices = outcome.get();
                // Based on the editable types alone, because types without an application to go to
                // will not change.
                plan.linked = outside(plan.editableTypes(), group.extensions);
                end(plan);
            });
    });
    return handle;
}

// Carries out a plan the user has seen, but only if a new snapshot still matches it. A mismatch
// changes nothing and asks the user to look again.
void HalvernAssociationStore::remove(const AssociationRemoval& plan,
                                     const QHash<QString, QString>& selections,
                                     std::function<void(bool)> done) {
    if (busy()) return done(false);
    const auto destinations = plan.destinations(selections);
    if (!destinations) return done(false);
    refresh([this, plan, destinations = *destinations, done] {
        // Another change may have begun, or the refresh may have been turned away, so the state is
        // checked again.
        if (busy()) return done(false);
        QList<AssociationType> giveBack;
        for (const AssociationType& type : items(plan.group)) {
            if (!destinations.contains(type.id())) continue;
            // snapshot_ is set whenever this loop body runs, because items() is empty without one.
            const auto current = snapshot_->current.constFind(type.id());
            if (current != snapshot_->current.constEnd() && target_ && current->id == target_->id)
                giveBack << type;
        }
        const QList<AssociationType> editable = plan.editableTypes();
        // A smaller count means that a type in the plan has left the group or is no longer ours.
        // The loop below catches a type that now covers other suffixes.
        bool stale = giveBack.size() != editable.size();
        for (const AssociationType& type : giveBack) {
            const auto match = std::find_if(editable.begin(), editable.end(),
                                            [&](const AssociationType& t) { return t.id() == type.id(); });
            if (match == editable.end() || match->extensions != type.extensions) stale = true;
        }
        // Suffixes outside the group were shown as part of the plan, so a different set needs a
        // new look. Both lists come sorted from outside().
        if (!stale && outside(giveBack, plan.group.extensions) != plan.linked) stale = true;
        if (stale) {
            message_ = halvernText(QStringLiteral("打开方式已变化，请重新点「取消关联」查看。"));
            emit changed();
            return done(false);
        }
        // Passing the destinations makes step() use the user's choices instead of the stored
        // backups.
        apply(giveBack, AssociationEdit::restoreBackup(), destinations,
              [this, plan, destinations, giveBack, done](bool ok) {
                  if (ok) {
                      const QStringList still = associatedExtensions(plan.group);
                      QSet<QString> ids;
                      for (const AssociationApplication& app : destinations) ids.insert(app.id);
                      // Types left out of the plan, such as those with no other application, can
                      // still be ours. This text differs from successText_, so the timer started
                      // by finish() leaves it standing.
                      if (!still.isEmpty()) {
                          message_ = halvernFormat(QStringLiteral("已取消可更改的关联。%@ 仍由 QOLMA 打开。"),
                                                   associationSuffixes(still));
                          // The other branches notify through showSuccess(); this one sets the
                          // message directly and has to do it here.
                          emit changed();
                      } else if (ids.size() == 1) {
                          showSuccess(halvernFormat(QStringLiteral("%@ 现在由「%@」打开。"),
                                                    plan.suffixes(giveBack), destinations.begin()->name));
                      } else {
                          showSuccess(halvernFormat(QStringLiteral("已取消 %@ 的关联。"),
                                                    halvernText(plan.group.title)));
                      }
                  }
                  done(ok);
              });
    });
}

}  // namespace halvern
