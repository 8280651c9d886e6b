#pragma once
#include <QString>

namespace halvern::Bundle {

// Where the application's helpers and resources are.
//
// Build tree: everything sits beside the program (bin/TessivaArchiveWorker,
// bin/translations, bin/resources). Installed under a prefix:
// <prefix>/libexec/orvane-halvern for helpers and <prefix>/share/orvane-halvern
// for resources and translations. The layout is told apart by looking for the
// worker beside the program.

// The application's identifier (its D-Bus name and settings domain).
QString applicationId();

// The folder of the running program (QCoreApplication when it exists, else /proc/self/exe).
QString applicationDirectory();

// True when the worker sits beside the program (a build tree or a test run).
bool isBuildTree();

// The folder holding TessivaArchiveWorker and the other helper programs.
QString helpersDirectory();

// The absolute path of the worker program.
QString workerPath();

// The folder of resources (pictures and data files) and of the compiled translations.
QString resourcesDirectory();
QString translationsDirectory();

// A resource file by name ("name.png"); empty when it does not exist.
QString resourcePath(const QString& fileName);

// The 7-Zip program the worker is told to use: /usr/bin/7zz when present,
// else the first "7zz" on PATH, else /usr/bin/7zz (the worker reports it missing).
QString enginePath();

// Makes the pictures compiled into the program (":/halvern/...") available.
// Called by every lookup that reads them; cheap after the first call.
void ensureCompiledResources();

}  // namespace halvern::Bundle
