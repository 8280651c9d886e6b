/*
 * Maps each failure case to a string literal, so the pointer stays valid after the exception is
 * gone.
 */
#include "java/JavaFailure.h"

namespace halvern {

const char* JavaFailure::message(Case which) noexcept {
    switch (which) {
        case invalid:
            return "文件不完整或格式无法识别。";
        case size:
            return "超过预览大小限制，请在文件视图中提取。";
        case unsupported:
            return "此条目使用加密或特殊压缩方式，请切换到文件视图。";
        case missingRuntime:
            return "反编译需要 Java 17 或更高版本。仍可查看类结构。";
        case engine:
            return "无法还原 Java 代码，仍可查看类结构。";
        case timeout:
            return "反编译超时，已停止处理。";
        case changed:
            return "文件已更改，请重新加载压缩包。";
    }
    // Reached only for a value outside the enum, which gives empty text, not null.
    return "";
}

}  // namespace halvern
