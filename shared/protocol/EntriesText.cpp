#include "protocol/EntriesText.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "protocol/ArchiveReply.h"
#include "protocol/MessageCoding.h"
#include "protocol/MessageErrors.h"

namespace tessiva {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there starts none.
size_t sequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t length;
    uint32_t point;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        point = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

void appendString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        // Plain printable ASCII goes out as one run.
        size_t run = i;
        while (run < text.size()) {
            const auto c = static_cast<unsigned char>(text[run]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) break;

        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = sequenceLength(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
                ++i;
            } else {
                out.append(text.data() + i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0x0F];
                break;
        }
        ++i;
    }
    out += '"';
}

void appendInteger(std::string& out, int64_t value) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
}

void appendDate(std::string& out, double seconds) {
    if (!std::isfinite(seconds))
        throw MessageEncodingError("Unable to encode a date that is not a finite number.");
    // The coder's own shortest round-trip form ("819350608.0").
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, seconds);
    out.append(buffer, end);
}

}  // namespace

std::string entriesReplyText(const std::vector<TransferEntry>& entries) {
    size_t estimate = 32;
    for (const TransferEntry& entry : entries) estimate += entry.path.size() + 80;
    std::string out;
    out.reserve(estimate);
    out += "{\"entries\":{\"_0\":[";
    bool first = true;
    for (const TransferEntry& entry : entries) {
        if (!first) out += ',';
        first = false;
        out += entry.isDirectory ? "{\"isDirectory\":true" : "{\"isDirectory\":false";
        if (entry.modified) {
            out += ",\"modified\":";
            appendDate(out, *entry.modified);
        }
        out += ",\"path\":";
        appendString(out, entry.path);
        out += ",\"size\":";
        appendInteger(out, entry.size);
        out += '}';
    }
    out += "]}}";
    return out;
}

std::string encodeMessage(const ArchiveReply& reply) {
    if (const auto* entries = reply.as<ArchiveReply::Entries>()) return entriesReplyText(entries->entries);
    nlohmann::json json;
    to_json(json, reply);
    return dumpMessage(json);
}

}  // namespace tessiva
