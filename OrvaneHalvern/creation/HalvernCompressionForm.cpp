/*
 * Holds the choices of a new-archive form and judges whether they can be carried out. The
 * constructor fills them from the active CompressionPurpose and the stored settings, and choose,
 * preset and updateSources keep format, filename and sources in step. scan inspects the sources in
 * a detached task, and auditID makes sure only the latest run's outcome is kept. validation and
 * compatibilitySummary turn the fields and the audit into text for the user, and changed() tells
 * listeners to read again.
 */
#include "creation/HalvernCompressionForm.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/ArchiveTypes.h"
#include "foundation/ByteLabel.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "foundation/WorkerText.h"
#include "platform/DetachedTask.h"
#include "platform/FreedMemory.h"
#include "platform/UserFolders.h"
#include "protocol/ArchiveFormats.h"

namespace halvern {

namespace {

QStringList localPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) paths << url.toLocalFile();
    return paths;
}

// The name a folder or file shows: its last component ("/" for the root).
QString lastComponent(const QUrl& url) {
    // Cleaning drops a trailing slash; for "/a/b/" QFileInfo would otherwise give an empty file
    // name.
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (path == QLatin1String("/")) return path;
    return QFileInfo(path).fileName();
}

// Blank names and the folder names "." and ".." are refused even with spaces around them. A slash
// would turn the name into a path.
bool validName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..")) return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char(':')) && !name.contains(QChar(0));
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. choose ignores any format that is not in it.
const QStringList& HalvernCompressionForm::creatableFormats() {
    // The extensions the table creates; a compound ending names the same container as its
    // short form ("tar.gz" is "tgz"), so the form offers only the one.
    static const QStringList formats = [] {
        QStringList names;
        for (const tessiva::ArchiveFormat& format : tessiva::archiveFormats())
            if (format.creatable() && format.opens())
                names << QString::fromLatin1(format.name.data(), qsizetype(format.name.size()));
        return names;
    }();
    return formats;
}

// Returns a reference to the one shared runner, so assigning to it replaces the audit for later
// scans. scan takes a copy, so a run under way keeps the runner it started with.
HalvernCompressionForm::AuditRunner& HalvernCompressionForm::auditRunner() {
    static AuditRunner runner = [](const QStringList& sources, bool windows, bool ignoreMetadata,
                                   const QStringList& rules) {
        return CompressionInputAudit::inspect(sources, windows, ignoreMetadata, rules);
    };
    return runner;
}

HalvernCompressionForm::HalvernCompressionForm(const QList<QUrl>& given, bool planOptions, QObject* parent)
    : QObject(parent), planOptions(planOptions), auditID(QUuid::createUuid()) {
    const Defaults& d = Defaults::standard();
    sources = archivePaths(given);
    if (!sources.isEmpty()) {
        // The folder that holds the first source. Without the cleaning, "/a/b/" would give "/a/b"
        // itself instead of "/a".
        destination = QUrl::fromLocalFile(QFileInfo(QDir::cleanPath(sources.front().toLocalFile())).path());
    } else {
        destination = QUrl::fromLocalFile(downloadFolder());
    }
    purpose = CompressionPurpose::active(d);
    const QString purposeFormat = purpose.format(d);
    // A compound spelling ("tar.gz") is no choice of the form's: the shared default stands in.
    format = creatableFormats().contains(purposeFormat)
                 ? purposeFormat
                 : Defaults::settingDefault(QStringLiteral("defaultFormat")).toString();
    level = purpose.level(d);
    savePassword = d.boolValue(QStringLiteral("referencePasswordAutoSave"), false);
    reveal = d.settingBool(QStringLiteral("revealPassword"));
    split = d.settingBool(QStringLiteral("defaultSplit"));
    excludeMetadata = purpose.excludeMetadata(d);
    // filename starts equal to generatedName; as long as the two match, updateSources takes the
    // name as not edited and may replace it.
    generatedName = baseName(sources) + QLatin1Char('.') + format;
    filename = generatedName;
    scan();
}

HalvernCompressionForm::~HalvernCompressionForm() {
    // Nobody is left to read the audit: its walk stops instead of finishing for nothing.
    if (pendingAudit) pendingAudit->cancel();
}

