// The watcher with the real worker on archives made by 7zz and bsdtar: the
// model opens members as edit copies, a second process saves them, and the
// archive is read back with the real tools.
#include <QCoreApplication>
#include <QProcess>

#include "WatchFixture.h"
#include "editing/WrittenBackReceipt.h"

using namespace halvern;
using namespace editcopies;

TEST_F(ExternalEditWatchTest, ASavedCopyGoesBackIntoZip7zAndTarGzWithoutAQuestion) {
    for (const char* kind : {"zip", "7z", "tar.gz"}) {
        SCOPED_TRACE(kind);
        const QString archive = makeArchive(path(""), QStringLiteral("a.") + kind, kMembers);
        ASSERT_TRUE(loadAndWait(archive));
        launcher->pid = 4242;
        const QString copy = openCopy("docs/notes.txt");
        ASSERT_FALSE(copy.isEmpty());
        // The copy in a private folder of its own under the data folder, handed to the default editor.
        const QString root = QDir(dataHome).filePath("OrvaneHalvern/编辑副本");
        EXPECT_EQ(QFileInfo(QFileInfo(copy).path()).path(), root);
        EXPECT_FALSE(QUuid::fromString(QFileInfo(QFileInfo(copy).path()).fileName()).isNull());
        EXPECT_EQ(QFileInfo(QFileInfo(copy).path()).fileName(),
                  QFileInfo(QFileInfo(copy).path()).fileName().toUpper());
        EXPECT_EQ(editcopies::modeOf(QFileInfo(copy).path()), 0700u);
        EXPECT_EQ(editcopies::modeOf(root), 0700u);
        EXPECT_EQ(editcopies::modeOf(QFileInfo(root).path()), 0700u);
        EXPECT_EQ(QFileInfo(copy).fileName(), "notes.txt");
        EXPECT_EQ(readAll(copy), "v1");
        ASSERT_FALSE(launcher->launches.empty());
        EXPECT_EQ(launcher->launches.back().file, copy);
        EXPECT_EQ(launcher->launches.back().application, "/apps/editor.desktop");
        // A plain open of an unchanged archive by a running viewer leaves a receipt.
        EXPECT_TRUE(QFileInfo::exists(QDir(QFileInfo(copy).path()).filePath(UnchangedViewReceipt::name)));

        for (const QByteArray& bytes :
             {QByteArray("v2 from the editor"), QByteArray("v3"), QByteArray("v4!")}) {
            saveAndPass(copy, bytes);
            EXPECT_EQ(editing::memberBytes(archive, "docs/notes.txt"), bytes);
            EXPECT_EQ(watch->edits().back().disk, EditCopyRevision::of(copy));
            // The note that lets maintenance take the copy once this process is gone names the
            // revision that went back.
            const QByteArray note = readAll(QDir(QFileInfo(copy).path()).filePath(WrittenBackReceipt::name));
            const std::optional<WrittenBackReceipt> written = WrittenBackReceipt::decode(note.toStdString());
            ASSERT_TRUE(written);
            EXPECT_EQ(written->filename, "notes.txt");
            EXPECT_EQ(std::optional(written->written), EditCopyRevision::of(copy));
            EXPECT_EQ(written->owner, int32_t(QCoreApplication::applicationPid()));
            // While this process watches it, the copy stays.
            EXPECT_FALSE(WrittenBackReceipt::writtenBackCopy(QFileInfo(copy).path()));
        }
        EXPECT_EQ(editing::memberBytes(archive, "other.txt"), "other bytes");
        EXPECT_EQ(editing::memberBytes(archive, "docs/b.txt"), "bravo");
        editing::expectIntact(archive);
        EXPECT_TRUE(presenter->alerts.isEmpty());
        EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
        EXPECT_TRUE(decided.isEmpty());
        EXPECT_EQ(controller.scheduled.count("写回包内文件"), 3);
        // Three write-backs leave no copy of the archive behind in the scratch.
        EXPECT_TRUE(archiveCopiesInScratch().isEmpty()) << archiveCopiesInScratch().join(" ").toStdString();
        // An unchanged copy starts nothing.
        watch->check();
        EXPECT_FALSE(model.busy());
        controller.scheduled.clear();  // the next archive opens in the same window, with the same watcher
    }
}

