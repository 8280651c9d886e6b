/*
 * Turns the JSON text of one worker reply into an ArchiveReply in a single pass. decodeReply lets
 * JsonScanner push events into a ReplyHandler, whose frame stack says where in the text the scan
 * stands. Listing rows are built field by field and handed on as each closes, so a long listing
 * needs no document tree. Other top-level values are built as small JSON documents and kept until
 * finish, which checks that exactly one reply case was given and converts it. The scan must
 * therefore have run to its end before finish is called.
 */
#include "workspace/client/ReplyDecoder.h"

#include <array>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "protocol/MessageCoding.h"
#include "protocol/MessageErrors.h"

namespace halvern {

namespace {

using Json = nlohmann::json;
using tessiva::MessageDecodingError;

constexpr std::array<std::string_view, 8> kReplyCases = {"details", "progress", "temporary", "success",
                                                         "entries", "files",    "failure",   "cancelled"};

bool isReplyCase(std::string_view key) {
    for (auto name : kReplyCases)
        if (name == key) return true;
    return false;
}

[[noreturn]] void mismatch(std::string_view expected, std::string_view found) {
    throw MessageDecodingError("Expected to decode " + std::string(expected) + " but found " +
                               std::string(found) + " instead.");
}

[[noreturn]] void missing(std::string_view key) {
    throw MessageDecodingError("No value associated with key \"" + std::string(key) + "\".");
}

// Bytes already in memory, as one chunk.
class MemoryChunks final : public JsonChunks {
public:
    explicit MemoryChunks(std::string_view text) : text_(text) {}
    // Gives the whole text on the first call and an empty view afterwards, which is the end signal
    // JsonChunks asks for.
    std::string_view next() override { return std::exchange(text_, std::string_view()); }

private:
    // A view only: the caller's bytes must outlive the scan.
    std::string_view text_;
};

// The SAX side of the decoder. Rows of "entries"/"_0" go to the sink as they
// complete; the value of any other top-level key is captured as a small
// document and decoded by the message types afterwards.
class ReplyHandler {
public:
    explicit ReplyHandler(EntrySink* sink) : sink_(sink) {}

    // Where the innermost open container stands: the reply object, the object under "entries", its
    // "_0" array, one row, or something ignored. Containers being captured get no frame;
    // captureDepth_ counts those instead.
    enum class Frame { top, entriesCase, entriesArray, entryObject, skip };

