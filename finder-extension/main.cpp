// HalvernFinder: what the file managers call.
//
//   HalvernFinder menu --kind N -- PATH...    the menu's choices as JSON
//   HalvernFinder send ACTION -- PATH...      hands the paths to the application
//   HalvernFinder install|uninstall|status [FILE-MANAGER...]
//   HalvernFinder refresh                     installs again where our files are (the file box's
//                                             entry follows its Services bundle)
//                                              the per-user action files
//
// A short-lived program: every request reads the settings again, so nothing
// needs to be told when they change.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "finder-extension/ActionFiles.h"
#include "finder-extension/FinderLog.h"
#include "finder-extension/FinderMenu.h"
#include "finder-extension/FinderSend.h"
#include "finder-extension/FinderSettings.h"
#include "finder-extension/FinderText.h"
#include "finder-extension/VolumeGate.h"

using namespace halvern;

namespace {

// Exit code 2 marks misuse, apart from the 1 that files() returns when a file manager fails. The
// text goes to stderr because stdout carries the JSON of menu and status.
int usage() {
    std::fputs(
        "usage: HalvernFinder menu --kind N -- PATH...\n"
        "       HalvernFinder send ACTION -- PATH...\n"
        "       HalvernFinder install|uninstall|status [nautilus|dolphin|nemo|thunar...]\n"
        "       HalvernFinder refresh\n",
        stderr);
    return 2;
}

// The arguments after "--".
QStringList pathsAfterSeparator(const QStringList& arguments, int from) {
    // The first "--" at or after `from` ends the options, and a later one counts as a path: `send
    // A -- a -- b` searches from index 3 and yields a, -- and b. Without a separator the list is
    // empty.
    const qsizetype separator = arguments.indexOf(QStringLiteral("--"), from);
    if (separator < 0) return {};
    return arguments.mid(separator + 1);
}

// Once the arguments parse, the answer is a JSON array and exit code 0, so a menu that does not
// apply is an empty array and not an error.
int menu(const QStringList& arguments) {
    // The size test guards the reads of arguments[2] and arguments[3]. `menu --kind 0` has exactly
    // four arguments, passes, and prints the empty array because it has no paths.
    if (arguments.size() < 4 || arguments[2] != QLatin1String("--kind")) return usage();
    bool ok = false;
    const unsigned long kind = arguments[3].toULong(&ok);
    if (!ok) return usage();
    FinderLog::menuRequested(kind);
    QByteArray out = "[]\n";
    const QStringList paths = pathsAfterSeparator(arguments, 4);
    // Settings are read only for kind 0 with at least one path; otherwise `out` stays "[]".
    if (kind == 0 && !paths.isEmpty()) {
        const FinderSettings settings = FinderSettings::read();
        // The order matters for cost: with the external-volumes setting on, no gate is built and
        // the mount table is not read.
        if (settings.externalVolumes || VolumeGate().allows(paths)) {
            const FinderText text = FinderText::active(settings);
            out = FinderMenu::render(FinderMenu::choices(
                paths, settings.format,
                [&text](const QString& key, const QString& fallback) { return text.text(key, fallback); }));
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

// The process exit code is whatever FinderSend::send returns. An unknown action ends in usage()
// before any path is handed over.
int send(const QStringList& arguments) {
    if (arguments.size() < 3) return usage();
    const std::optional<HalvernAction> action = halvernAction(arguments[2]);
    if (!action) return usage();
    return FinderSend::send(*action, pathsAfterSeparator(arguments, 3));
}

// Serves install, uninstall and status. Every name is resolved before the first file manager is
// touched, so one unknown name stops the command with nothing changed.
int files(const QString& command, const QStringList& names) {
    QList<ActionFiles::FileManager> managers;
    for (const QString& name : names) {
        const auto manager = ActionFiles::fileManagerNamed(name);
        if (!manager) return usage();
        managers << *manager;
    }
    const ActionFiles::Environment environment = ActionFiles::systemEnvironment();
    // No names means all file managers, which a caller with an empty selection has to rule out
    // itself (see refresh in main).
    if (managers.isEmpty()) managers = ActionFiles::allFileManagers();
    int status = 0;
    QJsonArray report;
    for (ActionFiles::FileManager manager : managers) {
        if (command == QLatin1String("status")) {
            const ActionFiles::Status s = ActionFiles::status(manager, environment);
            report.append(QJsonObject{{QStringLiteral("fileManager"), ActionFiles::name(manager)},
                                      {QStringLiteral("found"), s.found},
                                      {QStringLiteral("installed"), s.installed},
                                      {QStringLiteral("current"), s.current},
                                      {QStringLiteral("files"), QJsonArray::fromStringList(s.files)}});
            continue;
        }
        // Any command other than status and install uninstalls here, so main must pass only the
        // three known words.
        const QString failure = command == QLatin1String("install")
                                    ? ActionFiles::install(manager, environment)
                                    : ActionFiles::uninstall(manager, environment);
        // A failure is reported and remembered while the loop goes on, so the other file managers
        // are still handled and the exit code is 1 at the end.
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "HalvernFinder: %s: %s\n", ActionFiles::name(manager).toUtf8().constData(),
                         failure.toUtf8().constData());
            status = 1;
        }
    }
    // Written once after the loop so that stdout holds a single JSON document.
    if (command == QLatin1String("status")) {
        const QByteArray out = QJsonDocument(report).toJson(QJsonDocument::Indented);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Only for the argument decoding and the locale; no event loop runs.
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) return usage();
    const QString command = arguments[1];
    if (command == QLatin1String("menu")) return menu(arguments);
    if (command == QLatin1String("send")) return send(arguments);
    if (command == QLatin1String("install") || command == QLatin1String("uninstall") ||
        command == QLatin1String("status"))
        return files(command, arguments.mid(2));
    // Installs again only where status() reports an installation, so refresh does not add files
    // for a file manager that had none.
    if (command == QLatin1String("refresh")) {
        const ActionFiles::Environment environment = ActionFiles::systemEnvironment();
        QStringList installed;
        for (ActionFiles::FileManager manager : ActionFiles::allFileManagers())
            if (ActionFiles::status(manager, environment).installed) installed << ActionFiles::name(manager);
        // The empty check is essential: files() would take an empty list as all file managers and
        // install everywhere.
        return installed.isEmpty() ? 0 : files(QStringLiteral("install"), installed);
    }
    return usage();
}
