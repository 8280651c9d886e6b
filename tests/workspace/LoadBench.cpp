// The program behind `bench/run load` and the load torture test: two archive
// windows as workspace models in one application process, on the offscreen
// platform with the real worker.
//   WorkspaceLoadBench busy|idle WORKER BIG QUERY DESTINATION OTHER SCRATCH [FOUND]
// The first window opens BIG, searches it for QUERY and extracts it whole into
// DESTINATION (an empty folder), one step after the other. The second window
// holds OTHER; with "busy" it adds 200 new files (written under SCRATCH) and
// saves, again and again, from before the first window's open until its
// extraction is done; with "idle" it only holds the archive. Prints, one line
// each:
//   open SECONDS         request sent to the top folder's rows ready
//   search SECONDS N     the query typed to its N results ready
//   extract SECONDS N    the request to the extraction's completion; N files written
//   cycles N             add-and-save rounds the second window finished meanwhile
//   rss KILOBYTES        peak resident memory of this process
// With FOUND, the search's result paths are written to that file, one a line,
// for the torture test to check against the archive's members.
// Any failure in either window (a reported error, an alert, a step that does
// not end, a save that leaves the wrong listing) ends it with status 1 and the
// reason on standard error.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "PeakMemory.h"
#include "platform/DetachedTask.h"
#include "platform/Presenter.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

QStringList failures;

// Every question a window asks is a failure here: nothing in the scripted work
// should need one. The first button keeps whatever the question is about.
class RecordingPresenter final : public Presenter {
public:
    AlertResponse alert(const AlertRequest& request) override {
        failures << QStringLiteral("alert: %1 %2").arg(request.messageText, request.informativeText);
        return {};
    }
    QList<QUrl> openPanel(const OpenPanelRequest&) override {
        failures << QStringLiteral("an open panel was asked for");
        return {};
    }
    std::optional<QUrl> savePanel(const SavePanelRequest&) override {
        failures << QStringLiteral("a save panel was asked for");
        return std::nullopt;
    }
};