    // --- SAX events ---
    bool null() {
        return scalar("null", [&](auto& dom) { return dom.null(); });
    }
    bool boolean(bool value) {
        if (capturing()) return forward([&](auto& dom) { return dom.boolean(value); });
        if (inEntryValue()) {
            if (key_ == "isDirectory") {
                row_.isDirectory = value;
                row_.haveDirectory = true;
                return true;
            }
            return knownKeyMismatch("a boolean");
        }
        return scalar("a boolean", nullptr);
    }
    bool number_integer(int64_t value) {
        if (capturing()) return forward([&](auto& dom) { return dom.number_integer(value); });
        if (inEntryValue()) return entryNumber(value, static_cast<double>(value), true);
        return scalar("a number", nullptr);
    }
    bool number_unsigned(uint64_t value) {
        if (capturing()) return forward([&](auto& dom) { return dom.number_unsigned(value); });
        if (inEntryValue()) {
            // Checked before the cast below, which would turn 9223372036854775808 into a negative
            // size. Other keys pass, since "modified" uses only the double.
            if (key_ == "size" && value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                throw MessageDecodingError("Parsed JSON number " + std::to_string(value) +
                                           " does not fit in Int64.");
            return entryNumber(static_cast<int64_t>(value), static_cast<double>(value), true);
        }
        return scalar("a number", nullptr);
    }
    bool number_float(double value, const std::string& text) {
        if (capturing()) return forward([&](auto& dom) { return dom.number_float(value, text); });
        // The 0 is never stored: a "size" such as 1.0 or 1e3 is refused because isInteger is
        // false, and "modified" takes the double.
        if (inEntryValue()) return entryNumber(0, value, false);
        return scalar("a number", nullptr);
    }
    bool string(std::string& value) {
        if (capturing()) return forward([&](auto& dom) { return dom.string(value); });
        if (inEntryValue()) {
            if (key_ == "path") {
                // Moving out of the scanner's buffer is allowed because readString clears it
                // before it reads the next string.
                row_.path = std::move(value);
                row_.havePath = true;
                return true;
            }
            return knownKeyMismatch("a string");
        }
        return scalar("a string", nullptr);
    }
    bool binary(Json::binary_t&) { throw MessageDecodingError("The given data was not valid JSON."); }

    bool start_object(std::size_t) {
        if (capturing()) {
            ++captureDepth_;
            return forward([&](auto& dom) { return dom.start_object(std::size_t(-1)); });
        }
        if (frames_.empty()) {
            frames_.push_back(Frame::top);
            return true;
        }
        switch (frames_.back()) {
            case Frame::top:
                if (key_ == "entries") {
                    // A repeated "entries" is refused rather than replaced, because rows of the
                    // first one may already have gone to the sink.
                    if (sawEntries_)
                        throw MessageDecodingError("Invalid number of keys found, expected one.");
                    sawEntries_ = true;
                    frames_.push_back(Frame::entriesCase);
                    return true;
                }
                // Unknown keys are captured too; finish decides what counts. The depth must rise
                // before later events arrive, as it is what routes them to the DOM parser.
                beginCapture();
                ++captureDepth_;
                return forward([&](auto& dom) { return dom.start_object(std::size_t(-1)); });
            case Frame::entriesCase:
                if (key_ == "_0") mismatch("Array", "a dictionary");
                frames_.push_back(Frame::skip);
                return true;
            case Frame::entriesArray:
                // A fresh row clears the have-flags, so a field missing here can't be covered by
                // the previous row's value.
                row_ = Row{};
                frames_.push_back(Frame::entryObject);
                return true;
            case Frame::entryObject:
                // The call throws for these four keys, so a container is skipped only under an
                // unknown key.
                if (isEntryKey(key_)) return knownKeyMismatch("a dictionary");
                frames_.push_back(Frame::skip);
                return true;
            case Frame::skip:
                frames_.push_back(Frame::skip);
                return true;
        }
        return true;
    }
    bool key(std::string& value) {
        if (capturing()) return forward([&](auto& dom) { return dom.key(value); });
        // Keys inside skipped containers overwrite this as well. That does no harm: within an
        // object the next key arrives before the next value, and the row array never looks at
        // key_.
        key_ = std::move(value);
        return true;
    }
    bool end_object() {
        if (capturing()) {
            const bool ok = forward([&](auto& dom) { return dom.end_object(); });
            // Depth falls back to 0 only at the container that opened the capture. For
            // "details":{"a":[1]} it goes 1, 2, 1, 0, and the parser is dropped at the last step.
            if (--captureDepth_ == 0) endCapture();
            return ok;
        }
        const Frame frame = frames_.back();
        frames_.pop_back();
        // Only here is the row known to be complete, since its keys may come in any order.
        if (frame == Frame::entryObject) finishRow();
        if (frame == Frame::entriesCase && !sawRows_) missing("_0");
        return true;
    }
    bool start_array(std::size_t) {
        if (capturing()) {
            ++captureDepth_;
            return forward([&](auto& dom) { return dom.start_array(std::size_t(-1)); });
        }
        if (frames_.empty()) mismatch("Dictionary", "an array");
        switch (frames_.back()) {
            case Frame::top:
                if (key_ == "entries") mismatch("Dictionary", "an array");
                beginCapture();
                ++captureDepth_;
                return forward([&](auto& dom) { return dom.start_array(std::size_t(-1)); });
            case Frame::entriesCase:
                if (key_ == "_0") {
                    // Set when the array opens, not per row, so an empty listing is valid while an
                    // "entries" object without "_0" fails.
                    sawRows_ = true;
                    frames_.push_back(Frame::entriesArray);
                    return true;
                }
                frames_.push_back(Frame::skip);
                return true;
            case Frame::entriesArray:
                mismatch("Dictionary", "an array");
            case Frame::entryObject:
                if (isEntryKey(key_)) return knownKeyMismatch("an array");
                frames_.push_back(Frame::skip);
                return true;
            case Frame::skip:
                frames_.push_back(Frame::skip);
                return true;
        }
        return true;
    }
    bool end_array() {
        if (capturing()) {
            const bool ok = forward([&](auto& dom) { return dom.end_array(); });
            if (--captureDepth_ == 0) endCapture();
            return ok;
        }
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        throw MessageDecodingError("The given data was not valid JSON.");
    }

    // --- result ---
    tessiva::ArchiveReply finish() {
        // A key given twice counts once, the last value winning, as in a document.
        Json object = Json::object();
        // Assigning in order of arrival is what makes the last duplicate win.
        for (auto& [name, value] : captured_) object[name] = std::move(value);
        // "entries" never reaches captured_: as an object it sets the flag, in any other form it
        // throws. So {"success":{},"x":1} counts 1 and passes, {"x":1} counts 0, and "entries"
        // beside "success" counts 2; the last two fail.
        int cases = sawEntries_ ? 1 : 0;
        for (const auto& item : object.items())
            if (isReplyCase(item.key())) ++cases;
        if (cases != 1) throw MessageDecodingError("Invalid number of keys found, expected one.");
        // With a sink this list is empty, the rows having been delivered during the scan.
        if (sawEntries_) return tessiva::ArchiveReply(tessiva::ArchiveReply::Entries{std::move(rows_)});
        tessiva::ArchiveReply reply;
        from_json(object, reply);
        return reply;
    }

private:
    // The have-flags tell an absent field from a genuine false, 0 or empty path. "modified" needs
    // none: absent and null both leave it without a value.
    struct Row {
        std::string path;
        bool isDirectory = false;
        int64_t size = 0;
        std::optional<double> modified;
        bool havePath = false, haveDirectory = false, haveSize = false;
    };

    static bool isEntryKey(std::string_view key) {
        return key == "path" || key == "isDirectory" || key == "size" || key == "modified";
    }
    bool capturing() const { return captureDepth_ > 0; }
    bool inEntryValue() const { return !frames_.empty() && frames_.back() == Frame::entryObject; }

    // Throws for the four row keys, naming the type each one needs, and returns only for an
    // unknown key.
    bool knownKeyMismatch(std::string_view found) {
        if (key_ == "path") mismatch("String", found);
        if (key_ == "isDirectory") mismatch("Bool", found);
        if (key_ == "size") mismatch("Int64", found);
        if (key_ == "modified") mismatch("Date", found);
        return true;  // an unknown key: ignored
    }

    bool entryNumber(int64_t integer, double real, bool isInteger) {
        if (key_ == "size") {
            if (!isInteger) mismatch("Int64", "a number");
            row_.size = integer;
            row_.haveSize = true;
            return true;
        }
        if (key_ == "modified") {
            row_.modified = real;
            return true;
        }
        return knownKeyMismatch("a number");
    }

    // A scalar where the handler is not capturing.
    template <typename Dom>
    bool scalar(std::string_view found, Dom domCall) {
        // Callers passing nullptr have already dealt with capturing. The branch must be dropped at
        // compile time because nullptr can't be called.
        if constexpr (!std::is_same_v<Dom, std::nullptr_t>) {
            if (capturing()) return forward(domCall);
        }
        if (frames_.empty()) mismatch("Dictionary", found);
        switch (frames_.back()) {
            case Frame::top:
                if (key_ == "entries") mismatch("Dictionary", found);
                // Kept so that the key still counts as a case in finish.
                captured_.emplace_back(key_, scalarJson(found));
                return true;
            case Frame::entriesCase:
                if (key_ == "_0") mismatch("Array", found);
                return true;
            case Frame::entriesArray:
                if (found == "null") mismatch("a value", found);
                mismatch("Dictionary", found);
            case Frame::entryObject:
                if (found == "null") {
                    if (key_ == "modified") {
                        // Clears a date set by an earlier duplicate key, so the last value wins
                        // here too.
                        row_.modified.reset();
                        return true;
                    }
                    if (isEntryKey(key_)) mismatch("a value", found);
                    return true;
                }
                return knownKeyMismatch(found);
            case Frame::skip:
                return true;
        }
        return true;
    }

    // A top-level scalar: its exact value does not matter, since no case has
    // a scalar form; a stand-in of the same kind keeps the failure text.
    static Json scalarJson(std::string_view found) {
        // These words must stay equal to the ones the event methods pass; an unmatched text would
        // end up as null.
        if (found == "a boolean") return Json(false);
        if (found == "a number") return Json(0);
        if (found == "a string") return Json("");
        return Json(nullptr);
    }

    void beginCapture() {
        captured_.emplace_back(key_, Json());
        // The parser writes through a reference into captured_, so the vector must not grow before
        // endCapture. It doesn't, because entries are appended only while nothing is being
        // captured.
        dom_ = std::make_unique<nlohmann::detail::json_sax_dom_parser<Json>>(captured_.back().second, true);
    }
    void endCapture() { dom_.reset(); }

    template <typename Call>
    bool forward(Call call) {
        // Valid only between beginCapture and endCapture, while dom_ is set.
        return call(*dom_);
    }

    void finishRow() {
        if (!row_.havePath) missing("path");
        if (!row_.haveDirectory) missing("isDirectory");
        if (!row_.haveSize) missing("size");
        // The sink gets the row at once, before the rest of the reply has been read. A later error
        // still throws, so a caller must be ready to discard rows it already received.
        if (sink_)
            sink_->entry(row_.path, row_.isDirectory, row_.size, row_.modified);
        else
            rows_.push_back(
                tessiva::TransferEntry{std::move(row_.path), row_.isDirectory, row_.size, row_.modified});
    }

    // Not owned, and null when the rows are to be collected in rows_.
    EntrySink* sink_;
    std::vector<Frame> frames_;
    std::string key_;
    Row row_;
    bool sawEntries_ = false;
    bool sawRows_ = false;
    std::vector<tessiva::TransferEntry> rows_;
    std::vector<std::pair<std::string, Json>> captured_;
    std::unique_ptr<nlohmann::detail::json_sax_dom_parser<Json>> dom_;
    int captureDepth_ = 0;
};

}  // namespace

tessiva::ArchiveReply decodeReply(JsonChunks& body, EntrySink* sink) {
    ReplyHandler handler(sink);
    JsonScanner<ReplyHandler> scanner(body, handler);
    // JsonScanner ignores the bool an event returns, so the handler has to throw to stop the scan.
    scanner.run();
    return handler.finish();
}

tessiva::ArchiveReply decodeReply(std::string_view body, EntrySink* sink) {
    MemoryChunks chunks(body);
    return decodeReply(chunks, sink);
}

}  // namespace halvern