TEST_F(ExternalEditWatchTest, TheTimerWritesBackWithinItsTick) {
    const QString archive = makeArchive(path(""), "t.zip", kMembers);
    ASSERT_TRUE(loadAndWait(archive));
    const QString copy = openCopy("docs/notes.txt");
    openCopy("other.txt");
    openCopy("docs/b.txt");
    EXPECT_EQ(watch->timerCount(), 1);  // three copies, one timer
    EXPECT_TRUE(watch->timerRunning());
    ASSERT_EQ(writeFromAnotherProcess(copy, "by the timer"), 0);
    EXPECT_TRUE(fixtures::waitFor(
        [&] { return !model.busy() && watch->edits()[0].disk == EditCopyRevision::of(copy); }, 4000));
    EXPECT_EQ(editing::memberBytes(archive, "docs/notes.txt"), "by the timer");
    watch->stop();
    EXPECT_FALSE(watch->timerRunning());
}

TEST_F(ExternalEditWatchTest, NothingIsWrittenWhileEditsArePendingTheWindowIsBusyOrHeld) {
    const QString archive = makeArchive(path(""), "w.zip", kMembers);
    ASSERT_TRUE(loadAndWait(archive));
    const QString copy = openCopy("docs/notes.txt");
    const QByteArray before = readAll(archive);

    // Unsaved edits in the window.
    const QString added = path("added.txt");
    editing::writeFile(added, "added");
    model.add({added});
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model.hasPendingChanges());
    ASSERT_EQ(writeFromAnotherProcess(copy, "pending"), 0);
    watch->check();
    EXPECT_FALSE(model.busy());
    bool discarded = false;
    model.discardChanges([&] { discarded = true; });
    ASSERT_TRUE(fixtures::waitFor([&] { return discarded && !model.busy(); }, 30000));
    EXPECT_EQ(readAll(archive), before);

    // Busy, then a close hold.
    model.setBusy(QStringLiteral("其他操作"));
    watch->check();
    model.setBusy(std::nullopt);
    watch->holdForClose();
    watch->check();
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(readAll(archive), before);
    watch->releaseCloseHold();
    watch->check();
    ASSERT_TRUE(idle());
    EXPECT_EQ(editing::memberBytes(archive, "docs/notes.txt"), "pending");
}

TEST_F(ExternalEditWatchTest, AnotherMemberChangedBehindTheWindowIsCheckedThenWrittenSilently) {
    const QString archive = makeArchive(path(""), "o.zip", kMembers);
    ASSERT_TRUE(loadAndWait(archive));
    const QString copy = openCopy("docs/notes.txt");
    changeBehind(archive, "other.txt", "changed elsewhere", path(""));
    saveAndPass(copy, "mine");
    EXPECT_EQ(controller.scheduled.count("核对包内版本"), 1);
    EXPECT_EQ(controller.scheduled.count("写回包内文件"), 1);
    EXPECT_TRUE(decided.isEmpty());
    EXPECT_EQ(editing::memberBytes(archive, "docs/notes.txt"), "mine");
    EXPECT_EQ(editing::memberBytes(archive, "other.txt"), "changed elsewhere");
    // The member check's extraction does not stay behind.
    QDirIterator it(*model.scratch, QDir::Files, QDirIterator::Subdirectories);
    QStringList extracted;
    while (it.hasNext())
        if (const QString f = it.next(); f.endsWith("/docs/notes.txt")) extracted << f;
    EXPECT_LE(extracted.size(), 1) << extracted.join(" ").toStdString();  // the materialised member only
}

