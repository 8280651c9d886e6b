#include "workspace/extraction/ExtractionLayout.h"

#include <sys/stat.h>

#include <QDir>
#include <QJsonValue>
#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "foundation/Defaults.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/Uuid.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ExtractionFileSystem.h"
#include "workspace/listing/ArchiveNode.h"

namespace halvern::ExtractionLayout {

using namespace ExtractionFiles;

namespace {

struct Item {
    QString path;  // the member path, or a top-level name of a whole export
    QString url;   // where it lies now
};

int depth(const QString& path) { return int(path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size()); }

// Plain code-point order: UTF-8 bytes compare in code-point order, which
// UTF-16 code units do not for characters beyond the basic plane.
bool codePointLess(const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }

bool filterSetting(const QString& key) { return Defaults::standard().settingBool(key); }

QString freshName() { return QString::fromStdString(tessiva::newUuid()); }

// Removes the stage on every way out of an extraction.
class StageGuard {
public:
    explicit StageGuard(QString stage) : stage_(std::move(stage)) {}
    ~StageGuard() { removePrivateStage(stage_); }
    StageGuard(const StageGuard&) = delete;
    StageGuard& operator=(const StageGuard&) = delete;

private:
    QString stage_;
};

void makeFolder(const QString& path) {
    if (::mkdir(native(path).constData(), 0777) != 0) throwSystemError(errno, path);
}

// The chosen paths, normalised, each spelling once (canonically equivalent
// spellings count as one, the first one given is kept), in code-point order
// of their canonical composition.
QStringList chosenPaths(const QStringList& paths) {
    std::map<QByteArray, QString> unique;
    for (const QString& path : paths) {
        const QString normal = normalizedPath(path);
        unique.emplace(normal.normalized(QString::NormalizationForm_C).toUtf8(), normal);
    }
    QStringList chosen;
    for (const auto& [key, path] : unique) chosen << path;
    return chosen;
}

}  // namespace

std::vector<QString> extract(const QString& archive, const QStringList& paths, const QString& destination,
                             const std::optional<QString>& password) {
    tessiva::Task::checkCancellation();
    const QString stage =
        QDir(destination).path() + QLatin1Char('/') + QLatin1String(stagePrefix) + freshName();
    if (::mkdir(native(stage).constData(), 0700) != 0) throwSystemError(errno, QDir(destination).path());
    tessiva::ArchiveStageReceipt::registerStage(std::filesystem::path(native(stage).toStdString()));
    StageGuard guard(stage);

    const QString raw = stage + QStringLiteral("/raw");
    makeFolder(raw);

    std::vector<Item> items;
    if (!paths.isEmpty()) {
        const QStringList chosen = chosenPaths(paths);
        ArchiveClient::extract(archive, chosen, raw, password);
        for (const QString& path : chosen) items.push_back(Item{path, item(path, raw)});
    } else {
        ArchiveClient::exportAll(archive, raw, password,
                                 filterSetting(QStringLiteral("extractFilterAuxiliary")),
                                 filterSetting(QStringLiteral("extractFilterDMG")));
        std::vector<QByteArray> names = listNames(native(raw));
        std::sort(names.begin(), names.end());  // bytes: code-point order
        for (const QByteArray& name : names) {
            const QString text = fromNative(name);
            items.push_back(Item{text, raw + QLatin1Char('/') + text});
        }
    }

    if (items.empty()) return {};
    if (items.size() == 1) {
        checkLinks(items.front().url);
        return {publish(items.front().url, destination, lastComponent(items.front().path))};
    }

    const QString arranged = stage + QStringLiteral("/arranged");
    makeFolder(arranged);
    std::set<QString> chosenSet;
    for (const Item& entry : items) chosenSet.insert(entry.path);
    // Deeper items first, so a chosen item inside another chosen folder is
    // copied before that folder is moved away.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const int da = depth(a.path), db = depth(b.path);
        if (da != db) return da > db;
        return codePointLess(a.path, b.path);
    });
    for (const Item& entry : items) {
        tessiva::Task::checkCancellation();
        bool nested = false;
        for (QString ancestor = archiveParentPath(entry.path); !ancestor.isEmpty();
             ancestor = archiveParentPath(ancestor)) {
            if (chosenSet.count(ancestor)) {
                nested = true;
                break;
            }
        }
        const QString name = lastComponent(entry.path);
        if (nested) {
            const QString copy = stage + QLatin1Char('/') + freshName();
            copyTree(native(entry.url), native(copy));
            publish(copy, arranged, name);
        } else {
            publish(entry.url, arranged, name);
        }
    }
    checkLinks(arranged);
    return {publish(arranged, destination, archiveName(archive))};
}

}  // namespace halvern::ExtractionLayout
