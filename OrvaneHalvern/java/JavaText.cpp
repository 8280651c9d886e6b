/*
 * Turns an archive entry's bytes into text for display: as decoded, re-indented where the format
 * allows, and with sensitive parts hidden. The constructor drives it: it bounds the size, decodes,
 * tests the text against one secret pattern, then picks a path by file extension. JSON becomes a
 * tree printed once as read and once after masking in place; XML is re-indented through Qt's
 * stream classes; other sensitive text is masked by line or replaced by a notice. Oversized,
 * undecodable or NUL-bearing input throws, while a failed parse or reformat only leaves the
 * formatted form unset and lets the later steps choose the hidden one.
 */
#include "java/JavaText.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "foundation/ArchiveTypes.h"
#include "java/JavaFailure.h"

namespace halvern {

// Six bullets stand for a hidden value of any length, so the mask doesn't tell how long the value
// was.
const QString JavaText::bullets = QString(6, QChar(0x2022));
const QString JavaText::spacedBullets = QStringLiteral(" ") + QString(6, QChar(0x2022));
const QString JavaText::notice = QStringLiteral("已隐藏含敏感信息的内容");

namespace {

// Counted in UTF-8 bytes of the printed JSON, not in characters, and checked both while writing
// and at the end.
constexpr qsizetype maximumPretty = 2097152;
// Compared with the entry's raw byte count, and exclusive: XML of exactly 262144 bytes is no
// longer re-indented.
constexpr qsizetype maximumXml = 262144;

// Most words match anywhere, so "mytokens" counts, but "pwd" needs the start of the text, a
// non-word character or "_" before it and a word boundary after: "db_pwd" matches, "mypwd" and
// "pwd1" don't. The "://" branch finds a user and password written into a URL.
const QRegularExpression& secretRule() {
    // Unicode properties, so that \W and \b know letters beyond ASCII. One
    // compiled rule per thread, as texts are read on several threads at once.
    static thread_local const QRegularExpression rule(
        QStringLiteral(
            "(?i)password|passwd|passphrase|secret|token|credential|api[._-]?key|access[._-]?key|"
            "private[ ._-]?key|authorization|(?:^|[\\W_])pwd\\b|://[^\\s/:]+:[^\\s/@]+@|密码|密钥"),
        QRegularExpression::UseUnicodePropertiesOption);
    // An invalid pattern never matches, which would leave every text unmasked, so an edit to the
    // rule has to keep it compiling.
    Q_ASSERT(rule.isValid());
    return rule;
}

// A JSON value as read: numbers keep the lexeme they were written with (an id
// above 2^53 stays exact), objects keep the last of repeated keys, sorted in
// code-point order (UTF-8 byte order).
struct Json {
    enum Kind { null, boolean, number, string, array, object } kind = null;
    std::string scalar;  // the number's lexeme, the string's UTF-8, "true"/"false"
    std::vector<Json> items;
    std::map<std::string, Json> members;
};

// Recursive descent over UTF-8 bytes with a single cursor, at_, which never passes the end of the
// text. Each parsing method returns false at the first error and leaves the cursor and the output
// half done, so a failed read must be dropped as a whole.
class JsonReader {
public:
    // Keeps a reference, so the string must outlive the reader.
    explicit JsonReader(const std::string& text) : s_(text) {}