TEST_F(ExternalEditWatchTest, TheSameMemberChangedAsksOnceAndEachAnswerDoesItsPart) {
    const QString archive = makeArchive(path(""), "s.zip", kMembers);
    ASSERT_TRUE(loadAndWait(archive));

    // "同时保留": the copy goes in beside the member, and follows it from then on.
    QString copy = openCopy("docs/notes.txt");
    changeBehind(archive, "docs/notes.txt", "theirs", path(""));
    answers = {Resolution::keepBoth};
    saveAndPass(copy, "mine");
    EXPECT_EQ(decided, QStringList{copy});
    EXPECT_EQ(editing::memberBytes(archive, "docs/notes.txt"), "theirs");
    EXPECT_EQ(editing::memberBytes(archive, "docs/notes 2.txt"), "mine");
    EXPECT_EQ(watch->edits()[0].path, "docs/notes 2.txt");
    saveAndPass(copy, "mine again");
    EXPECT_EQ(decided.size(), 1);
    EXPECT_EQ(editing::memberBytes(archive, "docs/notes 2.txt"), "mine again");
    EXPECT_EQ(editing::memberBytes(archive, "docs/notes.txt"), "theirs");

    // With "notes 2.txt" taken, the next kept copy is "notes 3.txt".
    QString second = openCopy("docs/notes.txt");
    ASSERT_NE(second, copy);
    changeBehind(archive, "docs/notes.txt", "theirs again", path(""));
    answers = {Resolution::keepBoth};
    saveAndPass(second, "second");
    EXPECT_EQ(decided.size(), 2);
    EXPECT_EQ(editing::memberBytes(archive, "docs/notes 3.txt"), "second");

    // "取消本次回写": revealed, and never written again.
    const QString third = openCopy("docs/b.txt");
    changeBehind(archive, "docs/b.txt", "outside", path(""));
    answers = {Resolution::cancel};
    saveAndPass(third, "cancelled");
    EXPECT_EQ(revealed, QStringList{third});
    EXPECT_TRUE(watch->edits().back().ignored);
    saveAndPass(third, "cancelled again");
    EXPECT_EQ(editing::memberBytes(archive, "docs/b.txt"), "outside");
    EXPECT_EQ(decided.size(), 3);
    // Opening it again makes a new copy.
    const QString fresh = openCopy("docs/b.txt");
    EXPECT_NE(QFileInfo(fresh).path(), QFileInfo(third).path());

    // "重新打开包内版本": a new copy of the archive's version inside the old folder.
    const QString old = openCopy("other.txt");
    changeBehind(archive, "other.txt", "newer inside", path(""));
    answers = {Resolution::reopen};
    saveAndPass(old, "stale");
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_EQ(QFileInfo(QFileInfo(recovered[0]).path()).path(), QFileInfo(old).path());
    EXPECT_EQ(readAll(recovered[0]), "newer inside");
    EXPECT_EQ(readAll(old), "stale");
    EXPECT_EQ(recoveredEditors, QStringList{"/apps/editor.desktop"});
    EXPECT_EQ(watch->edits().back().copy, recovered[0]);
    EXPECT_EQ(editing::memberBytes(archive, "other.txt"), "newer inside");
    // The reopened copy is watched and goes back as usual.
    saveAndPass(recovered[0], "reopened and saved");
    EXPECT_EQ(editing::memberBytes(archive, "other.txt"), "reopened and saved");
    EXPECT_EQ(decided.size(), 4);
}

TEST_F(ExternalEditWatchTest, TwoCopiesSavedAtOnceGoBackInTwoPassesOldestFirst) {
    const QString archive = makeArchive(path(""), "two.zip", kMembers);
    ASSERT_TRUE(loadAndWait(archive));
    const QString first = openCopy("docs/notes.txt");
    const QString second = openCopy("other.txt");
    ASSERT_EQ(writeFromAnotherProcess(second, "second saved"), 0);
    ASSERT_EQ(writeFromAnotherProcess(first, "first saved"), 0);
    watch->check();
    ASSERT_TRUE(idle());
    EXPECT_EQ(editing::memberBytes(archive, "docs/notes.txt"), "first saved");
    EXPECT_EQ(editing::memberBytes(archive, "other.txt"), "other bytes");
    watch->check();
    ASSERT_TRUE(idle());
    EXPECT_EQ(editing::memberBytes(archive, "other.txt"), "second saved");
    EXPECT_EQ(controller.scheduled.count("写回包内文件"), 2);
}

