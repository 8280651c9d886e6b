// The program behind `bench/run quick-actions` and `bench/run quick-install` (not a
// test), on the offscreen platform with the real worker and a private home:
//   QuickActionsBench candidates WORKER ARCHIVE RUNS
//     loads ARCHIVE, selects every member and prints the median seconds of one
//     `candidates` call and of a plain loop over the same selection.
//   QuickActionsBench install WORKER ARCHIVE APP
//     loads ARCHIVE, selects the folder APP, answers "安装" and installs it into
//     $HOME/Applications; prints the seconds from the click to the installed
//     folder with the window's operation ended.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "quickactions/ReferenceFlow.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/ScriptedPresenter.h"
#include "support/qt/TestHome.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/listing/ArchiveIndex.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 600000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int candidates(const QString& archive, int runs) {
    WorkspaceModel model;
    if (!qttest::loadArchive(model, archive, 600000)) return 2;
    QSet<QString> all;
    for (const ArchiveNode& node : model.index().nodes())
        if (!node.path().isEmpty() && !node.folder) all.insert(node.path());
    model.setSelected(all);
    std::vector<double> ours, loop;
    volatile size_t sink = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        sink = sink + ReferenceFlow::candidates(model).size();
        ours.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        size_t counted = 0;
        for (const QString& path : model.selected()) counted += path.isEmpty() ? 0 : 1;
        sink = sink + counted;
        loop.push_back(t.nsecsElapsed() / 1e9);
    }
    std::printf("selected %lld candidates %.9f loop %.9f\n", static_cast<long long>(model.selected().size()),
                median(ours), median(loop));
    return 0;
}

int install(const QString& archive, const QString& app) {
    Defaults::standard().setString(QStringLiteral("referenceFlowAfterInstall"), QStringLiteral("keep"));
    Defaults::standard().setBool(HalvernModules::closeAfterInstallKey, false);
    memberServices().reveal = [](const QStringList&) {};
    ScopedPresenter presenter;
    WorkspaceModel model;
    if (!qttest::loadArchive(model, archive, 600000)) return 2;
    model.setSelected({app});
    const QString target = QDir::homePath() + QStringLiteral("/Applications/") + app;
    presenter->answerAlertWithButton(QStringLiteral("安装"));
    QElapsedTimer t;
    t.start();
    ReferenceFlow::perform(ArchiveFlowAction::installApp, model);
    if (!waitUntil([&] { return QFileInfo::exists(target) && !model.busy(); })) return 3;
    std::printf("seconds %.6f\n", t.nsecsElapsed() / 1e9);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    qttest::TestHome home;
    home.useTestScreen();
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    installHalvernDefaults();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) return 1;
    ArchiveClient::setWorkerProgram(args.at(2));
    if (args.at(1) == QLatin1String("candidates"))
        return candidates(args.at(3), args.value(4, QStringLiteral("9")).toInt());
    if (args.at(1) == QLatin1String("install") && args.size() >= 5) return install(args.at(3), args.at(4));
    return 1;
}
