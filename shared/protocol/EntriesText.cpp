#include "protocol/EntriesText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>

#include "protocol/ArchiveReply.h"
#include "protocol/MessageCoding.h"
#include "protocol/MessageErrors.h"
#include "protocol/Utf8.h"

namespace tessiva {

namespace {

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
            const size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                out += replacementCharacter;  // one for each byte that is not UTF-8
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

namespace {

// The rows [begin, end) as the array's members, each after a comma unless it is the first
// of the whole array.
void appendEntries(std::string& out, const TransferEntry* begin, const TransferEntry* end, bool first) {
    // Members mostly share a few times: the text of the last one is kept, not formed again.
    std::optional<double> lastDate;
    std::string lastDateText;
    for (const TransferEntry* entry = begin; entry != end; ++entry) {
        if (!first) out += ',';
        first = false;
        out += entry->isDirectory ? "{\"isDirectory\":true" : "{\"isDirectory\":false";
        if (entry->modified) {
            out += ",\"modified\":";
            if (!lastDate ||
                std::bit_cast<uint64_t>(*lastDate) != std::bit_cast<uint64_t>(*entry->modified)) {
                lastDateText.clear();
                appendDate(lastDateText, *entry->modified);
                lastDate = *entry->modified;
            }
            out += lastDateText;
        }
        out += ",\"path\":";
        appendString(out, entry->path);
        out += ",\"size\":";
        appendInteger(out, entry->size);
        out += '}';
    }
}

size_t estimateOf(const TransferEntry* begin, const TransferEntry* end) {
    size_t estimate = 32;
    for (const TransferEntry* entry = begin; entry != end; ++entry) estimate += entry->path.size() + 80;
    return estimate;
}

}  // namespace

std::string entriesReplyText(const std::vector<TransferEntry>& entries) {
    const TransferEntry* begin = entries.data();
    const TransferEntry* end = begin + entries.size();
    std::string out;
    if (entries.size() < sharedEncodingFrom) {
        out.reserve(estimateOf(begin, end));
        out += "{\"entries\":{\"_0\":[";
        appendEntries(out, begin, end, true);
        out += "]}}";
        return out;
    }

    // A large listing's text is formed in two halves at once: it is the last step before the
    // reply goes out, and nothing else runs beside it.
    const TransferEntry* half = begin + entries.size() / 2;
    std::string second;
    std::exception_ptr secondError;
    const auto formSecond = [&] {
        try {
            second.reserve(estimateOf(half, end));
            appendEntries(second, half, end, false);
        } catch (...) {
            secondError = std::current_exception();
        }
    };
    std::thread helper;
    try {
        helper = std::thread(formSecond);
    } catch (const std::system_error&) {
        // No thread to spare: the second half is formed after the first.
    }
    std::exception_ptr firstError;
    try {
        out.reserve(estimateOf(begin, end));
        out += "{\"entries\":{\"_0\":[";
        appendEntries(out, begin, half, true);
    } catch (...) {
        firstError = std::current_exception();
    }
    if (helper.joinable())
        helper.join();
    else if (!firstError)
        formSecond();
    // The first fault in row order is the one reported, as when the text is formed in one run.
    if (firstError) std::rethrow_exception(firstError);
    if (secondError) std::rethrow_exception(secondError);
    out += second;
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
