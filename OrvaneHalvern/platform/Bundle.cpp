/*
 * Finds the program's helpers, resources, translations and the 7-Zip engine by path. The directory
 * functions ask isBuildTree() on each call and choose between the folder beside the program and
 * the installed prefix, so all of them follow the same layout.
 */
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

// Q_INIT_RESOURCE declares a function and so must be used outside any namespace, which is why this
// helper stands before the namespace opens.
static void initHalvernResources() {
    // Resources compiled into a static library need an explicit reference.
    Q_INIT_RESOURCE(halvern);
}

namespace halvern::Bundle {

namespace {
const QString kWorkerName = QStringLiteral("TessivaArchiveWorker");

QString installedPrefix() {
    // <prefix>/bin/OrvaneHalvern
    return QDir::cleanPath(applicationDirectory() + QStringLiteral("/.."));
}
}  // namespace

QString applicationId() { return QStringLiteral("local.halvern.Orvane"); }

QString applicationDirectory() {
    // applicationDirPath() needs an application object; before one exists, the link in /proc gives
    // the same folder.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.symLinkTarget()).absolutePath();
}

bool isBuildTree() {
    const QFileInfo beside(applicationDirectory() + QLatin1Char('/') + kWorkerName);
    return beside.isFile() && beside.isExecutable();
}

QString helpersDirectory() {
    if (isBuildTree()) return applicationDirectory();
    return installedPrefix() + QStringLiteral("/libexec/orvane-halvern");
}

QString workerPath() { return helpersDirectory() + QLatin1Char('/') + kWorkerName; }

QString resourcesDirectory() {
    if (isBuildTree()) return applicationDirectory() + QStringLiteral("/resources");
    return installedPrefix() + QStringLiteral("/share/orvane-halvern");
}

QString translationsDirectory() {
    if (isBuildTree()) return applicationDirectory() + QStringLiteral("/translations");
    return installedPrefix() + QStringLiteral("/share/orvane-halvern/translations");
}

QString resourcePath(const QString& fileName) {
    // Only plain names pass: a slash or a leading dot gives an empty result, so "../name" cannot
    // lead out of the resources folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.startsWith(QLatin1Char('.')))
        return {};
    const QFileInfo info(resourcesDirectory() + QLatin1Char('/') + fileName);
    return info.isFile() ? info.absoluteFilePath() : QString();
}

QString enginePath() {
    const QString standard = QStringLiteral("/usr/bin/7zz");
    if (QFileInfo(standard).isExecutable()) return standard;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    return found.isEmpty() ? standard : found;
}

void ensureCompiledResources() {
    static std::once_flag once;
    // call_once also makes threads that arrive during the first call wait until the registration
    // is finished.
    std::call_once(once, [] { initHalvernResources(); });
}

}  // namespace halvern::Bundle
