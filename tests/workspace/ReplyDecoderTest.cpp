#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkspaceFixtures.h"
#include "protocol/MessageCoding.h"
#include "protocol/MessageErrors.h"
#include "workspace/ReplyDecoder.h"

using halvern::decodeReply;
using tessiva::ArchiveReply;

namespace {

struct Collect final : halvern::EntrySink {
    void entry(std::string_view path, bool isDirectory, int64_t size, std::optional<double> modified) override
    {
        rows.push_back(tessiva::TransferEntry{std::string(path), isDirectory, size, modified});
    }
    std::vector<tessiva::TransferEntry> rows;
};

}  // namespace

TEST(ReplyDecoder, EntriesGoToTheSinkRowByRow)
{
    const std::string body =
        R"({"entries":{"_0":[{"path":"a/b.txt","isDirectory":false,"size":12,"modified":-3.5},)"
        R"({"path":"a","isDirectory":true,"size":0,"modified":null,"extra":{"nested":[1,{"x":2}]}},)"
        R"({"size":9007199254740993,"isDirectory":false,"path":"big"}],"_9":[{"ignored":true}]},"unknown":[1,2]})";
    Collect sink;
    const ArchiveReply reply = decodeReply(body, &sink);
    ASSERT_NE(reply.as<ArchiveReply::Entries>(), nullptr);
    EXPECT_TRUE(reply.as<ArchiveReply::Entries>()->entries.empty());
    ASSERT_EQ(sink.rows.size(), 3u);
    EXPECT_EQ(sink.rows[0], (tessiva::TransferEntry{"a/b.txt", false, 12, -3.5}));
    EXPECT_EQ(sink.rows[1], (tessiva::TransferEntry{"a", true, 0, std::nullopt}));
    EXPECT_EQ(sink.rows[2].size, 9007199254740993);
}

TEST(ReplyDecoder, WithoutASinkTheRowsComeBackAsTheStandardDecoderGivesThem)
{
    ArchiveReply::Entries entries;
    entries.entries = {{"x/ü 1.txt", false, 3, 12.25}, {"x", true, 0, std::nullopt}};
    const std::string body = tessiva::encodeMessage(ArchiveReply(entries));
    EXPECT_EQ(decodeReply(body, nullptr), ArchiveReply(entries));
}

TEST(ReplyDecoder, OtherRepliesDecodeWhole)
{
    const std::vector<ArchiveReply> replies = {
        ArchiveReply::Progress{"阶段", 5, 10},
        ArchiveReply::Temporary{"/tmp/.orvwork-x"},
        ArchiveReply::Success{},
        ArchiveReply::Failure{"坏了"},
        ArchiveReply::Cancelled{},
        ArchiveReply::Files{{"/a/b", "/c"}},
        ArchiveReply::Details{tessiva::ArchiveDetails{true, std::string("c"), std::string("zip"), false}},
    };
    Collect sink;
    for (const auto& reply : replies) {
        const std::string body = tessiva::encodeMessage(reply);
        EXPECT_EQ(decodeReply(body, &sink), reply) << body;
    }
    EXPECT_TRUE(sink.rows.empty());
}

TEST(ReplyDecoder, MalformedBodiesFail)
{
    const char* bodies[] = {
        R"({"entries":{"_0":[{"path":"a","isDirectory":false}]}})",            // size missing
        R"({"entries":{"_0":[{"path":1,"isDirectory":false,"size":0}]}})",     // path not a string
        R"({"entries":{"_0":[{"path":"a","isDirectory":0,"size":0}]}})",       // flag not a Bool
        R"({"entries":{"_0":[{"path":"a","isDirectory":false,"size":1.5}]}})", // size not an integer
        R"({"entries":{"_0":[{"path":"a","isDirectory":false,"size":0,"modified":"x"}]}})",
        R"({"entries":{"_0":[null]}})",
        R"({"entries":{"_0":{}}})",
        R"({"entries":{}})",
        R"({"entries":null})",
        R"({"entries":{"_0":[]},"success":{}})",  // two cases
        R"({"unknown":{}})",                        // no case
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
    try {
        decodeReply(std::string_view(R"({"entries":{"_0":[]},"failure":{"_0":"x"}})"), nullptr);
        ADD_FAILURE();
    } catch (const tessiva::MessageDecodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}
