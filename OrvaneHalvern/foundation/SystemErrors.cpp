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
    {EEXIST, HALVERN_TEXT("文件已存在")},        {ENOENT, HALVERN_TEXT("没有那个文件或目录")},
    {EACCES, HALVERN_TEXT("权限不够")},          {EPERM, HALVERN_TEXT("不允许的操作")},
    {ENOSPC, HALVERN_TEXT("设备上没有空间")},    {EROFS, HALVERN_TEXT("只读文件系统")},
    {ENAMETOOLONG, HALVERN_TEXT("文件名过长")},  {EXDEV, HALVERN_TEXT("无效的跨设备链接")},
    {EIO, HALVERN_TEXT("输入/输出错误")},        {EDQUOT, HALVERN_TEXT("磁盘配额已用完")},
    {ENOTDIR, HALVERN_TEXT("不是文件夹")},       {EISDIR, HALVERN_TEXT("这是一个文件夹")},
    {ENOTEMPTY, HALVERN_TEXT("文件夹不是空的")}, {ELOOP, HALVERN_TEXT("链接层数过多")},
    {EOPNOTSUPP, HALVERN_TEXT("不支持的操作")},
};

// The C library's untranslated description, which is what a process in the
// "C" locale (the worker, the tools) writes.
QString englishDescription(int code) {
    const char* text = ::strerrordesc_np(code);
    return text ? QString::fromUtf8(text) : QString();
}

// The common error whose description ends `message` (its start in *start), or null.
const CommonError* endingError(const QString& message, qsizetype* start) {
    for (const CommonError& error : commonErrors) {
        const QString english = englishDescription(error.code);
        const QString system = QString::fromLocal8Bit(std::strerror(error.code));
        for (const QString& ending : {english, system}) {
            if (ending.isEmpty() || !message.endsWith(ending)) continue;
            // A whole description only: "…: File exists", never the tail of a longer word.
            const qsizetype at = message.size() - ending.size();
            if (at > 0 && message[at - 1].isLetterOrNumber()) continue;
            *start = at;
            return &error;
        }
    }
    return nullptr;
}

}  // namespace

QString systemErrorText(int code) {
    for (const CommonError& error : commonErrors)
        if (error.code == code) return halvernText(QString::fromUtf8(error.key));
    const char* name = ::strerrorname_np(code);
    return halvernFormat(QStringLiteral("系统错误 %@"),
                         name ? QString::fromLatin1(name) : QString::number(code));
}

QString systemErrorTextOf(const QString& message, const QString& otherwise) {
    qsizetype start = 0;
    const CommonError* error = endingError(message, &start);
    return error ? halvernText(QString::fromUtf8(error->key)) : otherwise;
}

QString localizeSystemErrorEnding(const QString& message) {
    qsizetype start = 0;
    const CommonError* error = endingError(message, &start);
    return error ? message.left(start) + halvernText(QString::fromUtf8(error->key)) : message;
}

}  // namespace halvern
