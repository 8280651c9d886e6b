/*
 * Turns an error into text for display: a JavaFailure goes by its case to a translated message,
 * and other exceptions go to errorDescription.
 */
#include "java/JavaFailureText.h"

#include "foundation/HalvernText.h"
#include "foundation/WorkerText.h"

namespace halvern {

QString javaFailureText(JavaFailure::Case which) {
    // The same texts as JavaFailure::message, marked here for the translation files.
    switch (which) {
        // The Chinese text is itself the lookup key, so a change of wording has to be made in
        // JavaFailure::message and the translation files as well.
        case JavaFailure::invalid:
            return halvernText(QStringLiteral(HALVERN_TEXT("文件不完整或格式无法识别。")));
        case JavaFailure::size:
            return halvernText(QStringLiteral(HALVERN_TEXT("超过预览大小限制，请在文件视图中提取。")));
        case JavaFailure::unsupported:
            return halvernText(
                QStringLiteral(HALVERN_TEXT("此条目使用加密或特殊压缩方式，请切换到文件视图。")));
        case JavaFailure::missingRuntime:
            return halvernText(
                QStringLiteral(HALVERN_TEXT("反编译需要 Java 17 或更高版本。仍可查看类结构。")));
        case JavaFailure::engine:
            return halvernText(QStringLiteral(HALVERN_TEXT("无法还原 Java 代码，仍可查看类结构。")));
        case JavaFailure::timeout:
            return halvernText(QStringLiteral(HALVERN_TEXT("反编译超时，已停止处理。")));
        case JavaFailure::changed:
            return halvernText(QStringLiteral(HALVERN_TEXT("文件已更改，请重新加载压缩包。")));
    }
    return {};
}

QString javaErrorText(const std::exception& error) {
    // The cast goes by the object's real type, so a JavaFailure caught as std::exception is still
    // recognised. A mismatch gives null and does not throw.
    if (const auto* failure = dynamic_cast<const JavaFailure*>(&error))
        return javaFailureText(failure->which());
    return errorDescription(error);
}

}  // namespace halvern
