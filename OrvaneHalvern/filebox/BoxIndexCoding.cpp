#include "filebox/BoxIndexCoding.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "filebox/BoxIndexError.h"
#include "protocol/Uuid.h"

namespace halvern::BoxIndexCoding {

namespace {

// The JSON form of one byte that needs an escape, or nothing.
const char* escapeOf(unsigned char byte, char (&control)[8]) {
    switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '/':
            return "\\/";
        default:
            if (byte >= 0x20) return nullptr;
            std::snprintf(control, sizeof control, "\\u%04x", byte);
            return control;
    }
}

void appendUtf8String(QByteArray& out, const QByteArray& utf8) {
    out += '"';
    // Runs of bytes that need no escape go in one append each.
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    char control[8];
    for (const char* c = run; c != end; ++c) {
        const char* escape = escapeOf(static_cast<unsigned char>(*c), control);
        if (!escape) continue;
        out.append(run, c - run);
        run = c + 1;
        out += escape;
    }
    out.append(run, end - run);
    out += '"';
}

// Writes text as a JSON string at w, UTF-8 straight from its UTF-16, and returns the end: no
// UTF-8 copy of every name and source first. At most 6 bytes a unit and 2 for the quotes. A
// text with a lone surrogate takes the UTF-8 converter's way, so the bytes stay those the
// converter writes (at most 3 bytes a unit, none of them escaped).
char* putString(char* w, const QString& text) {
    char* const start = w;
    const qsizetype units = text.size();
    *w++ = '"';
    const char16_t* c = reinterpret_cast<const char16_t*>(text.utf16());
    char control[8];
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = c[i];
        if (u < 0x80) {
            if (const char* escape = escapeOf(static_cast<unsigned char>(u), control)) {
                while (*escape) *w++ = *escape++;
            } else {
                *w++ = char(u);
            }
        } else if (u < 0x800) {
            *w++ = char(0xc0 | (u >> 6));
            *w++ = char(0x80 | (u & 0x3f));
        } else if (u >= 0xd800 && u <= 0xdfff) {
            if (u >= 0xdc00 || i + 1 == units || c[i + 1] < 0xdc00 || c[i + 1] > 0xdfff) {
                QByteArray converted;
                appendUtf8String(converted, text.toUtf8());
                return std::copy(converted.cbegin(), converted.cend(), start);
            }
            const char32_t point = 0x10000 + ((char32_t(u) - 0xd800) << 10) + (char32_t(c[++i]) - 0xdc00);
            *w++ = char(0xf0 | (point >> 18));
            *w++ = char(0x80 | ((point >> 12) & 0x3f));
            *w++ = char(0x80 | ((point >> 6) & 0x3f));
            *w++ = char(0x80 | (point & 0x3f));
        } else {
            *w++ = char(0xe0 | (u >> 12));
            *w++ = char(0x80 | ((u >> 6) & 0x3f));
            *w++ = char(0x80 | (u & 0x3f));
        }
    }
    *w++ = '"';
    return w;
}

template <size_t N>
char* putText(char* w, const char (&text)[N]) {
    return std::copy(text, text + N - 1, w);
}

// The canonical upper-case form (8-4-4-4-12 hex digits) in quotes: 38 bytes.
char* putId(char* w, const QUuid& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    unsigned char bytes[16];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(id.data1 >> (24 - 8 * i));
    bytes[4] = static_cast<unsigned char>(id.data2 >> 8);
    bytes[5] = static_cast<unsigned char>(id.data2);
    bytes[6] = static_cast<unsigned char>(id.data3 >> 8);
    bytes[7] = static_cast<unsigned char>(id.data3);
    for (int i = 0; i < 8; ++i) bytes[8 + i] = id.data4[i];
    *w++ = '"';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *w++ = '-';
        *w++ = digits[bytes[i] >> 4];
        *w++ = digits[bytes[i] & 0xf];
    }
    *w++ = '"';
    return w;
}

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

namespace {

// The shortest round-trip decimal at w (at most 26 bytes), then ".0" when it has neither a
// fraction nor an exponent.
char* putNumber(char* w, double value) {
    if (!std::isfinite(value)) value = 0;
    char* const end = std::to_chars(w, w + 32, value).ptr;
    if (std::find_if(w, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) != end) return end;
    return putText(end, ".0");
}

}  // namespace

