#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace halvern {

// A text entry of a Java archive: decoded, pretty-printed when it is JSON or
// XML, and masked where it holds passwords, keys, tokens or credentials.
// `original` stays in memory only: it never goes into a log or a file.
class JavaText {
public:
    // Throws JavaFailure::size (over 1 MiB) or JavaFailure::unsupported (not
    // text in its encoding, or a NUL character). `path` serves for its extension.
    JavaText(const QByteArray& data, const QString& path);

    // Whether the Java view shows the entry as text: one of the 22 text
    // extensions, below "META-INF/services/", or a name ending in ".env".
    static bool supports(const QString& path);

    const QString& original() const { return original_; }
    const std::optional<QString>& formatted() const { return formatted_; }
    const QString& hidden() const { return hidden_; }
    bool sensitive() const { return sensitive_; }
    const QString& language() const { return language_; }

    static constexpr qsizetype maximumSize = 1048576;
    static const QString bullets;        // six U+2022
    static const QString spacedBullets;  // a space and six U+2022
    static const QString notice;         // "已隐藏含敏感信息的内容"

    // Whether the masking rule finds a match somewhere in `text`.
    static bool matchesSecret(const QString& text);
    // The line-wise masking of plain texts.
    static QString maskLines(const QString& text);

private:
    QString original_;
    std::optional<QString> formatted_;
    QString hidden_;
    bool sensitive_ = false;
    QString language_;
};

}  // namespace halvern
