// The program of the file box's Services bundle, which the file managers' entry "加入文件盒"
// runs with the chosen files: it hands them to the application as the action "sendToBox" over
// the session bus (D-Bus starts the application when it is not running). The names travel as
// arguments and D-Bus strings only, never through a shell.
//   TessivaBoxService FILE...   exit 0 delivered, 1 refused or unreachable, 2 without files
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QUrl>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs("TessivaBoxService: no files given\n", stderr);
        return 2;
    }
    QStringList uris;
    for (const QString& argument : arguments) {
        // Absolute, or relative to the working folder, as each file manager passes them.
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(argument));
        uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fputs("TessivaBoxService: no session bus\n", stderr);
        return 1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("local.halvern.Orvane"), QStringLiteral("/local/halvern/Orvane"),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
    call << QStringLiteral("sendToBox") << QVariantList{QVariant::fromValue(QDBusVariant(uris))}
         << QVariantMap{};
    // The application may ask the user first (the box is off): wait for the answer.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10 * 60 * 1000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "%s\n", reply.errorMessage().toUtf8().constData());
        return 1;
    }
    return 0;
}
