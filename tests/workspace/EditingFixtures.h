#pragma once
// Shared pieces of the editing and saving tests: a fixture with a model on
// the real worker, a scripted presenter and services, and readers of
// archives through the real tools (7zz, bsdtar), independent of the worker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "WorkspaceFixtures.h"
#include "platform/Presenter.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/TemporaryDirectory.h"
#include "support/qt/ScriptedPresenter.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/ArchiveDraft.h"
#include "workspace/model/WorkspaceModel.h"

namespace editing {

inline bool isTarFamily(const QString& archive) {
    const QString lower = archive.toLower();
    return lower.endsWith(".tar.gz") || lower.endsWith(".tgz") || lower.endsWith(".tar") ||
           lower.endsWith(".tar.bz2") || lower.endsWith(".tar.xz");
}

// Runs a tool and returns its standard output; fails the test on a bad exit.
inline QByteArray toolOutput(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.waitForFinished(120000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ' ' << arguments.join(' ').toStdString()
                                     << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Every path the archive holds as the real tools list it (bsdtar for the tar
// family, 7zz for the rest), folders only implied by member paths included,
// without trailing slashes, sorted.
inline QStringList toolListing(const QString& archive) {
    QSet<QString> paths;
    auto addWithParents = [&](QString path) {
        while (path.endsWith('/')) path.chop(1);
        while (!path.isEmpty()) {
            paths.insert(path);
            const qsizetype slash = path.lastIndexOf('/');
            path = slash < 0 ? QString() : path.left(slash);
        }
    };
    if (isTarFamily(archive)) {
        const QString text = QString::fromUtf8(toolOutput("bsdtar", {"-tf", archive}));
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) addWithParents(line);
    } else {
        const QString text = QString::fromUtf8(toolOutput("7zz", {"l", "-ba", "-slt", archive}));
        for (const QString& line : text.split('\n'))
            if (line.startsWith("Path = ")) addWithParents(line.mid(7).trimmed());
    }
    QStringList sorted(paths.begin(), paths.end());
    sorted.sort();
    return sorted;
}

// The bytes of one member, read by the real tools.
inline QByteArray memberBytes(const QString& archive, const QString& member) {
    if (isTarFamily(archive)) return toolOutput("bsdtar", {"-xOf", archive, member});
    return toolOutput("7zz", {"x", "-so", "-bd", archive, "--", member});
}

// The archive passes the tools' own integrity test.
inline void expectIntact(const QString& archive) {
    if (isTarFamily(archive))
        toolOutput("bsdtar", {"-tf", archive});
    else
        toolOutput("7zz", {"t", "-bd", archive});
}

inline QStringList withParents(const QStringList& paths) {
    QSet<QString> all;
    for (QString path : paths) {
        while (!path.isEmpty()) {
            all.insert(path);
            const qsizetype slash = path.lastIndexOf('/');
            path = slash < 0 ? QString() : path.left(slash);
        }
    }
    QStringList sorted(all.begin(), all.end());
    sorted.sort();
    return sorted;
}

inline mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

inline void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// The names beside `folder` that are save stages.
inline QStringList saveStagesIn(const QString& folder) {
    return QDir(folder).entryList({QString::fromLatin1(halvern::ArchiveDraft::stagePrefix) + "*"},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

// The save-stage receipts of the user's temporary base.
inline QStringList saveReceipts() {
    const QString receipts = halvern::ArchiveClient::fromPath(
        tessiva::userTemporaryDirectory() / std::string(tessiva::ArchiveStageReceipt::folder));
    return saveStagesIn(receipts);
}

using halvern::ScopedPresenter;

// A model on the real worker in a fresh folder, with a recording controller,
// a plain object as its window (for the edited mark) and scripted questions.
class EditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dataHome = QDir(dir.path()).filePath("data");
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        halvern::ArchiveClient::setWorkerProgram(fixtures::realWorker());
        model.controller = &controller;
        model.window = &window;
        services.errors.clear();
        halvern::workspaceServices().askPendingChanges = [this](const QString& informative) {
            pendingAsked << informative;
            return pendingAnswer;
        };
    }
    void TearDown() override {
        model.cleanUp();
        halvern::ArchiveClient::setWorkerProgram({});
        if (previousDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousDataHome);
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    bool idle(int ms = 60000) {
        return fixtures::waitFor([&] { return !model.busy(); }, ms);
    }
    bool loadAndWait(const QString& archive) {
        model.load(archive);
        return idle() && model.archive() == archive;
    }
    // Waits for the operation started by the call before it.
    bool settle(int ms = 60000) { return idle(ms); }
    halvern::ArchiveNode* node(const QString& memberPath) const { return model.index().node(memberPath); }
    QStringList modelPaths() const {
        QStringList paths;
        for (const auto& [path, node] : model.index().byPath())
            if (!node->path().isEmpty()) paths << node->path();
        paths.sort();
        return paths;
    }
    bool edited() const { return window.property("windowModified").toBool(); }

    QTemporaryDir dir;
    QString dataHome;
    QByteArray previousDataHome;
    ScopedPresenter presenter;
    fixtures::ScriptedServices services;
    fixtures::RecordingController controller;
    QObject window;
    int pendingAnswer = 1001;  // the pending-changes alert: "取消" unless a test says otherwise
    QStringList pendingAsked;
    halvern::WorkspaceModel model;
};

}  // namespace editing