std::string number(double value) {
    char buffer[40];
    return std::string(buffer, putNumber(buffer, value));
}

namespace {

// The longest form of an entry: every text unit escaped as \uXXXX, the quotes, keys and number.
qsizetype roomFor(const BoxEntry& entry) {
    return 128 + 6 * (entry.name.size() + (entry.source ? entry.source->size() : 0));
}

char* putEntry(char* w, const BoxEntry& entry) {
    w = putText(w, "{\"id\":");
    w = putId(w, entry.id);
    w = putText(w, ",\"name\":");
    w = putString(w, entry.name);
    if (entry.source) {
        w = putText(w, ",\"source\":");
        w = putString(w, *entry.source);
    }
    w = putText(w, ",\"added\":");
    w = putNumber(w, entry.added);
    *w++ = '}';
    return w;
}

bool sameText(const QString& a, const QString& b) {
    // Copies of one list share their texts: equal data is found without reading it.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// Entries that encode to the same bytes (the number compared bit for bit: 0.0 and -0.0 differ).
bool sameEntry(const BoxEntry& a, const BoxEntry& b) {
    return a.id == b.id && std::bit_cast<quint64>(a.added) == std::bit_cast<quint64>(b.added) &&
           sameText(a.name, b.name) && a.source.has_value() == b.source.has_value() &&
           (!a.source || sameText(*a.source, *b.source));
}

}  // namespace

// Written through one pointer into room for the longest form of every entry, then cut to size.
QByteArray encode(const std::vector<BoxEntry>& entries) {
    qsizetype room = 2;
    for (const BoxEntry& entry : entries) room += roomFor(entry);
    QByteArray out(room, Qt::Uninitialized);
    char* w = out.data();
    *w++ = '[';
    bool first = true;
    for (const BoxEntry& entry : entries) {
        if (!first) *w++ = ',';
        first = false;
        w = putEntry(w, entry);
    }
    *w++ = ']';
    out.truncate(w - out.constData());
    return out;
}

void encodeInPlace(EncodedIndex& encoded, const std::shared_ptr<const std::vector<BoxEntry>>& list) {
    encodeInPlace(encoded, BoxList(*list));
}

void encodeInPlace(EncodedIndex& encoded, BoxList list) {
    const BoxList& entries = list;
    const BoxList& old = encoded.entries;
    const size_t limit = std::min(entries.size(), old.size());
    size_t same = 0;
    // A full block both lists hold is the same entries: one pointer compared for all of them.
    for (size_t b = 0; same + BoxList::blockSize <= limit && entries.block(b) == old.block(b); ++b)
        same += BoxList::blockSize;
    while (same < limit && sameEntry(entries[same], old[same])) ++same;
    // The shared entries' bytes stay where they are, up to the end of the last of them (after
    // the "[" when none): no copy of them and no fresh pages for them.
    const qsizetype kept = same == 0 ? 1 : encoded.ends[same - 1];
    qsizetype room = kept + 1;
    for (size_t i = same; i < entries.size(); ++i) room += 1 + roomFor(entries[i]);
    encoded.entries.clear();
    encoded.ends.resize(same);
    encoded.ends.reserve(entries.size());
    encoded.bytes.resize(room);
    char* const start = encoded.bytes.data();
    char* w = start + kept;
    start[0] = '[';
    for (size_t i = same; i < entries.size(); ++i) {
        if (i != 0) *w++ = ',';
        w = putEntry(w, entries[i]);
        encoded.ends.push_back(w - start);
    }
    *w++ = ']';
    encoded.bytes.resize(w - start);
    encoded.entries = std::move(list);
}

namespace {

// Builds the entries straight from the parser's events: a document tree of 20,000 objects
// costs more to build and tear down than the reading itself. The first fault is kept and
// reported after the whole text has been read, so malformed JSON is told as such wherever it is.
class EntryReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<BoxEntry> entries;
    std::string fault;
    bool malformed = false;
    bool sawArray = false;

