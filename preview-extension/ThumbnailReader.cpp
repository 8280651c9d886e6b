/*
 * Turns chosen members of a ZIP, 7z or tar archive into pictures that fit a 64-pixel square. One
 * pass over the headers picks the wanted regular files, reads them into memory under size and time
 * limits, and hands the bytes to render, which chooses the PDF, HEIF or general image decoder from
 * the path. A picture is delivered only while the archive's fingerprint still matches the
 * caller's. The reading code neither looks in the cache nor fills it.
 */
#include "preview-extension/ThumbnailReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <memory>

#include "pictures/HeifPictures.h"
#include "preview-extension/PreviewReader.h"

namespace halvern::preview {

namespace {
constexpr int side = 64;
constexpr quint64 pixelLimit = 48000000;
constexpr qint64 memberLimit = 4194304;

// Dividing instead of multiplying keeps huge sizes from overflowing, and the zero tests come first
// because height is the divisor. 8000 by 6000 passes, since 48000000 / 6000 is 8000; 8001 by 6000
// does not.
bool tooManyPixels(quint64 width, quint64 height) {
    return width == 0 || height == 0 || width > pixelLimit / height;
}

QImage renderPdf(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // A document that needs a password reports it as its load error.
    if (document.error() != QPdfDocument::Error::None || document.pageCount() < 1) return {};
    const QSizeF page = document.pagePointSize(0);
    if (page.isEmpty()) return {};
    // A 612 by 792 point page becomes 49 by 64 and is drawn 7 pixels from the left edge. The
    // minimum of 1 keeps a very thin page from rounding to an empty size.
    const QSize fitted = page.scaled(side, side, Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    const QImage drawn = document.render(0, fitted);
    if (drawn.isNull()) return {};
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage((side - drawn.width()) / 2, (side - drawn.height()) / 2, drawn);
    return out;
}

QImage renderImage(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // An unknown size comes back as -1 by -1 and must be dropped before the unsigned casts.
    if (size.width() <= 0 || size.height() <= 0 ||
        tooManyPixels(quint64(size.width()), quint64(size.height())))
        return {};
    reader.setAutoTransform(true);
    // Formats that decode whole need room for 48,000,000 pixels at 4 bytes.
    reader.setAllocationLimit(184);
    // JPEG decodes at reduced size; the other handlers decode whole and their
    // own scaling of palette images is unreliable, so those are scaled here.
    if (reader.format() == QByteArrayLiteral("jpeg"))
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) return {};
    // Palette and one-bit images scale badly in their own formats.
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.width() > side || image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
}  // namespace

LruCache<QImage>& thumbnailCache() {
    static LruCache<QImage> cache(384, 8 * 1024 * 1024);
    return cache;
}

QImage render(const QByteArray& data, const QString& path) {
    const QString suffix = path.section(QLatin1Char('.'), -1).toLower();
    // Without a dot, section gives the whole path, so a member called just "pdf" would pass for a
    // PDF; it goes to the image reader instead.
    if (!path.contains(QLatin1Char('.'))) return renderImage(data);
    if (suffix == QStringLiteral("pdf")) return renderPdf(data);
    if (suffix == QStringLiteral("heic") || suffix == QStringLiteral("heif"))
        return HeifPictures::decode(data, side);
    return renderImage(data);
}

void HalvernReadThumbnails(const QString& path, const QString& fingerprint, const QSet<QString>& paths,
                           const Cancelled& cancelled,
                           const std::function<void(const QString&, const QImage&)>& deliver) {
    auto isCancelled = [&] { return cancelled && cancelled(); };
    if (paths.isEmpty() || paths.size() > 32 || isCancelled() ||
        HalvernPreviewFingerprint(path) != fingerprint)
        return;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct archive* reader = archive_read_new();
    if (!reader) {
        ::close(fd);
        return;
    }
    archive_read_support_format_7zip(reader);
    archive_read_support_format_zip(reader);
    archive_read_support_format_tar(reader);
    int status = archive_read_open_fd(reader, fd, 65536);
    // 16 MiB in all, so four members of the largest accepted size use it up; bytes of a member
    // that fails halfway count too.
    qint64 budget = 16777216;
    QElapsedTimer clock;
    clock.start();
    auto beforeDeadline = [&] { return clock.elapsed() < 2000; };
    int headers = 0;
    QSet<QString> wanted = paths;
    while (status >= ARCHIVE_WARN && !wanted.isEmpty() && headers++ < 10000 && !isCancelled() &&
           beforeDeadline()) {
        struct archive_entry* entry = nullptr;
        status = archive_read_next_header(reader, &entry);
        // ARCHIVE_EOF is positive and would pass the loop's status test, so it is checked by name.
        if (status == ARCHIVE_EOF || status < ARCHIVE_WARN || !entry) break;
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_is_encrypted(entry) > 0) continue;
        const std::optional<QString> text =
            entryPathText(archive_entry_pathname_utf8(entry), archive_entry_pathname(entry));
        // The name is struck off before the size checks, so a second member of the same name is
        // not tried, and the loop can stop once each wanted name has been met.
        if (!text || !wanted.remove(*text)) continue;
        const qint64 size = archive_entry_size(entry);
        if (size <= 0 || size > memberLimit || size > budget) continue;
        // Never more than the listed size: a member that inflates further is cut.
        QByteArray data(size, Qt::Uninitialized);
        qint64 filled = 0;
        // Reading in pieces of at most 64 KiB lets cancellation and the deadline take effect
        // inside a member.
        while (filled < size && !isCancelled() && beforeDeadline()) {
            const la_ssize_t n = archive_read_data(reader, data.data() + filled,
                                                   size_t(std::min<qint64>(65536, size - filled)));
            if (n <= 0) break;
            filled += n;
        }
        budget -= filled;
        if (filled != size || isCancelled()) continue;
        const QImage picture = render(data, *text);
        // Checked again for each picture, because the file may have been replaced while it was
        // being read.
        if (!picture.isNull() && !isCancelled() && HalvernPreviewFingerprint(path) == fingerprint)
            deliver(*text, picture);
    }
    // libarchive does not close a descriptor it was handed through archive_read_open_fd, so that
    // is done here, after the reader has let go of it.
    archive_read_free(reader);
    ::close(fd);
}

}  // namespace halvern::preview
