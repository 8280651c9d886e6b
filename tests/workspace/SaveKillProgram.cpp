// The application's saving and extracting as a process of its own, for the
// tests that kill it midway:
//   WorkspaceSaveKill save WORKER SOURCE COPY      saves COPY over SOURCE
//   WorkspaceSaveKill window WORKER ARCHIVE FILE [MEMBER] [--viewer]
//       opens ARCHIVE in a window's model (and in it the nested archive at
//       MEMBER), adds FILE, saves, and writes a nested archive back into its
//       parent; prints "saving" when the save starts. With --viewer a second
//       window shows ARCHIVE meanwhile, with a member opened but no edits
//   WorkspaceSaveKill extract WORKER ARCHIVE DESTINATION
//       extracts ARCHIVE into DESTINATION through a window's model; prints
//       "extracting" when the extraction starts
//   WorkspaceSaveKill start    the automatic pass of the maintenance store, as the
//                              next start of the application runs it
//   WorkspaceSaveKill sweep    a manual pass of the store over the temporary base (what
//                              ended processes left, without the automatic pass's minute)
// Exit status 0 on success, 1 on a failure, 2 on bad arguments.
#include <QCoreApplication>
#include <QString>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "maintenance/ArchiveMaintenanceStore.h"
#include "protocol/TemporaryDirectory.h"
#include "support/qt/ScriptedPresenter.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/ArchiveDraft.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace {

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

// A pass of the maintenance store over the private base.
int sweep(bool automatic) {
    const halvern::ArchiveMaintenanceStore store(
        halvern::ArchiveClient::fromPath(tessiva::userTemporaryDirectory()), QString(), QString());
    try {
        store.clean(automatic);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

// Runs the model's steps one after another on the event loop: each step starts
// an operation, the next one runs once the model is idle again.
class Script : public QObject {
public:
    Script(std::function<bool()> busy, std::vector<std::function<void()>> steps)
        : busy_(std::move(busy)), steps_(std::move(steps)) {
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start(10);
    }
    int status = 0;

private:
    void tick() {
        if (busy_()) return;
        if (failed_) return finish(1);
        if (next_ == steps_.size()) return finish(0);
        steps_[next_++]();
    }
    void finish(int code) {
        timer_.stop();
        status = code;
        QCoreApplication::exit(code);
    }

public:
    bool failed_ = false;

private:
    std::function<bool()> busy_;
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
    QTimer timer_;
};

int runModel(QStringList args) {
    halvern::ArchiveClient::setWorkerProgram(args[1]);
    halvern::ScopedPresenter presenter;
    halvern::WorkspaceModel model;
    halvern::WorkspaceModel viewer;
    const bool viewing = args.removeAll(QStringLiteral("--viewer")) > 0;
    std::vector<std::function<void()>> steps;
    std::unique_ptr<Script> script;
    halvern::workspaceServices().notifyError = [&](const QString& title, const QString& message) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(message));
        script->failed_ = true;
    };
    presenter->alertHandler =
        [&](const halvern::AlertRequest& request) -> std::optional<halvern::AlertResponse> {
        std::fprintf(stderr, "%s: %s\n", qPrintable(request.messageText),
                     qPrintable(request.informativeText));
        script->failed_ = true;
        return std::nullopt;
    };
    const QString archive = args[2];
    if (viewing) {
        steps.push_back([&] { viewer.load(archive); });
        // A member opened for a look: the viewing window gets a workspace of its own.
        steps.push_back([&] {
            for (const auto& [path, node] : viewer.index().byPath())
                if (!node->folder && !path.isEmpty())
                    return viewer.materialize(node, true, [](const QString&) {});
            script->failed_ = true;
        });
    }
    steps.push_back([&] { model.load(archive); });
    if (args[0] == QLatin1String("window")) {
        if (args.size() == 5)
            steps.push_back([&] {
                if (halvern::ArchiveNode* node = model.index().node(args[4]))
                    model.activate(node);
                else
                    script->failed_ = true;
            });
        steps.push_back([&] { model.add({args[3]}); });
        steps.push_back([&] {
            if (!model.draft()) {
                script->failed_ = true;
                return;
            }
            // The file the window shows: for a nested archive its scratch copy, which the
            // save replaces before the write-back puts it into the outer archive.
            std::printf("shown %s\n", qPrintable(model.archive()));
            say("saving");
            model.saveChanges({});
        });
        steps.push_back([&] {
            if (model.draft()) script->failed_ = true;
        });
    } else {
        steps.push_back([&] {
            say("extracting");
            model.extract(false, args[3], false, [](std::vector<QString>) {});
        });
    }
    script = std::make_unique<Script>([&] { return model.busy() || viewer.busy(); }, std::move(steps));
    const int status = QCoreApplication::exec();
    model.cleanUp();
    viewer.cleanUp();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && args[0] == QLatin1String("sweep")) return sweep(false);
    if (args.size() == 1 && args[0] == QLatin1String("start")) return sweep(true);
    const qsizetype given = args.size() - args.count(QStringLiteral("--viewer"));
    if ((given == 4 || given == 5) && args[0] == QLatin1String("window")) return runModel(args);
    if (args.size() == 4 && args[0] == QLatin1String("extract")) return runModel(args);
    if (args.size() != 4 || args[0] != QLatin1String("save")) return 2;
    halvern::ArchiveClient::setWorkerProgram(args[1]);
    const halvern::ArchiveDraft draft{args[2], args[3], halvern::FileStamp::of(args[2])};
    say("started");
    try {
        draft.publish(std::nullopt);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
