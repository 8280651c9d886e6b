/*
 * Keeps what is fixed about each settings page in one table and answers lookups from it. Going
 * from a page to its title, symbol or case name passes through rowOf, while fromName searches the
 * same rows by title. Because the title serves as both raw value and search key, editing one
 * changes which names fromName accepts.
 */
#include "settings/HalvernPage.h"

#include "foundation/HalvernText.h"

namespace halvern::HalvernPages {

namespace {

struct PageRow {
    HalvernPage page;
    const char* title;
    const char* symbol;
    const char* caseName;
};

// HALVERN_TEXT marks the titles for the translation files; they are looked up by the frame.
constexpr PageRow rows[] = {
    {HalvernPage::general, HALVERN_TEXT("通用"), "gearshape", "general"},
    {HalvernPage::compress, HALVERN_TEXT("压缩"), "archivebox", "compress"},
    {HalvernPage::extract, HALVERN_TEXT("解压"), "arrow.up.square", "extract"},
    {HalvernPage::passwords, HALVERN_TEXT("密码本"), "key.horizontal", "passwords"},
    {HalvernPage::flow, HALVERN_TEXT("快捷操作"), "bolt", "flow"},
    {HalvernPage::box, HALVERN_TEXT("文件盒"), "macwindow", "box"},
    {HalvernPage::formats, HALVERN_TEXT("格式关联"), "link", "formats"},
    {HalvernPage::advanced, HALVERN_TEXT("高级"), "slider.horizontal.3", "advanced"},
    {HalvernPage::about, HALVERN_TEXT("关于"), "info.circle", "about"},
};

const PageRow& rowOf(HalvernPage page) {
    for (const PageRow& r : rows)
        if (r.page == page) return r;
    // A value without a row falls back to the first row, general, so callers can use the reference
    // unchecked.
    return rows[0];
}

}  // namespace

QString rawValue(HalvernPage page) { return QString::fromUtf8(rowOf(page).title); }

// Unlike rowOf, an unknown title gives no page, leaving the fallback to the caller.
std::optional<HalvernPage> fromName(const QString& name) {
    for (const PageRow& r : rows)
        if (name == QString::fromUtf8(r.title)) return r.page;
    return std::nullopt;
}

QString symbol(HalvernPage page) { return QString::fromLatin1(rowOf(page).symbol); }

QString caseName(HalvernPage page) { return QString::fromLatin1(rowOf(page).caseName); }

}  // namespace halvern::HalvernPages