void HalvernCompressionForm::setFilename(const QString& v) { assign(filename, v); }
void HalvernCompressionForm::setDestination(const QUrl& v) { assign(destination, v); }
void HalvernCompressionForm::setLevel(int v) { assign(level, v); }
void HalvernCompressionForm::setProtect(bool v) { assign(protect, v); }
void HalvernCompressionForm::setSavePassword(bool v) { assign(savePassword, v); }
void HalvernCompressionForm::setReveal(bool v) { assign(reveal, v); }
void HalvernCompressionForm::setPassword(const QString& v) { assign(password, v); }
void HalvernCompressionForm::setConfirmation(const QString& v) { assign(confirmation, v); }
void HalvernCompressionForm::setEmbedded(bool v) { assign(embedded, v); }
void HalvernCompressionForm::setSeparate(bool v) { assign(separate, v); }
void HalvernCompressionForm::setSplit(bool v) { assign(split, v); }
void HalvernCompressionForm::setSplitMethod(const QString& v) { assign(splitMethod, v); }
void HalvernCompressionForm::setPartSize(const QString& v) { assign(partSize, v); }
void HalvernCompressionForm::setPartCount(const QString& v) { assign(partCount, v); }
void HalvernCompressionForm::setExcludeMetadata(bool v) { assign(excludeMetadata, v); }
void HalvernCompressionForm::setShowIssues(bool v) { assign(showIssues, v); }

// An unknown or unchanged format returns without a signal, so callers that changed something else
// must emit changed() themselves, as preset does.
void HalvernCompressionForm::choose(const QString& newFormat) {
    if (!creatableFormats().contains(newFormat) || newFormat == format) return;
    const QString oldSuffix = QLatin1Char('.') + format;
    // Compared in lower case, so "Docs.ZIP" going from zip to 7z becomes "Docs.7z". A name without
    // the old ending keeps all its text and gains the new one: "Docs" also becomes "Docs.7z".
    if (filename.toLower().endsWith(oldSuffix)) {
        filename = filename.left(filename.size() - oldSuffix.size()) + QLatin1Char('.') + newFormat;
    } else {
        filename += QLatin1Char('.') + newFormat;
    }
    format = newFormat;
    // Recomputed along with the filename, so an unedited name still equals the generated one after
    // the switch.
    generatedName = baseName(sources) + QLatin1Char('.') + newFormat;
    emit changed();
}

// purpose and excludeMetadata must be set before scan, which reads both. The level applies even
// when choose finds nothing to do.
void HalvernCompressionForm::preset(CompressionPurpose p) {
    const Defaults& d = Defaults::standard();
    purpose = p;
    choose(p.format(d));
    level = p.level(d);
    excludeMetadata = p.excludeMetadata(d);
    emit changed();
    scan();
}

void HalvernCompressionForm::updateSources(const QList<QUrl>& urls) {
    // Kept before generatedName is overwritten, to tell an untouched name from a typed one. If
    // "a.zip" was generated and still stands, it follows the new sources; a typed "backup.zip"
    // stays.
    const QString oldGenerated = generatedName;
    sources = archivePaths(urls);
    generatedName = baseName(sources) + QLatin1Char('.') + format;
    if (filename == oldGenerated) filename = generatedName;
    emit changed();
    scan();
}

