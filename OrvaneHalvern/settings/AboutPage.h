#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace halvern {

// What the about page shows, without widgets.
namespace AboutPage {

// The build's version and build number; "1.0" and "1" when the build names none.
QString buildVersion();
QString buildNumber();

// The version row's two lines: "<version> (<build>)", a line feed, then the
// update status: the ready line while an update waits, "尚未检查更新" before
// the first check, else "上次检查：%@" with the check's short date and time
// in `locale`. An empty version or build reads as "1.0" or "1".
QString versionDetail(QString version, QString build, const std::optional<QString>& readyVersion,
                      const std::optional<QDateTime>& lastCheck, const QLocale& locale);
// The same for this build and the running update wrapper's state.
QString versionDetail();

// The notice resources, in the order the sheet shows them.
QStringList noticeResources();
// The sheet's text: each notice resource of `folder` that exists and reads as
// UTF-8, joined by a blank line; empty when there is none.
QString thirdPartyLicenseText(const QString& folder);
// The same over the application's resources.
QString thirdPartyLicenseText();

}  // namespace AboutPage
}  // namespace halvern
