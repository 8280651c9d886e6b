/*
 * Checks decodeReply, which turns the JSON text of a reply into an ArchiveReply and can hand the
 * rows of an entries reply to a sink instead. The first tests state the expected rows, replies and
 * errors outright. The last two treat tessiva::decodeMessage as the reference: each text goes
 * through both decoders, and the outcomes are compared as re-encoded text or the word "error".
 * That comparison covers acceptance and decoded values, but not the wording of errors.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "WorkspaceFixtures.h"
#include "protocol/MessageCoding.h"
#include "protocol/MessageErrors.h"
#include "workspace/client/ReplyDecoder.h"

using halvern::decodeReply;
using tessiva::ArchiveReply;

namespace {

// Keeps every row in arrival order. The path is copied into a string of its own, so the rows stay
// usable whatever becomes of the text behind the view.
struct Collect final : halvern::EntrySink {
    void entry(std::string_view path, bool isDirectory, int64_t size,
               std::optional<double> modified) override {
        rows.push_back(tessiva::TransferEntry{std::string(path), isDirectory, size, modified});
    }
    std::vector<tessiva::TransferEntry> rows;
};

}  // namespace

TEST(ReplyDecoder, EntriesGoToTheSinkRowByRow) {
    // The rows vary the key order and give the modification time as a number, as null and not at
    // all. Unknown keys sit at three depths: inside a row, beside "_0" and beside "entries". The
    // element under "_9" is no valid row, so it must be skipped without reaching the sink.
    const std::string body =
        R"({"entries":{"_0":[{"path":"a/b.txt","isDirectory":false,"size":12,"modified":-3.5},)"
        R"({"path":"a","isDirectory":true,"size":0,"modified":null,"extra":{"nested":[1,{"x":2}]}},)"
        R"({"size":9007199254740993,"isDirectory":false,"path":"big"}],"_9":[{"ignored":true}]},"unknown":[1,2]})";
    Collect sink;
    const ArchiveReply reply = decodeReply(body, &sink);
    ASSERT_NE(reply.as<ArchiveReply::Entries>(), nullptr);
    // Rows given to the sink are not also kept in the reply, which still names its case.
    EXPECT_TRUE(reply.as<ArchiveReply::Entries>()->entries.empty());
    ASSERT_EQ(sink.rows.size(), 3u);
    EXPECT_EQ(sink.rows[0], (tessiva::TransferEntry{"a/b.txt", false, 12, -3.5}));
    EXPECT_EQ(sink.rows[1], (tessiva::TransferEntry{"a", true, 0, std::nullopt}));
    // This is 2^53 + 1, which a double cannot hold: a size read through floating point would come
    // back as 9007199254740992.
    EXPECT_EQ(sink.rows[2].size, 9007199254740993);
}

// With a null sink the rows have to be in the reply itself, so encoding and then decoding must
// give back an equal value.
TEST(ReplyDecoder, WithoutASinkTheRowsComeBackAsTheStandardDecoderGivesThem) {
    ArchiveReply::Entries entries;
    entries.entries = {{"x/ü 1.txt", false, 3, 12.25}, {"x", true, 0, std::nullopt}};
    const std::string body = tessiva::encodeMessage(ArchiveReply(entries));
    EXPECT_EQ(decodeReply(body, nullptr), ArchiveReply(entries));
}

TEST(ReplyDecoder, OtherRepliesDecodeWhole) {
    const std::vector<ArchiveReply> replies = {
        ArchiveReply::Progress{"阶段", 5, 10},
        ArchiveReply::Temporary{"/tmp/.orvwork-x"},
        ArchiveReply::Success{},
        ArchiveReply::Failure{"坏了"},
        ArchiveReply::Cancelled{},
        ArchiveReply::Files{{"/a/b", "/c"}},
        ArchiveReply::Details{tessiva::ArchiveDetails{true, std::string("c"), std::string("zip"), false}},
    };
    // One sink serves all the replies, so a row wrongly sent for any of them shows in the final
    // check.
    Collect sink;
    for (const auto& reply : replies) {
        const std::string body = tessiva::encodeMessage(reply);
        EXPECT_EQ(decodeReply(body, &sink), reply) << body;
    }
    EXPECT_TRUE(sink.rows.empty());
}

TEST(ReplyDecoder, MalformedBodiesFail) {
    // The unlabelled texts cover a wrong type for the time, the row, the list or the case's
    // content, and text that goes on after the value or breaks off early. The last size is 2^64 -
    // 1, above the int64_t maximum of 9223372036854775807.
    const char* bodies[] = {
        R"({"entries":{"_0":[{"path":"a","isDirectory":false}]}})",             // size missing
        R"({"entries":{"_0":[{"path":1,"isDirectory":false,"size":0}]}})",      // path not a string
        R"({"entries":{"_0":[{"path":"a","isDirectory":0,"size":0}]}})",        // flag not a Bool
        R"({"entries":{"_0":[{"path":"a","isDirectory":false,"size":1.5}]}})",  // size not an integer
        R"({"entries":{"_0":[{"path":"a","isDirectory":false,"size":0,"modified":"x"}]}})",
        R"({"entries":{"_0":[null]}})",
        R"({"entries":{"_0":{}}})",
        R"({"entries":{}})",
        R"({"entries":null})",
        R"({"entries":{"_0":[]},"success":{}})",  // two cases
        R"({"unknown":{}})",                      // no case
        R"({"success":null})",
        R"([1])",
        R"({"entries":{"_0":[]}} trailing)",
        R"({"entries":{"_0":[)",
        R"({"entries":{"_0":[{"path":"a","isDirectory":false,"size":18446744073709551615}]}})",
    };
    for (const char* body : bodies) {
        Collect sink;
        EXPECT_THROW(decodeReply(std::string_view(body), &sink), tessiva::MessageDecodingError) << body;
    }
    // EXPECT_THROW cannot look at the message, so this case is caught by hand. ADD_FAILURE is
    // reached only if nothing was thrown.
    try {
        decodeReply(std::string_view(R"({"entries":{"_0":[]},"failure":{"_0":"x"}})"), nullptr);
        ADD_FAILURE();
    } catch (const tessiva::MessageDecodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

namespace {

// The outcome of the standard decoder and of ours, as comparable text.
std::string standardOutcome(const std::string& body) {
    // The "ok " prefix keeps a decoded value apart from a rejection. Exceptions of other types are
    // not caught here and fail the test.
    try {
        return "ok " + tessiva::encodeMessage(tessiva::decodeMessage<ArchiveReply>(body));
    } catch (const tessiva::MessageDecodingError&) {
        return "error";
    }
}
std::string ourOutcome(const std::string& body) {
    try {
        // The null sink matters: with one, the rows would be missing from the reply, and
        // differences in them would go unseen.
        return "ok " + tessiva::encodeMessage(decodeReply(body, nullptr));
    } catch (const tessiva::MessageDecodingError&) {
        return "error";
    }
}

}  // namespace

TEST(ReplyDecoder, AgreesWithTheStandardDecoderOnEdgeTexts) {
    // No expected result is written down, since only agreement counts. The texts try whitespace,
    // repeated keys, escapes, lone surrogates, invalid UTF-8, integers at and just past the 64-bit
    // limits, odd number forms, stray commas and empty input.
    const char* bodies[] = {
        R"({"success":{}})",
        R"( {"success" : { } } )",
        "{\"success\":{}}\n\t ",
        R"({"success":{},"success":{}})",
        R"({"failure":{"_0":"\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t"}})",
        R"({"failure":{"_0":"\ud800"}})",
        R"({"failure":{"_0":"\udc00x"}})",
        R"({"failure":{"_0":"\u12"}})",
        R"({"failure":{"_0":"\x"}})",
        "{\"failure\":{\"_0\":\"\x01\"}}",
        "{\"failure\":{\"_0\":\"\xC3\xA9\xE6\x96\x87\"}}",
        "{\"failure\":{\"_0\":\"\xC0\xAF\"}}",
        "{\"failure\":{\"_0\":\"\xED\xA0\x80\"}}",
        "{\"failure\":{\"_0\":\"\xF4\x90\x80\x80\"}}",
        "{\"failure\":{\"_0\":\"\xE6\x96\"}}",
        R"({"progress":{"_0":"a","_1":-0,"_2":9223372036854775807}})",
        R"({"progress":{"_0":"a","_1":9223372036854775808,"_2":1}})",
        R"({"progress":{"_0":"a","_1":-9223372036854775809,"_2":1}})",
        R"({"progress":{"_0":"a","_1":01,"_2":1}})",
        R"({"progress":{"_0":"a","_1":1.0,"_2":1}})",
        R"({"progress":{"_0":"a","_1":1e2,"_2":1}})",
        R"({"entries":{"_0":[{"path":"a","isDirectory":true,"size":0,"modified":1e-400}]}})",
        R"({"entries":{"_0":[{"path":"a","isDirectory":true,"size":0,"modified":1e400}]}})",
        R"({"entries":{"_0":[{"path":"a","isDirectory":true,"size":0,"modified":-1.5E+3}]}})",
        R"({"entries":{"_0":[{"path":"a","isDirectory":true,"size":0,"modified":.5}]}})",
        R"({"entries":{"_0":[{"path":"a","isDirectory":true,"size":0,"modified":1.}]}})",
        R"({"entries":{"_0":[{"path":"a","isDirectory":tru,"size":0}]}})",
        R"({"entries":{"_0":[,]}})",
        R"({"entries":{"_0":[{"path":"a","isDirectory":true,"size":0},]}})",
        R"({"entries":{"_0":[]},})",
        R"({"details":{"_0":{"canSetComment":false,"format":"zip"}}})",
        R"({"files":{"_0":["file:///a%20b"]}})",
        R"({"files":{"_0":["not a url"]}})",
        R"({"temporary":{"_0":"file:///tmp/x/"}})",
        R"({"cancelled":[]})",
        R"(// comment
{"success":{}})",
        "",
        " ",
        "{}",
        "null",
        R"({"success":{}} {"success":{}})",
        R"({"success":{)",
    };
    for (const char* body : bodies) EXPECT_EQ(ourOutcome(body), standardOutcome(body)) << body;
}

TEST(ReplyDecoder, AgreesWithTheStandardDecoderOnDamagedReplies) {
    ArchiveReply::Entries entries;
    for (int i = 0; i < 40; ++i)
        entries.entries.push_back(
            {"dir/ä/file" + std::to_string(i) + ".txt", i % 5 == 0, i * 1000, i * 1.25});
    const std::vector<std::string> originals = {
        tessiva::encodeMessage(ArchiveReply(entries)),
        tessiva::encodeMessage(ArchiveReply(ArchiveReply::Progress{"第 1 步", 3, 9})),
        tessiva::encodeMessage(ArchiveReply(ArchiveReply::Failure{"失败 \"x\"\n"})),
    };
    // The fixed seed and the plain remainders, in place of library distributions, give the same
    // edits on every run, so a failure can be repeated.
    std::mt19937 random(20261219);
    // The literal ends in a null byte, which the "sizeof replacements - 1" below leaves out of the
    // choice.
    const char replacements[] = "{}[]\",:0-.eE\\u tfn1\x80\xff";
    int damaged = 0;
    for (const std::string& original : originals) {
        for (int round = 0; round < 1500; ++round) {
            std::string body = original;
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < edits; ++e) {
                // The position is drawn anew for each edit because erasing and inserting change
                // the length. At most three bytes go, fewer than any original has, so the
                // remainder never divides by zero.
                const size_t at = random() % body.size();
                switch (random() % 3) {
                    case 0:
                        body[at] = replacements[random() % (sizeof replacements - 1)];
                        break;
                    case 1:
                        body.erase(at, 1);
                        break;
                    default:
                        body.insert(at, 1, replacements[random() % (sizeof replacements - 1)]);
                }
            }
            const std::string expected = standardOutcome(body);
            // An edit can leave valid text, for instance by changing a digit, so not all 4500
            // bodies count as damaged.
            if (expected == "error") ++damaged;
            ASSERT_EQ(ourOutcome(body), expected) << body;
        }
    }
    EXPECT_GT(damaged, 1000);  // the damage really produced malformed texts
}
