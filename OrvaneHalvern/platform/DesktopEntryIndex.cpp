#include "platform/DesktopEntryIndex.h"

#include <sys/stat.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <map>
#include <mutex>

#include "platform/MimeAppsList.h"

namespace halvern {

namespace {

struct FolderStamp {
    QString path;
    bool exists = false;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    bool operator==(const FolderStamp&) const = default;
};

FolderStamp stampOf(const QString& path) {
    FolderStamp stamp{path};
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        stamp.exists = true;
        stamp.seconds = st.st_mtim.tv_sec;
        stamp.nanoseconds = st.st_mtim.tv_nsec;
    }
    return stamp;
}

// The program a command line starts: its first word, with the quoting of desktop entries.
QString programOf(const QString& exec) {
    QString word;
    qsizetype i = 0;
    while (i < exec.size() && exec[i] == QLatin1Char(' ')) ++i;
    if (i < exec.size() && exec[i] == QLatin1Char('"')) {
        for (++i; i < exec.size() && exec[i] != QLatin1Char('"'); ++i) {
            if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) ++i;
            word += exec[i];
        }
        return word;
    }
    while (i < exec.size() && exec[i] != QLatin1Char(' ')) word += exec[i++];
    return word;
}

bool programExists(const QString& program) {
    if (program.isEmpty()) return false;
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isAbsolute() && info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool isTrue(const std::optional<QString>& value) {
    return value && value->trimmed() == QLatin1String("true");
}

}  // namespace

QString DesktopEntry::name(const QStringList& locales) const {
    for (const QString& locale : locales)
        if (auto it = names.constFind(locale); it != names.constEnd()) return *it;
    return names.value(QString());
}

DesktopEntry DesktopEntryIndex::read(const QString& path, const QString& desktopId, qsizetype folder) {
    DesktopEntry entry;
    entry.desktopId = desktopId;
    entry.path = path;
    entry.folder = folder;
    static const QRegularExpression writableId(QStringLiteral("^[A-Za-z0-9._-]+\\.desktop$"));
    QFile file(path);
    if (!writableId.match(desktopId).hasMatch() || !file.open(QIODevice::ReadOnly) ||
        file.size() > MimeAppsList::maximumBytes)
        return entry;
    const MimeAppsList list = MimeAppsList::parse(file.read(MimeAppsList::maximumBytes + 1));
    const QByteArray group = QByteArrayLiteral("Desktop Entry");
    if (!list.valid() || list.groups().value(0) != group) return entry;
    for (const auto& [key, value] : list.entries(group)) {
        if (key == QLatin1String("Name"))
            entry.names.insert(QString(), value);
        else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(QLatin1Char(']')))
            entry.names.insert(key.mid(5, key.size() - 6), value);
    }
    entry.mimeTypes = MimeAppsList::pieces(list.value(group, QStringLiteral("MimeType")).value_or(QString()));
    const QString tryExec = list.value(group, QStringLiteral("TryExec")).value_or(QString()).trimmed();
    entry.usable = list.value(group, QStringLiteral("Type")) == QLatin1String("Application") &&
                   !isTrue(list.value(group, QStringLiteral("Hidden"))) &&
                   (tryExec.isEmpty() || programExists(tryExec)) &&
                   programExists(programOf(list.value(group, QStringLiteral("Exec")).value_or(QString())));
    return entry;
}

struct DesktopEntryIndex::Reading {
    std::vector<FolderStamp> stamps;
    std::map<QString, DesktopEntry> byId;
    std::vector<std::vector<QString>> idsByFolder;  // per applications folder, sorted
};

struct DesktopEntryIndex::Shared {
    std::mutex mutex;
    std::shared_ptr<const Reading> reading;
};

DesktopEntryIndex::DesktopEntryIndex(XdgDirectories directories)
    : directories_(std::move(directories)), shared_(std::make_shared<Shared>()) {}

std::shared_ptr<const DesktopEntryIndex::Reading> DesktopEntryIndex::current() const {
    std::lock_guard lock(shared_->mutex);
    if (const auto& reading = shared_->reading) {
        bool fresh = true;
        for (const FolderStamp& stamp : reading->stamps)
            if (!(stampOf(stamp.path) == stamp)) {
                fresh = false;
                break;
            }
        if (fresh) return reading;
    }
    auto reading = std::make_shared<Reading>();
    const QStringList folders = directories_.applicationFolders();
    const qsizetype first = directories_.firstApplicationFolder();
    reading->idsByFolder.resize(folders.size());
    for (qsizetype f = 0; f < folders.size(); ++f) {
        const QString root = folders[f];
        reading->stamps.push_back(stampOf(root));
        if (!reading->stamps.back().exists) continue;
        std::map<QString, QString> found;  // desktop ID -> path, sorted by ID
        QDirIterator dirs(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (dirs.hasNext()) reading->stamps.push_back(stampOf(dirs.next()));
        QDirIterator files(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QString id = path.mid(root.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            found.emplace(id, path);
        }
        for (const auto& [id, path] : found) {
            reading->idsByFolder[f].push_back(id);
            if (!reading->byId.contains(id)) reading->byId.emplace(id, read(path, id, first + f));
        }
    }
    shared_->reading = reading;
    return reading;
}

std::optional<DesktopEntry> DesktopEntryIndex::find(const QString& desktopId) const {
    const auto reading = current();
    if (auto it = reading->byId.find(desktopId); it != reading->byId.end()) return it->second;
    return std::nullopt;
}

QList<DesktopEntry> DesktopEntryIndex::entriesIn(qsizetype folder) const {
    const auto reading = current();
    QList<DesktopEntry> entries;
    const qsizetype f = folder - directories_.firstApplicationFolder();
    if (f < 0 || f >= qsizetype(reading->idsByFolder.size())) return entries;
    for (const QString& id : reading->idsByFolder[f]) {
        const DesktopEntry& entry = reading->byId.at(id);
        if (entry.folder == folder) entries << entry;
    }
    return entries;
}

QString DesktopEntryIndex::desktopIdOf(const QString& path) const {
    const QString clean = QDir::cleanPath(path);
    for (const QString& root : directories_.applicationFolders()) {
        if (!clean.startsWith(root + QLatin1Char('/'))) continue;
        QString id = clean.mid(root.size() + 1);
        if (!id.endsWith(QLatin1String(".desktop"))) return QString();
        id.replace(QLatin1Char('/'), QLatin1Char('-'));
        return id;
    }
    return QString();
}

}  // namespace halvern
