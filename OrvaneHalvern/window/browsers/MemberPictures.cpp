#include "window/browsers/MemberPictures.h"

#include <QHash>
#include <QMimeDatabase>

#include "platform/SymbolIcons.h"
#include "previews/ArchiveMemberPreview.h"
#include "workspace/listing/ArchiveNode.h"

namespace halvern {

namespace {

QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return {};
    return name.mid(dot + 1);
}

QMimeType mimeForName(const QString& name) {
    static const QMimeDatabase database;
    return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

QIcon themeIcon(const QMimeType& type, const QIcon& fallback) {
    QIcon icon = QIcon::fromTheme(type.iconName());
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
    static const QIcon generic = [] {
        const QIcon icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
        return icon.isNull() ? symbolIcon(QStringLiteral("doc")) : icon;
    }();
    return generic;
}

// The icon of the content type registered for an extension, else the generic one.
QIcon iconForExtension(const QString& extension) {
    if (extension.isEmpty()) return genericFileIcon();
    const QMimeType type = mimeForName(QStringLiteral("x.") + extension);
    if (type.isValid() && !type.isDefault()) return themeIcon(type, genericFileIcon());
    return genericFileIcon();
}

}  // namespace

QIcon classFileIcon() {
    static const QIcon icon = iconForExtension(QStringLiteral("class"));
    return icon;
}

QIcon memberIcon(const QString& name, bool folder) {
    if (folder) {
        static const QIcon folderIcon = [] {
            const QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
            return icon.isNull() ? symbolIcon(QStringLiteral("folder")) : icon;
        }();
        return folderIcon;
    }
    const QString extension = extensionOf(name);
    if (extension == QLatin1String("class")) return classFileIcon();
    static QHash<QString, QIcon> byExtension;
    auto it = byExtension.constFind(extension);
    if (it != byExtension.constEnd()) return *it;
    const QIcon icon = iconForExtension(extension);
    byExtension.insert(extension, icon);
    return icon;
}

QIcon memberIcon(const ArchiveNode& node) { return memberIcon(node.name(), node.folder); }

}  // namespace halvern
