#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <functional>
#include <optional>

#include "handoff/HalvernAction.h"
#include "protocol/UserText.h"

namespace halvern::HalvernSelection {

// The custom URL scheme of a hand-off.
inline constexpr const char* scheme = "orvane-halvern";
// The store file of a request is this prefix and the request's canonical UUID.
inline constexpr const char* namePrefix = "local.halvern.Orvane.selection.";
// The two tags that the first item of a hand-off carries.
inline constexpr const char* actionType = "local.halvern.Orvane.finder-action";
inline constexpr const char* issuedType = "local.halvern.Orvane.finder-issued";
// The most URL text a hand-off carries, and the largest store file read back.
inline constexpr qint64 sizeLimit = 16 * 1024 * 1024;
// A hand-off is accepted from 5 s before to 120 s after its issue time, and
// removed 125 s after it was written when nobody read it.
inline constexpr double earliestAge = -5;
inline constexpr double latestAge = 120;
inline constexpr double lifetime = 125;

// The error of `request`: code 1 when the selection could not be stored,
// 2 when no URL could be built.
class HandoffError : public std::exception {
public:
    HandoffError(int code, QString message);
    // A text for the user: the key kept, for the application's lookup to word it.
    HandoffError(int code, tessiva::UserText text);
    int code() const { return code_; }
    const QString& message() const { return message_; }
    const std::optional<tessiva::UserText>& text() const { return text_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    int code_;
    QString message_;
    QByteArray what_;
    std::optional<tessiva::UserText> text_;
};

// The clock of every age test, seconds since 1970 (tests set their own).
using Clock = std::function<double()>;
double now();
void setClock(Clock clock);  // an empty clock restores the system's

// "8-4-4-4-12" in upper-case hexadecimal.
QString canonicalText(const QUuid& id);
// The UUID of a text that is exactly canonical, else nullopt.
std::optional<QUuid> canonicalUuid(const QString& text);
// The store file name of a request.
QString boardName(const QUuid& id);

// The shortest decimal text that reads back as the same double, and its
// strict reader (digits, one optional point and exponent; no hex, nan or inf).
QString issueTimeText(double seconds);
std::optional<double> parseIssueTime(const QString& text);
// Whether a hand-off issued at `issued` is accepted at `at`.
bool isFresh(double issued, double at);

// The base name of a new archive made of `items` (file URLs): one existing
// folder gives its name, one file (or nothing there) its name without the last
// extension, unless that is empty, "." or ".."; other counts give `fallback`.
QString archiveStem(const QList<QUrl>& items, const QString& fallback);

// The usable file URLs among URL texts, in order: file scheme, no host or
// "localhost", an absolute path without NUL once decoded, each text once.
// The result holds local-file URLs of the decoded paths.
QList<QUrl> urls(const QStringList& texts);

// The file URL text of an absolute local path: "file://" and the path's bytes
// percent-encoded except unreserved characters and "/".
QString fileUrlText(const QString& path);

// The hand-off URL: orvane-halvern://finder/<action>?selection=<UUID>.
QString handoffUrl(HalvernAction action, const QUuid& id);

// Writes one hand-off (file URL texts) under the request's name; false when
// there is no item, the store is refused or the write fails.
bool store(const QStringList& fileUrls, HalvernAction action, const QUuid& id, double issued);

// Reads one hand-off: its file URLs when the store file passes its checks,
// its first item carries `action` and an issue time accepted at `at`; else
// nothing. The file is gone afterwards in every case.
QList<QUrl> consume(const QUuid& id, HalvernAction action, double at);

// Removes a hand-off's store file; a missing one is fine.
void release(const QUuid& id);

// Removes store files older than the lifetime (at start and at every hand-off).
void removeExpired(double at);

// Arranges the release of a request after the lifetime.
using ReleaseScheduler = std::function<void(const QUuid&)>;
// The default: a detached process (double fork, own session, every other
// descriptor closed) that sleeps the lifetime and removes the file.
void scheduleDetachedRelease(const QUuid& id);

struct Request {
    QString url;
    QUuid id;
};
// Stores the files with the action under a fresh UUID and gives the URL to
// open; throws HandoffError (the store file is gone then).
Request request(HalvernAction action, const QStringList& fileUrls,
                const ReleaseScheduler& scheduleRelease = scheduleDetachedRelease);

}  // namespace halvern::HalvernSelection
