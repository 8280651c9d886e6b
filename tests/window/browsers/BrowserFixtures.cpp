/*
 * Makes the data the browser tests work on and records what the browsers ask for. Pictures and
 * PDFs are built in memory, a folder on disk is turned into a map that can be compared in one go,
 * and a listing is put into a model from plain path strings. The recorder works on the one command
 * table that browserCommands() hands out: it copies the table, replaces hooks in it and puts the
 * copy back when destroyed. Recorders that overlap must therefore end in the reverse order of
 * their creation.
 */
#include "BrowserFixtures.h"

#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include "protocol/TransferEntry.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace browsertest {

// `rgb` is read as 0xRRGGBB. The white outline fills the middle half of the picture: at 160 by 120
// it lies in an 80 by 60 box starting at (40, 30).
QByteArray pngBytes(int width, int height, unsigned rgb) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pdfBytes(const QString& text) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(24);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter, text);
    // Ending the painter makes the writer finish the PDF. Before that the bytes are an incomplete
    // document.
    painter.end();
    return bytes;
}

std::map<QString, QString> treeOf(const QString& root) {
    std::map<QString, QString> tree;
    // Links are listed but not followed, so a link to a folder is one entry and a link cycle
    // cannot trap the walk. QDir::System is needed for links whose target does not exist.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        // Links are tested first because isDir() looks through a link: a link to a folder would
        // otherwise be noted as "dir".
        if (info.isSymLink()) {
            tree[relative] = QStringLiteral("link:") + info.symLinkTarget().section(QLatin1Char('/'), -1);
            char target[4096];
            // readlink gives the target exactly as stored, so "../x/y" is noted as "link:../x/y".
            // The last path component set above remains only when readlink fails. No terminating
            // zero is written, hence the explicit length.
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof(target) - 1);
            if (n >= 0) tree[relative] = QStringLiteral("link:") + QString::fromUtf8(target, int(n));
        } else if (info.isDir()) {
            tree[relative] = QStringLiteral("dir");
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            tree[relative] = QStringLiteral("file:") + QString::fromUtf8(file.readAll());
        }
    }
    return tree;
}

// A row ending in "/" is a folder: "a/b/" becomes the folder "a/b". `sizes` and `dates` match the
// rows by position and may be shorter; rows beyond their end get size 0 and no date.
void installListing(halvern::WorkspaceModel& model, const QString& archive, const std::vector<QString>& rows,
                    const std::vector<int64_t>& sizes, const std::vector<std::optional<double>>& dates) {
    std::vector<tessiva::TransferEntry> entries;
    entries.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        tessiva::TransferEntry entry;
        QString path = rows[i];
        entry.isDirectory = path.endsWith(QLatin1Char('/'));
        if (entry.isDirectory) path.chop(1);
        entry.path = path.toStdString();
        entry.size = i < sizes.size() ? sizes[i] : 0;
        if (i < dates.size()) entry.modified = dates[i];
        entries.push_back(std::move(entry));
    }
    model.commitLoadedIndex(halvern::ArchiveIndex(entries), archive, archive, std::nullopt, false, QString(),
                            {}, {}, {});
}

// The copy in `saved_` is taken before the body changes any hook. The hooks capture `this`, so
// they may only run while this object lives; hooks not assigned here keep their earlier behaviour.
RecordedCommands::RecordedCommands() : saved_(halvern::browserCommands()) {
    using halvern::ArchiveNode;
    using halvern::WorkspaceModel;
    halvern::BrowserCommands& c = halvern::browserCommands();
    auto path = [](const ArchiveNode* node) { return node ? node->path() : QStringLiteral("<none>"); };
    c.activate = [this, path](WorkspaceModel&, ArchiveNode* node) {
        calls << QStringLiteral("activate ") + path(node);
    };
    c.openItem = [this, path](WorkspaceModel&, ArchiveNode* node) {
        calls << QStringLiteral("open ") + path(node);
    };
    c.preview = [this, path](WorkspaceModel&, ArchiveNode* node) {
        calls << QStringLiteral("preview ") + path(node);
    };
    c.quickExtractSelection = [this](WorkspaceModel&) { calls << QStringLiteral("quickExtract"); };
    c.extract = [this](WorkspaceModel&, bool selectionOnly, bool ask) {
        // The two flags are written as 0 or 1, for example "extract selectionOnly=0 ask=0".
        calls << QStringLiteral("extract selectionOnly=%1 ask=%2").arg(selectionOnly).arg(ask);
    };
    c.deleteSelected = [this](WorkspaceModel& model) {
        QStringList selected(model.selected().begin(), model.selected().end());
        // The order of the model's selection is not fixed, so it is sorted to give the same text
        // on each run.
        selected.sort();
        calls << QStringLiteral("delete ") + selected.join(QLatin1Char(','));
    };
    c.chooseAdd = [this](WorkspaceModel&) { calls << QStringLiteral("chooseAdd"); };
    c.rename = [this, path](WorkspaceModel&, ArchiveNode* node, const QString& name) {
        calls << QStringLiteral("rename ") + path(node) + QStringLiteral(" to ") + name;
    };
    c.renameInWorkspace = [this, path](WorkspaceModel&, ArchiveNode* node) {
        calls << QStringLiteral("renameInWorkspace ") + path(node);
    };
    c.add = [this](WorkspaceModel&, const QStringList& files, const std::optional<QString>& folder,
                   std::function<void()> done) {
        QStringList names;
        // Only file names are kept, so the random path of a temporary folder does not get into the
        // expected text. No folder is written as "<current>", while the root, an empty string,
        // leaves nothing after "into".
        for (const QString& file : files) names << QFileInfo(file).fileName();
        calls << QStringLiteral("add ") + names.join(QLatin1Char(',')) + QStringLiteral(" into ") +
                     folder.value_or(QStringLiteral("<current>"));
        // The continuation runs at once, within the call, as if the adding had already finished.
        if (done) done();
    };
}

// The whole table goes back, including hooks a test has set itself through commands().
RecordedCommands::~RecordedCommands() { halvern::browserCommands() = saved_; }

halvern::BrowserCommands& RecordedCommands::commands() { return halvern::browserCommands(); }

}  // namespace browsertest
