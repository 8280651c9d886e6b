/*
 * Decides from a member's path alone, never its content, whether the member can be shown as text.
 */
#include <QSet>

#include "foundation/ArchiveTypes.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

bool WorkspaceJavaSession::supportsText(const QString& path) const {
    static const QSet<QString> extensions = {
        QStringLiteral("yml"),    QStringLiteral("yaml"),   QStringLiteral("properties"),
        QStringLiteral("xml"),    QStringLiteral("mf"),     QStringLiteral("json"),
        QStringLiteral("txt"),    QStringLiteral("sql"),    QStringLiteral("log"),
        QStringLiteral("md"),     QStringLiteral("java"),   QStringLiteral("conf"),
        QStringLiteral("ini"),    QStringLiteral("csv"),    QStringLiteral("kt"),
        QStringLiteral("gradle"), QStringLiteral("groovy"), QStringLiteral("html"),
        QStringLiteral("css"),    QStringLiteral("js"),     QStringLiteral("sh"),
        QStringLiteral("toml"),
    };
    // The set holds lower-case names only, so the extension is lowered before the lookup.
    if (extensions.contains(pathExtension(path).toLower())) return true;
    // Service files are named after a Java interface, as in META-INF/services/java.sql.Driver, so
    // their folder decides instead of an extension. Both tests are case-sensitive.
    return path.startsWith(QLatin1String("META-INF/services/")) || path.endsWith(QLatin1String(".env"));
}

}  // namespace halvern
