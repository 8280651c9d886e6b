#pragma once
#include <QString>
#include <array>
#include <optional>

namespace halvern {

// The nine pages of the settings window, in the order of its sidebar. The
// raw value of a page is its Chinese title, which is also the key its title
// is looked up with.
enum class HalvernPage { general, compress, extract, passwords, flow, box, formats, advanced, about };

namespace HalvernPages {

inline constexpr std::array<HalvernPage, 9> allCases = {
    HalvernPage::general,   HalvernPage::compress, HalvernPage::extract,
    HalvernPage::passwords, HalvernPage::flow,     HalvernPage::box,
    HalvernPage::formats,   HalvernPage::advanced, HalvernPage::about};

// "通用", "压缩", "解压", "密码本", "快捷操作", "文件盒", "格式关联", "高级", "关于".
QString rawValue(HalvernPage page);
// The page whose title is exactly `name` (no trimming, no other language); else none.
std::optional<HalvernPage> fromName(const QString& name);
// The sidebar symbol of the page.
QString symbol(HalvernPage page);
// The case name ("general", "compress", ...), used in object names.
QString caseName(HalvernPage page);

}  // namespace HalvernPages

}  // namespace halvern
