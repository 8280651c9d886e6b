#pragma once
#include <QString>
#include <stdexcept>
#include <string>

namespace halvern {

// The table of the texts around edit copies at close and their export.
inline constexpr const char* kEditedCopiesTable = "EditedCopies";

// A text of the table "EditedCopies" in the active language; the Chinese key
// itself when it has no translation.
QString editedCopyText(const QString& key);

// An export failure with one message, shown exactly as it stands.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

}  // namespace halvern
