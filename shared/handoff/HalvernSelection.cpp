/*
 * Passes a file selection from one process to another through a short-lived store file and a URL
 * that names it. request writes the file URLs, action and issue time under a fresh UUID, schedules
 * the removal and returns the URL; consume takes the file by that UUID, checks action and age, and
 * returns the usable files. Only the UUID and the action travel in the URL, and the action must
 * match the one stored. Files that nobody reads are left to the scheduled release or
 * removeExpired.
 */
#include "handoff/HalvernSelection.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>

#include "handoff/HandoffStore.h"
#include "handoff/HandoffUrl.h"
#include "protocol/UserText.h"

namespace halvern::HalvernSelection {

namespace {

// Guards clockSlot, so hold it for each use of the slot.
std::mutex clockMutex;
Clock& clockSlot() {
    static Clock clock;
    return clock;
}

void appendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

double systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

HandoffError::HandoffError(int code, QString message)
    : code_(code), message_(std::move(message)), what_(message_.toUtf8()) {}

// Members are initialised in the order the class declares them: message_ must precede what_, which
// is made from it, and text_ comes last because it moves the text that message_ reads.
HandoffError::HandoffError(int code, tessiva::UserText text)
    : code_(code),
      message_(QString::fromStdString(text.message())),
      what_(message_.toUtf8()),
      text_(std::move(text)) {}

double now() {
    // The clock runs while the mutex is held, so a custom clock must not call now or setClock
    // itself.
    std::lock_guard lock(clockMutex);
    return clockSlot() ? clockSlot()() : systemNow();
}

void setClock(Clock clock) {
    std::lock_guard lock(clockMutex);
    clockSlot() = std::move(clock);
}

QString canonicalText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> canonicalUuid(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString reports failure as the null UUID, so that value is accepted only when the text
    // really spells it.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    // The round trip also turns away a trailing newline, which "$" in the pattern lets through.
    if (canonicalText(id) != text) return std::nullopt;
    return id;
}

QString boardName(const QUuid& id) { return QLatin1String(namePrefix) + canonicalText(id); }

// to_chars ignores the locale, so the decimal separator is a point everywhere; 1700000000.5 is
// written just so.
QString issueTimeText(double seconds) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

std::optional<double> parseIssueTime(const QString& text) {
    // The pattern comes first because from_chars alone would accept "inf" and "nan".
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    double value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value,
                                        std::chars_format::general);
    // The whole text must be used up, and a number too large for a double, such as 1e999, is
    // refused.
    if (result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Both ends count: a hand-off issued at 1000 is accepted from 995 to 1120. The negative side
// allows for a clock that was set back a little.
bool isFresh(double issued, double at) {
    const double age = at - issued;
    return age >= earliestAge && age <= latestAge;
}

QString archiveStem(const QList<QUrl>& items, const QString& fallback) {
    if (items.size() != 1) return fallback;
    QString path = items.front().path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString name =
        path == QLatin1String("/") ? QString() : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QString candidate;
    // A folder keeps its dots, so "v1.2" stays whole, while the file "report.tar.gz" gives
    // "report.tar". A path where nothing exists is treated as a file.
    if (QFileInfo(items.front().toLocalFile()).isDir()) {
        candidate = name;
    } else {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        candidate = dot < 0 ? name : name.left(dot);
    }
    // For ".bashrc" the part before the last dot is empty, and for "..." it is "..", so both fall
    // through to the full name. The root folder has no name at all and ends at the fallback.
    if (!candidate.isEmpty() && candidate != QLatin1String(".") && candidate != QLatin1String(".."))
        return candidate;
    return name.isEmpty() ? fallback : name;
}

QList<QUrl> urls(const QStringList& texts) {
    QList<QUrl> kept;
    QSet<QString> seen;
    for (const QString& text : texts) {
        const std::optional<UrlParts> parts = splitUrl(text);
        if (!parts || parts->scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) continue;
        if (!parts->host.isEmpty() && parts->host != QLatin1String("localhost")) continue;
        if (parts->user || parts->port) continue;
        const std::optional<QByteArray> path = percentDecode(parts->path);
        // Tested after decoding, because a "%00" shows up as NUL only then, and it would cut the
        // path short in system calls.
        if (!path || !path->startsWith('/') || path->contains('\0')) continue;
        // Compares the text as written, so two different encodings of one path are both kept.
        if (seen.contains(text)) continue;
        seen.insert(text);
        kept << QUrl::fromLocalFile(QFile::decodeName(*path));
    }
    return kept;
}

QString fileUrlText(const QString& path) {
    return QStringLiteral("file://") + QString::fromLatin1(QFile::encodeName(path).toPercentEncoding("/"));
}

QString handoffUrl(HalvernAction action, const QUuid& id) {
    return QLatin1String(scheme) + QLatin1String("://finder/") + rawValue(action) +
           QLatin1String("?selection=") + canonicalText(id);
}

bool store(const QStringList& fileUrls, HalvernAction action, const QUuid& id, double issued) {
    if (fileUrls.isEmpty()) return false;
    // Written directly: the JSON of one object per item, the first with the two tags.
    QByteArray content;
    // A rough guess to spare reallocations; longer URLs simply make the array grow.
    content.reserve(qsizetype(fileUrls.size()) * 80 + 160);
    content += '[';
    for (qsizetype i = 0; i < fileUrls.size(); ++i) {
        if (i > 0) content += ',';
        content += "{\"url\":";
        appendJsonString(content, fileUrls[i]);
        if (i == 0) {
            content += ",\"";
            content += actionType;
            content += "\":";
            appendJsonString(content, rawValue(action));
            content += ",\"";
            content += issuedType;
            content += "\":";
            // The time is stored as a string, not a JSON number, and consume insists on that; the
            // text reads back as exactly the same double.
            appendJsonString(content, issueTimeText(issued));
        }
        content += '}';
    }
    content += ']';
    const HandoffStore::Folder folder = HandoffStore::open(true);
    if (!folder.isOpen()) return false;
    return HandoffStore::write(folder, boardName(id), content);
}

QList<QUrl> consume(const QUuid& id, HalvernAction action, double at) {
    const HandoffStore::Folder folder = HandoffStore::open(false);
    if (!folder.isOpen()) return {};
    // Taken before its content is checked, so a hand-off with the wrong action or a stale time is
    // used up as well and cannot be tried again.
    const std::optional<QByteArray> content = HandoffStore::take(folder, boardName(id), sizeLimit);
    if (!content) return {};
    const QJsonDocument document = QJsonDocument::fromJson(*content);
    const QJsonArray items = document.array();
    if (!document.isArray() || items.isEmpty() || !items.first().isObject()) return {};
    const QJsonObject first = items.first().toObject();
    const QJsonValue tag = first.value(QLatin1String(actionType));
    if (!tag.isString() || tag.toString() != rawValue(action)) return {};
    const QJsonValue issued = first.value(QLatin1String(issuedType));
    if (!issued.isString()) return {};
    const std::optional<double> time = parseIssueTime(issued.toString());
    if (!time || !isFresh(*time, at)) return {};
    QStringList texts;
    for (const QJsonValue& item : items) {
        // An item that is not an object yields an empty one here and is skipped without spoiling
        // the rest.
        const QJsonValue url = item.toObject().value(QStringLiteral("url"));
        if (url.isString()) texts << url.toString();
    }
    // store writes the texts as given, so they are filtered here, on the reading side.
    return urls(texts);
}

void release(const QUuid& id) {
    const HandoffStore::Folder folder = HandoffStore::open(false);
    HandoffStore::remove(folder, boardName(id));
}

// The lifetime of 125 s exceeds the latest accepted age of 120 s, so a file is not cleared away
// while its hand-off could still be accepted.
void removeExpired(double at) {
    const HandoffStore::Folder folder = HandoffStore::open(false);
    HandoffStore::removeOlderThan(folder, at, lifetime);
}

void scheduleDetachedRelease(const QUuid& id) {
    HandoffStore::Folder folder = HandoffStore::open(false);
    if (!folder.isOpen()) return;
    // Encoded before the fork, because the child must not allocate memory.
    const QByteArray name = QFile::encodeName(boardName(id));
    const int keep = folder.fd();
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        // Only async-signal-safe calls from here: the parent may have threads.
        setsid();
        // The first child exits at once, so the caller's wait is short; the sleeping process is
        // orphaned and reaped by the system instead of staying this program's zombie.
        if (fork() != 0) _exit(0);
        // Closes everything on both sides of the folder's descriptor: with keep at 3, that is 0 to
        // 2 here and 4 upwards next. At 0 there is nothing below, and keep - 1 would wrap to the
        // highest number.
        if (keep > 0) syscall(SYS_close_range, 0u, unsigned(keep - 1), 0u);
        syscall(SYS_close_range, unsigned(keep + 1), ~0u, 0u);
        timespec rest{time_t(lifetime), 0};
        // After a signal, nanosleep leaves the remaining time in rest, so the sleep resumes
        // instead of starting over.
        while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
        }
        unlinkat(keep, name.constData(), 0);
        // _exit skips the exit handlers and buffered output copied from the parent.
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

Request request(HalvernAction action, const QStringList& fileUrls, const ReleaseScheduler& scheduleRelease) {
    const QUuid id = QUuid::createUuid();
    qint64 size = 0;
    for (const QString& url : fileUrls) size += url.toUtf8().size();
    const tessiva::UserText storeFailed = tessiva::userText("无法传递文件管理器所选文件。");
    // Refused before anything is written, so there is nothing to release on this path.
    if (fileUrls.isEmpty() || size > sizeLimit) throw HandoffError(1, storeFailed);
    if (!store(fileUrls, action, id, now())) {
        // A failed write may have left something under this name, so it is released before the
        // throw.
        release(id);
        throw HandoffError(1, storeFailed);
    }
    const QString url = handoffUrl(action, id);
    if (!splitUrl(url)) {
        release(id);
        throw HandoffError(2, tessiva::userText("无法创建文件管理器请求。"));
    }
    // Scheduled only once the URL is known to be good, since the failures above release the file
    // themselves. An empty function leaves the removal to others.
    if (scheduleRelease) scheduleRelease(id);
    return {url, id};
}

}  // namespace halvern::HalvernSelection