// Starts the inspection afresh. The old result and failure are dropped at once, so neither is
// shown for sources it does not describe.
void HalvernCompressionForm::scan() {
    if (pendingAudit) pendingAudit->cancel();
    pendingAudit.reset();
    audit.reset();
    auditFailure.clear();
    // A cancelled run can still deliver its outcome; a new id for each run lets the callback
    // recognise one that is out of date.
    const QUuid id = QUuid::createUuid();
    auditID = id;
    // The inputs are copied into locals and captured by value, so the task does not touch the
    // form's fields while they may change.
    const QStringList snapshot = localPaths(sources);
    const bool windows = purpose == CompressionPurpose::windows;
    const bool ignore = excludeMetadata;
    const QStringList rules = Defaults::standard().settingStringList(QStringLiteral("exclusions"));
    const AuditRunner runner = auditRunner();
    pendingAudit = detachThen(
        [runner, snapshot, windows, ignore, rules] { return runner(snapshot, windows, ignore, rules); }, this,
        [this, id](TaskOutcome<CompressionInputAudit> outcome) {
            // Must come before the reset below: a late outcome would otherwise drop the handle of
            // the newer run, which could then no longer be cancelled.
            if (auditID != id) return;
            pendingAudit.reset();
            try {
                // get() throws if the run failed, so either audit is filled or one of the handlers
                // sets auditFailure.
                audit = outcome.get();
            } catch (const std::exception& error) {
                auditFailure = errorDescription(error);
            } catch (...) {
                auditFailure = halvernText(QStringLiteral("无法读取所选内容。"));
            }
            emit changed();
            emit auditFinished();
            // The walk and, before it, whatever took the items in (a new archive's import,
            // its listing) are done: what they freed goes back to the system.
            releaseFreedMemory();
        });
    // Announces the emptied result; until the run ends, validation holds back a windows archive
    // and the summary says that files are being read.
    emit changed();
}

void HalvernCompressionForm::clear() {
    // Overwrite the secret texts before letting them go.
    password.fill(QChar(0));
    confirmation.fill(QChar(0));
    password.clear();
    confirmation.clear();
    // With a new id, an outcome that still arrives is ignored and emits nothing. No new scan is
    // started.
    auditID = QUuid::createUuid();
    if (pendingAudit) pendingAudit->cancel();
    pendingAudit.reset();
    emit changed();
}

// Besides passwords this also decides about splitting: volumeMB, volumeCount and validation all
// ask it.
bool HalvernCompressionForm::canProtect() const {
    return format == QLatin1String("zip") || format == QLatin1String("7z");
}

// Reads a whole number with an optional sign: "+5" gives 5, while "", "+", " 5" and "5.0" give
// nothing. Nothing is also the answer outside low to high.
std::optional<int> HalvernCompressionForm::parseBounded(const QString& text, int low, int high) {
    if (text.isEmpty()) return std::nullopt;
    int start = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        start = 1;
    }
    if (start == text.size()) return std::nullopt;
    qint64 value = 0;
    for (int i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // With high 999, "123456" reaches 1234, is cut to 1000 and stays there through the
        // remaining digits, so the range test below refuses it.
        if (value > qint64(high) + 1) value = qint64(high) + 1;  // out of range anyway; no overflow
    }
    if (negative) value = -value;
    if (value < low || value > high) return std::nullopt;
    return int(value);
}

// Nothing can mean that this way of splitting is not chosen or that the number is bad; validation
// tells the two apart. splitMethod has a single value, so this and volumeCount are never both set.
std::optional<int> HalvernCompressionForm::volumeMB() const {
    if (!canProtect() || !split || splitMethod != QLatin1String("size")) return std::nullopt;
    return parseBounded(partSize, 1, 2000000);
}

std::optional<int> HalvernCompressionForm::volumeCount() const {
    if (!canProtect() || !split || splitMethod != QLatin1String("count")) return std::nullopt;
    return parseBounded(partCount, 2, 999);
}

