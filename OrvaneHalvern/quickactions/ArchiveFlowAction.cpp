/*
 * Looks up an action's title, symbol and case name in one table indexed by the enum's value, and
 * finds an action again by comparing titles.
 */
#include "quickactions/ArchiveFlowAction.h"

#include "foundation/HalvernText.h"

namespace halvern::ArchiveFlowActions {

namespace {

struct Row {
    const char* title;
    const char* symbol;
    const char* name;
};

// Rows must stand in the enum's declaration order: installApp has the value 5 and so takes the
// sixth row. A new action needs its row at the matching position, and the size raised both here
// and in allCases.
const Row& row(ArchiveFlowAction action) {
    static const std::array<Row, 12> rows = {{
        {HALVERN_TEXT("快速解压"), "arrow.down.to.line", "extract"},
        {HALVERN_TEXT("解压到…"), "folder", "destination"},
        {HALVERN_TEXT("打开文件"), "arrow.up.forward.square", "open"},
        {HALVERN_TEXT("预览"), "eye", "preview"},
        {HALVERN_TEXT("浏览压缩包"), "archivebox", "browse"},
        {HALVERN_TEXT("安装应用"), "arrow.down.app", "installApp"},
        {HALVERN_TEXT("打开应用"), "macwindow", "openApp"},
        {HALVERN_TEXT("安装字体"), "character.book.closed", "installFont"},
        {HALVERN_TEXT("打开安装包"), "shippingbox", "installer"},
        {HALVERN_TEXT("解压到文件盒"), "tray.and.arrow.down", "box"},
        {HALVERN_TEXT("添加文件"), "plus", "add"},
        {HALVERN_TEXT("创建压缩包"), "doc.zipper", "save"},
    }};
    return rows[static_cast<size_t>(action)];
}

}  // namespace

QString rawValue(ArchiveFlowAction action) { return QString::fromUtf8(row(action).title); }

std::optional<ArchiveFlowAction> fromRawValue(const QString& text) {
    // An exact comparison with the untranslated titles; a translated title finds nothing.
    for (ArchiveFlowAction action : allCases)
        if (rawValue(action) == text) return action;
    return std::nullopt;
}

QString symbol(ArchiveFlowAction action) { return QString::fromLatin1(row(action).symbol); }

QString caseName(ArchiveFlowAction action) { return QString::fromLatin1(row(action).name); }

}  // namespace halvern::ArchiveFlowActions
