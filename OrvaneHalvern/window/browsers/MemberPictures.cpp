/*
 * Decides from a member's name alone which kind of content it has, whether a picture can be made
 * of it and which icon it shows. Icons take two steps: memberIconKind() sorts the name into a
 * small value, and iconOf() turns that value into a QIcon from the desktop theme, with built-in
 * symbols as the last resort. memberIcon() joins the two and keeps the results in a table for the
 * life of the process. The shared icons and that table are static and the table has no lock, so
 * the icon functions belong on the GUI thread.
 */
#include "window/browsers/MemberPictures.h"

#include <QHash>
#include <QMimeDatabase>
#include <algorithm>

#include "foundation/ArchiveTypes.h"
#include "platform/SymbolIcons.h"
#include "previews/ArchiveMemberPreview.h"
#include "workspace/listing/ArchiveNode.h"

namespace halvern {

namespace {

QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading dot (0): ".profile" has no extension. "a.tar.gz" gives
    // "gz", and the case is kept.
    if (dot <= 0) return {};
    return name.mid(dot + 1);
}

QMimeType mimeForName(const QString& name) {
    static const QMimeDatabase database;
    // MatchExtension goes by the name alone and does not open a file, which matters because
    // members are not files on disk.
    return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

QIcon themeIcon(const QMimeType& type, const QIcon& fallback) {
    QIcon icon = QIcon::fromTheme(type.iconName());
    // The type's own icon comes first, then the broader one of its family; the fallback is used
    // only when the theme has neither.
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    return icon.isNull() ? fallback : icon;
}

}  // namespace

MemberKind memberKind(const QString& name) {
    const std::optional<QMimeType> type = memberType(name);
    if (!type) return MemberKind::none;
    // An image the readers decode before text: an SVG is text on this database.
    if (ArchiveMemberPreview::isImage(*type)) return MemberKind::image;
    if (type->name() == QLatin1String("application/pdf")) return MemberKind::pdf;
    if (type->name().startsWith(QLatin1String("image/"))) return MemberKind::image;
    if (type->name().startsWith(QLatin1String("video/"))) return MemberKind::movie;
    if (type->name().startsWith(QLatin1String("audio/"))) return MemberKind::audio;
    if (ArchiveMemberPreview::isText(*type)) return MemberKind::text;
    return MemberKind::none;
}

bool pdfSupported() {
#ifdef HALVERN_HAVE_QTPDF
    return true;
#else
    return false;
#endif
}

bool canPicture(MemberKind kind) {
    switch (kind) {
        case MemberKind::image:
        case MemberKind::text:
            return true;
        case MemberKind::pdf:
            return pdfSupported();
        default:
            return false;
    }
}

bool canPictureName(const QString& name) {
    const std::optional<QMimeType> type = memberType(name);
    return type && ArchiveMemberPreview::supports(*type);
}

namespace {

QIcon genericFileIcon() {
    // Looked up once, so a later change of the desktop theme does not reach this icon.
    static const QIcon generic = [] {
        const QIcon icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
        return icon.isNull() ? symbolIcon(QStringLiteral("doc")) : icon;
    }();
    return generic;
}

QIcon archiveIcon() {
    static const QIcon archive = [] {
        const QIcon icon = QIcon::fromTheme(QStringLiteral("package-x-generic"));
        return icon.isNull() ? symbolIcon(QStringLiteral("doc.zipper")) : icon;
    }();
    return archive;
}

bool onlyDigits(const QString& text) {
    // The empty test is needed because all_of() is true for an empty range. Only ASCII digits
    // count, not those of other scripts.
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The content type registered for an extension; none for plain bytes.
QString typeOfExtension(const QString& extension) {
    if (extension.isEmpty()) return {};
    // The database matches patterns against whole file names, so the extension gets a dummy stem:
    // "png" is asked as "x.png". The default type means that nothing matched and is reported as
    // none.
    const QMimeType type = mimeForName(QStringLiteral("x.") + extension);
    return type.isValid() && !type.isDefault() ? type.name() : QString();
}

QIcon iconOf(const MemberIconKind& kind) {
    switch (kind.kind) {
        case MemberIconKind::folder: {
            static const QIcon folderIcon = [] {
                const QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
                return icon.isNull() ? symbolIcon(QStringLiteral("folder")) : icon;
            }();
            return folderIcon;
        }
        case MemberIconKind::classFile:
            return classFileIcon();
        case MemberIconKind::archive:
            return archiveIcon();
        case MemberIconKind::type:
        case MemberIconKind::volume: {
            static const QMimeDatabase database;
            const QMimeType type = database.mimeTypeForName(kind.mimeType);
            // Both kinds look up their type alike and differ only in the fallback: a volume whose
            // type has no theme icon still looks like an archive.
            return themeIcon(type, kind.kind == MemberIconKind::volume ? archiveIcon() : genericFileIcon());
        }
        case MemberIconKind::plain:
            break;
    }
    return genericFileIcon();
}

}  // namespace

bool numberedName(const QString& name) {
    // Takes a path as well as a bare name, and cuts the folders off first so that a dot in a
    // folder's name is not mistaken for the extension's. "docs/notes.2024" gives "2024" and is
    // numbered.
    const QString extension = extensionOf(name.section(QLatin1Char('/'), -1));
    return onlyDigits(extension) && !isVolumeExtension(extension);
}

MemberIconKind memberIconKind(const QString& name, bool folder) {
    if (folder) return {MemberIconKind::folder, {}};
    const QString extension = extensionOf(name);
    if (extension == QLatin1String("class")) return {MemberIconKind::classFile, {}};
    // Has to come before the test for digits, or "a.7z.001" would be taken for a plain numbered
    // file.
    if (isVolumeExtension(extension.toLower())) {
        // A volume of a split set shows its set's format ("a.7z.001" that of 7z).
        const QString format = formatExtension(name);
        // A format equal to the extension itself means that the name tells nothing about the set
        // beyond its number.
        if (format.compare(extension, Qt::CaseInsensitive) == 0) return {MemberIconKind::archive, {}};
        const QString type = typeOfExtension(format);
        if (type.isEmpty()) return {MemberIconKind::archive, {}};
        return {MemberIconKind::volume, type};
    }
    // Stops before the database is asked, where "GFDL-1.2" would match a manual-page pattern.
    if (onlyDigits(extension)) return {MemberIconKind::plain, {}};
    const QString type = typeOfExtension(extension);
    if (type.isEmpty()) return {MemberIconKind::plain, {}};
    return {MemberIconKind::type, type};
}

QIcon classFileIcon() {
    static const QIcon icon = [] {
        const QString type = typeOfExtension(QStringLiteral("class"));
        // Passes the kind `type`, not `classFile`: iconOf() answers `classFile` by calling this
        // function, which would re-enter the static's initialisation.
        return type.isEmpty() ? genericFileIcon() : iconOf({MemberIconKind::type, type});
    }();
    return icon;
}

QIcon memberIcon(const QString& name, bool folder) {
    if (folder) return iconOf({MemberIconKind::folder, {}});
    // One shared icon per extension; a volume's depends on the name before its number too.
    const QString extension = extensionOf(name);
    // "a.7z.001" and "b.zip.001" share an extension but not an icon, so their keys are "7z/001"
    // and "zip/001". Other extensions keep their case, because "class" and "CLASS" give different
    // icons.
    const QString key = isVolumeExtension(extension.toLower())
                            ? formatExtension(name).toLower() + QLatin1Char('/') + extension.toLower()
                            : extension;
    static QHash<QString, QIcon> byKey;
    auto it = byKey.constFind(key);
    if (it != byKey.constEnd()) return *it;
    const QIcon icon = iconOf(memberIconKind(name, false));
    byKey.insert(key, icon);
    return icon;
}

QIcon memberIcon(const ArchiveNode& node) { return memberIcon(node.name(), node.folder); }

}  // namespace halvern
