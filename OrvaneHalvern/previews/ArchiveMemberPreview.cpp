/*
 * Picks a decoder by MIME type and turns one file into a bounded picture or a text excerpt.
 * `decode` is the entry: it tries HEIF, then the image readers, then text, then PDF, and each
 * branch fills one side of `Result` or neither. Both text paths, the excerpt and `readText`, go
 * through `readStart` for the bytes and `textOf` for the decoding, with the `truncated` flag
 * passed between them. `textThumbnail` is a separate step that draws an excerpt as a card. The
 * state kept between calls is limited to function-local constants built on first use.
 */
#include "previews/ArchiveMemberPreview.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cerrno>
#include <system_error>

#ifdef HALVERN_HAVE_QTPDF
#include <QPdfDocument>
#endif

#include "pictures/HeifPictures.h"

namespace halvern {

std::optional<QMimeType> memberType(const QString& name) {
    // Only the last path component is matched, so "docs/readme.txt" is looked up as "readme.txt".
    // A name ending in "/" leaves nothing to match and has no type.
    const QString leaf = name.section(QLatin1Char('/'), -1);
    if (leaf.isEmpty()) return std::nullopt;
    static const QMimeDatabase database;
    // `MatchExtension` goes by the name alone and does not open a file, so this works for a member
    // that has not been extracted.
    const QMimeType type = database.mimeTypeForFile(leaf, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    return type;
}

namespace ArchiveMemberPreview {

namespace {

const QSet<QString>& readableImageTypes() {
    // Filled once, on first use; the language makes this initialization safe when several threads
    // arrive together, and the set is only read afterwards.
    static const QSet<QString> types = [] {
        QSet<QString> out;
        for (const QByteArray& type : QImageReader::supportedMimeTypes())
            out.insert(QString::fromLatin1(type));
        return out;
    }();
    return types;
}

// UTF-16 after its mark: a unit cut at the end or a lone surrogate makes the
// whole decoding fail (an empty text), except a high surrogate left alone by
// a read that stopped before the end of the file.
QString utf16(const QByteArray& bytes, bool bigEndian, bool truncated) {
    const qsizetype size = bytes.size() - 2;
    // `textBytes` is even and the mark takes two bytes, so a read stopped at that limit never
    // splits a unit. A caller of `readText` needs an even limit for the same reason.
    if (size % 2 != 0) return {};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData()) + 2;
    QString text(size / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < size / 2; ++i) {
        const unsigned char a = data[2 * i];
        const unsigned char b = data[2 * i + 1];
        // The bytes 41 00 give 0x0041 ("A") in little-endian order, where the second byte is the
        // high one; big-endian order would read them as 0x4100.
        text[i] = QChar(char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    // This has to come before the pairing check below, which would otherwise reject the whole text
    // for its last unit.
    if (truncated && !text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return {};
            // Steps over the low half of a valid pair, so that the branch below sees only low
            // surrogates without a partner.
            ++i;
        } else if (c.isLowSurrogate()) {
            return {};
        }
    }
    return text;
}

QString firstCharacters(const QString& text, int count) {
    // Grapheme boundaries keep a base letter and its combining marks, or a joined emoji, together;
    // cutting by `QChar` could split them.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // The finder answers -1 past the last boundary: the text has fewer than `count` characters
        // and is returned whole.
        if (next < 0) return text;
        end = next;
        ++seen;
    }
    return text.left(end);
}

// One bounded read of the file's start; `truncated` tells that it goes on.
QByteArray readStart(const QString& file, qint64 limit, bool& truncated) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
    // One byte more than the limit, to know whether the file goes on.
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qsizetype got = 0;
    // A single `read` may return fewer bytes than asked, so the loop goes on until the buffer is
    // full or the file ends.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            // `close` may overwrite `errno`, so the cause of the failure is saved first.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "read");
        }
        if (n == 0) break;
        got += n;
    }
    ::close(fd);
    // With a limit of 16384 the buffer holds 16385 bytes: filling it proves that the file goes on,
    // and the extra byte is then cut off. A file of exactly 16384 bytes is not truncated.
    truncated = got > limit;
    bytes.truncate(std::min<qsizetype>(got, limit));
    return bytes;
}

Result decodeText(const QString& file) {
    bool truncated = false;
    const QByteArray bytes = readStart(file, textBytes, truncated);
    return Result{std::nullopt, excerptOf(bytes, truncated)};
}

