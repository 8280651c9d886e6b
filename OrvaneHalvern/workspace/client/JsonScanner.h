#pragma once
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/MessageErrors.h"
#include "protocol/Utf8.h"

namespace halvern {

// A source of the bytes of one JSON text, chunk by chunk; an empty chunk is
// the end. What it throws passes through the scanner unchanged.
class JsonChunks {
public:
    virtual ~JsonChunks() = default;
    virtual std::string_view next() = 0;
};

// A strict JSON reader (RFC 8259: one value, white space around it, UTF-8
// checked, no comments) that hands SAX events to a handler with the method
// names nlohmann's SAX interface uses: null, boolean, number_integer,
// number_unsigned, number_float, string, key, start_object, end_object,
// start_array, end_array. Integers that fit are unsigned when not negative,
// signed when negative, otherwise floating point. It reads long runs of plain
// string bytes at once, which is where a listing reply spends its bytes.
// A malformed text throws tessiva::MessageDecodingError.
template <typename Handler>
class JsonScanner {
public:
    JsonScanner(JsonChunks& chunks, Handler& handler) : chunks_(chunks), handler_(handler) {}

    void run() {
        refill();
        skipSpace();
        value();
        // Then only white space to the end, across any number of chunks.
        while (true) {
            skipSpace();
            if (at_ < end_) fail();
            if (!refill()) break;
        }
    }

private:
    [[noreturn]] static void fail() {
        throw tessiva::MessageDecodingError("The given data was not valid JSON.");
    }

    bool refill() {
        if (ended_) return false;
        std::string_view chunk;
        do {
            chunk = chunks_.next();
            if (chunk.empty()) {
                ended_ = true;
                at_ = end_ = nullptr;
                return false;
            }
        } while (chunk.empty());
        at_ = chunk.data();
        end_ = chunk.data() + chunk.size();
        return true;
    }
    // The next byte without taking it; -1 at the end.
    int peek() {
        if (at_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(*at_);
    }
    int take() {
        const int c = peek();
        if (c >= 0) ++at_;
        return c;
    }
    void expect(char c) {
        if (take() != static_cast<unsigned char>(c)) fail();
    }
    void skipSpace() {
        while (true) {
            while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
            if (at_ < end_ || !refill()) return;
        }
    }
    void literal(const char* text) {
        for (const char* p = text; *p; ++p) expect(*p);
    }

    // One value; containers are walked with an explicit stack (no recursion).
    void value() {
        enum Kind : char { inObject, inArray };
        std::vector<Kind> stack;
        while (true) {
            // A value starts here.
            const int c = peek();
            switch (c) {
                case '{':
                    ++at_;
                    handler_.start_object(std::size_t(-1));
                    skipSpace();
                    if (peek() == '}') {
                        ++at_;
                        handler_.end_object();
                        break;
                    }
                    stack.push_back(inObject);
                    member();
                    continue;
                case '[':
                    ++at_;
                    handler_.start_array(std::size_t(-1));
                    skipSpace();
                    if (peek() == ']') {
                        ++at_;
                        handler_.end_array();
                        break;
                    }
                    stack.push_back(inArray);
                    continue;
                case '"':
                    ++at_;
                    readString();
                    handler_.string(text_);
                    break;
                case 't':
                    literal("true");
                    handler_.boolean(true);
                    break;
                case 'f':
                    literal("false");
                    handler_.boolean(false);
                    break;
                case 'n':
                    literal("null");
                    handler_.null();
                    break;
                default:
                    if (c == '-' || (c >= '0' && c <= '9'))
                        number();
                    else
                        fail();
            }
            // A value ended: close containers until one takes another element.
            while (true) {
                if (stack.empty()) return;
                skipSpace();
                const int next = take();
                if (next == ',') {
                    skipSpace();
                    if (stack.back() == inObject) member();
                    break;
                }
                if (next == (stack.back() == inObject ? '}' : ']')) {
                    if (stack.back() == inObject)
                        handler_.end_object();
                    else
                        handler_.end_array();
                    stack.pop_back();
                    continue;
                }
                fail();
            }
        }
    }

    // A key and its colon; the value follows.
    void member() {
        expect('"');
        readString();
        handler_.key(text_);
        skipSpace();
        expect(':');
        skipSpace();
    }

    void readString() {
        text_.clear();
        while (true) {
            // The plain run: bytes other than quote, backslash, control and non-ASCII.
            const char* start = at_;
            while (at_ < end_) {
                const unsigned char b = static_cast<unsigned char>(*at_);
                if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
                ++at_;
            }
            text_.append(start, static_cast<std::size_t>(at_ - start));
            const int c = peek();
            if (c < 0 || c < 0x20) fail();
            if (c == '"') {
                ++at_;
                return;
            }
            if (c == '\\') {
                ++at_;
                escape();
            } else if (c >= 0x80) {
                utf8();
            }
        }
    }

    void escape() {
        const int c = take();
        switch (c) {
            case '"':
                text_ += '"';
                return;
            case '\\':
                text_ += '\\';
                return;
            case '/':
                text_ += '/';
                return;
            case 'b':
                text_ += '\b';
                return;
            case 'f':
                text_ += '\f';
                return;
            case 'n':
                text_ += '\n';
                return;
            case 'r':
                text_ += '\r';
                return;
            case 't':
                text_ += '\t';
                return;
            case 'u':
                break;
            default:
                fail();
        }
        uint32_t code = hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) fail();  // a low surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            expect('\\');
            expect('u');
            const uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        tessiva::appendUtf8(text_, char32_t(code));
    }

