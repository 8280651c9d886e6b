// The store's change loop, backups and messages, and giving groups back, on a scripted
// system.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>

#include "ScriptedSystem.h"
#include "associations/HalvernAssociationStore.h"
#include "foundation/Defaults.h"
#include "support/qt/EventLoop.h"
#include "support/qt/QtPrinting.h"

using namespace halvern;
using assoctest::app;
using assoctest::ScriptedSystem;

namespace {

// Backups hold the id ("alpha") while messages show the name ("Alpha Archiver"). The two differ
// here, so mixing them up would fail a comparison.
const AssociationApplication ours = app("orvane-halvern", "QOLMA");
const AssociationApplication alpha = app("alpha", "Alpha Archiver");
const AssociationApplication beta = app("beta", "Beta");

// Three types in one group (zip, 7z, tar) and a second group sharing the zip type (zipx).
struct Fixture {
    // Shared with the store through the options, so a test can rewrite the script after the store
    // has been built.
    std::shared_ptr<ScriptedSystem> system = std::make_shared<ScriptedSystem>();
    // Has to stay above defaults, whose initialiser asks this folder for its path; members are
    // built in the order they are declared.
    QTemporaryDir folder;
    Defaults defaults{folder.filePath("settings.json")};
    QVariantMap info;
    // The store is given a plain pointer to defaults. Declared after it, the store is destroyed
    // first and the pointer stays valid for the store's whole life.
    std::unique_ptr<HalvernAssociationStore> store;
    AssociationGroup common{"common", "常用格式", {"zip", "7z", "tar"}};

    // Passing false leaves options.target empty while targetGiven stays true, which is how a test
    // gets a store that has no application to assign.
    explicit Fixture(bool withTarget = true) {
        // Four suffixes lead to three types, because zip and zipx both answer t/zip. Changing zip
        // therefore changes zipx as well, and the outside and linked checks depend on that.
        system->types = {{"zip", "t/zip"}, {"zipx", "t/zip"}, {"7z", "t/7z"}, {"tar", "t/tar"}};
        for (const char* type : {"t/zip", "t/7z", "t/tar"}) {
            // ours is offered for each type but handles none of them at first, so after a refresh
            // all three types can be taken over from alpha.
            system->offered.insert(type, {alpha, beta, ours});
            system->setCurrent(type, alpha);
        }
        info.insert("TessivaAssociationCatalog",
                    QVariantList{QVariantMap{
                        {"id", "common"},
                        {"title", "常用格式"},
                        {"groups", QVariantList{QVariantMap{{"id", "common"},
                                                            {"title", "常用格式"},
                                                            {"extensions", QStringList{"zip", "7z", "tar"}}},
                                                QVariantMap{{"id", "zipx"},
                                                            {"title", "ZIPX"},
                                                            {"extensions", QStringList{"zipx"}}}}}}});
        AssociationStoreOptions options;
        options.documentInfo = info;
        options.system = system;
        options.targetGiven = true;
        if (withTarget) options.target = ours;
        options.defaults = &defaults;
        store = std::make_unique<HalvernAssociationStore>(options);
    }
    // Runs the event loop until the store calls back. Tests that change the script and want the
    // store to see it must call this again, since the store answers from its last snapshot.
    void refresh() {
        bool done = false;
        store->refresh([&] { done = true; });
        EXPECT_TRUE(qttest::waitFor([&] { return done; }));
    }
    // Starts a change and waits for its end. The result stays empty if the callback never comes,
    // and an empty optional equals neither true nor false, so a timeout can't pass as a refusal.
    std::optional<bool> apply(const QList<AssociationType>& types, const AssociationEdit& edit,
                              const QHash<QString, AssociationApplication>& restoreTo = {}) {
        std::optional<bool> result;
        store->apply(types, edit, restoreTo, [&](bool ok) { result = ok; });
        EXPECT_TRUE(qttest::waitFor([&] { return result.has_value(); }));
        return result;
    }
    // Follows the suffix order of the group: index 0 is t/zip, 1 is t/7z and 2 is t/tar. Tests
    // pick single types by these positions.
    QList<AssociationType> types() { return store->items(common); }
    // Read anew from the settings at each call; a missing key gives an empty object.
    QJsonObject backups() { return defaults.value(HalvernAssociationStore::backupKey).toObject(); }
};

}  // namespace

