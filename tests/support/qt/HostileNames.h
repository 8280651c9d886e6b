#pragma once
#include <QString>
#include <vector>

namespace qttest {

// Names that draw as something else, each with what every place that draws a
// name must show for it: each Cc and Cf character as one space. The last is a
// plain name, drawn as it is.
struct HostileName {
    const char* label;  // for test traces
    QString raw;
    QString drawn;
};

inline const std::vector<HostileName>& hostileNames() {
    static const std::vector<HostileName> names{
        {"right-to-left override", QStringLiteral("evil\u202Etxt.exe"), QStringLiteral("evil txt.exe")},
        {"isolates", QStringLiteral("a\u2066b\u2069.txt"), QStringLiteral("a b .txt")},
        {"right-to-left mark", QStringLiteral("mark\u200F.txt"), QStringLiteral("mark .txt")},
        {"C0 controls", QStringLiteral("c\u0001t\tn\n.txt"), QStringLiteral("c t n .txt")},
        {"soft hyphen", QStringLiteral("soft\u00ADhyphen.txt"), QStringLiteral("soft hyphen.txt")},
        {"plain", QStringLiteral("中文名称.txt"), QStringLiteral("中文名称.txt")},
    };
    return names;
}

}  // namespace qttest
