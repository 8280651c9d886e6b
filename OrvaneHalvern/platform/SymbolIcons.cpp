/*
 * Turns a symbol name into an icon or a one-colour pixmap. A static table gives each known name
 * its theme icon names and a bundled picture; the look-up tries the theme first, then the bundled
 * file, and tints the result. symbolPixmap builds on symbolIcon and recolours its shape for the
 * caller. On the GUI thread both keep their results in one shared store, which is emptied when the
 * theme, its search paths or the palette change. symbolIcon settles the icon theme before it looks
 * anything up, because the store is compared against that theme.
 */
#include "platform/SymbolIcons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QThread>
#include <mutex>

#include "platform/Bundle.h"
#include "platform/SymbolTint.h"

namespace halvern {

namespace {

struct SymbolEntry {
    const char* symbol;
    // An empty string means no theme icon is tried, and the bundled picture is used at once.
    const char* themeNames;  // ';'-separated, best first
    // Several symbols may share one picture: "folder" and "folder.fill" both use "folder".
    const char* bundled;     // the picture we ship for it
};

// Names follow the freedesktop icon naming specification and the symbolic
// icons of the common themes.
const SymbolEntry kSymbols[] = {
    {"chevron.left", "go-previous-symbolic;go-previous", "chevron.left"},
    {"chevron.right", "go-next-symbolic;go-next", "chevron.right"},
    {"chevron.up", "pan-up-symbolic;go-up", "chevron.up"},
    {"chevron.down", "pan-down-symbolic;go-down", "chevron.down"},
    {"arrow.up", "go-up-symbolic;go-up", "arrow.up"},
    {"arrow.right", "go-next-symbolic;go-next", "arrow.right"},
    {"arrow.up.right", "go-jump-symbolic;go-jump", "arrow.up.right"},
    {"arrow.clockwise", "view-refresh-symbolic;view-refresh", "arrow.clockwise"},
    {"arrow.counterclockwise", "edit-undo-symbolic;edit-undo", "arrow.counterclockwise"},
    {"arrow.uturn.backward", "edit-undo-symbolic;edit-undo", "arrow.counterclockwise"},
    {"arrow.down.doc", "document-save-symbolic;document-save", "arrow.down.doc"},
    {"arrow.down.app", "system-software-install-symbolic;system-software-install", "arrow.down.doc"},
    {"arrow.up.bin", "edit-undo-symbolic;edit-undo", "arrow.up"},
    {"arrow.up.square", "go-up-symbolic;go-up", "arrow.up"},
    {"arrow.up.forward.square", "go-jump-symbolic;go-jump", "arrow.up.right"},
    {"arrow.down.to.line", "document-save-symbolic;document-save", "arrow.down.doc"},
    {"arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic;view-fullscreen", "arrow.up.right"},
    {"arrow.down.right.and.arrow.up.left", "view-restore-symbolic;view-restore", "minus"},
    {"folder", "folder-symbolic;folder", "folder"},
    {"folder.fill", "folder-symbolic;folder", "folder"},
    {"doc", "text-x-generic-symbolic;text-x-generic", "doc"},
    {"doc.text", "text-x-generic-symbolic;text-x-generic", "doc"},
    {"doc.zipper", "package-x-generic-symbolic;package-x-generic", "archivebox"},
    {"doc.on.doc", "edit-copy-symbolic;edit-copy", "doc.on.doc"},
    {"archivebox", "package-x-generic-symbolic;package-x-generic", "archivebox"},
    {"shippingbox", "package-x-generic-symbolic;package-x-generic", "archivebox"},
    {"square.stack.3d.up", "emblem-documents-symbolic;emblem-documents", "doc.on.doc"},
    {"eye", "view-reveal-symbolic;view-reveal", "eye"},
    {"eye.slash", "view-conceal-symbolic;view-conceal", "eye.slash"},
    {"square.grid.2x2", "view-grid-symbolic;view-app-grid-symbolic;view-grid", "square.grid.2x2"},
    {"square.grid.2x2.fill", "view-grid-symbolic;view-app-grid-symbolic;view-grid", "square.grid.2x2"},
    {"list.bullet", "view-list-symbolic;view-list", "list.bullet"},
    {"list.bullet.indent", "format-indent-more-symbolic;format-indent-more", "list.bullet"},
    {"rectangle.split.3x1", "view-dual-symbolic;view-column-symbolic", "rectangle.split.3x1"},
    {"checkmark", "object-select-symbolic;object-select", "checkmark"},
    {"checkmark.circle", "emblem-ok-symbolic;emblem-default", "checkmark.circle"},
    {"checkmark.circle.fill", "emblem-ok-symbolic;emblem-default", "checkmark.circle"},
    {"checklist", "view-list-symbolic;view-list", "list.bullet"},
    {"plus", "list-add-symbolic;list-add", "plus"},
    {"minus", "list-remove-symbolic;list-remove", "minus"},
    {"minus.circle", "list-remove-symbolic;list-remove", "minus.circle"},
    {"minus.circle.fill", "list-remove-symbolic;list-remove", "minus.circle"},
    {"xmark", "window-close-symbolic;window-close", "xmark"},
    {"xmark.circle.fill", "edit-clear-symbolic;edit-clear", "xmark.circle"},
    {"info.circle", "dialog-information-symbolic;dialog-information", "info.circle"},
    {"magnifyingglass", "edit-find-symbolic;edit-find;system-search", "magnifyingglass"},
    {"ellipsis", "view-more-horizontal-symbolic;view-more-symbolic", "ellipsis"},
    {"ellipsis.circle", "view-more-symbolic;open-menu-symbolic", "ellipsis"},
    {"gearshape", "emblem-system-symbolic;preferences-system", "gearshape"},
    {"slider.horizontal.3", "preferences-system-symbolic;preferences-other", "slider.horizontal.3"},
    {"wrench.adjustable", "applications-engineering-symbolic;preferences-system", "gearshape"},
    {"trash", "user-trash-symbolic;user-trash", "trash"},
    {"pin", "view-pin-symbolic", "pin"},
    {"pin.fill", "view-pin-symbolic", "pin"},
    {"pencil", "document-edit-symbolic;document-edit", "pencil"},
    {"square.and.pencil", "document-edit-symbolic;document-edit", "pencil"},
    {"square.and.arrow.up", "document-send-symbolic;document-send", "arrow.up"},
    {"lock", "changes-prevent-symbolic;dialog-password", "lock"},
    {"key", "dialog-password-symbolic;dialog-password", "key"},
    {"key.horizontal", "dialog-password-symbolic;dialog-password", "key"},
    {"link", "insert-link-symbolic;insert-link", "link"},
    {"externaldrive", "drive-harddisk-symbolic;drive-harddisk", "externaldrive"},
    {"macwindow", "focus-windows-symbolic;preferences-desktop", "macwindow"},
    {"sidebar.right", "sidebar-show-right-symbolic;view-dual-symbolic", "rectangle.split.3x1"},
    {"tray", "mail-inbox-symbolic;folder-download-symbolic", "tray"},
    {"tray.and.arrow.down", "folder-download-symbolic;document-save-symbolic", "tray"},
    // The themes' nearest picture is a storm cloud: the bundled bolt says it better.
    {"bolt", "", "bolt.fill"},
    {"bolt.fill", "", "bolt.fill"},
    {"photo", "image-x-generic-symbolic;image-x-generic", "doc"},
    {"person.2", "system-users-symbolic;system-users", "circle"},
    // The creation purposes.
    {"desktopcomputer", "computer-symbolic;computer", "macwindow"},
    {"terminal", "utilities-terminal-symbolic;utilities-terminal", "rectangle.split.3x1"},
    {"leaf", "zoom-out-symbolic;zoom-out", "minus.circle"},
    {"character.book.closed", "accessories-dictionary-symbolic;accessories-dictionary", "doc"},
    {"cup.and.saucer", "application-x-java-symbolic", "cup.and.saucer"},
    {"chevron.left.forwardslash.chevron.right", "code-symbolic", "chevron.left.forwardslash.chevron.right"},
    {"circle", "", "circle"},
};

// Index of kSymbols by name, built on first use. The values point into the static array, so they
// stay valid for the whole run. A name entered twice in the array would keep its last row here,
// while knownSymbols would list it twice.
const QHash<QString, const SymbolEntry*>& table() {
    static const QHash<QString, const SymbolEntry*> map = [] {
        QHash<QString, const SymbolEntry*> m;
        for (const auto& e : kSymbols) m.insert(QString::fromLatin1(e.symbol), &e);
        return m;
    }();
    return map;
}

// A symbol's picture at a logical size, ratio and colour.
struct PixmapKey {
    QString symbol;
    QSize size;
    // Part of the key because 16x16 at ratio 2 is drawn with 32x32 pixels, and must not be served
    // where 16x16 at ratio 1 is wanted.
    qreal ratio;
    // Includes the alpha, so two strengths of the same colour are two pictures.
    QRgb tint;
    bool operator==(const PixmapKey&) const = default;
};

size_t qHash(const PixmapKey& key, size_t seed = 0) {
    // Covers the same five values that operator== compares; a field added to the key belongs in
    // both.
    return qHashMulti(seed, key.symbol, key.size.width(), key.size.height(), key.ratio, key.tint);
}

// Painting asks for the same few symbols again and again (a button's symbol on
// every paint), and each costs a theme look-up and a render. What was drawn is
// kept while the icon theme and the application palette stay what they were:
// a live switch of the appearance or of the theme starts afresh, so nothing
// drawn for the old one is shown in the new one.
struct DrawnSymbols {
    // The first three fields record the surroundings in which the two hashes below were filled;
    // drawnSymbols compares them on every call.
    QString theme;
    QStringList themePaths;
    qint64 palette = 0;
    QHash<QString, QIcon> icons;
    QHash<PixmapKey, QPixmap> pixmaps;
};

// Bounds the pictures kept: colours that fade (a hover) would otherwise add up.
constexpr qsizetype kKeptPixmaps = 512;

// The kept symbols, emptied when the theme or the appearance changed; null off
// the GUI thread, where pictures are drawn afresh.
DrawnSymbols* drawnSymbols() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The store has no lock, so it is handed out on the application's own thread alone. Callers
    // must cope with null, which also comes back when there is no GUI application.
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    static DrawnSymbols drawn;
    const QString theme = QIcon::themeName();
    const QStringList themePaths = QIcon::themeSearchPaths();
    const qint64 palette = QGuiApplication::palette().cacheKey();
    // Nothing listens for changes; the comparison at each request notices them. Both hashes go
    // together, since the pixmaps are drawn from the icons.
    if (theme != drawn.theme || themePaths != drawn.themePaths || palette != drawn.palette) {
        drawn.icons.clear();
        drawn.pixmaps.clear();
        drawn.theme = theme;
        drawn.themePaths = themePaths;
        drawn.palette = palette;
    }
    // The address is the same on every call, so a pointer obtained earlier stays usable after the
    // contents were emptied.
    return &drawn;
}

QIcon lookUpSymbolIcon(const QString& symbol) {
    // For "chevron.up" this tries "pan-up-symbolic", then "go-up", and takes the bundled file when
    // the theme has neither. An unknown symbol gives an empty list and goes straight to the
    // bundled path.
    for (const QString& name : freedesktopIconNames(symbol)) {
        if (QIcon::hasThemeIcon(name)) return paletteTintedIcon(QIcon::fromTheme(name));
    }
    return paletteTintedIcon(QIcon(bundledSymbolPath(symbol)));
}

// Draws in device pixels throughout and sets the ratio only at the end: a 16x16 request at ratio 2
// works on a 32x32 canvas, which then shows at 16x16 logical size.
QPixmap renderSymbolPixmap(const QIcon& icon, const QString& symbol, const QSize& size, const QColor& tint,
                           qreal devicePixelRatio) {
    const QSize pixels = size * devicePixelRatio;
    QPixmap source = icon.pixmap(pixels);
    // A theme icon can exist by name and still yield no picture; the bundled one takes its place
    // then.
    if (source.isNull()) source = QIcon(bundledSymbolPath(symbol)).pixmap(pixels);
    // An icon may hand back a pixmap that carries a ratio of its own. With 1.0 its width and
    // height count as plain pixels in the scaling and centring below.
    source.setDevicePixelRatio(1.0);
    if (!source.isNull() && source.size() != pixels)
        source = source.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap out(pixels);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        // Keeping the aspect ratio can leave a gap on one axis, which is halved here: a 32x16
        // source scaled for 64x64 becomes 64x32 and is placed at (0, 16).
        const QPoint at((pixels.width() - source.width()) / 2, (pixels.height() - source.height()) / 2);
        p.drawPixmap(at, source);
        // SourceIn keeps the alpha already on the canvas and replaces the colour, so the fill
        // colours the shape and leaves its surroundings transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), tint);
    }
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

}  // namespace

