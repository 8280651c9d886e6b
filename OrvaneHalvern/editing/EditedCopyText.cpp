#include "editing/EditedCopyText.h"

#include "foundation/HalvernText.h"

namespace halvern {

namespace {

// The keys of the table, marked for the translation files; callers look them
// up by the same Chinese text.
[[maybe_unused]] constexpr const char* kEditedCopyKeys[] = {
    HALVERN_TABLE_TEXT("EditedCopies", "有编辑副本待保存", "有编辑副本待保存"),
    HALVERN_TABLE_TEXT("EditedCopies", "返回", "返回"),
    HALVERN_TABLE_TEXT("EditedCopies", "导出全部副本并关闭…", "导出全部副本并关闭…"),
    HALVERN_TABLE_TEXT("EditedCopies", "导出全部副本并退出…", "导出全部副本并退出…"),
    HALVERN_TABLE_TEXT("EditedCopies", "保留副本并关闭", "保留副本并关闭"),
    HALVERN_TABLE_TEXT("EditedCopies", "保留副本并退出", "保留副本并退出"),
    HALVERN_TABLE_TEXT("EditedCopies", "导出未写回的编辑副本", "导出未写回的编辑副本"),
    HALVERN_TABLE_TEXT("EditedCopies", "取消", "取消"),
    HALVERN_TABLE_TEXT("EditedCopies", "未能导出编辑副本", "未能导出编辑副本"),
    HALVERN_TABLE_TEXT("EditedCopies", "重试会继续导出尚未保存的副本。", "重试会继续导出尚未保存的副本。"),
    HALVERN_TABLE_TEXT("EditedCopies", "重试导出", "重试导出"),
    HALVERN_TABLE_TEXT("EditedCopies", "编辑副本仍在保存，请重试导出。", "编辑副本仍在保存，请重试导出。"),
};

}  // namespace

QString editedCopyText(const QString& key) {
    return halvernTableText(QString::fromLatin1(kEditedCopiesTable), key);
}

}  // namespace halvern
