/*
 * Looks up the previewer's texts in a loaded translation catalog and fills in their placeholders.
 * installInterfaceLanguage stores the catalog and the language in two function-level statics,
 * which the lookups read without a lock, so it has to finish before other threads ask for texts.
 * The Chinese source texts serve as keys, so a missing catalog or translation still yields
 * readable text.
 */
#include "preview-extension/PreviewText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTranslator>
#include <memory>

#include "handoff/InterfaceLanguage.h"
#include "handoff/SettingValues.h"

namespace halvern::preview {

namespace {

// Written once before the first lookup, then only read.
std::shared_ptr<const QTranslator>& catalog() {
    static std::shared_ptr<const QTranslator> installed;
    return installed;
}

QString& language() {
    // Matches the state without a catalog, in which the keys themselves are shown.
    static QString installed = QStringLiteral("zh-Hans");
    return installed;
}

}  // namespace

void installInterfaceLanguage() {
    installInterfaceLanguage(settingsFilePath(), InterfaceLanguage::helperCatalogFolder());
}

void installInterfaceLanguage(const QString& settingsFile, const QString& catalogFolder) {
    QJsonObject values;
    QFile file(settingsFile);
    // At most 4 MiB are read. A file that cannot be opened or parsed leaves `values` empty, and
    // the installation goes on.
    if (file.open(QIODevice::ReadOnly)) values = QJsonDocument::fromJson(file.read(4 * 1024 * 1024)).object();
    QStringList appleLanguages;
    for (const QJsonValue& v : settingIn(values, QStringLiteral("AppleLanguages")).toArray())
        appleLanguages << v.toString();
    const QString chosen =
        InterfaceLanguage::choose(settingIn(values, QStringLiteral("appLanguage")).toString(), appleLanguages,
                                  InterfaceLanguage::systemPreferredLanguages());
    catalog() = InterfaceLanguage::loadCatalog(chosen, catalogFolder);
    // Without a catalog the texts appear as their simplified Chinese keys, so language and locale
    // must follow that and not the choice.
    language() = catalog() ? chosen : QStringLiteral("zh-Hans");
    if (language() == QLatin1String("en"))
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    else if (language() == QLatin1String("zh-Hant"))
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan));
    else
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
}

QString activeLanguage() { return language(); }

QString halvernText(const QString& key) {
    const std::shared_ptr<const QTranslator>& translator = catalog();
    if (!translator || key.isEmpty()) return key;
    const QString found = translator->translate("Localizable", key.toUtf8().constData());
    return found.isEmpty() ? key : found;
}

QString halvernPlural(const QString& key, qlonglong count) {
    const std::shared_ptr<const QTranslator>& translator = catalog();
    QString found;
    if (translator && !key.isEmpty())
        found = translator->translate("Localizable", key.toUtf8().constData(), nullptr, int(count));
    // The catalog picks the plural form; the number itself is filled in here, also when the key
    // stands in for a missing translation.
    return fillPlaceholders(found.isEmpty() ? key : found, {QString::number(count)});
}

// With the arguments a and b, "%2$@: %lld%%" gives "b: a%": the positional placeholder takes index
// 1 without advancing `next`, so %lld still takes index 0.
QString fillPlaceholders(const QString& format, const QStringList& arguments) {
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has nothing after it and is copied.
        if (format[i] != QLatin1Char('%') || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        qsizetype j = i + 1;
        if (format[j] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        qsizetype position = -1;
        qsizetype k = j;
        while (k < format.size() && format[k].isDigit()) ++k;
        if (k > j && k < format.size() && format[k] == QLatin1Char('$')) {
            position = format.mid(j, k - j).toLongLong() - 1;
            j = k + 1;
        }
        while (j < format.size() && format[j] == QLatin1Char('l')) ++j;
        if (j >= format.size() || !QStringLiteral("@duis").contains(format[j])) {
            // Only the sign is copied; the characters after it go through the loop as usual.
            out += format[i];  // not a placeholder: kept as written
            continue;
        }
        // value() gives an empty string when there are too few arguments.
        out += arguments.value(position >= 0 ? position : next++);
        i = j;
    }
    return out;
}

}  // namespace halvern::preview