TEST(AssociationStore, ApplyRefusesWithoutChangingAnything) {
    {
        Fixture f;
        EXPECT_EQ(f.apply({{"t/zip", {"zip"}}}, AssociationEdit::assignTarget()), false);  // no snapshot yet
        f.refresh();
        // Not waited for, so the apply on the next line meets a refresh that is still under way.
        f.store->refresh();  // a refresh running
        EXPECT_EQ(f.apply(f.types(), AssociationEdit::assignTarget()), false);
        // Lets the refresh finish before the fixture and its scripted system go out of scope.
        EXPECT_TRUE(qttest::waitFor([&] { return !f.store->busy(); }));
    }
    {
        Fixture f(false);
        f.refresh();
        EXPECT_EQ(f.apply(f.types(), AssociationEdit::assignTarget()), false);  // no target
    }
    Fixture f;
    // With ours already handling all types and no backup stored, both edits have nothing to do:
    // there is no application to restore and no type left to assign.
    for (const char* type : {"t/zip", "t/7z", "t/tar"}) f.system->setCurrent(type, ours);
    f.refresh();
    EXPECT_EQ(f.apply(f.types(), AssociationEdit::restoreBackup()), false);  // nothing to restore from
    const QString kept = f.store->message();
    EXPECT_EQ(f.apply(f.types(), AssociationEdit::assignTarget()), false);  // nothing pending
    // An assignment with nothing pending returns false but leaves the text of the earlier restore
    // standing, instead of replacing it with a count of zero.
    EXPECT_EQ(f.store->message(), kept);
    EXPECT_TRUE(f.system->setCalls().isEmpty());
}

TEST(AssociationStore, TakingOverBacksUpAndConfirms) {
    Fixture f;
    // current() gives the old handler for two reads after set and the new one on the third, so
    // success needs repeated read-backs; a single check after set would report a failure.
    f.system->readsBeforeAdopted = 2;  // adopted on the second wait
    // Without a handler there is no id to back up for tar. The entry "stale" must then go, or a
    // later restore would follow a value that has nothing to do with this takeover.
    f.system->setCurrent("t/tar", std::nullopt);
    f.defaults.set(HalvernAssociationStore::backupKey, QJsonObject{{"t/tar", "stale"}});
    f.refresh();
    QList<AssociationType> twice = f.types();
    twice << twice.first();
    EXPECT_EQ(f.apply(twice, AssociationEdit::assignTarget()), true);
    EXPECT_EQ(f.system->setCalls().size(), 3);  // the type given twice once
    EXPECT_EQ(f.store->message(), "已更改 3 个系统类型。");
    EXPECT_EQ(f.backups(), (QJsonObject{{"t/zip", "alpha"}, {"t/7z", "alpha"}}));  // stale tar backup gone
    EXPECT_EQ(f.store->coverage(f.common), (AssociationCoverage{3, 3, 0}));
}

// Covers both ways a takeover can fail: set() throws, or set() returns normally and the read-backs
// keep showing alpha. The second can only be noticed by reading back.
TEST(AssociationStore, AFailedTakeOverPutsTheOldBackupBack) {
    for (const bool fails : {true, false}) {
        Fixture f;
        // The current handler is alpha, so a takeover would store alpha over this beta. Finding
        // beta again at the end shows that a failure undoes the backup too.
        f.defaults.set(HalvernAssociationStore::backupKey, QJsonObject{{"t/zip", "beta"}});
        if (fails)
            f.system->failWith = "无法更改默认应用：~/.config/mimeapps.list 是只读文件，未作更改。";
        else
            f.system->neverAdopt = true;
        f.refresh();
        EXPECT_EQ(f.apply({f.types()[0]}, AssociationEdit::assignTarget()), false);
        // The text is the count of changed types, then the suffix and the reason for the failed
        // one. The system's own error text is passed on unaltered.
        EXPECT_EQ(f.store->message(),
                  "已更改 0 个系统类型。 .zip · " +
                      (fails ? f.system->failWith : QString("系统尚未采用新的打开方式。")));
        EXPECT_EQ(f.backups(), (QJsonObject{{"t/zip", "beta"}}));
    }
}

