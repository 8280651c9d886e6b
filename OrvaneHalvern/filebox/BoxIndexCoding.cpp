#include "filebox/BoxIndexCoding.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "filebox/BoxIndexError.h"
#include "protocol/Uuid.h"

namespace halvern::BoxIndexCoding {

namespace {

void appendString(QByteArray& out, const QByteArray& utf8) {
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            default:
                if (byte < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

[[noreturn]] void fail(const std::string& why) { throw BoxIndexError(why); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A URL text as a URL parser takes it: a scheme of a letter and then letters, digits, "+", "-"
// or "."; no space, control character or raw non-ASCII byte; every "%" followed by two hex
// digits. (Relative references have no scheme; the load refuses them for their scheme anyway.)
bool parsesAsURL(const std::string& text) {
    if (text.empty()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
            return false;
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return false;
    }
    return true;
}

}  // namespace

std::string number(double value) {
    if (!std::isfinite(value)) value = 0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

QByteArray encode(const std::vector<BoxEntry>& entries) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(entries.size()) * 160 + 2);
    out += '[';
    bool first = true;
    for (const BoxEntry& entry : entries) {
        if (!first) out += ',';
        first = false;
        out += "{\"id\":";
        appendString(out, idText(entry.id).toUtf8());
        out += ",\"name\":";
        appendString(out, entry.name.toUtf8());
        if (entry.source) {
            out += ",\"source\":";
            appendString(out, entry.source->toUtf8());
        }
        out += ",\"added\":";
        out += number(entry.added).c_str();
        out += '}';
    }
    out += ']';
    return out;
}

std::vector<BoxEntry> decode(std::string_view bytes) {
    const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded()) fail("the index is not well-formed JSON");
    if (!document.is_array()) fail("the index is not a list");
    std::vector<BoxEntry> entries;
    entries.reserve(document.size());
    size_t index = 0;
    for (const nlohmann::json& element : document) {
        const std::string at = " (entry " + std::to_string(index++) + ")";
        if (!element.is_object()) fail("an entry is not an object" + at);
        const auto id = element.find("id");
        if (id == element.end() || !id->is_string()) fail("an entry has no text \"id\"" + at);
        const std::string& idValue = id->get_ref<const std::string&>();
        if (!tessiva::isUuid(idValue)) fail("an \"id\" is not a UUID" + at);
        const auto name = element.find("name");
        if (name == element.end() || !name->is_string()) fail("an entry has no text \"name\"" + at);
        const auto added = element.find("added");
        if (added == element.end() || !added->is_number()) fail("an entry has no number \"added\"" + at);
        BoxEntry entry;
        entry.id = QUuid::fromString(QLatin1String(idValue.data(), static_cast<qsizetype>(idValue.size())));
        entry.name = QString::fromStdString(name->get_ref<const std::string&>());
        entry.added = added->get<double>();
        const auto source = element.find("source");
        if (source != element.end() && !source->is_null()) {
            if (!source->is_string()) fail("a \"source\" is not a text" + at);
            const std::string& text = source->get_ref<const std::string&>();
            if (!parsesAsURL(text)) fail("a \"source\" is not a URL" + at);
            entry.source = QString::fromStdString(text);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace halvern::BoxIndexCoding