Result decodeImage(const QString& file, int pixels) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // The size is the stored one, before the orientation is applied. Since the bound is a square,
    // a quarter turn afterwards still fits it.
    if (stored.isValid() && std::max(stored.width(), stored.height()) > pixels) {
        // Decoded straight to the bound, so no full-size picture is made.
        QSize scaled = stored.scaled(pixels, pixels, Qt::KeepAspectRatio);
        // A very flat picture would round to nothing: 10000 by 10 at 220 scales to 220 by 0, which
        // becomes 220 by 1 here.
        scaled = scaled.expandedTo(QSize(1, 1));
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    // Catches what the bound above missed, such as a format that does not tell its size before
    // decoding.
    if (std::max(image.width(), image.height()) > pixels)
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The ratio is reset so that the picture's size in points equals its size in pixels, which
    // `PreviewCache::costOf` relies on for its cost.
    image.setDevicePixelRatio(1.0);
    return Result{image, std::nullopt};
}

// HEIF photos, which no image reader here decodes, through the previewer's decoder.
bool heifPhoto(const QMimeType& type) {
    // An installed Qt plugin that reads the type takes precedence, and `decodeImage` then handles
    // the photo.
    return HeifPictures::isHeifType(type.name()) && !readableImageTypes().contains(type.name());
}

Result decodeHeif(const QString& file, int pixels) {
    QImage photo = HeifPictures::decodeFile(file, pixels);
    if (photo.isNull()) return {};
    photo.setDevicePixelRatio(1.0);
    return Result{photo, std::nullopt};
}

Result decodePdf(const QString& file, int pixels) {
#ifdef HALVERN_HAVE_QTPDF
    QPdfDocument document;
    if (document.load(file) != QPdfDocument::Error::None || document.pageCount() < 1) return {};
    const QSizeF points = document.pagePointSize(0);
    if (points.isEmpty()) return {};
    QSizeF fitted = points;
    // Page sizes are in points, taken here as pixels: an A4 page of 595 by 842 at 220 becomes 155
    // by 220, while a page already within the bound keeps its size.
    if (std::max(points.width(), points.height()) > pixels)
        fitted = points.scaled(pixels, pixels, Qt::KeepAspectRatio);
    const QSize size = fitted.toSize().expandedTo(QSize(1, 1));
    const QImage rendered = document.render(0, size);
    if (rendered.isNull()) return {};
    // Pages are transparent where nothing is printed: the sheet is white.
    QImage page(rendered.size(), QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, rendered);
    // Ends painting before the page is handed out, as the painter must not be active on an image
    // that is being copied.
    painter.end();
    return Result{page, std::nullopt};
#else
    (void)file;
    (void)pixels;
    return {};
#endif
}

bool newline(QChar c) {
    // LF, VT, FF, CR, NEL and the Unicode line and paragraph separators. The pattern in
    // `textThumbnail` must list the same set, or the card's height would not match its rows.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

}  // namespace

bool isText(const QMimeType& type) {
    return type.isValid() &&
           (type.name() == QLatin1String("text/plain") || type.inherits(QStringLiteral("text/plain")));
}

bool isImage(const QMimeType& type) {
    return type.isValid() && type.name().startsWith(QLatin1String("image/")) &&
           (readableImageTypes().contains(type.name()) || heifPhoto(type));
}

bool isPdf(const QMimeType& type) {
#ifdef HALVERN_HAVE_QTPDF
    return type.isValid() && type.name() == QLatin1String("application/pdf");
#else
    (void)type;
    return false;
#endif
}

bool supports(const QMimeType& type) { return isImage(type) || isText(type) || isPdf(type); }

Result decode(const QString& file, const QMimeType& type, int pixels) {
    // HEIF comes first because `isImage` accepts these types too, and `decodeImage` has no reader
    // for them.
    if (type.isValid() && heifPhoto(type)) return decodeHeif(file, pixels);
    if (isImage(type)) return decodeImage(file, pixels);
    if (isText(type)) return decodeText(file);
    if (isPdf(type)) return decodePdf(file, pixels);
    // For a type that `supports` refuses, the image reader still gets a try; if it cannot read the
    // file, the result is empty.
    return decodeImage(file, pixels);
}

