#include "BrowserFixtures.h"

#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QThread>

#include "foundation/Defaults.h"
#include "protocol/TransferEntry.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace browsertest {

QString binPath(const QString& name) { return QDir(QStringLiteral(ORVANE_BIN_DIR)).filePath(name); }

int runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(10000)) return -1;
    process.waitForFinished(300000);
    if (process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

bool writeTree(const QString& folder, const Members& members) {
    for (const auto& [path, content] : members) {
        const QString full = QDir(folder).filePath(path);
        if (path.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(full)) return false;
            continue;
        }
        QDir().mkpath(QFileInfo(full).path());
        if (content.startsWith("->")) {
            if (::symlink(content.mid(2).constData(), QFile::encodeName(full).constData()) != 0) return false;
            continue;
        }
        QFile file(full);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(content);
    }
    return true;
}

QString makeArchive(const QString& folder, const QString& name, const Members& members) {
    const QString source = QDir(folder).filePath(QStringLiteral(".source-") + name);
    QDir(source).removeRecursively();
    QDir().mkpath(source);
    if (!writeTree(source, members)) return {};
    QStringList tops;
    for (const auto& member : members) {
        const QString top = member.first.section(QLatin1Char('/'), 0, 0);
        if (!tops.contains(top)) tops << top;
    }
    const QString target = QDir(folder).filePath(name);
    QFile::remove(target);
    int status = -1;
    if (name.endsWith(QLatin1String(".tar"))) {
        QStringList arguments{QStringLiteral("-cf"), target, QStringLiteral("--")};
        for (const QString& top : tops) arguments << QStringLiteral("./") + top;
        arguments.prepend(QStringLiteral(",^\\./,,S"));
        arguments.prepend(QStringLiteral("-s"));
        status = runTool(QStringLiteral("bsdtar"), arguments, source);
    } else {
        QStringList arguments{
            QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-y"), QStringLiteral("-snl"), target,
            QStringLiteral("--")};
        arguments += tops;
        status = runTool(QStringLiteral("7zz"), arguments, source);
    }
    QDir(source).removeRecursively();
    return status == 0 ? target : QString();
}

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
    painter.end();
    return bytes;
}

std::map<QString, QString> treeOf(const QString& root) {
    std::map<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            tree[relative] = QStringLiteral("link:") + info.symLinkTarget().section(QLatin1Char('/'), -1);
            char target[4096];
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

bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

bool loadArchive(halvern::WorkspaceModel& model, const QString& path, int ms) {
    const QUuid before = model.generation();
    model.load(path);
    return waitFor([&] { return model.generation() != before && !model.busy() && model.archive() == path; },
                   ms);
}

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

ScopedSetting::ScopedSetting(QString key, const QJsonValue& value) : key_(std::move(key)) {
    auto& defaults = halvern::Defaults::standard();
    had_ = defaults.contains(key_);
    previous_ = defaults.storedValue(key_);
    defaults.set(key_, value);
}

ScopedSetting::~ScopedSetting() {
    auto& defaults = halvern::Defaults::standard();
    if (had_)
        defaults.set(key_, previous_);
    else
        defaults.remove(key_);
}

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
        calls << QStringLiteral("extract selectionOnly=%1 ask=%2").arg(selectionOnly).arg(ask);
    };
    c.deleteSelected = [this](WorkspaceModel& model) {
        QStringList selected(model.selected().begin(), model.selected().end());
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
        for (const QString& file : files) names << QFileInfo(file).fileName();
        calls << QStringLiteral("add ") + names.join(QLatin1Char(',')) + QStringLiteral(" into ") +
                     folder.value_or(QStringLiteral("<current>"));
        if (done) done();
    };
}

RecordedCommands::~RecordedCommands() { halvern::browserCommands() = saved_; }

halvern::BrowserCommands& RecordedCommands::commands() { return halvern::browserCommands(); }

}  // namespace browsertest
