#pragma once
// An association system that answers from tables, for the snapshot, the store and the
// removal: types per suffix, handlers and choices per type, and a `set` that takes effect
// after a number of read-backs, never, or fails.
#include <QHash>
#include <mutex>
#include <thread>

#include "associations/AssociationSystem.h"

namespace assoctest {

using halvern::AssociationApplication;

inline AssociationApplication app(const QString& id, const QString& name = {}) {
    return AssociationApplication(id, name.isEmpty() ? id : name, "/apps/" + id + ".desktop");
}

class ScriptedSystem : public halvern::AssociationSystem {
public:
    QHash<QString, QString> types;                          // suffix -> type
    QHash<QString, QStringList> declared;                   // type -> suffixes
    QHash<QString, QList<AssociationApplication>> offered;  // type -> choices
    int readsBeforeAdopted = 0;  // current() answers the old handler this many times after set
    bool neverAdopt = false;
    QString failWith;       // set() throws this
    int slowCurrentMs = 0;  // each current() read takes this long

    void setCurrent(const QString& type, const std::optional<AssociationApplication>& app) {
        std::lock_guard lock(mutex_);
        if (app)
            current_.insert(type, *app);
        else
            current_.remove(type);
    }
    QStringList setCalls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::optional<QString> typeFor(const QString& suffix) const override {
        if (auto it = types.constFind(suffix); it != types.constEnd()) return *it;
        return std::nullopt;
    }
    QStringList declaredSuffixes(const QString& type) const override { return declared.value(type); }
    std::optional<AssociationApplication> current(const QString& type) const override {
        if (slowCurrentMs) std::this_thread::sleep_for(std::chrono::milliseconds(slowCurrentMs));
        std::lock_guard lock(mutex_);
        if (auto pending = pending_.find(type); pending != pending_.end()) {
            if (pending->second.reads-- <= 0) {
                current_.insert(type, pending->second.app);
                pending_.erase(pending);
            }
        }
        if (auto it = current_.constFind(type); it != current_.constEnd()) return *it;
        return std::nullopt;
    }
    QList<AssociationApplication> choices(const QString& type) const override { return offered.value(type); }
    void set(const AssociationApplication& application, const QString& type) const override {
        std::lock_guard lock(mutex_);
        calls_ << type + "=" + application.id;
        if (!failWith.isEmpty()) throw halvern::AssociationError(failWith);
        if (neverAdopt) return;
        pending_[type] = Pending{application, readsBeforeAdopted};
    }

private:
    struct Pending {
        AssociationApplication app;
        int reads = 0;
    };
    mutable std::mutex mutex_;
    mutable QHash<QString, AssociationApplication> current_;
    mutable std::map<QString, Pending> pending_;
    mutable QStringList calls_;
};

}  // namespace assoctest
