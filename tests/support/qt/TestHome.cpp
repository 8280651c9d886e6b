/*
 * Redirects a test process through environment variables. useTestScreen must run before the
 * application object is made, since Qt reads QT_QPA_PLATFORM while constructing it.
 */
#include "support/qt/TestHome.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

namespace qttest {

// folder_ already exists when this body runs, so it may still lie under an inherited TMPDIR; only
// later lookups fall back to the system default.
TestHome::TestHome() {
    ::setenv("XDG_CONFIG_HOME", configHome().toUtf8().constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(path()).filePath(QStringLiteral("cache")).toUtf8().constData(), 1);
    ::unsetenv("TMPDIR");
}

QString TestHome::configHome() const { return QDir(path()).filePath(QStringLiteral("config")); }

void TestHome::useTestScreen() const {
    const QString screens = QDir(path()).filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false,
                      "screens": [{"name": "test", "x": 0, "y": 0, "width": 1400, "height": 900,
                                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    const QByteArray platform = "offscreen:configfile=" + screens.toUtf8();
    ::setenv("QT_QPA_PLATFORM", platform.constData(), 1);
}

}  // namespace qttest
