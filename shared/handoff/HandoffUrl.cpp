/*
 * Splits a URL into parts and a query into decoded items. splitUrl first refuses forbidden
 * characters and broken escapes across the whole text, then cuts off scheme, fragment and query
 * before it separates authority and path. Its parts stay percent-encoded, so the query can go to
 * queryItems, which splits first and decodes afterwards. A failure gives nullopt rather than a
 * partial result.
 */
#include "handoff/HandoffUrl.h"

#include <QStringList>
#include <vector>

namespace halvern {

namespace {

bool isAllowed(QChar c) {
    const char16_t u = c.unicode();
    // Rejects controls, the space, DEL and everything beyond ASCII; '%' passes here because
    // splitUrl checks escapes separately.
    if (u >= 0x7f || u <= 0x20) return false;
    switch (u) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return false;
        default:
            return true;
    }
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

bool isSchemeChar(QChar c, bool first) {
    const char16_t u = c.unicode();
    const bool alpha = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (first) return alpha;
    return alpha || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

}  // namespace

std::optional<QByteArray> percentDecode(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('%')) {
            // Both digits must exist: "%4" has size 2 and fails at i = 0, while "%41" gives 4 * 16
            // + 1 = 65, the byte 'A'.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.append(char(high * 16 + low));
            i += 2;
        } else {
            out.append(c.toLatin1());
        }
    }
    return out;
}

std::optional<UrlParts> splitUrl(const QString& text) {
    for (QChar c : text)
        if (!isAllowed(c)) return std::nullopt;
    // Every escape must be whole, wherever it stands.
    if (!percentDecode(text)) return std::nullopt;

    UrlParts parts;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Refuses a missing colon (-1) and an empty scheme (0).
    if (colon <= 0) return std::nullopt;
    for (qsizetype i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0)) return std::nullopt;
    parts.scheme = text.left(colon);
    QString rest = text.mid(colon + 1);

    // The fragment is cut first because it may contain '?': "a:p?q#f?g" has the query "q" and the
    // fragment "f?g".
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        parts.fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        qsizetype end = rest.indexOf(QLatin1Char('/'), 2);
        if (end < 0) end = rest.size();
        QString authority = rest.mid(2, end - 2);
        parts.authority = authority;
        parts.path = rest.mid(end);
        // The last '@' ends the user info and the first ':' in it ends the user, so a password may
        // itself hold either character.
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            const QString userInfo = authority.left(at);
            const qsizetype split = userInfo.indexOf(QLatin1Char(':'));
            if (split >= 0) {
                parts.user = userInfo.left(split);
                parts.password = userInfo.mid(split + 1);
            } else {
                parts.user = userInfo;
            }
            authority = authority.mid(at + 1);
        }
        // A bracketed IPv6 literal keeps its colons; the port follows the bracket.
        qsizetype portColon = -1;
        if (authority.startsWith(QLatin1Char('['))) {
            const qsizetype close = authority.indexOf(QLatin1Char(']'));
            if (close < 0) return std::nullopt;
            // For "[::1]:80" the bracket closes at 4 and the search from there finds the colon at
            // 5; host keeps its brackets. The port is not checked for digits.
            portColon = authority.indexOf(QLatin1Char(':'), close);
        } else {
            portColon = authority.indexOf(QLatin1Char(':'));
        }
        if (portColon >= 0) {
            parts.port = authority.mid(portColon + 1);
            authority.truncate(portColon);
        }
        parts.host = authority;
    } else {
        parts.path = rest;
    }
    return parts;
}

std::optional<std::vector<QueryItem>> queryItems(const QString& query) {
    std::vector<QueryItem> items;
    // Splitting before decoding keeps an escaped "%26" inside its item. Empty pieces count: an
    // empty query gives one item with an empty name. Repeated names stay, in order.
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        QueryItem item;
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const auto name = percentDecode(equals < 0 ? QStringView(piece) : QStringView(piece).left(equals));
        if (!name) return std::nullopt;
        item.name = QString::fromUtf8(*name);
        if (equals >= 0) {
            const auto value = percentDecode(QStringView(piece).mid(equals + 1));
            if (!value) return std::nullopt;
            item.value = QString::fromUtf8(*value);
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace halvern