    bool read(Json& out) {
        space();
        // The root must be an object or array. A bare value such as 42 is refused here and the
        // caller goes on as if the text weren't JSON.
        if (at_ >= s_.size() || (s_[at_] != '{' && s_[at_] != '[')) return false;
        if (!value(out, 0)) return false;
        space();
        // Anything but white space after the root fails the read, so two documents in a row aren't
        // shown as just the first.
        return at_ == s_.size();
    }

private:
    void space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    // Moves the cursor only on a full match, so the next word can be tried from the same place.
    // What follows the word is left to the caller: "truex" passes here and fails when a comma or
    // closing bracket is expected.
    bool literal(const char* word) {
        const size_t n = std::char_traits<char>::length(word);
        if (s_.compare(at_, n, word) != 0) return false;
        at_ += n;
        return true;
    }
    bool value(Json& out, int depth) {
        // Bounds the recursion here and, since they walk the same tree, in masking and printing
        // too. The root has depth 0, so 513 nested empty arrays are read and 514 are refused.
        if (depth > 512) return false;
        space();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '{') {
            out.kind = Json::object;
            ++at_;
            space();
            if (at_ < s_.size() && s_[at_] == '}') {
                ++at_;
                return true;
            }
            while (true) {
                space();
                std::string key;
                if (!stringValue(key)) return false;
                space();
                if (at_ >= s_.size() || s_[at_] != ':') return false;
                ++at_;
                Json member;
                if (!value(member, depth + 1)) return false;
                // Assignment rather than insertion, so that a repeated key takes its last value:
                // {"a":1,"a":2} keeps 2.
                out.members[key] = std::move(member);
                space();
                if (at_ >= s_.size()) return false;
                // After a comma the loop demands another key, so a trailing comma as in {"a":1,}
                // fails.
                if (s_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (s_[at_] == '}') {
                    ++at_;
                    return true;
                }
                return false;
            }
        }
        if (c == '[') {
            out.kind = Json::array;
            ++at_;
            space();
            if (at_ < s_.size() && s_[at_] == ']') {
                ++at_;
                return true;
            }
            while (true) {
                Json item;
                if (!value(item, depth + 1)) return false;
                out.items.push_back(std::move(item));
                space();
                if (at_ >= s_.size()) return false;
                if (s_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (s_[at_] == ']') {
                    ++at_;
                    return true;
                }
                return false;
            }
        }
        if (c == '"') {
            out.kind = Json::string;
            return stringValue(out.scalar);
        }
        if (literal("true")) {
            out.kind = Json::boolean;
            out.scalar = "true";
            return true;
        }
        if (literal("false")) {
            out.kind = Json::boolean;
            out.scalar = "false";
            return true;
        }
        if (literal("null")) {
            out.kind = Json::null;
            return true;
        }
        // Whatever started none of the other kinds ends here, so an unknown word fails for want of
        // a digit.
        return number(out);
    }
    bool digits() {
        const size_t start = at_;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
        return at_ > start;
    }
    // Checks the JSON number grammar without converting, so no precision is lost and no value
    // overflows.
    bool number(Json& out) {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        // A leading zero stands alone. For 01 the number ends after the 0, and the caller then
        // fails on the 1 where it wants a comma or bracket.
        if (at_ < s_.size() && s_[at_] == '0') {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits()) return false;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (!digits()) return false;
        }
        out.kind = Json::number;
        out.scalar = s_.substr(start, at_ - start);
        return true;
    }
    // Reads exactly four hex digits of either case. The subtraction can't wrap, as the cursor is
    // at most the text's size.
    bool hex4(uint32_t& v) {
        if (s_.size() - at_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= uint32_t(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // Encodes one code point as one to four UTF-8 bytes. U+1F600 takes the last branch and gives
    // F0 9F 98 80. Surrogates must not arrive here, which the caller sees to.
    static void append(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    // Appends the decoded string to `out`, which callers pass empty. It consumes both quotes; a
    // text that ends before the closing quote fails.
    bool stringValue(std::string& out) {
        if (at_ >= s_.size() || s_[at_] != '"') return false;
        ++at_;
        while (at_ < s_.size()) {
            // Unsigned, because with a signed char the bytes of non-ASCII letters would be
            // negative and fall under the control character test below.
            const unsigned char c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // JSON allows control characters in a string only as escapes, so a raw line break or
            // tab fails the read.
            if (c < 0x20) return false;
            if (c != '\\') {
                out += char(c);
                ++at_;
                continue;
            }
            ++at_;
            if (at_ >= s_.size()) return false;
            const char e = s_[at_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t v = 0;
                    if (!hex4(v)) return false;
                    if (v >= 0xD800 && v <= 0xDBFF) {
                        uint32_t low = 0;
                        if (s_.compare(at_, 2, "\\u") != 0) return false;
                        at_ += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                    } else if (v >= 0xDC00 && v <= 0xDFFF) {
                        return false;
                    }
                    append(out, v);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    const std::string& s_;
    size_t at_ = 0;
};

void writeString(std::string& out, const std::string& text) {
    out += '"';
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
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
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Pretty form: two-space indent, `"key" : value`, "/" not escaped. Stops
// early (false) once the text passes the size bound.
bool writeJson(std::string& out, const Json& v, int indent) {
    // Tested once on entry to each value, so a long string can still carry the text past the
    // bound. That is why the caller measures the finished text again.
    if (qsizetype(out.size()) > maximumPretty) return false;
    // Children sit one level deeper than the closing bracket: at indent 1 items get four spaces
    // and the bracket two.
    const std::string pad(size_t(indent + 1) * 2, ' ');
    const std::string close(size_t(indent) * 2, ' ');
    switch (v.kind) {
        case Json::null:
            out += "null";
            return true;
        case Json::boolean:
        case Json::number:
            out += v.scalar;
            return true;
        case Json::string:
            writeString(out, v.scalar);
            return true;
        case Json::array: {
            if (v.items.empty()) {
                // An empty container prints as its brackets with a blank line between them; the
                // object case does the same.
                out += "[\n\n" + close + "]";
                return true;
            }
            out += "[\n";
            for (size_t i = 0; i < v.items.size(); ++i) {
                out += pad;
                if (!writeJson(out, v.items[i], indent + 1)) return false;
                out += i + 1 < v.items.size() ? ",\n" : "\n";
            }
            out += close + "]";
            return true;
        }
        case Json::object: {
            if (v.members.empty()) {
                out += "{\n\n" + close + "}";
                return true;
            }
            out += "{\n";
            size_t i = 0;
            for (const auto& [key, member] : v.members) {
                out += pad;
                writeString(out, key);
                out += " : ";
                if (!writeJson(out, member, indent + 1)) return false;
                // The count goes up before the comparison, so the last member gets no comma.
                out += ++i < v.members.size() ? ",\n" : "\n";
            }
            out += close + "}";
            return true;
        }
    }
    return true;
}

bool matchesUtf8(const std::string& text) { return JavaText::matchesSecret(QString::fromStdString(text)); }

// Edits the tree in place, so any unmasked print has to be made first. Keys and string values are
// tested after unescaping.
void maskJson(Json& v) {
    static const std::string bulletsUtf8 = JavaText::bullets.toStdString();
    switch (v.kind) {
        case Json::object:
            for (auto& [key, member] : v.members) {
                // A matching key hides its whole value, whatever its kind: {"token":{"id":7}}
                // becomes a single string of bullets. The key itself stays visible.
                if (matchesUtf8(key)) {
                    member = Json{};
                    member.kind = Json::string;
                    member.scalar = bulletsUtf8;
                } else {
                    maskJson(member);
                }
            }
            break;
        case Json::array:
            for (Json& item : v.items) maskJson(item);
            break;
        case Json::string:
            if (matchesUtf8(v.scalar)) v.scalar = bulletsUtf8;
            break;
        // Numbers, booleans and nulls carry no text to test, so they are hidden only through a key
        // above them.
        default:
            break;
    }
}

// Gives nothing when the text outgrows the bound, never a cut-off document.
std::optional<QString> prettyJson(const Json& v) {
    std::string out;
    if (!writeJson(out, v, 0) || qsizetype(out.size()) > maximumPretty) return std::nullopt;
    return QString::fromStdString(out);
}

// The document re-written with automatic formatting; never loads an entity.
std::optional<QString> prettyXml(const QString& text) {
    QXmlStreamReader reader(text);
    QString out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    // A syntax error also makes atEnd() true, so malformed input leaves the loop normally and is
    // told apart only by the hasError() check after it.
    while (!reader.atEnd()) {
        reader.readNext();
        switch (reader.tokenType()) {
            case QXmlStreamReader::StartDocument:
                if (!reader.documentVersion().isEmpty())
                    writer.writeStartDocument(reader.documentVersion().toString());
                break;
            case QXmlStreamReader::EndDocument:
                writer.writeEndDocument();
                break;
            case QXmlStreamReader::StartElement:
                writer.writeStartElement(reader.qualifiedName().toString());
                for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations())
                    writer.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
                for (const QXmlStreamAttribute& a : reader.attributes())
                    writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
                break;
            case QXmlStreamReader::EndElement:
                writer.writeEndElement();
                break;
            // White space between elements is dropped, because the writer's automatic formatting
            // puts in its own line breaks and indents.
            case QXmlStreamReader::Characters:
                if (reader.isCDATA())
                    writer.writeCDATA(reader.text().toString());
                else if (!reader.isWhitespace())
                    writer.writeCharacters(reader.text().toString());
                break;
            case QXmlStreamReader::Comment:
                writer.writeComment(reader.text().toString());
                break;
            case QXmlStreamReader::ProcessingInstruction:
                writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                  reader.processingInstructionData().toString());
                break;
            // A document type or an unresolved entity gives up on formatting altogether, as the
            // rewritten text could not show it faithfully.
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return std::nullopt;
            default:
                break;
        }
    }
    if (reader.hasError()) return std::nullopt;
    // The writer starts a document without a declaration with a line break.
    if (out.startsWith(QLatin1Char('\n'))) out.remove(0, 1);
    return out;
}

// Picks the encoding from a UTF-16 byte order mark, else takes UTF-8, and reports failure instead
// of showing replacement characters. `extension` is expected in lower case.
std::optional<QString> decodeText(const QByteArray& data, const QString& extension) {
    auto attempt = [&](QStringConverter::Encoding encoding) -> std::optional<QString> {
        // A decoder carries state and its error flag, so each attempt gets a new one.
        QStringDecoder decoder(encoding);
        QString text = decoder.decode(data);
        if (decoder.hasError()) return std::nullopt;
        return text;
    };
    std::optional<QString> text;
    // Both stay 0 for input under two bytes, which then goes to UTF-8 without reading past the
    // end.
    const auto b0 = data.size() >= 2 ? uint8_t(data[0]) : 0;
    const auto b1 = data.size() >= 2 ? uint8_t(data[1]) : 0;
    if (b0 == 0xFF && b1 == 0xFE)
        text = attempt(QStringConverter::Utf16LE);
    else if (b0 == 0xFE && b1 == 0xFF)
        text = attempt(QStringConverter::Utf16BE);
    else
        text = attempt(QStringConverter::Utf8);
    // Java's classic .properties format is Latin-1. It comes last because every byte sequence is
    // valid Latin-1, so trying it earlier would hide a better match.
    if (!text && extension == QLatin1String("properties")) text = attempt(QStringConverter::Latin1);
    return text;
}

// Tells whether the part before a separator looks like a plain key that may stay visible. Quotes,
// slashes or brackets rule it out, as do 120 characters or more.
bool keyCharacters(const QString& key) {
    if (key.size() >= 120) return false;
    for (const QChar c : key)
        if (!(c.isLetter() || c.isDigit() || c == u' ' || c == u'\t' || c == u'.' || c == u'_' || c == u'-'))
            return false;
    return true;
}

}  // namespace

bool JavaText::matchesSecret(const QString& text) { return secretRule().match(text).hasMatch(); }

bool JavaText::supports(const QString& path) {
    static const QStringList extensions = {
        QStringLiteral("yml"),    QStringLiteral("yaml"),   QStringLiteral("properties"),
        QStringLiteral("xml"),    QStringLiteral("mf"),     QStringLiteral("json"),
        QStringLiteral("txt"),    QStringLiteral("sql"),    QStringLiteral("log"),
        QStringLiteral("md"),     QStringLiteral("java"),   QStringLiteral("conf"),
        QStringLiteral("ini"),    QStringLiteral("csv"),    QStringLiteral("kt"),
        QStringLiteral("gradle"), QStringLiteral("groovy"), QStringLiteral("html"),
        QStringLiteral("css"),    QStringLiteral("js"),     QStringLiteral("sh"),
        QStringLiteral("toml"),
    };
    if (extensions.contains(pathExtension(path).toLower())) return true;
    // Service files are named after a Java type, as in META-INF/services/java.sql.Driver, so their
    // extension says nothing. The ".env" test covers a bare ".env" as well as "prod.env" and,
    // unlike the list above, is case-sensitive.
    return path.startsWith(QLatin1String("META-INF/services/")) || path.endsWith(QLatin1String(".env"));
}

// Masks line by line with two pieces of memory: `continuation` for a value carried on by a
// trailing backslash, and `block` for deeper-indented lines under a matching one. The number of
// lines is kept; CRLF comes out as LF.
QString JavaText::maskLines(const QString& text) {
    QString normalized = text;
    // Must come before the split: a carriage return left at the end of a line would hide a
    // trailing backslash from the continuation test.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = normalized.split(QLatin1Char('\n'));
    QStringList out;
    out.reserve(lines.size());
    bool continuation = false;
    bool block = false;
    qsizetype blockIndent = 0;
    for (const QString& line : lines) {
        qsizetype indent = 0;
        while (indent < line.size() && line[indent].isSpace()) ++indent;
        const QString lead = line.left(indent);
        const bool endsWithBackslash = line.endsWith(QLatin1Char('\\'));
        // Comes before the other tests, since a continued value is hidden whatever its indent or
        // wording. The run ends after the first line without a trailing backslash.
        if (continuation) {
            out << lead + bullets;
            continuation = endsWithBackslash;
            continue;
        }
        // Covers YAML values on their own lines: after "  secret: |" at indent 2, a line at indent
        // 4 is masked, and "  user: x" at indent 2 ends the block.
        if (block && indent > blockIndent) {
            out << lead + bullets;
            continuation = endsWithBackslash;
            continue;
        }
        // An empty line leaves the block open, so a multi-line value with a blank line inside
        // stays masked after it.
        if (!line.isEmpty()) {
            block = false;
            blockIndent = 0;
        }
        if (!matchesSecret(line)) {
            out << line;
            continuation = false;
            continue;
        }
        // From here the line matched: remember its indent and its trailing backslash, so that the
        // lines that belong to it are hidden too.
        continuation = endsWithBackslash;
        blockIndent = indent;
        block = true;
        // The first ":" or "=" splits key from value; later ones belong to the value.
        qsizetype separator = -1;
        for (qsizetype i = 0; i < line.size(); ++i)
            if (line[i] == u':' || line[i] == u'=') {
                separator = i;
                break;
            }
        // With a plain key only the value is hidden: "db.password=abc" becomes "db.password=", a
        // space and the bullets. Otherwise, as for a quoted key or a line without a separator,
        // only the indent is kept.
        if (separator >= 0 && keyCharacters(line.left(separator)))
            out << line.left(separator + 1) + spacedBullets;
        else
            out << lead + bullets;
    }
    return out.join(QLatin1Char('\n'));
}

// Sets the original, formatted and hidden forms and the sensitive flag. The formatted form is
// never masked.
JavaText::JavaText(const QByteArray& data, const QString& path) {
    if (data.size() > maximumSize) throw JavaFailure(JavaFailure::size);
    language_ = pathExtension(path).toLower();
    std::optional<QString> decoded = decodeText(data, language_);
    if (!decoded) throw JavaFailure(JavaFailure::unsupported);
    // A NUL character marks binary content that happened to decode.
    if (decoded->contains(QChar(0))) throw JavaFailure(JavaFailure::unsupported);
    original_ = std::move(*decoded);
    // Tests the raw text as a whole. The JSON path below may still raise the flag, but nothing
    // lowers it.
    sensitive_ = matchesSecret(original_);

    if (language_ == QLatin1String("json")) {
        // A named local because the reader only refers to it.
        const std::string utf8 = original_.toStdString();
        Json value;
        if (JsonReader(utf8).read(value)) {
            // Printing comes before masking, which changes the same tree. If the print is too
            // long, the text is treated like JSON that didn't parse.
            if (std::optional<QString> pretty = prettyJson(value)) {
                formatted_ = std::move(pretty);
                maskJson(value);
                std::optional<QString> masked = prettyJson(value);
                // Masking can lengthen the text, as six bullets take 18 bytes of UTF-8 and may
                // replace a single digit. If that passes the bound, bullets stand for the whole
                // document.
                hidden_ = masked ? *masked : bullets;
                sensitive_ = sensitive_ || hidden_ != *formatted_;
                return;
            }
        }
    }
    // Any "<!" skips formatting, which takes in comments and CDATA as well as document types.
    if (language_ == QLatin1String("xml") && !original_.contains(QLatin1String("<!")) &&
        data.size() < maximumXml)
        formatted_ = prettyXml(original_);

    if (!sensitive_) {
        hidden_ = original_;
        return;
    }
    // Formats where a value may lie on other lines than the word that gives it away, so masking by
    // line wouldn't do. JSON gets here only if it didn't parse or printed too long.
    static const QStringList whole = {QStringLiteral("xml"), QStringLiteral("json"), QStringLiteral("html"),
                                      QStringLiteral("mf")};
    // "BEGIN " also opens a PEM block, whose body lines neither match the pattern nor are
    // indented, so line masking would leave them readable.
    if (whole.contains(language_) || original_.contains(QLatin1String("BEGIN "))) {
        hidden_ = notice;
        return;
    }
    hidden_ = maskLines(original_);
    sensitive_ = true;
}

}  // namespace halvern
