#pragma once
// Recorders and fakes for the model's extraction, member and JAR-switch
// tests: a controller that records what the model asks of the window, an
// opener that records instead of opening, a scripted JAR session, and a
// fixture that puts every replaced hook back afterwards.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "LayoutFixtures.h"
#include "WorkspaceFixtures.h"
#include "foundation/Defaults.h"
#include "platform/DetachedTask.h"
#include "platform/Presenter.h"
#include "support/qt/ScriptedPresenter.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"

namespace members {

class MemberController : public fixtures::RecordingController {
public:
    void preview(const QString& file) override { previewed << file; }
    // Notes the request, then passes the mode back to the model, as a window that really changed
    // size would. With no model set, the request is only recorded.
    void setMini(bool mini, bool positionNearPointer) override {
        miniRequests.emplace_back(mini, positionNearPointer);
        if (model) model->setMini(mini);
    }
    void closeAutomatically() override { ++closed; }

    halvern::WorkspaceModel* model = nullptr;
    QStringList previewed;
    std::vector<std::pair<bool, bool>> miniRequests;
    int closed = 0;
};

class RecordingOpener : public halvern::Opener {
public:
    // The file is noted before the outcome is returned, so openings made to fail through `succeed`
    // are listed too.
    bool open(const QString& file) override {
        opened << file;
        return succeed;
    }
    QStringList opened;
    bool succeed = true;
};

// A JAR session whose state the test sets and reads.
class FakeJavaSession : public halvern::WorkspaceJavaSession {
public:
    bool browsing() const override { return browsing_; }
    void setBrowsing(bool value) override { browsing_ = value; }
    bool hasReaderPage() const override { return readerPage; }
    halvern::JavaLayout layout() const override { return layout_; }
    void setLayout(halvern::JavaLayout value) override { layout_ = value; }
    QString query() const override { return query_; }
    bool hasClasses() const override { return classes; }
    // Keeps the whole history in `filters` but only the newest text as the query: after "a" and
    // "ab", `filters` has both and query() gives "ab". `matched` stays as it was, so the test must
    // set the result itself.
    void filter(const QString& text) override {
        filters << text;
        query_ = text;
    }
    void stop(bool) override { ++stops; }
    QSet<QString> fileSelection() const override { return fileSelection_; }
    void setFileSelection(QSet<QString> value) override { fileSelection_ = std::move(value); }
    bool leftWithoutSelection() const override { return leftWithoutSelection_; }
    void setLeftWithoutSelection(bool value) override { leftWithoutSelection_ = value; }
    QSet<QString> matchedPaths() const override { return matched; }
    // Holds the callback without running it; the test calls `returnStep` to act out the return to
    // the list. A second open replaces the first one's callback.
    void open(const QString& path, std::function<void()> onReturnToList) override {
        openedPaths << path;
        returnStep = std::move(onReturnToList);
    }
    // The comparison is case-sensitive and the folder must start the path: "conf/app.yml" passes,
    // "app.YML" and "lib/META-INF/services/x" do not.
    bool supportsText(const QString& path) const override {
        return path.endsWith(QLatin1String(".yml")) || path.startsWith(QLatin1String("META-INF/services/"));
    }

    bool browsing_ = false;
    bool readerPage = false;
    bool classes = true;
    halvern::JavaLayout layout_ = halvern::JavaLayout::packages;
    QString query_;
    QSet<QString> fileSelection_;
    bool leftWithoutSelection_ = false;
    QSet<QString> matched;
    QStringList filters;
    QStringList openedPaths;
    std::function<void()> returnStep;
    int stops = 0;
};

// A model on the real worker with every outside piece recorded.
class MemberModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ArchiveClient_setWorker();
        // This copy must come before the assignments below, which go through a reference to the
        // shared hooks.
        savedMembers = halvern::memberServices();
        auto& hooks = halvern::memberServices();
        opener = std::make_shared<RecordingOpener>();
        hooks.opener = opener;
        hooks.reveal = [this](const QStringList& files) { revealed.push_back(files); };
        hooks.previewShow = [this](const QString& file, const QString&, const QUuid&) { shown << file; };
        hooks.previewClaim = [this](const QString& file) { claimed << file; };
        hooks.previewHide = [this](const QUuid&) { ++hidden; };
        // Clears stored settings so that values left by an earlier test can't steer this one; a
        // test that needs a setting stores it after this point.
        for (const char* key :
             {"extractTarget", "extractCustomPath", "afterExtract", "revealExtracted",
              "autoCloseAfterExtract", "doubleAction", "extractFilterAuxiliary", "mainView"})
            halvern::Defaults::standard().remove(QString::fromLatin1(key));
        controller.model = &model;
        model.controller = &controller;
    }
    void TearDown() override {
        // Runs while the recording hooks and the worker program are still in place, so anything
        // the clean-up triggers reaches the fixture.
        model.cleanUp();
        // Background work the model started (its details request, a dropped
        // operation) ends before the next test, or before the process exits.
        halvern::cancelAllDetachedTasks();
        // The replaced hooks capture `this`, so they must be gone before the fixture is destroyed.
        halvern::memberServices() = savedMembers;
        halvern::ArchiveClient::setWorkerProgram({});
    }
    static void ArchiveClient_setWorker() {
        halvern::ArchiveClient::setWorkerProgram(fixtures::realWorker());
    }

    bool idle() {
        return fixtures::waitFor([&] { return !model.busy(); });
    }
    // Idle alone doesn't prove success, since a failed load also ends idle; the archive must also
    // equal `path`, in the same spelling.
    bool loadAndWait(const QString& path) {
        model.load(path);
        return idle() && model.archive() == path;
    }
    halvern::ArchiveNode* node(const QString& path) { return model.index().node(path); }
    // The titles of the operations started so far.
    int operations(const QString& title) const { return int(controller.scheduled.count(title)); }
    QString errorsText() const {
        QStringList lines;
        for (const auto& [title, message] : services.errors) lines << title + " | " + message;
        return lines.join('\n');
    }

    QTemporaryDir dir;
    fixtures::ScriptedServices services;
    // Declared before the model, so it is destroyed after it and the model's pointer to it stays
    // valid throughout.
    MemberController controller;
    halvern::WorkspaceModel model;
    std::shared_ptr<RecordingOpener> opener;
    halvern::ScopedPresenter scopedPresenter;
    const std::shared_ptr<halvern::ScriptedPresenter> presenter = scopedPresenter.presenter;
    halvern::MemberServices savedMembers;
    std::vector<QStringList> revealed;
    QStringList shown;
    QStringList claimed;
    int hidden = 0;
};

}  // namespace members