TEST(AssociationStore, RestoreAndItsProblems) {
    Fixture f;
    for (const char* type : {"t/zip", "t/7z", "t/tar"}) f.system->setCurrent(type, ours);
    // Each type takes another path: zip has a backup that is offered and goes to beta, 7z has one
    // that is not among its choices, and tar has none. That makes one change and two types without
    // an application, and the result is false although zip succeeded.
    f.defaults.set(HalvernAssociationStore::backupKey,
                   QJsonObject{{"t/zip", "beta"}, {"t/7z", "uninstalled"}});
    f.refresh();
    EXPECT_EQ(f.apply(f.types(), AssociationEdit::restoreBackup()), false);
    EXPECT_EQ(f.store->message(), "已更改 1 个系统类型。 2 个类型没有可恢复的应用，可在详情中另选。");
    // The zip entry is used up by its restore. The 7z entry stays, since nothing was restored from
    // it.
    EXPECT_EQ(f.backups(), (QJsonObject{{"t/7z", "uninstalled"}}));
    // Another program took a type meanwhile.
    f.system->setCurrent("t/7z", alpha);
    // All three types are passed, but only 7z has an entry in restoreTo, and only 7z appears in
    // the message.
    EXPECT_EQ(f.apply(f.types(), AssociationEdit::restoreBackup(), {{"t/7z", beta}}), false);
    EXPECT_EQ(f.store->message(), "已更改 0 个系统类型。 .7z · 系统打开方式已变化，请核对后重试。");
    // A backup value that is not a dictionary of strings is no backup, and is replaced.
    f.defaults.set(HalvernAssociationStore::backupKey, QJsonObject{{"t/tar", 3}});
    EXPECT_FALSE(f.store->previousID(f.types()[2]));
}

