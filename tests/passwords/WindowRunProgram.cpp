// One encrypted archive through the archive window, for the password watch: the answers to the
// window's password prompts come on standard input, one a line (never on the command line or
// in the environment, which the watch reads), and the scripted presenter gives them in order.
// The program opens the archive in a real window, extracts everything with the window's
// "全部解压" button into the folder the extraction settings name, and ends once the extraction
// has finished. Any other question or failure shown is an error; its text goes to standard
// error, where the watch looks too.
// Usage: passwords_window_run ARCHIVE DESTINATION WORKER < answers
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "platform/DetachedTask.h"
#include "platform/Presenter.h"
#include "platform/SymbolIcons.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/CapsuleActionButton.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceFullLayout.h"
#include "window/WorkspaceView.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

constexpr int kWaitMs = 180000;  // a safety net on a loaded machine, not the run's clock

int fail(const char* what) {
    std::fprintf(stderr, "window run: %s\n", what);
    return 1;
}

// Every alert that was not a password prompt, by its texts (they hold no password: the
// watch checks that too).
int unexpectedAlerts(const ScriptedPresenter& presenter, int prompts) {
    int others = 0;
    for (int i = prompts; i < presenter.alerts.size(); ++i) {
        const AlertRequest& alert = presenter.alerts[i];
        std::fprintf(stderr, "window run: unexpected alert: %s / %s\n",
                     alert.messageText.toUtf8().constData(), alert.informativeText.toUtf8().constData());
        ++others;
    }
    return others;
}

int run(const QString& archive, const QString& destination) {
    QStringList answers;
    for (std::string line; std::getline(std::cin, line);) answers << QString::fromStdString(line);
    if (answers.isEmpty()) return fail("no answer on standard input");

    // Extraction goes where the settings say, the archive is kept, nothing is revealed: no
    // question and no file manager beside the prompts.
    Defaults& settings = Defaults::standard();
    settings.setString(QStringLiteral("extractTarget"), QStringLiteral("custom"));
    settings.setString(QStringLiteral("extractCustomPath"), destination);
    settings.setString(QStringLiteral("afterExtract"), QStringLiteral("keep"));
    settings.setBool(QStringLiteral("revealExtracted"), false);
    settings.setBool(QStringLiteral("autoCloseAfterExtract"), false);

    ScopedPresenter presenter;
    for (const QString& answer : answers) presenter->answerAlert(kFirstButtonResponse, false, {answer});

    WorkspaceController controller(false);
    controller.show();
    WorkspaceModel& model = controller.model();
    if (!qttest::loadArchive(model, archive, kWaitMs)) return fail("the archive did not open");
    const size_t rows = model.rows().size();
    if (rows == 0) return fail("the window lists nothing");
    if (!controller.view() || !controller.view()->full()) return fail("no full window");
    CapsuleActionButton* extract = controller.view()->full()->extractButton();
    if (!extract->isEnabled()) return fail("全部解压 is not enabled");
    extract->click();
    const QDir out(destination);
    const auto extracted = [&] {
        return !out.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    };
    if (!qttest::waitFor([&] { return extracted() && !model.busy(); }, kWaitMs))
        return fail("the extraction did not finish");

    // Every answer was asked for, the first as the first prompt, the later ones as retries.
    const int prompts = static_cast<int>(answers.size());
    bool promptsAsExpected = presenter->alerts.size() >= prompts;
    for (int i = 0; promptsAsExpected && i < prompts; ++i) {
        const AlertRequest& alert = presenter->alerts[i];
        const QString expected =
            i == 0 ? QStringLiteral("此压缩包需要密码") : QStringLiteral("请重新输入压缩包密码");
        promptsAsExpected = alert.messageText == expected && alert.fields.size() == 1;
    }
    const int others = unexpectedAlerts(*presenter, std::min<int>(prompts, presenter->alerts.size()));
    if (!promptsAsExpected) return fail("the password prompts were not asked as expected");
    if (others != 0 || presenter->unexpected != 0) return fail("a question or failure was shown");
    std::printf("window run: %s, prompts answered: %d, rows listed: %zu\n",
                QFileInfo(archive).fileName().toUtf8().constData(), prompts, rows);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 4) return fail("usage: passwords_window_run ARCHIVE DESTINATION WORKER");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ensureIconTheme();
    installHalvernDefaults();
    installArchiveBrowsers();
    ArchiveClient::setWorkerProgram(QString::fromLocal8Bit(argv[3]));
    const int status = run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    // Background drawing and extraction end while the application still exists.
    MemberThumbnails::shutdown();
    cancelAllDetachedTasks();
    return status;
}