QStringList freedesktopIconNames(const QString& symbol) {
    const auto* entry = table().value(symbol);
    if (!entry) return {};
    // "bolt" has no theme names; skipping empty parts makes its list empty instead of holding one
    // blank name.
    return QString::fromLatin1(entry->themeNames).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QString bundledSymbolPath(const QString& symbol) {
    // Comes before the exists() test below, which looks the file up among the compiled-in
    // resources.
    Bundle::ensureCompiledResources();
    const auto* entry = table().value(symbol);
    const QString name = entry ? QString::fromLatin1(entry->bundled) : QStringLiteral("circle");
    const QString path = QStringLiteral(":/halvern/symbols/%1.svg").arg(name);
    // A table entry whose file is absent from the resources ends at the circle, just like an
    // unknown symbol.
    if (QFile::exists(path)) return path;
    return QStringLiteral(":/halvern/symbols/circle.svg");
}

QStringList knownSymbols() {
    QStringList out;
    for (const auto& e : kSymbols) out << QString::fromLatin1(e.symbol);
    return out;
}

void ensureIconTheme() {
    static std::once_flag once;
    // Runs once per process, and concurrent callers wait for it to finish. Search paths or
    // environment variables that change later are not picked up here.
    std::call_once(once, [] {
        // Bare platforms (offscreen, a plain X server) give no icon folders.
        QStringList paths = QIcon::themeSearchPaths();
        QStringList dataDirs =
            qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // These are the default folders that the XDG base directory specification gives for an
        // unset or empty XDG_DATA_DIRS.
        if (dataDirs.isEmpty()) dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
        const QString dataHome =
            qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
        // The user's own data folder goes first, so its icons are found ahead of the system's.
        dataDirs.prepend(dataHome);
        for (const QString& dir : dataDirs) {
            const QString icons = dir + QStringLiteral("/icons");
            // Paths that Qt already knows keep their place; new ones are appended, and folders
            // that don't exist are left out.
            if (!paths.contains(icons) && QFileInfo(icons).isDir()) paths << icons;
        }
        QIcon::setThemeSearchPaths(paths);
        const QString current = QIcon::themeName();
        // A theme chosen by the desktop is respected. "hicolor" is merely the fallback that themes
        // inherit from, so it counts as no choice.
        if (!current.isEmpty() && current != QStringLiteral("hicolor")) return;
        for (const QString& base : paths) {
            // The index file is what makes a folder a usable theme. When no path has it, the theme
            // name stays as it was.
            if (QFile::exists(base + QStringLiteral("/Adwaita/index.theme"))) {
                QIcon::setThemeName(QStringLiteral("Adwaita"));
                return;
            }
        }
    });
}

QIcon symbolIcon(const QString& symbol) {
    // Must precede drawnSymbols: it may set the theme, and the store should be compared with the
    // theme that the look-up will use.
    ensureIconTheme();
    DrawnSymbols* drawn = drawnSymbols();
    if (!drawn) return lookUpSymbolIcon(symbol);
    auto known = drawn->icons.constFind(symbol);
    // Unknown symbols are kept as well, with the circle as their icon, so a repeated request skips
    // the search.
    if (known == drawn->icons.constEnd()) known = drawn->icons.insert(symbol, lookUpSymbolIcon(symbol));
    return *known;
}

QPixmap symbolPixmap(const QString& symbol, const QSize& size, const QColor& tint, qreal devicePixelRatio) {
    DrawnSymbols* drawn = drawnSymbols();
    if (!drawn) return renderSymbolPixmap(symbolIcon(symbol), symbol, size, tint, devicePixelRatio);
    const PixmapKey key{symbol, size, devicePixelRatio, tint.rgba()};
    if (const auto kept = drawn->pixmaps.constFind(key); kept != drawn->pixmaps.constEnd()) return *kept;
    // symbolIcon calls drawnSymbols again and may empty the store, for instance when the first
    // call sets the theme. That is harmless here: `drawn` stays valid, no iterator is used
    // afterwards, and the insertion follows the drawing.
    const QPixmap out = renderSymbolPixmap(symbolIcon(symbol), symbol, size, tint, devicePixelRatio);
    // The whole store is dropped instead of single entries being aged out: with 512 pictures kept,
    // the next new one empties it and becomes the only entry.
    if (drawn->pixmaps.size() >= kKeptPixmaps) drawn->pixmaps.clear();
    drawn->pixmaps.insert(key, out);
    return out;
}

}  // namespace halvern
