#pragma once
#include <exception>

namespace halvern {

// The Java view's own failure: one of seven cases, each with the Chinese text
// the views show (looked up through the translation files by that text).
// Free of Qt so that the readers build without it.
class JavaFailure : public std::exception {
public:
    enum Case { invalid, size, unsupported, missingRuntime, engine, timeout, changed };

    explicit JavaFailure(Case which) : case_(which) {}
    Case which() const { return case_; }
    // The Chinese message of the case (UTF-8), returned as it stands.
    const char* what() const noexcept override { return message(case_); }
    static const char* message(Case which) noexcept;

    bool operator==(const JavaFailure& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace halvern
