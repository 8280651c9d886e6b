// The followers of the tools' status output and the mapping of a tool's error text: bsdtar's
// progress stays within 0 to 1000 per entry, 7zz's within 0 to 100, and neither depends on
// where the reads split the text; the error mapping gives a non-empty UTF-8 message.
#include "FuzzSupport.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "engine/tools/ToolProgress.h"
#include "protocol/Utf8.h"

namespace engine = tessiva::ArchiveEngine;

namespace {

// The progress each follower reports for the text read in the given pieces: every value
// it gave, and the last.
template <typename Follower, typename Feed>
std::vector<int64_t> follow(const std::vector<std::string_view>& pieces, Feed feed) {
    Follower follower;
    std::vector<int64_t> values;
    for (std::string_view piece : pieces)
        if (const std::optional<int64_t> v = feed(follower, piece)) values.push_back(*v);
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const int64_t entries = static_cast<unsigned char>(input[0]) % 50;
    const size_t choiceCount = std::min<size_t>(static_cast<unsigned char>(input[1]) % 8, input.size() - 2);
    const std::string_view choices = input.substr(2, choiceCount);
    const std::string_view text = input.substr(2 + choiceCount);
    const std::vector<std::string_view> split = fuzzing::pieces(text, choices);
    const std::vector<std::string_view> whole =
        text.empty() ? std::vector<std::string_view>{} : std::vector<std::string_view>{text};

    const auto tar = [entries](tessiva::TarCommandStatus& s, std::string_view piece) {
        return s.consume(piece, entries);
    };
    const std::vector<int64_t> tarSplit = follow<tessiva::TarCommandStatus>(split, tar);
    const std::vector<int64_t> tarWhole = follow<tessiva::TarCommandStatus>(whole, tar);
    for (const int64_t v : tarSplit) {
        FUZZ_CHECK(v >= 0);
        FUZZ_CHECK(v <= entries * tessiva::TarCommandStatus::unitsPerEntry);
    }
    // Read whole, the text completes the same lines: the last report is the same.
    FUZZ_CHECK(tarSplit.empty() == tarWhole.empty());
    if (!tarWhole.empty()) FUZZ_CHECK(tarSplit.back() == tarWhole.back());

    const auto seven = [](tessiva::SevenPercentStatus& s, std::string_view piece) {
        return s.consume(piece);
    };
    const std::vector<int64_t> sevenSplit = follow<tessiva::SevenPercentStatus>(split, seven);
    const std::vector<int64_t> sevenWhole = follow<tessiva::SevenPercentStatus>(whole, seven);
    for (const int64_t v : sevenSplit) {
        FUZZ_CHECK(v >= 0);
        FUZZ_CHECK(v <= 100);
    }
    // A number above 100 after the last percentage of one read hides it (7zz never writes
    // one), so only what the whole text reports is compared.
    if (!sevenWhole.empty()) {
        FUZZ_CHECK(!sevenSplit.empty());
        FUZZ_CHECK(sevenSplit.back() == sevenWhole.back());
    }

    // The error mapping, for each tool and with and without bsdtar's status lines.
    const int status = 1 + static_cast<unsigned char>(input[0]) % 3;
    for (const char* tool : {"/usr/bin/7zz", "/usr/bin/bsdtar"}) {
        for (const bool tarStatus : {false, true}) {
            const std::string message =
                engine::toolErrorText(tool, {"x", "--", "a.zip"}, std::string(text), status, tarStatus)
                    .message();
            FUZZ_CHECK(!message.empty());
            FUZZ_CHECK(tessiva::isValidUtf8(message));
        }
    }
    return 0;
}