TEST_F(ExternalEditWatchTest, OpeningRulesReuseJarWarningChooserAndReceipts) {
    // Reuse: the watched copy opens again with its default application.
    const QString archive = makeArchive(path(""), "r.zip", kMembers);
    ASSERT_TRUE(loadAndWait(archive));
    launcher->pid = 4242;
    const QString copy = openCopy("docs/notes.txt");
    const size_t launches = launcher->launches.size();
    model.openItem(node("docs/notes.txt"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(watch->edits().size(), 1u);
    ASSERT_EQ(launcher->launches.size(), launches + 1);
    EXPECT_EQ(launcher->launches.back().file, copy);

    // A type without a default goes to the chooser, which has only "其他应用…";
    // the open panel's pick is the editor, and an explicit choice writes no receipt.
    launcher->defaultApp.reset();
    presenter->answerAlert(kFirstButtonResponse);
    const QString program = path("hand editor.sh");
    editing::writeFile(program, "#!/bin/sh\n");
    ASSERT_TRUE(QFile(program).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    presenter->answerOpenPanel({QUrl::fromLocalFile(program)});
    const QString chosen = openCopy("docs/b.txt");
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts[0].messageText, "选择编辑应用");
    ASSERT_EQ(presenter->alerts[0].popupItems.size(), 1);
    EXPECT_EQ(presenter->alerts[0].popupItems[0].title, "其他应用…");
    ASSERT_EQ(presenter->openPanels.size(), 1);
    EXPECT_EQ(presenter->openPanels[0].directory, QUrl::fromLocalFile("/usr/share/applications"));
    EXPECT_EQ(launcher->launches.back().application, program);
    EXPECT_EQ(watch->edits().back().editor, program);
    // The chooser's own fall-back is no explicit choice: the receipt is written.
    EXPECT_TRUE(QFileInfo::exists(QDir(QFileInfo(chosen).path()).filePath(UnchangedViewReceipt::name)));

    // Declining the chooser makes no copy.
    presenter->answerAlert(kFirstButtonResponse + 1);
    const size_t edits = watch->edits().size();
    model.openItem(node("other.txt"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(watch->edits().size(), edits);

    // A JAR (any case) asks first; declining makes no copy.
    launcher->defaultApp = "/apps/editor.desktop";
    const QString jar =
        makeArchive(path(""), "app.JAR", {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}});
    ASSERT_TRUE(loadAndWait(jar));
    presenter->alerts.clear();
    presenter->answerAlert(kFirstButtonResponse + 1);
    model.openItem(node("META-INF/MANIFEST.MF"));
    ASSERT_TRUE(idle());
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts[0].messageText, "编辑包内文件？");
    EXPECT_EQ(presenter->alerts[0].informativeText, "保存会写回 app.JAR，可能影响程序运行或签名。");
    EXPECT_EQ(watch->edits().size(), edits);
    presenter->answerAlert(kFirstButtonResponse);
    model.openItem(node("META-INF/MANIFEST.MF"));
    ASSERT_TRUE(idle());
    ASSERT_EQ(watch->edits().size(), edits + 1);
    EXPECT_EQ(watch->edits().back().archive, jar);
}

TEST_F(ExternalEditWatchTest, PendingEditsWriteNoReceiptAndALaunchFailureIsShown) {
    const QString archive = makeArchive(path(""), "p.zip", kMembers);
    ASSERT_TRUE(loadAndWait(archive));
    launcher->pid = 4242;
    const QString added = path("added.txt");
    editing::writeFile(added, "added");
    model.add({added});
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model.hasPendingChanges());
    pendingAnswer = 1002;  // "放弃更改" first, then the member opens
    model.openItem(node("docs/notes.txt"));
    ASSERT_TRUE(fixtures::waitFor([&] { return watch && !watch->edits().empty() && !model.busy(); }, 30000));
    fixtures::waitFor([] { return false; }, 20);
    // The watcher sees the model without pending changes after the discard: a receipt.
    const QString copy = watch->edits().back().copy;
    EXPECT_EQ(QFileInfo::exists(QDir(QFileInfo(copy).path()).filePath(UnchangedViewReceipt::name)),
              !model.hasPendingChanges());

    // The editor fails to start: "无法打开编辑副本", the copy still watched, no receipt.
    launcher->failWith = QStringLiteral("no such editor");
    const QString failed = openCopy("other.txt");
    EXPECT_FALSE(QFileInfo::exists(QDir(QFileInfo(failed).path()).filePath(UnchangedViewReceipt::name)));
    ASSERT_FALSE(services.errors.empty());
    EXPECT_EQ(services.errors.back().first, "无法打开编辑副本");
    EXPECT_EQ(services.errors.back().second, "no such editor");
    saveAndPass(failed, "still watched");
    EXPECT_EQ(editing::memberBytes(archive, "other.txt"), "still watched");
}

TEST_F(ExternalEditWatchTest, ANestedArchiveWritesNoReceipt) {
    const QString inner = makeArchive(path("inner"), "inner.zip", {{"in.txt", "inside"}});
    const QString outer = makeArchive(path(""), "outer.zip", {{"inner.zip", readAll(inner)}});
    ASSERT_TRUE(loadAndWait(outer));
    launcher->pid = 4242;
    model.activate(node("inner.zip"));
    ASSERT_TRUE(idle());
    ASSERT_FALSE(model.parents.empty());
    const QString copy = openCopy("in.txt");
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(QFileInfo(copy).path()).filePath(UnchangedViewReceipt::name)));
}

