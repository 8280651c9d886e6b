/*
 * Builds the plain strings of the about page. The overloads with arguments hold the logic; those
 * without gather the build macros, the shared updater's state, the active locale and the resource
 * folder, then call them. Nothing is cached here, so a caller must ask again after an update check
 * to see the new status.
 */
#include "settings/AboutPage.h"

#include <QFile>
#include <QStringDecoder>

#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "platform/Bundle.h"
#include "shell/TessivaUpdates.h"

#ifndef ORVANE_VERSION
// The macro must expand to a quoted literal, because QStringLiteral accepts no other expression.
#define ORVANE_VERSION ""
#endif
#ifndef ORVANE_BUILD_NUMBER
#define ORVANE_BUILD_NUMBER ""
#endif

namespace halvern::AboutPage {

QString buildVersion() {
    const QString version = QStringLiteral(ORVANE_VERSION);
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

QString buildNumber() {
    const QString build = QStringLiteral(ORVANE_BUILD_NUMBER);
    return build.isEmpty() ? QStringLiteral("1") : build;
}

QString versionDetail(QString version, QString build, const std::optional<QString>& readyVersion,
                      const std::optional<QDateTime>& lastCheck, const QLocale& locale) {
    if (version.isEmpty()) version = QStringLiteral("1.0");
    if (build.isEmpty()) build = QStringLiteral("1");
    QString status;
    // A waiting update outranks the date of the last check. With version "2.1" and build "40" the
    // first line reads "2.1 (40)" in each case.
    if (readyVersion)
        status = halvernFormat(QStringLiteral("QOLMA %@ 已准备好安装"), *readyVersion);
    else if (!lastCheck)
        status = halvernText(QStringLiteral("尚未检查更新"));
    else
        status = halvernFormat(QStringLiteral("上次检查：%@"),
                               locale.toString(lastCheck->toLocalTime(), QLocale::ShortFormat));
    return version + QStringLiteral(" (") + build + QStringLiteral(")\n") + status;
}

QString versionDetail() {
    const TessivaUpdates& updates = TessivaUpdates::shared();
    return versionDetail(buildVersion(), buildNumber(), updates.readyVersion, updates.lastCheck,
                         HalvernLanguage::activeLocale());
}

QStringList noticeResources() {
    return {QStringLiteral("THIRD_PARTY_NOTICES.md"), QStringLiteral("7zip-License.txt")};
}

QString thirdPartyLicenseText(const QString& folder) {
    QStringList texts;
    for (const QString& name : noticeResources()) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        // readAll returns whatever it got before a failure, so a partly read notice is dropped
        // here.
        if (file.error() != QFileDevice::NoError) continue;
        // Stateless makes a sequence cut off at the end of the file an error, not input to be
        // continued.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Converting to QString is what runs the decoder; hasError has nothing to report before
        // that.
        const QString text = utf8(bytes);
        if (utf8.hasError()) continue;
        texts << text;
    }
    return texts.join(QStringLiteral("\n\n"));
}

QString thirdPartyLicenseText() { return thirdPartyLicenseText(Bundle::resourcesDirectory()); }

}  // namespace halvern::AboutPage
