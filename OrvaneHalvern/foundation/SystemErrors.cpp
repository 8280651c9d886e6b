#include "foundation/SystemErrors.h"

#include <cerrno>
#include <cstring>

#include "foundation/HalvernText.h"

namespace halvern {

namespace {

struct CommonError {
    int code;
    const char* key;
};

// The Chinese texts are the keys of the translation tables.
const CommonError commonErrors[] = {
    {EEXIST, HALVERN_TEXT("文件已存在")},       {ENOENT, HALVERN_TEXT("没有那个文件或目录")},
    {EACCES, HALVERN_TEXT("权限不够")},         {EPERM, HALVERN_TEXT("不允许的操作")},
    {ENOSPC, HALVERN_TEXT("设备上没有空间")},   {EROFS, HALVERN_TEXT("只读文件系统")},
    {ENAMETOOLONG, HALVERN_TEXT("文件名过长")}, {EXDEV, HALVERN_TEXT("无效的跨设备链接")},
    {EIO, HALVERN_TEXT("输入/输出错误")},
};

// The C library's untranslated description, which is what a process in the
// "C" locale (the worker, the tools) writes.
QString englishDescription(int code) {
    const char* text = ::strerrordesc_np(code);
    return text ? QString::fromUtf8(text) : QString();
}

}  // namespace

QString systemErrorText(int code) {
    for (const CommonError& error : commonErrors)
        if (error.code == code) return halvernText(QString::fromUtf8(error.key));
    return QString::fromLocal8Bit(std::strerror(code));
}

QString localizeSystemErrorEnding(const QString& message) {
    for (const CommonError& error : commonErrors) {
        const QString english = englishDescription(error.code);
        const QString system = QString::fromLocal8Bit(std::strerror(error.code));
        for (const QString& ending : {english, system}) {
            if (ending.isEmpty() || !message.endsWith(ending)) continue;
            // A whole description only: "…: File exists", never the tail of a longer word.
            const qsizetype start = message.size() - ending.size();
            if (start > 0 && message[start - 1].isLetterOrNumber()) continue;
            return message.left(start) + halvernText(QString::fromUtf8(error.key));
        }
    }
    return message;
}

}  // namespace halvern
