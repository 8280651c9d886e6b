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

// The text to show for a failure of a book call: the book's own message, or
// the exception's text; empty for anything else.
inline QString bookFailureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ReferencePasswordError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QString();
}

}  // namespace halvern
