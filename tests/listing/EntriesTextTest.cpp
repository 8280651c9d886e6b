// The entries reply written straight from its rows is the text the message coder writes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveReply.h"
#include "protocol/EntriesText.h"
#include "protocol/MessageCoding.h"
#include "protocol/MessageErrors.h"

using namespace tessiva;

namespace {

// The reply as the document coder writes it.
std::string documentText(const std::vector<TransferEntry>& entries) {
    nlohmann::json json;
    to_json(json, ArchiveReply(ArchiveReply::Entries{entries}));
    return dumpMessage(json);
}

}  // namespace

TEST(EntriesText, SameTextAsTheDocumentCoder) {
    // The cases aim at places where two writers could differ: escapes for quotes, backslashes and
    // control characters, text outside ASCII, whole and fractional times, very large and very
    // small exponents, negative numbers and the largest 64-bit integer. The text is compared byte
    // for byte, so an equal value written another way fails.
    const std::vector<std::vector<TransferEntry>> cases = {
        {},
        {{"a", false, 0, std::nullopt}},
        {{"docs", true, 0, 721692800.0}, {"docs/中文名.txt", false, 13, 721692800.5}},
        {{"quote\"back\\slash", false, 1, -978307200.0}, {"tab\tline\nfeed\r", false, 2, 0.1}},
        {{std::string("ctl\x01\x1f\x7f", 6), false, 3, 1e21}, {"big", false, INT64_MAX, 1e-7}},
        {{"neg", false, -5, 123456789.123456789}, {"/slash/", true, 0, 100000.0}},
        {{"emoji 😀 and é", false, 7, 3.0}},
        // Repeated, alternating and missing times, and the two zeros, which read alike but write apart.
        {{"r1", false, 1, 5.5},
         {"r2", false, 1, 5.5},
         {"r3", false, 1, std::nullopt},
         {"r4", false, 1, 5.5},
         {"r5", false, 1, 6.0},
         {"r6", false, 1, 5.5},
         {"z1", false, 1, 0.0},
         {"z2", false, 1, -0.0},
         {"z3", false, 1, 0.0}},
    };
    for (const auto& entries : cases) {
        EXPECT_EQ(entriesReplyText(entries), documentText(entries));
        // The general encoder must give the same text as the direct writer, so it does not matter
        // which of the two a caller uses.
        EXPECT_EQ(encodeMessage(ArchiveReply(ArchiveReply::Entries{entries})), documentText(entries));
        // And it reads back as the same reply.
        EXPECT_EQ(decodeMessage<ArchiveReply>(entriesReplyText(entries)),
                  ArchiveReply(ArchiveReply::Entries{entries}));
    }
}

TEST(EntriesText, InvalidUtf8IsReplacedNeverFatal) {
    // Eleven bytes, three of them invalid. FF and FE never occur in UTF-8, and C3 announces a
    // second byte that does not follow. Each becomes one U+FFFD, three bytes long, so the name
    // comes back with 17 bytes.
    const std::vector<TransferEntry> entries = {
        {std::string("bad\xff\xfe name\xc3", 11), false, 1, std::nullopt}};
    const std::string text = entriesReplyText(entries);
    const auto reply = decodeMessage<ArchiveReply>(text);
    ASSERT_NE(reply.as<ArchiveReply::Entries>(), nullptr);
    EXPECT_EQ(reply.as<ArchiveReply::Entries>()->entries[0].path,
              "bad\xEF\xBF\xBD\xEF\xBF\xBD name\xEF\xBF\xBD");
}

// JSON has no infinity and no NaN. The JSON library would write null for them and the bad date
// would vanish quietly, so the writer has to refuse them itself.
TEST(EntriesText, NonFiniteDateIsAnEncodingError) {
    EXPECT_THROW(entriesReplyText({{"a", false, 0, std::numeric_limits<double>::infinity()}}),
                 MessageEncodingError);
    EXPECT_THROW(entriesReplyText({{"a", false, 0, std::nan("")}}), MessageEncodingError);
}

// Only the entries reply has a writer of its own; the other kinds must still come out as the
// document coder writes them.
TEST(EntriesText, OtherRepliesKeepTheDocumentCoder) {
    const std::vector<ArchiveReply> replies = {ArchiveReply(ArchiveReply::Failure{"x"}),
                                               ArchiveReply(ArchiveReply::Progress{"p", 1, 2}),
                                               ArchiveReply(ArchiveReply::Cancelled{})};
    for (const auto& reply : replies) {
        nlohmann::json json;
        to_json(json, reply);
        EXPECT_EQ(encodeMessage(reply), dumpMessage(json));
    }
}

// Either side of the count from which the text is formed in two halves: the same text, and a
// bad date in either half is still an encoding error.
TEST(EntriesText, LargeListingsFormTheSameTextInTwoHalves) {
    // Three neighbouring counts include an odd one, so halves of unequal length are covered as
    // well.
    for (const size_t count : {sharedEncodingFrom - 1, sharedEncodingFrom, sharedEncodingFrom + 1}) {
        std::vector<TransferEntry> entries;
        entries.reserve(count);
        // The remainders mix the forms through both halves. Entry 0 has quotes in its name, true,
        // 0 and no time; entry 1 has a plain name, false, 3 and the time 100000001.
        for (size_t i = 0; i < count; ++i)
            entries.push_back({"文件夹/" + std::to_string(i) + (i % 7 == 0 ? "\"q\"" : ""), i % 5 == 0,
                               static_cast<int64_t>(i * 3),
                               i % 3 == 0 ? std::nullopt : std::optional<double>(1e8 + double(i % 4))});
        SCOPED_TRACE(count);
        EXPECT_EQ(entriesReplyText(entries), documentText(entries));
        // One position near the start, one in the middle where the halves meet and one at the very
        // end, so a check missing from either half shows.
        for (const size_t bad : {size_t{1}, count / 2, count - 1}) {
            std::vector<TransferEntry> broken = entries;
            broken[bad].modified = std::nan("");
            EXPECT_THROW(entriesReplyText(broken), MessageEncodingError) << bad;
        }
    }
}