// Stopping lets the type in progress finish and be counted, then ends before the next set(). The
// result is false even though no type failed.
TEST(AssociationStore, StopEndsBeforeTheNextType) {
    Fixture f;
    f.refresh();
    // Set after the refresh so that only the change is slowed. The read-back following each set()
    // now takes at least 60 ms, which leaves time to stop between the second and third type.
    f.system->slowCurrentMs = 60;
    std::optional<bool> result;
    // Called on the store directly, because the fixture's apply() would only return once the
    // change had ended.
    f.store->apply(f.types(), AssociationEdit::assignTarget(), {}, [&](bool ok) { result = ok; });
    ASSERT_TRUE(qttest::waitFor([&] { return f.system->setCalls().size() == 2; }));
    f.store->stop();
    f.store->clearMessage();  // ignored while the change runs
    ASSERT_TRUE(qttest::waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(f.store->message(), "已更改 2 个系统类型。 已停止");
    EXPECT_EQ(f.system->setCalls().size(), 2);
}

// Each step takes a different type, since one already taken over has nothing pending and would
// return false.
TEST(AssociationStore, SuccessMessageClearsItselfUnlessReplaced) {
    Fixture f;
    f.refresh();
    EXPECT_EQ(f.apply({f.types()[0]}, AssociationEdit::assignTarget()), true);
    EXPECT_FALSE(f.store->message().isEmpty());
    EXPECT_TRUE(qttest::waitFor([&] { return f.store->message().isEmpty(); },
                                HalvernAssociationStore::successMs + 2000));
    // Replaced by a failure: kept.
    EXPECT_EQ(f.apply({f.types()[1]}, AssociationEdit::assignTarget()), true);
    f.system->neverAdopt = true;
    EXPECT_EQ(f.apply({f.types()[2]}, AssociationEdit::assignTarget()), false);
    const QString failure = f.store->message();
    // Waits longer than the timer of the preceding success. If that timer were still able to clear
    // the text, the failure would be gone by now.
    qttest::spin(HalvernAssociationStore::successMs + 300);
    EXPECT_EQ(f.store->message(), failure);
}

TEST(AssociationStore, QueriesOverTheSnapshot) {
    Fixture f;
    // t/zip declares zip, zipx and jar, and the group lists only zip of these. The other two come
    // back sorted as jar, zipx. t/7z declares nothing, so it adds no outside suffix.
    f.system->declared.insert("t/zip", {"zip", "zipx", "jar"});
    f.system->types.insert("jar", "t/zip");
    f.system->offered.insert("t/7z", {beta, ours});
    f.refresh();
    EXPECT_EQ(f.store->outside(f.types(), f.common.extensions), QStringList({"jar", "zipx"}));
    EXPECT_TRUE(f.store->outside({f.types()[1]}, f.common.extensions).isEmpty());
    // Only ours is left out of the choices; alpha stays although it is the current handler.
    EXPECT_EQ(f.store->choices(f.types()[0]), QList<AssociationApplication>({alpha, beta}));
    std::optional<QList<AssociationApplication>> common;
    // An alternative must be offered for all given types. zip and tar offer alpha and beta, 7z
    // offers only beta apart from ours, so beta remains.
    f.store->commonAlternatives(f.types(), [&](QList<AssociationApplication> apps) { common = apps; });
    ASSERT_TRUE(qttest::waitFor([&] { return common.has_value(); }));
    EXPECT_EQ(*common, QList<AssociationApplication>({beta}));
    // Cleared so that the next wait can't be met by the earlier answer.
    common.reset();
    f.store->commonAlternatives({}, [&](QList<AssociationApplication> apps) { common = apps; });
    ASSERT_TRUE(qttest::waitFor([&] { return common.has_value(); }));
    EXPECT_TRUE(common->isEmpty());
}

TEST(AssociationRemoval, Grouping) {
    ScriptedSystem system;
    const AssociationApplication gamma = app("gamma");
    system.offered = {
        {"a", {alpha, beta, ours}}, {"b", {beta, alpha}}, {"c", {alpha, beta}}, {"d", {ours}}, {"e", {}},
        {"f", {gamma, beta}}};
    const QList<AssociationType> types{{"a", {"a"}}, {"b", {"b"}}, {"c", {"c"}},
                                       {"d", {"d"}}, {"e", {"e"}}, {"f", {"f"}}};
    // a and c both had alpha; b has the same candidates in another order than the others
    // without a usable backup; f's backup is not offered any more.
    const auto choices = AssociationRemoval::choicesFor(
        types, {{"a", "alpha"}, {"c", "alpha"}, {"f", "uninstalled"}}, ours.id, system);
    ASSERT_EQ(choices.size(), 4);
    // A choice takes the id of its first type in input order, and selections are keyed by that id.
    EXPECT_EQ(choices[0].id, "a");
    EXPECT_TRUE(choices[0].hasPrevious);
    EXPECT_EQ(choices[0].apps, QList<AssociationApplication>({alpha}));
    EXPECT_EQ(choices[0].types.size(), 2);  // a and c
    EXPECT_EQ(choices[1].id, "b");
    EXPECT_EQ(choices[1].apps, QList<AssociationApplication>({beta, alpha}));
    EXPECT_EQ(choices[2].id, "d");  // d and e: nothing to go to
    EXPECT_EQ(choices[2].types.size(), 2);
    EXPECT_TRUE(choices[2].apps.isEmpty());
    EXPECT_EQ(choices[3].id, "f");
    EXPECT_FALSE(choices[3].hasPrevious);

    AssociationRemoval plan{{"g", "G", {"a", "b", "c", "d", "e", "f"}}, choices, {}};
    EXPECT_FALSE(plan.canRestoreDirectly());
    // A choice with more than one application needs a selection. One missing or unknown selection
    // voids the whole map, so a removal can't be carried out in part.
    EXPECT_FALSE(plan.destinations({{"b", "beta"}}));                 // f undecided
    EXPECT_FALSE(plan.destinations({{"b", "beta"}, {"f", "zeta"}}));  // not one of f's
    const auto map = plan.destinations({{"b", "beta"}, {"f", "gamma"}});
    ASSERT_TRUE(map);
    // c was never selected by name; it gets alpha through the choice it shares with a.
    EXPECT_EQ(map->value("c").id, "alpha");
    // With no application to go to, d is left out of the map without making the map fail.
    EXPECT_FALSE(map->contains("d"));
    EXPECT_EQ(plan.suffixes(plan.editableTypes()), ".a  .b  .c  .f");
    tessiva::CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_TRUE(AssociationRemoval::choicesFor(types, {}, ours.id, system, cancelled).isEmpty());
}

TEST(AssociationRemoval, PrepareAndRemove) {
    Fixture f;
    for (const char* type : {"t/zip", "t/7z", "t/tar"}) f.system->setCurrent(type, ours);
    f.defaults.set(HalvernAssociationStore::backupKey,
                   QJsonObject{{"t/zip", "alpha"}, {"t/7z", "alpha"}, {"t/tar", "alpha"}});
    f.refresh();
    auto prepare = [&] {
        // The outer optional tells whether the callback has come, the inner one whether there is a
        // plan. With a single optional, "no plan" would look like "still waiting".
        std::optional<std::optional<AssociationRemoval>> plan;
        f.store->prepareRemoval(f.common, [&](std::optional<AssociationRemoval> p) { plan = p; });
        EXPECT_TRUE(qttest::waitFor([&] { return plan.has_value(); }));
        EXPECT_FALSE(f.store->refreshing());
        return *plan;
    };
    auto remove = [&](const AssociationRemoval& plan, const QHash<QString, QString>& selections) {
        std::optional<bool> ok;
        f.store->remove(plan, selections, [&](bool r) { ok = r; });
        EXPECT_TRUE(qttest::waitFor([&] { return ok.has_value(); }));
        return *ok;
    };
    auto plan = prepare();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->linked, QStringList({"zipx"}));  // zipx shares the zip type
    // Each type has a backup that is offered, so nothing is left to pick, as the later remove
    // without selections shows. The plan is still not direct, because zipx would change along with
    // zip.
    EXPECT_FALSE(plan->canRestoreDirectly());
    // Another application takes a type between preparing and removing: stale.
    f.system->setCurrent("t/7z", beta);
    EXPECT_FALSE(remove(*plan, {}));
    EXPECT_EQ(f.store->message(), "打开方式已变化，请重新点「取消关联」查看。");
    f.system->setCurrent("t/7z", ours);
    plan = prepare();
    ASSERT_TRUE(plan);
    EXPECT_TRUE(remove(*plan, {}));
    // All three types went to the same application, so the text can name it along with the
    // suffixes.
    EXPECT_EQ(f.store->message(), ".zip  .7z  .tar 现在由「Alpha Archiver」打开。");
    EXPECT_FALSE(prepare());  // nothing of the group is ours any more

    // A cancelled preparation clears refreshing and gives no plan.
    for (const char* type : {"t/zip", "t/7z", "t/tar"}) f.system->setCurrent(type, ours);
    f.refresh();
    std::optional<std::optional<AssociationRemoval>> cancelled;
    // Cancelled before the event loop runs again. The callback still arrives, with an empty plan,
    // so a caller can rely on being answered.
    f.store->prepareRemoval(f.common, [&](std::optional<AssociationRemoval> p) { cancelled = p; })->cancel();
    ASSERT_TRUE(qttest::waitFor([&] { return cancelled.has_value(); }));
    EXPECT_FALSE(*cancelled);
    EXPECT_FALSE(f.store->refreshing());

    // Two destinations without backups: the user picks, and the text names the group.
    f.defaults.remove(HalvernAssociationStore::backupKey);
    // Without backups zip and 7z share {alpha, beta} and form one choice, while tar has only beta
    // and forms its own. Hence two choices, of which one needs a selection.
    f.system->offered.insert("t/tar", {beta, ours});
    plan = prepare();
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->choices.size(), 2);
    EXPECT_FALSE(remove(*plan, {}));  // the zip and 7z choice of two is undecided
    // The key t/zip decides for 7z as well, and tar goes to beta by itself. The refused call above
    // changed nothing, so the same plan is still good.
    EXPECT_TRUE(remove(*plan, {{"t/zip", "alpha"}}));
    EXPECT_EQ(f.store->message(), "已取消 常用格式 的关联。");
}