// Returns the first problem found, or nothing when the form can go ahead. The order decides which
// message appears when several things are wrong.
std::optional<QString> HalvernCompressionForm::validation() const {
    if (sources.isEmpty()) return halvernText(QStringLiteral("请添加要压缩的文件或文件夹。"));
    // With separate on, the filename is not examined.
    if (!separate && !validName(filename)) return halvernText(QStringLiteral("请输入有效的压缩包名称。"));
    if (canProtect() && protect) {
        if (password.isEmpty()) return halvernText(QStringLiteral("请输入密码。"));
        if (password != confirmation) return halvernText(QStringLiteral("两次输入的密码不同。"));
        if (format == QLatin1String("zip")) {
            // Checked byte by byte in UTF-8, where every character outside ASCII consists of bytes
            // from 0x80 up and so fails. Space (0x20) and "~" (0x7E) are the outermost values
            // accepted.
            for (const char byte : password.toUtf8()) {
                const auto b = static_cast<unsigned char>(byte);
                if (b < 0x20 || b > 0x7E)
                    return halvernText(QStringLiteral("加密 ZIP 需要可打印的 ASCII 密码；7-Zip 支持中文。"));
            }
        }
        // For zip the byte test above has already refused these characters, so this test matters
        // for 7z.
        if (password.contains(QLatin1Char('\n')) || password.contains(QLatin1Char('\r')) ||
            password.contains(QChar(0)))
            return halvernText(QStringLiteral("密码不能包含换行或空字符。"));
    }
    // Only the windows purpose waits for the audit; the others can go ahead while it runs. A
    // failed audit also blocks here, with its own message.
    if (purpose == CompressionPurpose::windows && !audit) {
        if (!auditFailure.isEmpty()) return auditFailure;
        return halvernText(QStringLiteral("正在检查所选内容。"));
    }
    // Splitting is on, yet neither method gives a number, so the entry for the chosen method is
    // missing or out of range.
    if (canProtect() && split && !volumeMB() && !volumeCount()) {
        if (splitMethod == QLatin1String("size"))
            return halvernText(QStringLiteral("分卷大小须为 1 到 2,000,000 MiB 的整数。"));
        return halvernText(QStringLiteral("目标份数须为 2 到 999 的整数。"));
    }
    return std::nullopt;
}

QString HalvernCompressionForm::compatibilitySummary() const {
    if (audit) {
        QString text = halvernFormat(
            QStringLiteral("已检查 %1$@，发现 %2$@"),
            halvernPlural(QStringLiteral("%lld 项"), qlonglong(audit->examined)),
            halvernPlural(QStringLiteral("%lld 项名称或路径提示"), qlonglong(audit->warningCount)));
        // Unreadable items are mentioned only when there are some, after the count of name and
        // path warnings.
        if (audit->unreadable >= 1)
            text += QLatin1Char(' ') +
                    halvernFormat(QStringLiteral("另有 %lld 项未能读取。"), qlonglong(audit->unreadable));
        return text;
    }
    if (!auditFailure.isEmpty()) return auditFailure;
    return halvernText(QStringLiteral("正在读取文件…"));
}

// Levels 1 to 3 are faster, 4 to 6 balanced and 7 to 9 smaller. The key is returned untranslated;
// strengthName looks up its text.
QString HalvernCompressionForm::strengthKey(int level) {
    if (level < 4) return QStringLiteral(HALVERN_TEXT("更快"));
    if (level > 6) return QStringLiteral(HALVERN_TEXT("更小"));
    return QStringLiteral(HALVERN_TEXT("均衡"));
}

QString HalvernCompressionForm::strengthName() const { return halvernText(strengthKey(level)); }

QString HalvernCompressionForm::baseName(const QList<QUrl>& sources) {
    // No sources, or several, have no single name to borrow, so a general word is used.
    if (sources.size() != 1) return halvernText(QStringLiteral("归档"));
    const QUrl& url = sources.front();
    const QString name = lastComponent(url);
    // A folder keeps its full name, as a dot in it is no extension: "v1.2" stays "v1.2".
    if (QFileInfo(url.toLocalFile()).isDir()) return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    // "notes.txt" gives "notes" and "a.tar.gz" gives "a.tar". For ".profile" the stem is empty, so
    // the whole name is kept.
    return stem.isEmpty() ? name : stem;
}

// Gives the kind of the format found, not the ending that was typed, and nothing when the ending
// is unknown or not offered.
std::optional<QString> HalvernCompressionForm::formatInFilename(const QString& name) {
    const tessiva::ArchiveFormat* found = tessiva::archiveFormatOfFile(name.toStdString());
    // An ending picks a format when the dialog can write its container: a creatable format, or a
    // TAR under a filter such as ".tbz"; ".jar" or ".zipx" name a ZIP the dialog does not offer.
    if (!found || (!found->creatable() && found->filter.empty())) return std::nullopt;
    return QString::fromLatin1(found->kind.data(), qsizetype(found->kind.size()));
}

}  // namespace halvern

#include "moc_HalvernCompressionForm.cpp"