QString excerptOf(const QByteArray& bytes, bool truncated) {
    return firstCharacters(textOf(bytes, truncated), excerptCharacters);
}

QString readText(const QString& file, qint64 limit) {
    bool truncated = false;
    const QByteArray bytes = readStart(file, limit, truncated);
    return textOf(bytes, truncated);
}

QString textOf(const QByteArray& bytes, bool truncated) {
    QString text;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    // The size test keeps the mark check inside the buffer for an empty or one-byte file, which
    // falls through to UTF-8.
    if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        text = utf16(bytes, b[0] == 0xFE, truncated);
    } else {
        QByteArrayView rest(bytes);
        if (rest.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) rest = rest.sliced(3);
        // Stateless: a sequence cut at the end is replaced, like any invalid one.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        text = decoder.decode(rest);
    }
    return text;
}

QString brokenForLayout(const QString& text, qsizetype longest) {
    // A first pass only looks for an overlong line, so the usual text is returned without building
    // a copy.
    qsizetype run = 0;
    bool tooLong = false;
    for (QChar c : text) {
        run = c == QLatin1Char('\n') ? 0 : run + 1;
        if (run > longest) {
            tooLong = true;
            break;
        }
    }
    if (!tooLong) return text;
    QString out;
    // Room for the breaks as well: 10 characters with `longest` 4 reserve 13, and the result
    // "abcd", "efgh", "ij" takes 12.
    out.reserve(text.size() + text.size() / longest + 1);
    run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            run = 0;
        } else if (run >= longest && !c.isLowSurrogate()) {
            out += QLatin1Char('\n');
            run = 0;
        }
        out += c;
        if (c != QLatin1Char('\n')) ++run;
    }
    return out;
}

int textCardLines(const QString& excerpt) {
    int pieces = 1;
    for (QChar c : excerpt)
        if (newline(c)) ++pieces;
    // Text without a newline is one piece, and so is an empty excerpt. A CR LF pair counts as two
    // separators, as it does in the split that draws the rows.
    return std::clamp(pieces, 1, 4);
}

QImage textThumbnail(const QString& name, const QString& excerpt) {
    constexpr qreal ratio = 2.0;
    const int lines = textCardLines(excerpt);
    // One line gives 38 and each further one 7 more: three lines make 52, so with the margin the
    // card is 58 points high and 116 pixels.
    const qreal textHeight = 38 + 7 * (lines - 1);
    const QSizeF points(120, textHeight + 6);
    QImage image((points * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is created, so that all coordinates below are in points.
    image.setDevicePixelRatio(ratio);
    // A new `QImage` holds undefined pixels; clearing them also leaves the area outside the
    // rounded sheet transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(QPointF(0, 0), points);
    painter.setPen(QPen(QColor::fromRgbF(0.82f, 0.82f, 0.82f), 0.5));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(bounds.adjusted(2, 2, -2, -2), 3, 3);

    QFont nameFont;
    nameFont.setPixelSize(5);
    nameFont.setWeight(QFont::Medium);
    painter.setFont(nameFont);
    painter.setPen(QColor(0x55, 0x55, 0x55));
    const QRectF nameBox(8, 6, 104, 8);
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignTop,
                     QFontMetricsF(nameFont).elidedText(name, Qt::ElideRight, nameBox.width()));

    painter.fillRect(QRectF(8, 15, 104, 0.5), QColor::fromRgbF(0.9f, 0.9f, 0.9f));

    QFont textFont;
    textFont.setPixelSize(6);
    painter.setFont(textFont);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(textFont);
    const QRectF textBox(8, 20, 104, textHeight - 20);
    // Each line cut at the tail; the last one that fits ends the card.
    qreal y = textBox.top();
    const QStringList rows =
        excerpt.split(QRegularExpression(QStringLiteral("[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]")));
    for (const QString& row : rows) {
        // The small tolerance keeps a row that fits exactly from being dropped by floating-point
        // rounding.
        if (y + metrics.height() > textBox.bottom() + 0.01) break;
        painter.drawText(QRectF(textBox.left(), y, textBox.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop,
                         metrics.elidedText(row, Qt::ElideRight, textBox.width()));
        y += metrics.lineSpacing();
    }
    painter.end();
    return image;
}

}  // namespace ArchiveMemberPreview

}  // namespace halvern
