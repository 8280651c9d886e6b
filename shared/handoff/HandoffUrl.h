#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace halvern {

// A URL split by the generic syntax of RFC 3986, on the text as written:
// nothing is lower-cased, decoded or normalised. A part that is absent is
// nullopt; a part that is present but empty ("x://h/p#") is an empty text.
struct UrlParts {
    QString scheme;
    std::optional<QString> authority;
    std::optional<QString> user;
    std::optional<QString> password;
    QString host;  // empty without authority
    std::optional<QString> port;
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;
};

// Splits `text`; nullopt when it has no scheme, holds a character that a URL
// may not carry (spaces, controls, non-ASCII, `"<>\^{|}`), or a broken
// percent escape.
std::optional<UrlParts> splitUrl(const QString& text);

// The bytes of a percent-encoded part; nullopt for a broken escape.
std::optional<QByteArray> percentDecode(QStringView text);

// One item of a query ("name=value"; a name without "=" has no value).
struct QueryItem {
    QString name;
    std::optional<QString> value;
};
// The items of a query split at "&", each name and value percent-decoded;
// nullopt when an escape is broken.
std::optional<std::vector<QueryItem>> queryItems(const QString& query);

}  // namespace halvern
