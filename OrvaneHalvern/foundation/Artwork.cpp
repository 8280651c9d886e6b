/*
 * Finds pictures for the window and makes sure callers get something to draw. Named artwork is
 * looked for in the bundle, then replaced by the application icon, then by a transparent blank;
 * file icons go from the icon theme to the application icon to a blank in the same way.
 * ensureIconTheme runs before the theme lookups and ensureCompiledResources before the ":/" paths
 * are used, and new code should keep that order. Fitted pictures are cached in a table without a
 * lock, so they belong to the GUI thread, as QPixmap does in general.
 */
#include "foundation/Artwork.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QTextStream>

#include "platform/Bundle.h"
#include "platform/SymbolIcons.h"

namespace halvern {

namespace {

// Without an application object, or with one that has no GUI, the cast gives null and the ratio is
// 1.
qreal pixelRatio() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app ? app->devicePixelRatio() : 1.0;
}

// The Icon key of a desktop entry's main group.
QString desktopEntryIcon(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(&file);
    bool inMain = false;
    int lines = 0;
    // Reads at most 1999 lines, so a huge file with this ending cannot hold up the drawing of an
    // icon.
    while (!in.atEnd() && ++lines < 2000) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header sets the flag anew, so an Icon key in a later group, such as a
            // desktop action, is not taken.
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inMain && line.startsWith(QLatin1String("Icon"))) {
            const int eq = int(line.indexOf(QLatin1Char('=')));
            // The key must be exactly "Icon" once trimmed: "Icon = app" gives "app", while a
            // localised "Icon[de]=app" is passed over.
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Icon")) return line.mid(eq + 1).trimmed();
        }
    }
    return {};
}

QIcon iconForFile(const QString& path) {
    ensureIconTheme();
    const QFileInfo info(path);
    if (info.isDir()) return QIcon::fromTheme(QStringLiteral("folder"));
    if (path.endsWith(QLatin1String(".desktop"))) {
        const QString name = desktopEntryIcon(path);
        if (!name.isEmpty()) {
            // The Icon key holds either an absolute file path or a theme name, and the two load
            // differently. A name the theme lacks ends at the general executable icon below.
            if (name.startsWith(QLatin1Char('/'))) {
                QIcon icon(name);
                if (!icon.isNull()) return icon;
            } else if (QIcon::hasThemeIcon(name)) {
                return QIcon::fromTheme(name);
            }
        }
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // The exact icon of the type is tried before the generic one of its family.
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    }
    return QIcon::fromTheme(info.isExecutable() ? QStringLiteral("application-x-executable")
                                                : QStringLiteral("text-x-generic"));
}

}  // namespace

QIcon halvernApplicationIcon() {
    ensureIconTheme();
    if (QIcon::hasThemeIcon(QStringLiteral("orvane-halvern")))
        return QIcon::fromTheme(QStringLiteral("orvane-halvern"));
    Bundle::ensureCompiledResources();
    QIcon icon(QStringLiteral(":/halvern/icons/orvane-halvern.svg"));
    // An icon made from a file name can be non-null though its picture cannot be drawn, so a small
    // trial drawing decides.
    if (icon.pixmap(QSize(32, 32)).isNull()) return {};
    return icon;
}

namespace {

// The picture of the bundle's own file, null when none loads.
QPixmap bundledArtwork(const QString& name) {
    Bundle::ensureCompiledResources();
    const QString fileName = name + QStringLiteral(".png");
    // A file in the bundle wins over the compiled-in picture of the same name. A candidate that is
    // missing or does not decode passes the turn to the next.
    for (const QString& path :
         {Bundle::resourcePath(fileName), QStringLiteral(":/halvern/artwork/") + fileName}) {
        if (path.isEmpty() || path.contains(QLatin1String("/../")) || !QFile::exists(path)) continue;
        QPixmap picture(path);
        if (!picture.isNull()) return picture;
    }
    return {};
}

}  // namespace

QPixmap artwork(const QString& name) {
    if (QPixmap picture = bundledArtwork(name); !picture.isNull()) return picture;
    const QIcon icon = halvernApplicationIcon();
    if (!icon.isNull()) {
        QPixmap picture = icon.pixmap(QSize(128, 128), pixelRatio());
        if (!picture.isNull()) return picture;
    }
    QPixmap blank(64, 64);
    blank.fill(Qt::transparent);
    return blank;
}

QPixmap artwork(const QString& name, int side, qreal devicePixelRatio) {
    // Faces ask again on every paint (the inspector's picture): decoding and
    // smooth-scaling the file each time cost a few milliseconds per paint.
    // The bundle's pictures never change while the program runs.
    static QHash<QString, QPixmap> fitted;
    // Size and ratio are part of the key, as in "lock|24|2", so screens of different density each
    // get their own picture.
    const QString key = name + QLatin1Char('|') + QString::number(side) + QLatin1Char('|') +
                        QString::number(devicePixelRatio);
    if (const auto kept = fitted.constFind(key); kept != fitted.constEnd()) return *kept;
    const QPixmap bundled = bundledArtwork(name);
    // Scales to device pixels: side 24 at ratio 2 gives a 48 x 48 box, into which a 100 x 50
    // picture fits as 48 x 24.
    QPixmap picture =
        (bundled.isNull() ? artwork(name) : bundled)
            .scaled(QSize(side, side) * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Makes those 48 pixels count as 24 logical ones when drawn; without it the picture would
    // appear twice as large.
    picture.setDevicePixelRatio(devicePixelRatio);
    // The stand-in for a missing file follows the icon theme: not kept.
    if (bundled.isNull()) return picture;
    // Keeps the table at 64 entries or fewer by emptying it whole; pictures still in use are made
    // again on their next request.
    if (fitted.size() >= 64) fitted.clear();
    fitted.insert(key, picture);
    return picture;
}

QPixmap applicationIcon(const QUrl& url, int side) {
    const QSize size(side, side);
    QIcon icon = url.isLocalFile() ? iconForFile(url.toLocalFile()) : QIcon();
    // A URL that is not a local file has no icon of its own and takes the application's.
    if (icon.isNull()) icon = halvernApplicationIcon();
    QPixmap picture = icon.pixmap(size, pixelRatio());
    if (picture.isNull()) {
        picture = QPixmap(size * pixelRatio());
        picture.setDevicePixelRatio(pixelRatio());
        // A new pixmap's content is undefined until it is filled.
        picture.fill(Qt::transparent);
    }
    return picture;
}

}  // namespace halvern
