#pragma once
// The file box's Services bundle: its six files, the identifier it carries and its menu titles.
// Shared by the registration and by the build step that packs the payload.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace halvern::BoxServicePayload {

inline constexpr const char* providerID = "local.halvern.Orvane.BoxService";
inline constexpr const char* program = "TessivaBoxService";
inline constexpr const char* fileName = "TessivaBoxService.payload";
inline constexpr const char* programPath = "Contents/MacOS/TessivaBoxService";
inline constexpr const char* sealPath = "Contents/_CodeSignature/CodeResources";

// The six paths of the bundle, the seal among them.
inline QStringList paths() {
    QStringList out = {QStringLiteral("Contents/Info.plist"), QString::fromLatin1(programPath),
                       QString::fromLatin1(sealPath)};
    for (const char* language : {"zh-Hans", "zh-Hant", "en"})
        out << QStringLiteral("Contents/Resources/%1.lproj/ServicesMenu.strings")
                   .arg(QLatin1String(language));
    return out;
}

// The menu entry's title per language, in the order of paths().
inline std::vector<std::pair<QString, QString>> titles() {
    return {{QStringLiteral("zh-Hans"), QStringLiteral("加入文件盒")},
            {QStringLiteral("zh-Hant"), QStringLiteral("加入檔案盒")},
            {QStringLiteral("en"), QStringLiteral("Add to File Box")}};
}

}  // namespace halvern::BoxServicePayload