// Runs the event loop until `done` holds or a failure is noted; false when the
// time (a safety net only) ran out or something failed.
// The thread sleeps in the event loop as an application's does (no spinning,
// which would take a core from the work measured); a slow heartbeat lets the
// time limit be seen when nothing else happens.
bool waitUntil(const std::function<bool()>& done, int ms = 1800000) {
    QElapsedTimer timer;
    timer.start();
    QTimer heartbeat;
    heartbeat.start(100);
    while (!done()) {
        if (!failures.isEmpty() || timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return failures.isEmpty();
}

// The second window's rounds: add 200 new files at the top, save, and see the
// saved archive listed again with them, until told to stop.
class SaveRounds {
public:
    SaveRounds(WorkspaceModel& model, QString scratch) : model_(model), scratch_(std::move(scratch)) {
        expected_ = model_.memberCount();
    }
    bool stopping = false;
    int finished = 0;

    // One look at the window, from a timer: starts the next step once the last one has ended.
    void step() {
        if (model_.busy()) return;
        switch (state_) {
            case State::ready:
                if (stopping) return;
                if (model_.draft() || model_.memberCount() != expected_) {
                    failures << QStringLiteral("round %1: the saved archive lists %2 files, expected %3")
                                    .arg(finished)
                                    .arg(model_.memberCount())
                                    .arg(expected_);
                    return;
                }
                model_.add(writeFiles());
                if (!model_.busy()) {
                    failures << QStringLiteral("round %1: the add did not start").arg(finished);
                    return;
                }
                state_ = State::adding;
                return;
            case State::adding:
                if (!model_.draft()) {
                    failures << QStringLiteral("round %1: the add left no working copy").arg(finished);
                    return;
                }
                expected_ += kFiles;
                model_.saveChanges({});
                state_ = State::saving;
                return;
            case State::saving:
                if (model_.draft()) return;  // not yet listed again
                ++finished;
                state_ = State::ready;
                step();
                return;
        }
    }
    bool idle() const { return state_ == State::ready && !model_.busy(); }

private:
    static constexpr int kFiles = 200;
    enum class State { ready, adding, saving };
    QStringList writeFiles() {
        const QString folder = QDir(scratch_).filePath(QStringLiteral("round-%1").arg(finished));
        QDir().mkpath(folder);
        QStringList files;
        for (int i = 0; i < kFiles; ++i) {
            const QString name =
                QDir(folder).filePath(QStringLiteral("新文件-%1-%2.txt").arg(finished).arg(i));
            QFile file(name);
            if (!file.open(QIODevice::WriteOnly)) failures << QStringLiteral("cannot write %1").arg(name);
            file.write(QByteArray::number(finished * 1000 + i).repeated(1 + i % 7));
            files << name;
        }
        return files;
    }
    WorkspaceModel& model_;
    QString scratch_;
    State state_ = State::ready;
    int64_t expected_ = 0;
};

int run(bool busy, const QString& big, const QString& query, const QString& destination, const QString& other,
        const QString& scratch, const QString& foundFile) {
    WorkspaceModel second;
    second.load(other);
    if (!waitUntil([&] { return !second.busy() && second.archive() == other; })) return 1;
    if (second.memberCount() == 0) {
        failures << QStringLiteral("the second window's archive did not open");
        return 1;
    }
    SaveRounds rounds(second, scratch);
    // The same timer runs in both modes, so both pay for its ticks alike.
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (busy) rounds.step();
    });
    ticker.start();
    if (busy && !waitUntil([&] { return second.busy().has_value(); })) return 1;

    WorkspaceModel first;
    QElapsedTimer timer;
    timer.start();
    first.load(big);
    if (!waitUntil([&] { return !first.busy() && first.archive() == big; })) return 1;
    const double open = timer.nsecsElapsed() / 1e9;
    if (first.rows().empty()) {
        failures << QStringLiteral("the archive opened with no rows");
        return 1;
    }

    first.setSearching(true);
    timer.restart();
    first.updateSearchQuery(query);
    if (!waitUntil([&] { return !first.searchPending(); })) return 1;
    const double search = timer.nsecsElapsed() / 1e9;
    const size_t found = first.matchingRows().size();
    if (!foundFile.isEmpty()) {
        QFile out(foundFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            failures << QStringLiteral("cannot write %1").arg(foundFile);
            return 1;
        }
        for (const ArchiveNode* node : first.matchingRows()) out.write(node->path().toUtf8() + '\n');
    }

    bool extracted = false;
    timer.restart();
    first.extract(false, destination, false, [&](std::vector<QString>) { extracted = true; });
    if (!waitUntil([&] { return extracted && !first.busy(); })) {
        if (failures.isEmpty()) failures << QStringLiteral("the extraction did not end");
        return 1;
    }
    const double extraction = timer.nsecsElapsed() / 1e9;

    rounds.stopping = true;
    if (!waitUntil([&] { return rounds.idle(); })) return 1;
    ticker.stop();
    if (busy && rounds.finished == 0) {
        failures << QStringLiteral("the second window finished no round");
        return 1;
    }

    int64_t written = 0;
    for (QDirIterator it(destination, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++written;
    if (written != first.memberCount()) {
        failures
            << QStringLiteral("the extraction wrote %1 files of %2").arg(written).arg(first.memberCount());
        return 1;
    }
    std::printf("open %.3f\nsearch %.4f %zu\nextract %.3f %lld\ncycles %d\nrss %ld\n", open, search, found,
                extraction, static_cast<long long>(written), rounds.finished, peakResidentKilobytes());
    std::fflush(stdout);
    first.cleanUp();
    second.cleanUp();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() != 8 && args.size() != 9) ||
        (args[1] != QLatin1String("busy") && args[1] != QLatin1String("idle"))) {
        std::fprintf(stderr, "usage: %s busy|idle WORKER BIG QUERY DESTINATION OTHER SCRATCH [FOUND]\n",
                     argv[0]);
        return 2;
    }
    ArchiveClient::setWorkerProgram(args[2]);
    auto& services = workspaceServices();
    services.notifyError = [](const QString& title, const QString& message) {
        failures << QStringLiteral("error: %1: %2").arg(title, message);
    };
    services.askPassword = [](const QString&, bool) -> std::optional<PasswordAnswer> {
        failures << QStringLiteral("a password was asked for");
        return std::nullopt;
    };
    services.askPendingChanges = [](const QString&) {
        failures << QStringLiteral("the pending changes were asked about");
        return 1001;
    };
    installPresenter(std::make_shared<RecordingPresenter>());
    const int status =
        run(args[1] == QLatin1String("busy"), args[3], args[4], args[5], args[6], args[7], args.value(8));
    cancelAllDetachedTasks();
    for (const QString& failure : failures) std::fprintf(stderr, "%s\n", failure.toUtf8().constData());
    return status == 0 && failures.isEmpty() ? 0 : 1;
}
