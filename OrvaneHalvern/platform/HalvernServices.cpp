#include "platform/HalvernServices.h"

#include "handoff/HalvernSelection.h"
#include "handoff/HandoffUrl.h"

namespace halvern {

QString HalvernServices::unavailableText() { return QStringLiteral("这项操作当前不可用。"); }

QString HalvernServices::noFilesText() { return QStringLiteral("请先在文件管理器选择文件或文件夹。"); }

std::optional<QString> HalvernServices::service(const QString& action, const QStringList& urlTexts) const {
    const std::optional<HalvernAction> chosen = halvernAction(action);
    if (!chosen || !perform) return unavailableText();
    const QList<QUrl> urls = HalvernSelection::urls(urlTexts);
    if (urls.isEmpty()) return noFilesText();
    perform(rawValue(*chosen), urls);
    return std::nullopt;
}

bool HalvernServices::handle(const QString& url) const {
    // The scheme is read from the text as written: the only part compared
    // without regard to letter case.
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // Neither a text without a colon nor one that starts with it has a scheme.
    if (colon <= 0) return false;
    if (url.left(colon).toLower() != QLatin1String(HalvernSelection::scheme)) return false;

    const std::optional<UrlParts> parts = splitUrl(url);
    // From here on the URL is of the scheme, so a rejection returns true and simply runs no
    // action.
    if (!parts || !parts->authority) return true;
    if (parts->host != QLatin1String("finder")) return true;
    if (parts->user || parts->password || parts->port || parts->fragment) return true;
    const std::optional<QByteArray> path = percentDecode(parts->path);
    if (!path || path->isEmpty()) return true;
    // The decoded path is "/action"; mid(1) drops the slash.
    const std::optional<HalvernAction> action = halvernAction(QString::fromUtf8(path->mid(1)));
    if (!action) return true;
    if (!parts->query) return true;
    const auto items = queryItems(*parts->query);
    if (!items || items->size() != 1) return true;
    const QueryItem& item = items->front();
    if (item.name != QLatin1String("selection") || !item.value) return true;
    const std::optional<QUuid> id = HalvernSelection::canonicalUuid(*item.value);
    if (!id) return true;
    // Without a dispatcher the store file is left for its own release.
    if (!perform) return true;
    // Both calls below measure from this same moment.
    const double now = HalvernSelection::now();
    HalvernSelection::removeExpired(now);
    const QList<QUrl> urls = HalvernSelection::consume(*id, *action, now);
    if (!urls.isEmpty()) perform(rawValue(*action), urls);
    return true;
}

}  // namespace halvern