    uint32_t hex4() {
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = take();
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                fail();
            code = code * 16 + static_cast<uint32_t>(digit);
        }
        return code;
    }

    // One multi-byte UTF-8 sequence, checked as RFC 3629 has it (no overlong
    // forms, no surrogates, nothing above U+10FFFF).
    void utf8() {
        const int lead = take();
        const tessiva::utf8_detail::Lead expected =
            tessiva::utf8_detail::leadOf(static_cast<unsigned char>(lead));
        if (expected.length == 0) fail();
        text_ += static_cast<char>(lead);
        int low = expected.low, high = expected.high;
        for (size_t i = 1; i < expected.length; ++i) {
            const int c = take();
            if (c < low || c > high) fail();
            text_ += static_cast<char>(c);
            low = 0x80, high = 0xBF;
        }
    }

    void number() {
        number_.clear();
        auto digits = [&] {
            int n = 0;
            for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
                number_ += static_cast<char>(c);
                ++at_;
                ++n;
            }
            return n;
        };
        bool integer = true;
        if (peek() == '-') {
            number_ += '-';
            ++at_;
        }
        const int first = peek();
        if (first == '0') {
            number_ += '0';
            ++at_;
        } else if (first >= '1' && first <= '9') {
            digits();
        } else {
            fail();
        }
        if (peek() == '.') {
            integer = false;
            number_ += '.';
            ++at_;
            if (digits() == 0) fail();
        }
        if (peek() == 'e' || peek() == 'E') {
            integer = false;
            number_ += 'e';
            ++at_;
            if (peek() == '+' || peek() == '-') {
                number_ += static_cast<char>(take());
            }
            if (digits() == 0) fail();
        }
        const char* begin = number_.data();
        const char* stop = number_.data() + number_.size();
        if (integer) {
            if (number_[0] == '-') {
                int64_t value = 0;
                auto [end, error] = std::from_chars(begin, stop, value);
                if (error == std::errc() && end == stop) {
                    handler_.number_integer(value);
                    return;
                }
            } else {
                uint64_t value = 0;
                auto [end, error] = std::from_chars(begin, stop, value);
                if (error == std::errc() && end == stop) {
                    handler_.number_unsigned(value);
                    return;
                }
            }
        }
        double value = 0;
        auto [end, error] = std::from_chars(begin, stop, value);
        if (end != stop) fail();
        if (error == std::errc::result_out_of_range) {
            // Too small rounds to zero; too large has no value.
            value = std::strtod(number_.c_str(), nullptr);
            if (!std::isfinite(value)) fail();
        }
        handler_.number_float(value, number_);
    }

    JsonChunks& chunks_;
    Handler& handler_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    bool ended_ = false;
    std::string text_;
    std::string number_;
};

}  // namespace halvern
