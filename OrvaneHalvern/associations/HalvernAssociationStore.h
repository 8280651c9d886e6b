#pragma once
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "associations/AssociationCatalog.h"
#include "associations/AssociationRemoval.h"
#include "associations/AssociationSnapshot.h"
#include "associations/AssociationSystem.h"
#include "platform/DetachedTask.h"

namespace halvern {

class Defaults;

// The change apply makes to each type.
struct AssociationEdit {
    enum Kind { choose, assign, restore };
    Kind kind = assign;
    AssociationApplication application;  // choose only

    static AssociationEdit chooseApplication(AssociationApplication app) { return {choose, std::move(app)}; }
    static AssociationEdit assignTarget() { return {assign, {}}; }
    static AssociationEdit restoreBackup() { return {restore, {}}; }
};

struct AssociationStoreOptions {
    std::optional<QVariantMap> documentInfo;          // none: the compiled-in catalog
    std::shared_ptr<const AssociationSystem> system;  // none: the desktop's
    bool targetGiven = false;                         // false: this application as installed
    std::optional<AssociationApplication> target;
    Defaults* defaults = nullptr;  // none: the application's store
};

// The one model of the associations page and its sheets: the catalog, this application
// (the target), the last snapshot of what the system does, changes type by type with a
// check-and-confirm loop, the backups of the handlers types had before we took them, and
// one status message. Everything lives on the GUI thread; reading the system runs on
// background threads with a shared copy of the system value.
class HalvernAssociationStore : public QObject {
    Q_OBJECT
public:
    struct Progress {
        int completed = 0;
        int total = 0;
        bool stopping = false;
    };

    static inline const QString backupKey = QStringLiteral("Halvern.association.previous.application");
    // The read-back after a change: at once, then after each of these waits.
    static constexpr int confirmationDelaysMs[] = {80, 180, 320};
    // How long a success message stays.
    static constexpr int successMs = 5000;

    explicit HalvernAssociationStore(AssociationStoreOptions options = AssociationStoreOptions(),
                                     QObject* parent = nullptr);
    ~HalvernAssociationStore() override;

    // The application's store, made on first use.
    static HalvernAssociationStore& shared();

    const QList<AssociationSection>& sections() const { return sections_; }
    const std::optional<AssociationApplication>& target() const { return target_; }
    const std::optional<AssociationSnapshot>& snapshot() const { return snapshot_; }
    bool refreshing() const { return refreshing_; }
    const std::optional<Progress>& progress() const { return progress_; }
    const QString& message() const { return message_; }
    bool busy() const { return progress_ || refreshing_; }
    const AssociationSystem& system() const { return *system_; }

    // Reads a new snapshot unless busy; `done` runs when it is in place (or at once).
    void refresh(std::function<void()> done = {});

    QList<AssociationType> items(const AssociationGroup& group) const;
    AssociationCoverage coverage(const AssociationGroup& group) const;
    QStringList associatedExtensions(const AssociationGroup& group) const;
    bool isOurs(const AssociationType& type) const;
    // The system's choices for the type without the target.
    QList<AssociationApplication> choices(const AssociationType& type) const;
    // Applications other than the target that open every given type, in the first type's order.
    std::shared_ptr<TaskHandle> commonAlternatives(const QList<AssociationType>& types,
                                                   std::function<void(QList<AssociationApplication>)> done);
    // Suffixes outside `scope` that share a type with the given types, sorted.
    QStringList outside(const QList<AssociationType>& types, const QStringList& scope) const;
    // The types the edit would still change (each id once, in order).
    QList<AssociationType> pending(const QList<AssociationType>& types, const AssociationEdit& edit) const;
    std::optional<QString> previousID(const AssociationType& type) const;

    // Performs the edit on the pending types; `done(true)` only for a complete success.
    void apply(const QList<AssociationType>& types, const AssociationEdit& edit,
               const QHash<QString, AssociationApplication>& restoreTo, std::function<void(bool)> done);
    // Asks a running change to stop before its next type.
    void stop();
    // Empties the message when no change runs.
    void clearMessage();

    // Giving a group back: a plan of where its types go, or none (busy, no target, nothing
    // of the group is ours, or cancelled through the handle).
    std::shared_ptr<TaskHandle> prepareRemoval(const AssociationGroup& group,
                                               std::function<void(std::optional<AssociationRemoval>)> done);
    // Carries a plan out after a fresh read; false when stale, undecided or busy.
    void remove(const AssociationRemoval& plan, const QHash<QString, QString>& selections,
                std::function<void(bool)> done);

signals:
    // Any published field changed.
    void changed();

private:
    struct Run;

    void read(std::function<void()> done);
    QHash<QString, QString> backups() const;
    void remember(const AssociationType& type, const std::optional<QString>& applicationId);
    void showSuccess(const QString& text);
    void step(const std::shared_ptr<Run>& run);
    void confirm(const std::shared_ptr<Run>& run, int attempt);
    void afterType(const std::shared_ptr<Run>& run, const QString& failure);
    void finish(const std::shared_ptr<Run>& run);
    static bool sameHandler(const std::optional<AssociationApplication>& a,
                            const std::optional<AssociationApplication>& b);

    QList<AssociationSection> sections_;
    std::optional<AssociationApplication> target_;
    std::shared_ptr<const AssociationSystem> system_;
    Defaults* defaults_;
    std::optional<AssociationSnapshot> snapshot_;
    bool refreshing_ = false;
    std::optional<Progress> progress_;
    QString message_;
    QTimer successTimer_;
    QString successText_;
};

}  // namespace halvern
