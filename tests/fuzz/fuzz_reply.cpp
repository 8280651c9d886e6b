// The window's streaming reply decoder against the standard decoder on the same bytes, read
// in pieces the input chooses: both accept or both refuse; an accepted reply is the same, the
// rows handed to the sink are the rows of the whole decode, and where the text splits changes
// nothing.
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "FuzzSupport.h"
#include "protocol/ArchiveReply.h"
#include "protocol/MessageCoding.h"
#include "protocol/MessageErrors.h"
#include "workspace/client/ReplyDecoder.h"

using tessiva::ArchiveReply;

namespace {

class Pieces final : public halvern::JsonChunks {
public:
    explicit Pieces(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {}
    std::string_view next() override { return at_ < pieces_.size() ? pieces_[at_++] : std::string_view(); }

private:
    std::vector<std::string_view> pieces_;
    size_t at_ = 0;
};

class Rows final : public halvern::EntrySink {
public:
    void entry(std::string_view path, bool isDirectory, int64_t size,
               std::optional<double> modified) override {
        FUZZ_CHECK(!completed);
        rows.push_back({std::string(path), isDirectory, size, modified});
    }
    void complete() override { completed = true; }
    std::vector<tessiva::TransferEntry> rows;
    bool completed = false;
};

// True when some object of the text names a key twice. The standard decoder keeps the last
// value and the streaming one judges each as it comes; the worker never writes such a text,
// so the two are compared only on texts without.
bool repeatsAKey(std::string_view body) {
    std::vector<std::set<std::string>> open;
    bool repeated = false;
    try {
        const nlohmann::json ignored = nlohmann::json::parse(
            body.begin(), body.end(), [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
                if (event == nlohmann::json::parse_event_t::object_start) open.emplace_back();
                if (event == nlohmann::json::parse_event_t::object_end && !open.empty()) open.pop_back();
                if (event == nlohmann::json::parse_event_t::key && !open.empty() &&
                    !open.back().insert(parsed.get<std::string>()).second)
                    repeated = true;
                return true;
            });
        (void)ignored;
    } catch (const nlohmann::json::exception&) {
    }
    return repeated;
}

// The same value, with NaN never possible in JSON and -0 equal to 0.
bool sameRows(const std::vector<tessiva::TransferEntry>& a, const std::vector<tessiva::TransferEntry>& b) {
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t choiceCount = std::min<size_t>(static_cast<unsigned char>(input[0]) % 8, input.size() - 1);
    const std::string_view choices = input.substr(1, choiceCount);
    const std::string_view body = input.substr(1 + choiceCount);

    if (repeatsAKey(body)) return 0;
    std::optional<ArchiveReply> standard;
    try {
        standard = tessiva::decodeMessage<ArchiveReply>(body);
    } catch (const tessiva::MessageDecodingError&) {
    }

    // Whole, without a sink: the rows come back in the reply.
    std::optional<ArchiveReply> whole;
    try {
        whole = halvern::decodeReply(body, nullptr);
    } catch (const tessiva::MessageDecodingError&) {
    }
    FUZZ_CHECK(whole.has_value() == standard.has_value());

    // In pieces, with a sink.
    Rows rows;
    std::optional<ArchiveReply> streamed;
    try {
        Pieces pieces(fuzzing::pieces(body, choices));
        streamed = halvern::decodeReply(pieces, &rows);
    } catch (const tessiva::MessageDecodingError&) {
    }
    FUZZ_CHECK(streamed.has_value() == standard.has_value());
    if (!standard) return 0;

    FUZZ_CHECK(*whole == *standard);
    if (const auto* entries = std::get_if<ArchiveReply::Entries>(&standard->value)) {
        const auto* none = std::get_if<ArchiveReply::Entries>(&streamed->value);
        FUZZ_CHECK(none != nullptr);
        FUZZ_CHECK(none->entries.empty());
        FUZZ_CHECK(sameRows(rows.rows, entries->entries));
    } else {
        FUZZ_CHECK(*streamed == *standard);
        FUZZ_CHECK(rows.rows.empty());
    }
    return 0;
}
