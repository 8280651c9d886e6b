#include "window/browsers/MemberPictures.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QSet>
#include <QStringDecoder>
#include <QTextLayout>

#include "platform/SymbolIcons.h"
#include "workspace/listing/ArchiveNode.h"

#ifdef HALVERN_HAVE_QTPDF
#include <QPdfDocument>
#endif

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

bool inherits(const QMimeType& type, const char* parent) {
    return type.inherits(QString::fromLatin1(parent));
}

const QSet<QString>& readableImageTypes() {
    static const QSet<QString> types = [] {
        QSet<QString> out;
        for (const QByteArray& type : QImageReader::supportedMimeTypes())
            out.insert(QString::fromLatin1(type));
        return out;
    }();
    return types;
}

QIcon themeIcon(const QMimeType& type, const QIcon& fallback) {
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    return icon.isNull() ? fallback : icon;
}

QImage renderImage(const QString& file, const QSize& bound) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && (size.width() > bound.width() || size.height() > bound.height())) {
        size.scale(bound, Qt::KeepAspectRatio);
        reader.setScaledSize(size.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.width() > bound.width() || image.height() > bound.height())
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage renderText(const QString& file, const QSize& bound) {
    const QString text = textExcerpt(file, 4096);
    // A sheet of paper in the proportions of a page, the first lines on it.
    QSize page(bound.height() * 3 / 4, bound.height());
    if (page.width() > bound.width()) page = QSize(bound.width(), bound.width() * 4 / 3);
    page = page.expandedTo(QSize(12, 16));
    QImage image(page, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0xd0, 0xd0, 0xd0));
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    QFont font;
    font.setPixelSize(std::max(4, page.height() / 16));
    painter.setFont(font);
    painter.setPen(QColor(0x30, 0x30, 0x30));
    const QRect area = image.rect().adjusted(page.width() / 12, page.height() / 14, -page.width() / 12, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, text.left(1200));
    return image;
}

#ifdef HALVERN_HAVE_QTPDF
QImage renderPdf(const QString& file, const QSize& bound) {
    QPdfDocument document;
    if (document.load(file) != QPdfDocument::Error::None || document.pageCount() < 1) return {};
    QSizeF points = document.pagePointSize(0);
    if (points.isEmpty()) return {};
    QSize size = points.toSize();
    size.scale(bound, Qt::KeepAspectRatio);
    QImage image = document.render(0, size.expandedTo(QSize(1, 1)));
    if (image.isNull()) return {};
    // Pages are transparent where nothing is printed.
    QImage page(image.size(), QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, image);
    // The edge of the sheet, so that a white page stands out.
    painter.setPen(QColor(0xc8, 0xc8, 0xc8));
    painter.drawRect(page.rect().adjusted(0, 0, -1, -1));
    return page;
}
#endif

}  // namespace

MemberKind memberKind(const QString& name) {
    if (extensionOf(name).isEmpty()) return MemberKind::none;
    const QMimeType type = mimeForName(name);
    if (!type.isValid() || type.isDefault()) return MemberKind::none;
    if (type.name() == QLatin1String("application/pdf")) return MemberKind::pdf;
    if (type.name().startsWith(QLatin1String("image/"))) return MemberKind::image;
    if (type.name().startsWith(QLatin1String("video/"))) return MemberKind::movie;
    if (type.name().startsWith(QLatin1String("audio/"))) return MemberKind::audio;
    if (inherits(type, "text/plain")) return MemberKind::text;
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
    const MemberKind kind = memberKind(name);
    if (kind == MemberKind::image) return readableImageTypes().contains(mimeForName(name).name());
    return canPicture(kind);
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

QImage pictureOfFile(const QString& file, MemberKind kind, const QSize& bound) {
    switch (kind) {
        case MemberKind::image: {
            const QMimeType type = mimeForName(file);
            if (!readableImageTypes().contains(type.name()) && QImageReader::imageFormat(file).isEmpty())
                return {};
            return renderImage(file, bound);
        }
        case MemberKind::text:
            return renderText(file, bound);
        case MemberKind::pdf:
#ifdef HALVERN_HAVE_QTPDF
            return renderPdf(file, bound);
#else
            return {};
#endif
        default:
            return {};
    }
}

QString textExcerpt(const QString& file, int64_t limit) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = in.read(limit);
    // A character cut at the end is not an error of the file.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    return text;
}

}  // namespace halvern
