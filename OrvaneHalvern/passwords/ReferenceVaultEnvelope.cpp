/*
 * Converts the envelope and the record list between structs and JSON bytes. They are two layers:
 * the bytes from the record list, plain or sealed, become the payload that the envelope carries as
 * Base64. Both readers parse the whole text first, then fetch members through the helpers, which
 * throw an error naming the field as soon as one is missing or mistyped. An envelope of another
 * version is the exception: it comes back with version 0 and its other fields unread.
 */
#include "passwords/ReferenceVaultEnvelope.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "foundation/HalvernText.h"
#include "passwords/ReferencePasswordError.h"

namespace halvern {

namespace {

// A JSON document whose every string and node is wiped when released, so the
// decrypted list leaves no copy of a password in freed memory.
using BookJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, SecureString, bool, std::int64_t,
                                      std::uint64_t, double, WipingAllocator>;

[[noreturn]] void fieldError(const char* key) {
    throw ReferencePasswordError(halvernFormat(
        QStringLiteral("密码本数据无法读取（字段“%@”缺失或类型错误）。"), QString::fromLatin1(key)));
}

BookJson parse(const SecureBytes& bytes) {
    try {
        return BookJson::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::detail::parse_error& error) {
        // The reader's own message quotes the input: only the place is kept.
        throw ReferencePasswordError(halvernFormat(
            QStringLiteral("密码本数据无法读取（第 %lld 字节处格式错误）。"), qlonglong(error.byte)));
    }
}

// The UTF-8 step makes a plain copy outside the wiping allocator, so it is wiped here before the
// function returns.
SecureString toSecure(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecureString out(utf8.constData(), std::size_t(utf8.size()));
    wipeBytes(utf8);
    return out;
}

// The result is ordinary Qt memory that the wiping allocator does not cover, so whoever ends up
// holding a password from here has to wipe it.
QString toQString(const SecureString& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The pointer leads into the document and is good only as long as that lives. A key stored as JSON
// null still gives a non-null pointer, which is why optional fields also test is_null.
const BookJson* member(const BookJson& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const BookJson& required(const BookJson& object, const char* key) {
    const BookJson* value = member(object, key);
    if (!value) fieldError(key);
    return *value;
}

const SecureString& requiredString(const BookJson& object, const char* key) {
    const BookJson& value = required(object, key);
    if (!value.is_string()) fieldError(key);
    return value.get_ref<const SecureString&>();
}

// QUuid::fromString also takes braces and answers malformed text with a null UUID. Checking the
// form first turns such text into an error: 32 hex digits plus 4 hyphens make 36 characters, so
// the 38-character form in braces is refused.
bool isUuidText(const SecureString& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

QUuid requiredUuid(const BookJson& object, const char* key) {
    const SecureString& text = requiredString(object, key);
    if (!isUuidText(text)) fieldError(key);
    return QUuid::fromString(QLatin1StringView(text.data(), qsizetype(text.size())));
}

// Standard Base64 with padding; anything else is refused.
SecureBytes requiredBase64(const BookJson& object, const char* key) {
    const SecureString& text = requiredString(object, key);
    // Borrows the string's bytes without copying them, so there is no extra copy to wipe; the
    // document must outlive this view.
    const QByteArray raw = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    // Without the abort option, Qt skips characters outside the alphabet and would return altered
    // bytes for damaged text.
    auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) fieldError(key);
    QByteArray bytes = std::move(*decoded);
    SecureBytes out(bytes.begin(), bytes.end());
    wipeBytes(bytes);
    return out;
}

SecureString base64(const unsigned char* data, std::size_t size) {
    QByteArray encoded =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)).toBase64();
    SecureString out(encoded.constData(), std::size_t(encoded.size()));
    wipeBytes(encoded);
    return out;
}

// A whole number of seconds is written without a fraction; any other date as
// the shortest number that reads back equal (the writer's own form).
BookJson dateValue(BookDate date) {
    // The bound lies just under 2^53 (about 9.007e15), so whole doubles below it are exact and fit
    // the integer type. For example, 700000000.0 is written as 700000000, while 700000000.5 goes
    // on as a double.
    if (std::isfinite(date) && std::trunc(date) == date && std::fabs(date) < 9.0e15)
        return BookJson(std::int64_t(date));
    return BookJson(date);
}

SecureBytes dump(const BookJson& json) {
    SecureString text = json.dump();
    SecureBytes out(text.begin(), text.end());
    wipeString(text);
    return out;
}

}  // namespace

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

SecureBytes ReferenceVaultEnvelope::encode() const {
    // The ordered map keeps insertion order, so the order of these assignments is the stored key
    // order.
    BookJson json = BookJson::object();
    json["version"] = version;
    json["vaultID"] = toSecure(uuidText(vaultID));
    // The presence of this key is what marks a protected book: without a salt nothing is written,
    // and the reader leaves the field unset.
    if (salt) json["salt"] = base64(reinterpret_cast<const unsigned char*>(salt->constData()), salt->size());
    json["payload"] = base64(payload.data(), payload.size());
    return dump(json);
}

ReferenceVaultEnvelope ReferenceVaultEnvelope::decode(const SecureBytes& bytes) {
    const BookJson json = parse(bytes);
    // A document that is not an object has no field to blame, so the error names the first one
    // expected.
    if (!json.is_object()) fieldError("version");
    const BookJson& version = required(json, "version");
    if (!version.is_number_integer()) fieldError("version");
    // The comparison is made in 64 bits before anything is narrowed: 4294967297 cut down to a
    // 32-bit int would be 1, but here it gives 0.
    ReferenceVaultEnvelope envelope;
    // Out-of-range versions are simply not 1.
    envelope.version = version.is_number_unsigned() ? (version.get<std::uint64_t>() == 1 ? 1 : 0)
                                                    : (version.get<std::int64_t>() == 1 ? 1 : 0);
    // Leaves before the other fields are read, so a different layout is reported as a foreign
    // version and not as a broken field.
    if (envelope.version != 1) {
        envelope.version = 0;
        return envelope;
    }
    envelope.vaultID = requiredUuid(json, "vaultID");
    if (const BookJson* salt = member(json, "salt"); salt && !salt->is_null()) {
        SecureBytes decoded = requiredBase64(json, "salt");
        envelope.salt = QByteArray(reinterpret_cast<const char*>(decoded.data()), qsizetype(decoded.size()));
    }
    envelope.payload = requiredBase64(json, "payload");
    return envelope;
}

namespace RecordList {

SecureBytes encode(const std::vector<ReferencePasswordRecord>& records) {
    BookJson list = BookJson::array();
    for (const ReferencePasswordRecord& record : records) {
        BookJson object = BookJson::object();
        object["id"] = toSecure(uuidText(record.id));
        object["name"] = toSecure(record.name);
        object["password"] = toSecure(record.password);
        if (record.archiveHint) object["archiveHint"] = toSecure(*record.archiveHint);
        object["used"] = dateValue(record.used);
        list.push_back(std::move(object));
    }
    return dump(list);
}

// One bad entry throws and fails the whole list, so the caller does not receive a shortened list
// that a later save would make permanent.
std::vector<ReferencePasswordRecord> decode(const SecureBytes& bytes) {
    const BookJson json = parse(bytes);
    if (!json.is_array()) fieldError("payload");
    std::vector<ReferencePasswordRecord> records;
    records.reserve(json.size());
    for (const BookJson& object : json) {
        if (!object.is_object()) fieldError("id");
        ReferencePasswordRecord record;
        record.id = requiredUuid(object, "id");
        record.name = toQString(requiredString(object, "name"));
        record.password = toQString(requiredString(object, "password"));
        if (const BookJson* hint = member(object, "archiveHint"); hint && !hint->is_null()) {
            if (!hint->is_string()) fieldError("archiveHint");
            record.archiveHint = toQString(hint->get_ref<const SecureString&>());
        }
        const BookJson& used = required(object, "used");
        if (!used.is_number()) fieldError("used");
        // Also converts the integer form that dateValue writes: 700000000 reads back as
        // 700000000.0.
        record.used = used.get<double>();
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace RecordList

}  // namespace halvern
