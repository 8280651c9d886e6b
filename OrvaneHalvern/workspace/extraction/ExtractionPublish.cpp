#include <sys/stat.h>

#include <QDir>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <cerrno>

#include "foundation/HalvernText.h"
#include "protocol/Cancellation.h"
#include "workspace/extraction/ExtractionFileSystem.h"
#include "workspace/extraction/ExtractionLayout.h"

namespace halvern::ExtractionLayout {

using namespace ExtractionFiles;

namespace {

// Drops the last user-perceived character, never part of one.
void dropLastCharacter(QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    text.truncate(previous > 0 ? previous : 0);
}

}  // namespace

QString publish(const QString& source, const QString& folder, const QString& name) {
    const QByteArray from = native(source);
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0) refuse(HALVERN_TEXT("导出项目在发布前已消失。"));

    // A real folder keeps its whole name; anything else (a link to a folder
    // included) numbers before its extension. A dot that starts the name does
    // not begin an extension, and a name ending in a dot has none.
    QString base = name;
    QString extension;
    bool hasExtension = false;
    if (!S_ISDIR(st.st_mode)) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0 && dot < name.size() - 1) {
            base = name.left(dot);
            extension = name.mid(dot + 1);
            hasExtension = true;
        }
    }

    tessiva::Task::checkCancellation();
    const QString target = QDir(folder).path();
    for (qint64 n = 1;; ++n) {
        QString tail = n == 1 ? QString() : QStringLiteral(" %1").arg(n);
        if (hasExtension) tail += QLatin1Char('.') + extension;
        const qsizetype tailBytes = tail.toUtf8().size();
        QString shortened = base;
        while (!shortened.isEmpty() && shortened.toUtf8().size() + tailBytes >= 256)
            dropLastCharacter(shortened);
        const QString candidate = shortened + tail;
        const QString path = target + QLatin1Char('/') + candidate;
        const int error = renameExclusive(from, native(path));
        if (error == 0) return path;
        if (error != EEXIST) throwSystemError(error, target);
        tessiva::Task::checkCancellation();
    }
}

QString archiveName(const QString& archive) {
    QString name = lastComponent(archive);
    static const QRegularExpression volume(QStringLiteral("\\.\\d{3}$"));
    static const QRegularExpression compound(
        QStringLiteral("(\\.part\\d+\\.rar|\\.tar\\.(gz|gzip|bz2|bzip2|xz|lzma|lz|zst))$"),
        QRegularExpression::CaseInsensitiveOption);
    name.remove(volume);
    const QRegularExpressionMatch match = compound.match(name);
    if (match.hasMatch()) {
        name.truncate(match.capturedStart());
    } else {
        // One extension, by the same rule as everywhere: a leading dot or a
        // trailing one does not make an extension.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0 && dot < name.size() - 1) name.truncate(dot);
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return halvernText(QStringLiteral("解压结果"));
    return name;
}

}  // namespace halvern::ExtractionLayout
