/*
 * Connects the associations feature to MIME types and desktop entries. Suffixes become types
 * through QMimeDatabase, and types become applications through DefaultApplications, whose entries
 * all pass through AssociationApplication::of() before they leave. Writing goes the other way:
 * set() works out the desktop ID again from the application's path and turns the writer's error
 * kinds into messages thrown as AssociationError.
 */
#include "associations/AssociationSystem.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>

#include "associations/AssociationCatalog.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"

namespace halvern {

namespace {

// The slash in the prefix test keeps a sibling folder intact: with home /home/u, /home/u/a becomes
// ~/a but /home/u2/a is unchanged.
QString homeShortened(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
    return path;
}

}  // namespace

// Ordered from the most specific locale to the most general. Any language other than "zh-Hant" and
// "en" gets the Simplified Chinese names.
QStringList desktopNameLocales(const QString& language) {
    if (language == QLatin1String("zh-Hant"))
        return {QStringLiteral("zh_TW"), QStringLiteral("zh_HK"), QStringLiteral("zh")};
    if (language == QLatin1String("en")) return {QStringLiteral("en_US"), QStringLiteral("en")};
    return {QStringLiteral("zh_CN"), QStringLiteral("zh")};
}

std::optional<AssociationApplication> AssociationApplication::of(const DesktopEntry& entry) {
    if (!entry.usable) return std::nullopt;
    QString id = entry.desktopId;
    // Cuts the last 8 characters without looking at them, so the desktop ID must end in
    // ".desktop"; "foo.desktop" leaves "foo".
    id.chop(int(qstrlen(".desktop")));
    return AssociationApplication(id, entry.name(desktopNameLocales(HalvernLanguage::activeLanguage())),
                                  entry.path);
}

std::optional<AssociationApplication> AssociationApplication::at(const QString& path,
                                                                 const DefaultApplications& applications) {
    if (path.isEmpty()) return std::nullopt;
    const QString id = applications.index().desktopIdOf(path);
    if (id.isEmpty()) return std::nullopt;
    const auto entry = applications.index().find(id);
    // Looking the ID up again may lead to a different file with the same ID. The application is
    // accepted only when the index resolves to the very file that was given.
    if (!entry || QFileInfo(entry->path) != QFileInfo(path)) return std::nullopt;
    return of(*entry);
}

QString AssociationType::label() const { return associationSuffixes(extensions); }

DesktopAssociationSystem::DesktopAssociationSystem(DefaultApplications applications, QString ownDesktopId)
    : applications_(std::move(applications)), ownDesktopId_(std::move(ownDesktopId)) {}

// An empty desktop file name gives an empty ID rather than a bare ".desktop", and ownApplication()
// treats that as not installed.
QString DesktopAssociationSystem::defaultOwnDesktopId() {
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QString() : name + QStringLiteral(".desktop");
}

std::optional<AssociationApplication> DesktopAssociationSystem::ownApplication() const {
    if (ownDesktopId_.isEmpty()) return std::nullopt;
    const auto entry = applications_.application(ownDesktopId_);
    return entry ? AssociationApplication::of(*entry) : std::nullopt;
}

std::optional<QString> DesktopAssociationSystem::typeFor(const QString& suffix) const {
    if (suffix.isEmpty()) return std::nullopt;
    // The type comes from the name alone and no file needs to exist. The stem "x" makes the suffix
    // a real extension: "tar.gz" is looked up as "x.tar.gz".
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
    if (!type.isValid()) return std::nullopt;
    return type.name();
}

QStringList DesktopAssociationSystem::declaredSuffixes(const QString& type) const {
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    return mime.isValid() ? mime.suffixes() : QStringList();
}

std::optional<AssociationApplication> DesktopAssociationSystem::current(const QString& type) const {
    const auto entry = applications_.current(type);
    return entry ? AssociationApplication::of(*entry) : std::nullopt;
}

QList<AssociationApplication> DesktopAssociationSystem::choices(const QString& type) const {
    QList<AssociationApplication> found;
    for (const DesktopEntry& entry : applications_.candidates(type)) {
        const auto application = AssociationApplication::of(entry);
        if (!application) continue;
        // Compares the lower-cased ids, so entries differing only in case count as one. It runs
        // before sorting, while the order is still the system's, so the first one listed is kept.
        if (std::any_of(found.begin(), found.end(), [&](const auto& a) { return a.id == application->id; }))
            continue;
        found << *application;
    }
    QCollator collator(HalvernLanguage::activeLocale());
    // Puts "Tool 2" ahead of "Tool 10", which plain character order would reverse.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so applications whose names compare equal keep the order of the candidates.
    std::stable_sort(found.begin(), found.end(),
                     [&](const AssociationApplication& a, const AssociationApplication& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return found;
}

// Returns normally only when setDefault() reports no error for the write. That does not prove the
// desktop uses the new handler; the caller has to read current() again for that.
void DesktopAssociationSystem::set(const AssociationApplication& application, const QString& type) const {
    // The application's id is lower-cased and may no longer match the real desktop ID, so the ID
    // is derived from the path.
    const QString desktopId = applications_.index().desktopIdOf(application.url);
    using Kind = DefaultApplications::WriteError::Kind;
    // The entry may have been removed since the application was listed. The message names the path
    // when no ID could be derived from it, and otherwise the ID.
    if (desktopId.isEmpty() || !applications_.application(desktopId))
        throw AssociationError(halvernFormat(QStringLiteral("无法更改默认应用：找不到「%@」的桌面文件 %@。"),
                                             application.name,
                                             desktopId.isEmpty() ? application.url : desktopId));
    // An engaged result is the failure, and an empty one means success.
    const auto error = applications_.setDefault(type, desktopId, ownDesktopId_, beforeReplace);
    if (!error) return;
    // For the messages only; the write is already over.
    const QString path = homeShortened(error->path);
    switch (error->kind) {
        case Kind::invalidFile:
            throw AssociationError(halvernFormat(
                QStringLiteral(
                    "无法更改默认应用：%@ 不是有效的 mimeapps.list 文件（第 %lld 行），未作更改。"),
                path, qlonglong(error->line)));
        case Kind::readOnly:
            throw AssociationError(
                halvernFormat(QStringLiteral("无法更改默认应用：%@ 是只读文件，未作更改。"), path));
        case Kind::changedMeanwhile:
            throw AssociationError(halvernFormat(
                QStringLiteral("无法更改默认应用：%@ 在写入时被其他程序修改，未作更改，请重试。"), path));
        case Kind::writeFailed:
            throw AssociationError(
                halvernFormat(QStringLiteral("无法更改默认应用：无法写入 %@（%@）。"), path, error->detail));
        case Kind::entryMissing:
            throw AssociationError(
                halvernFormat(QStringLiteral("无法更改默认应用：找不到「%@」的桌面文件 %@。"),
                              application.name, error->path));
    }
}

}  // namespace halvern