    bool null() override { return value(Kind::null); }
    bool boolean(bool) override { return value(Kind::other); }
    bool number_integer(number_integer_t n) override { return numberValue(static_cast<double>(n)); }
    bool number_unsigned(number_unsigned_t n) override { return numberValue(static_cast<double>(n)); }
    bool number_float(number_float_t n, const string_t&) override { return numberValue(n); }
    bool string(string_t& text) override {
        if (Field* field = current()) {
            field->kind = Kind::text;
            field->text = std::move(text);
            return true;
        }
        return value(Kind::text);
    }
    bool binary(binary_t&) override { return value(Kind::other); }
    bool start_object(std::size_t) override {
        if (depth_ == 1 && fault.empty()) {
            inEntry_ = true;
            for (Field& field : fields_) field = Field{};
        } else {
            value(Kind::other);
        }
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        key_ = -1;
        if (depth_ == 2 && inEntry_) {
            for (int i = 0; i < 4; ++i)
                if (name == keyNames[i]) key_ = i;
        }
        return true;
    }
    bool end_object() override {
        --depth_;
        if (depth_ == 1 && inEntry_) {
            inEntry_ = false;
            finishEntry();
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) {
            sawArray = true;
        } else {
            value(Kind::other);
        }
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        malformed = true;
        return false;
    }

private:
    enum class Kind { absent, null, text, number, other };
    struct Field {
        Kind kind = Kind::absent;
        std::string text;
        double number = 0;
    };
    static constexpr const char* keyNames[4] = {"id", "name", "added", "source"};
    enum { idKey, nameKey, addedKey, sourceKey };

    // The field the value at hand goes to: a member of an entry that the index knows.
    Field* current() {
        if (depth_ == 2 && inEntry_ && key_ >= 0) return &fields_[key_];
        return nullptr;
    }
    bool numberValue(double n) {
        if (Field* field = current()) {
            field->kind = Kind::number;
            field->number = n;
            return true;
        }
        return value(Kind::number);
    }
    // A value (or the start of a nested one) at any depth.
    bool value(Kind kind) {
        if (depth_ == 0) {
            fail("the index is not a list");
        } else if (depth_ == 1) {
            fail("an entry is not an object" + at());
        } else if (Field* field = current()) {
            field->kind = kind;
            field->text.clear();
        }
        return true;
    }
    void fail(const std::string& why) {
        if (fault.empty()) fault = why;
    }
    std::string at() const { return " (entry " + std::to_string(entries.size()) + ")"; }
    void finishEntry() {
        if (!fault.empty()) return;
        const Field& id = fields_[idKey];
        const Field& name = fields_[nameKey];
        const Field& added = fields_[addedKey];
        const Field& source = fields_[sourceKey];
        if (id.kind != Kind::text) return fail("an entry has no text \"id\"" + at());
        if (!tessiva::isUuid(id.text)) return fail("an \"id\" is not a UUID" + at());
        if (name.kind != Kind::text) return fail("an entry has no text \"name\"" + at());
        if (added.kind != Kind::number) return fail("an entry has no number \"added\"" + at());
        BoxEntry entry;
        entry.id = QUuid::fromString(QLatin1String(id.text.data(), static_cast<qsizetype>(id.text.size())));
        entry.name = QString::fromStdString(name.text);
        entry.added = added.number;
        if (source.kind != Kind::absent && source.kind != Kind::null) {
            if (source.kind != Kind::text) return fail("a \"source\" is not a text" + at());
            if (!parsesAsURL(source.text)) return fail("a \"source\" is not a URL" + at());
            entry.source = QString::fromStdString(source.text);
        }
        entries.push_back(std::move(entry));
    }

    int depth_ = 0;
    bool inEntry_ = false;
    int key_ = -1;
    Field fields_[4];
};

}  // namespace

std::vector<BoxEntry> decode(std::string_view bytes) {
    EntryReader reader;
    nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader);
    if (reader.malformed) fail("the index is not well-formed JSON");
    if (!reader.fault.empty()) fail(reader.fault);
    if (!reader.sawArray) fail("the index is not a list");
    return std::move(reader.entries);
}

}  // namespace halvern::BoxIndexCoding