// A write-back that fails (the archive's folder is read-only) as an
// unprivileged user, since root passes every permission check: the test
// runs itself again as "nobody" for this one case.
TEST_F(ExternalEditWatchTest, AFailingWriteBackKeepsTheArchiveAndRevealsTheCopy) {
    if (::geteuid() == 0) {
        if (qEnvironmentVariableIsSet("ORVANE_EDITCOPIES_CHILD")) GTEST_SKIP() << "could not drop root";
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVANE_EDITCOPIES_CHILD", "1");
        environment.insert("HOME", "/tmp");
        environment.remove("TMPDIR");
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory("/tmp");
        child.start(
            "setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", QCoreApplication::applicationFilePath(),
             "--gtest_filter=ExternalEditWatchTest.AFailingWriteBackKeepsTheArchiveAndRevealsTheCopy"});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    recordFailures = false;  // the built-in report
    const QString folder = path("read-only");
    const QString archive = makeArchive(folder, "f.zip", kMembers);
    ASSERT_TRUE(loadAndWait(archive));
    const QString copy = openCopy("docs/notes.txt");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QByteArray before = readAll(archive);
    saveAndPass(copy, "mine");
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(readAll(archive), before);
    EXPECT_EQ(readAll(copy), "mine");
    ASSERT_FALSE(services.errors.empty());
    EXPECT_EQ(services.errors.back().first, "写回失败，编辑副本已保留");
    EXPECT_TRUE(services.errors.back().second.endsWith("\n" + copy))
        << services.errors.back().second.toStdString();
    EXPECT_EQ(revealed, QStringList{copy});
    EXPECT_TRUE(watch->edits().back().ignored);
    // Never written again, even when saved again.
    saveAndPass(copy, "mine again");
    EXPECT_EQ(readAll(archive), before);
    EXPECT_TRUE(archiveCopiesInScratch().isEmpty());
}

TEST_F(ExternalEditWatchTest, AnExplicitChoiceOfEditorWritesNoReceipt) {
    const QString archive = makeArchive(path(""), "x.zip", kMembers);
    ASSERT_TRUE(loadAndWait(archive));
    launcher->pid = 4242;
    launcher->registered = {"/apps/first.desktop", "/apps/second.desktop"};
    openCopy("other.txt");  // makes the watcher
    const QString file = path("member/notes.txt");
    editing::writeFile(file, "v1");
    AlertResponse second;
    second.code = kFirstButtonResponse;
    second.choiceIndex = 1;
    presenter->alertHandler = [&](const AlertRequest&) { return std::optional<AlertResponse>(second); };
    watch->start(file, "docs/notes.txt", true);
    presenter->alertHandler = nullptr;
    fixtures::waitFor([] { return false; }, 20);
    ASSERT_EQ(presenter->alerts.size(), 1);
    ASSERT_EQ(presenter->alerts[0].popupItems.size(), 3);
    EXPECT_EQ(presenter->alerts[0].popupItems[0].data, "/apps/first.desktop");
    EXPECT_EQ(presenter->alerts[0].popupItems[2].title, "其他应用…");
    EXPECT_EQ(launcher->launches.back().application, "/apps/second.desktop");
    const QString copy = watch->edits().back().copy;
    EXPECT_EQ(watch->edits().back().editor, "/apps/second.desktop");
    EXPECT_FALSE(QFileInfo::exists(QDir(QFileInfo(copy).path()).filePath(UnchangedViewReceipt::name)));
    EXPECT_TRUE(launcher->defaultAsked.isEmpty() || !launcher->defaultAsked.contains(file));
}
