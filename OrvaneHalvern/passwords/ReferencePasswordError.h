#pragma once
#include <QString>
#include <exception>
#include <string>

namespace halvern {

// The password book's error: its message is the text the user sees, already
// in the interface language, shown without a second lookup. No message ever
// holds a password or a byte of the stored book.
class ReferencePasswordError : public std::exception {
public:
    explicit ReferencePasswordError(QString message)
        : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

}  // namespace halvern
