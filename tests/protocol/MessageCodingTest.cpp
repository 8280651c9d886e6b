/*
 * Fixes the JSON form of orders, replies, requests and the values inside them, and the rules for
 * reading it. An order or reply is an object with one known case key, whose payload is an object
 * keyed "_0", "_1" and so on. Table rows pair a value with its wire text, and the two are compared
 * after encoding and after decoding. Another table holds decode calls that must throw
 * MessageDecodingError. The remaining tests cover requests, ignored keys, optionals, dates,
 * integer limits and text that isn't UTF-8.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "protocol/ArchiveDetails.h"
#include "protocol/ArchiveImport.h"
#include "protocol/ArchiveOrder.h"
#include "protocol/ArchiveReply.h"
#include "protocol/ArchiveRequest.h"
#include "protocol/MessageCoding.h"
#include "protocol/ReferenceDate.h"
#include "protocol/TransferEntry.h"

using namespace tessiva;
using nlohmann::json;

namespace {

// Expected both when no known case key is found, as in an empty object, and when there are two.
const char* const invalidKeys = "Invalid number of keys found, expected one.";

// Parses the encoded text again, so comparisons look at the JSON value and not at key order or
// spacing. The tests that care about the text itself call encodeMessage directly.
template <typename T>
json wireJson(const T& value) {
    return json::parse(encodeMessage(value));
}

// ---- every order case: its exact form, and back -------------------------------------------

struct OrderCase {
    std::string name;
    ArchiveOrder order;
    // Parsed before it is compared with the encoded order, so line breaks and indentation between
    // its tokens don't matter.
    std::string wire;
};

class OrderForms : public ::testing::TestWithParam<OrderCase> {};

// Decoding is tried on the handwritten text and on the encoder's own output. The first catches an
// encoder and decoder that agree with each other on a wrong form; the second shows that what is
// really sent can be read.
TEST_P(OrderForms, HasItsExactFormAndDecodesBack) {
    const auto& c = GetParam();
    EXPECT_EQ(c.order.caseName(), c.name);
    EXPECT_EQ(wireJson(c.order), json::parse(c.wire));
    EXPECT_EQ(decodeMessage<ArchiveOrder>(c.wire), c.order);
    EXPECT_EQ(decodeMessage<ArchiveOrder>(encodeMessage(c.order)), c.order);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCase, OrderForms,
    ::testing::Values(
        OrderCase{"info", ArchiveOrder::Info{"/a/x.zip"}, R"({"info":{"_0":"file:///a/x.zip"}})"},
        OrderCase{"sourceVolumes", ArchiveOrder::SourceVolumes{"/a/x.7z.001"},
                  R"({"sourceVolumes":{"_0":"file:///a/x.7z.001"}})"},
        OrderCase{"setComment", ArchiveOrder::SetComment{"/a/x.zip", "注释\nline"},
                  R"({"setComment":{"_0":"file:///a/x.zip","_1":"注释\nline"}})"},
        OrderCase{"list", ArchiveOrder::List{"/a/my file.zip"},
                  R"({"list":{"_0":"file:///a/my%20file.zip"}})"},
        OrderCase{"extract", ArchiveOrder::Extract{"/a/x.zip", {"d/", "d/f.txt"}, "/out"},
                  R"({"extract":{"_0":"file:///a/x.zip","_1":["d/","d/f.txt"],"_2":"file:///out/"}})"},
        OrderCase{"extract", ArchiveOrder::Extract{"/a/x.zip", {}, "/out"},
                  R"({"extract":{"_0":"file:///a/x.zip","_1":[],"_2":"file:///out/"}})"},
        OrderCase{"exportAll", ArchiveOrder::ExportAll{"/a/x.dmg", "/out", true, false},
                  R"({"exportAll":{"_0":"file:///a/x.dmg","_1":"file:///out/","_2":true,"_3":false}})"},
        OrderCase{"create", ArchiveOrder::Create{{"/in/a", "/in/b c"}, "/o/n.7z", "7z", 5, 100, true},
                  R"({"create":{"_0":["file:///in/a","file:///in/b%20c"],"_1":"file:///o/n.7z",
                      "_2":"7z","_3":5,"_4":100,"_5":true}})"},
        OrderCase{"create", ArchiveOrder::Create{{"/in/a"}, "/o/n.zip", "zip", 0, std::nullopt, false},
                  R"({"create":{"_0":["file:///in/a"],"_1":"file:///o/n.zip","_2":"zip","_3":0,
                      "_5":false}})"},
        OrderCase{"update", ArchiveOrder::Update{"/a/x.zip", {"/in/new.txt"}, {"old.txt", "d/"}},
                  R"({"update":{"_0":"file:///a/x.zip","_1":["file:///in/new.txt"],
                      "_2":["old.txt","d/"]}})"},
        OrderCase{"rename", ArchiveOrder::Rename{"/a/x.zip", "d/a.txt", "d/b.txt"},
                  R"({"rename":{"_0":"file:///a/x.zip","_1":"d/a.txt","_2":"d/b.txt"}})"},
        OrderCase{"put", ArchiveOrder::Put{{"/in/a.txt"}, "", "/a/x.zip"},
                  R"({"put":{"_0":["file:///in/a.txt"],"_1":"","_2":"file:///a/x.zip"}})"},
        OrderCase{"importItems",
                  ArchiveOrder::ImportItems{{ArchiveImport{"/in/a.txt", "b.txt", true}}, "d", "/a/x.zip"},
                  R"({"importItems":{"_0":[{"source":"file:///in/a.txt","name":"b.txt",
                      "replaceFile":true}],"_1":"d","_2":"file:///a/x.zip"}})"}));

// ---- every reply case ------------------------------------------------------------------------

struct ReplyCase {
    std::string name;
    ArchiveReply reply;
    std::string wire;
    // In the table below, progress and temporary are the two cases that are not final.
    bool isFinal;
};

class ReplyForms : public ::testing::TestWithParam<ReplyCase> {};

// A reply also carries its own answer to whether it is final, which is not part of the wire text
// and has to follow from the case alone.
TEST_P(ReplyForms, HasItsExactFormAndDecodesBack) {
    const auto& c = GetParam();
    EXPECT_EQ(c.reply.caseName(), c.name);
    EXPECT_EQ(c.reply.isFinal(), c.isFinal);
    EXPECT_EQ(wireJson(c.reply), json::parse(c.wire));
    EXPECT_EQ(decodeMessage<ArchiveReply>(c.wire), c.reply);
}

// A translatable text adds two keys after the ordinary payload: the key text and its argument
// list, at "_1" and "_2" in a failure and at "_3" and "_4" in progress. With a text but no
// arguments the list is still written, as []; with no text both keys are left out. Empty optionals
// inside a value are left out as well, so default details keep just "canSetComment", and an entry
// without a date has no "modified". A case without payload still maps to an empty object.
INSTANTIATE_TEST_SUITE_P(
    EveryCase, ReplyForms,
    ::testing::Values(
        ReplyCase{"details", ArchiveReply::Details{ArchiveDetails{true, "hi", "zip", true}},
                  R"({"details":{"_0":{"encrypted":true,"comment":"hi","format":"zip",
                      "canSetComment":true}}})",
                  true},
        ReplyCase{"details", ArchiveReply::Details{ArchiveDetails{}},
                  R"({"details":{"_0":{"canSetComment":false}}})", true},
        ReplyCase{"progress", ArchiveReply::Progress{"d/文件.txt", 3, 10},
                  R"({"progress":{"_0":"d/文件.txt","_1":3,"_2":10}})", false},
        ReplyCase{"temporary", ArchiveReply::Temporary{"/tmp/.orvwork-1"},
                  R"({"temporary":{"_0":"file:///tmp/.orvwork-1/"}})", false},
        ReplyCase{"success", ArchiveReply::Success{}, R"({"success":{}})", true},
        ReplyCase{"entries", ArchiveReply::Entries{}, R"({"entries":{"_0":[]}})", true},
        ReplyCase{"entries",
                  ArchiveReply::Entries{{TransferEntry{"d", true, 0, std::nullopt},
                                         TransferEntry{"d/a.txt", false, 12, -86400.5}}},
                  R"({"entries":{"_0":[{"path":"d","isDirectory":true,"size":0},
                      {"path":"d/a.txt","isDirectory":false,"size":12,"modified":-86400.5}]}})",
                  true},
        ReplyCase{"files", ArchiveReply::Files{{"/out/a", "/out/b c"}},
                  R"({"files":{"_0":["file:///out/a","file:///out/b%20c"]}})", true},
        ReplyCase{"failure", ArchiveReply::Failure{"出错了"}, R"({"failure":{"_0":"出错了"}})", true},
        // A text with its key and arguments beside the finished message; a reply
        // without them (above) is what an older worker writes.
        ReplyCase{
            "failure",
            ArchiveReply::Failure{"归档包含不安全的路径：c:x", userText("归档包含不安全的路径：%@", "c:x")},
            R"({"failure":{"_0":"归档包含不安全的路径：c:x","_1":"归档包含不安全的路径：%@",
                      "_2":["c:x"]}})",
            true},
        ReplyCase{"failure",
                  ArchiveReply::Failure{"归档需要口令或口令不正确。", userText(passwordFailureMessage)},
                  R"({"failure":{"_0":"归档需要口令或口令不正确。","_1":"归档需要口令或口令不正确。",
                      "_2":[]}})",
                  true},
        ReplyCase{"progress", ArchiveReply::Progress{"准备解压", 0, 0, userText("准备解压")},
                  R"({"progress":{"_0":"准备解压","_1":0,"_2":0,"_3":"准备解压","_4":[]}})", false},
        ReplyCase{
            "progress",
            ArchiveReply::Progress{"无法读取 a.zip：x", 1, 2, userText("无法读取 %1$@：%2$@", "a.zip", "x")},
            R"({"progress":{"_0":"无法读取 a.zip：x","_1":1,"_2":2,"_3":"无法读取 %1$@：%2$@",
                      "_4":["a.zip","x"]}})",
            false},
        ReplyCase{"cancelled", ArchiveReply::Cancelled{}, R"({"cancelled":{}})", true}));

// ---- requests ---------------------------------------------------------------------------------

TEST(ArchiveRequestCoding, ListWithoutPasswordOrCoreLimitLeavesThoseKeysOut) {
    ArchiveRequest request{1,    ArchiveOrder::List{"/a/x.zip"}, std::nullopt, {"*.tmp"}, true, std::nullopt,
                           false};
    json wire = wireJson(request);
    // A password or core limit written as null would already fail this comparison, since a null
    // member is not the same as a missing one.
    EXPECT_EQ(wire, json::parse(R"({"version":1,"order":{"list":{"_0":"file:///a/x.zip"}},
        "exclusions":["*.tmp"],"excludeMacMetadata":true,"skipDMGVerification":false})"));
    EXPECT_FALSE(wire.contains("password"));
    EXPECT_FALSE(wire.contains("maxArchiveCores"));
    EXPECT_EQ(decodeMessage<ArchiveRequest>(wire.dump()), request);
}

TEST(ArchiveRequestCoding, EveryFieldRoundTrips) {
    // The quote in the password has to be escaped in the text and come back as a single character.
    ArchiveRequest request{1, ArchiveOrder::Info{"/a/x.zip"}, "pa\"ss", {}, false, 4, true};
    EXPECT_EQ(wireJson(request)["password"], "pa\"ss");
    EXPECT_EQ(wireJson(request)["maxArchiveCores"], 4);
    EXPECT_EQ(decodeMessage<ArchiveRequest>(encodeMessage(request)), request);
}

// Absent fields are what the encoder writes, but null is accepted too, so a sender that writes its
// empty optionals as null can still be read.
TEST(ArchiveRequestCoding, NullOptionalsDecodeAsAbsent) {
    auto request = decodeMessage<ArchiveRequest>(
        R"({"version":1,"order":{"info":{"_0":"file:///x"}},"password":null,"exclusions":[],
            "excludeMacMetadata":false,"maxArchiveCores":null,"skipDMGVerification":false})");
    EXPECT_FALSE(request.password.has_value());
    EXPECT_FALSE(request.maxArchiveCores.has_value());
}

// The decoder must not refuse a version itself: an exception here would leave the worker with no
// request to judge.
TEST(ArchiveRequestCoding, VersionIsDecodedAsWrittenForTheWorkerToJudge) {
    auto request = decodeMessage<ArchiveRequest>(
        R"({"version":2,"order":{"info":{"_0":"file:///x"}},"exclusions":[],
            "excludeMacMetadata":false,"skipDMGVerification":false})");
    EXPECT_EQ(request.version, 2);
}

// ---- decoding rules ----------------------------------------------------------------------------

struct Refusal {
    std::string what;
    // The decode call is stored, not run, while the table is built, so its exception is thrown
    // inside the test's try block.
    std::function<void()> decode;
    std::string message;  // exact description, or "" for any decoding error
};

// The row's value type has to be one for all messages, so the message type T is fixed here and
// hidden behind a function without arguments. The text is captured by value because the call
// happens long after the argument is gone.
template <typename T>
std::function<void()> decoding(std::string text) {
    return [text] { (void)decodeMessage<T>(text); };
}

// Valid closing fields for a request, without the final brace. Rows put their own fields in front
// and add "}", so that the one bad field is the reason for the refusal and not a missing one.
const std::string goodRequestTail =
    R"("exclusions":[],"excludeMacMetadata":false,"skipDMGVerification":false)";

class DecodingRefusals : public ::testing::TestWithParam<Refusal> {};

// Just MessageDecodingError counts as a refusal. Another exception type, such as one from the JSON
// library, isn't caught here and fails the test, so callers can rely on a single type.
TEST_P(DecodingRefusals, FailTheWholeMessage) {
    const auto& c = GetParam();
    try {
        c.decode();
        // By default FAIL() records the failure and returns from the test; it doesn't throw, so
        // the handler below can't swallow it.
        FAIL() << c.what << ": decoded";
    } catch (const MessageDecodingError& error) {
        if (!c.message.empty()) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.what;
        }
    }
}

// Nothing is converted or repaired: 1 is not taken for true, "1" not for a number, and 1.5 is not
// rounded. 9223372036854775808 is one more than the largest signed 64-bit value, so it is refused
// instead of wrapping to a negative. One bad element deep in a list fails the whole message, and
// its error comes through unchanged, as with the relative URL in files. Exact messages are given
// for bad URLs, missing keys and the count of case keys.
INSTANTIATE_TEST_SUITE_P(
    Rules, DecodingRefusals,
    ::testing::Values(
        Refusal{"not JSON", decoding<ArchiveReply>("{"), ""},
        Refusal{"trailing text", decoding<ArchiveReply>(R"({"success":{}} x)"), ""},
        // The parser would stop at a raw NUL and take the text before it as the whole.
        Refusal{"text after a NUL", decoding<ArchiveReply>(std::string(R"({"success":{}})") + '\0' + "{"),
                ""},
        Refusal{"a NUL after the text", decoding<ArchiveReply>(std::string(R"({"success":{}})") + '\0'), ""},
        Refusal{"invalid UTF-8", decoding<ArchiveReply>("{\"failure\":{\"_0\":\"\xff\"}}"), ""},
        Refusal{"message not an object", decoding<ArchiveRequest>("[1]"), ""},
        Refusal{"reply not an object", decoding<ArchiveReply>("\"success\""), ""},
        Refusal{"two case keys", decoding<ArchiveOrder>(R"({"list":{"_0":"file:///a"},
            "info":{"_0":"file:///a"}})"),
                invalidKeys},
        Refusal{"only an unknown case", decoding<ArchiveOrder>(R"({"explode":{}})"), invalidKeys},
        Refusal{"empty order", decoding<ArchiveOrder>("{}"), invalidKeys},
        Refusal{"two reply cases", decoding<ArchiveReply>(R"({"success":{},"cancelled":{}})"), invalidKeys},
        Refusal{"success mapped to null", decoding<ArchiveReply>(R"({"success":null})"), ""},
        Refusal{"success mapped to true", decoding<ArchiveReply>(R"({"success":true})"), ""},
        Refusal{"success mapped to an array", decoding<ArchiveReply>(R"({"success":[]})"), ""},
        Refusal{"cancelled mapped to null", decoding<ArchiveReply>(R"({"cancelled":null})"), ""},
        Refusal{"missing payload value", decoding<ArchiveOrder>(R"({"rename":{"_0":"file:///a",
            "_1":"x"}})"),
                "No value associated with key \"_2\"."},
        Refusal{"payload value of the wrong type",
                decoding<ArchiveReply>(R"({"progress":{"_0":"x","_1":"1","_2":2}})"), ""},
        Refusal{"required payload value null", decoding<ArchiveReply>(R"({"failure":{"_0":null}})"), ""},
        Refusal{"text key of the wrong type", decoding<ArchiveReply>(R"({"failure":{"_0":"x","_1":7}})"), ""},
        Refusal{"text arguments that are not strings",
                decoding<ArchiveReply>(R"({"failure":{"_0":"x","_1":"%@","_2":[1]}})"), ""},
        Refusal{"stage arguments that are no list",
                decoding<ArchiveReply>(R"({"progress":{"_0":"x","_1":1,"_2":2,"_3":"x","_4":"y"}})"), ""},
        Refusal{"fraction where an integer is required",
                decoding<ArchiveReply>(R"({"progress":{"_0":"x","_1":1.5,"_2":2}})"), ""},
        Refusal{"integer beyond 64 bits signed",
                decoding<ArchiveReply>(R"({"progress":{"_0":"x","_1":9223372036854775808,"_2":2}})"), ""},
        Refusal{
            "number where a boolean is required",
            decoding<ArchiveOrder>(R"({"exportAll":{"_0":"file:///a","_1":"file:///b","_2":1,"_3":false}})"),
            ""},
        Refusal{"URL that does not parse", decoding<ArchiveOrder>(R"({"list":{"_0":"a b"}})"),
                "Invalid URL string."},
        Refusal{"URL that is not a file URL",
                decoding<ArchiveOrder>(R"({"list":{"_0":"https://example.invalid/a.zip"}})"),
                "Invalid URL string."},
        Refusal{"URL that is a number", decoding<ArchiveOrder>(R"({"list":{"_0":7}})"), ""},
        Refusal{"bad URL deep in a list",
                decoding<ArchiveReply>(R"({"files":{"_0":["file:///ok","relative"]}})"),
                "Invalid URL string."},
        Refusal{"list element of the wrong type",
                decoding<ArchiveOrder>(R"({"extract":{"_0":"file:///a","_1":["x",3],"_2":"file:///o"}})"),
                ""},
        Refusal{"list element null",
                decoding<ArchiveOrder>(R"({"extract":{"_0":"file:///a","_1":[null],"_2":"file:///o"}})"), ""},
        Refusal{"missing request field",
                decoding<ArchiveRequest>(
                    R"({"version":1,"order":{"list":{"_0":"file:///a"}},"exclusions":[],
                "excludeMacMetadata":false})"),
                "No value associated with key \"skipDMGVerification\"."},
        Refusal{"bad order inside a request",
                decoding<ArchiveRequest>(R"({"version":1,"order":{"list":{}},)" + goodRequestTail + "}"), ""},
        Refusal{"password of the wrong type",
                decoding<ArchiveRequest>(R"({"version":1,"order":{"list":{"_0":"file:///a"}},"password":5,)" +
                                         goodRequestTail + "}"),
                ""},
        Refusal{"entry without size", decoding<TransferEntry>(R"({"path":"a","isDirectory":false})"), ""},
        Refusal{
            "entry date as text",
            decoding<TransferEntry>(R"({"path":"a","isDirectory":false,"size":1,"modified":"2001-01-01"})"),
            ""},
        Refusal{"details without canSetComment", decoding<ArchiveDetails>(R"({"encrypted":true})"), ""},
        Refusal{"import with a bad source",
                decoding<ArchiveImport>(R"({"source":"x","name":"n","replaceFile":false})"),
                "Invalid URL string."},
        Refusal{"nested bad import fails the order",
                decoding<ArchiveOrder>(
                    R"({"importItems":{"_0":[{"source":"file:///a","name":"n"}],"_1":"","_2":"file:///z"}})"),
                "No value associated with key \"replaceFile\"."}));

TEST(DecodingRules, UnknownKeysAreIgnoredEverywhere) {
    // "extra" sits beside the case key but names no case, so it doesn't count as a second one.
    // "_9" is the same rule one level down, inside the payload.
    auto order = decodeMessage<ArchiveOrder>(R"({"list":{"_0":"file:///a.zip","_9":true},"extra":{"_0":1}})");
    EXPECT_EQ(order, ArchiveOrder(ArchiveOrder::List{"/a.zip"}));

    // Success has no payload to read, so the contents of its object are ignored, yet the value
    // must still be an object: null, true and [] are refused in the table above.
    auto reply = decodeMessage<ArchiveReply>(R"({"success":{"why":"ignored"},"note":1})");
    EXPECT_EQ(reply, ArchiveReply(ArchiveReply::Success{}));

    auto request = decodeMessage<ArchiveRequest>(
        R"({"version":1,"order":{"info":{"_0":"file:///a"}},"future":[1,2],)" + goodRequestTail + "}");
    EXPECT_EQ(request.order, ArchiveOrder(ArchiveOrder::Info{"/a"}));

    auto entry = decodeMessage<TransferEntry>(R"({"path":"a","isDirectory":false,"size":1,"kind":"file"})");
    EXPECT_EQ(entry, (TransferEntry{"a", false, 1, std::nullopt}));
}

TEST(DecodingRules, AFailureKeyWithoutArgumentsOrNullTextDecodes) {
    // A key with no argument list is a text without arguments; a null key is no key.
    auto keyed = decodeMessage<ArchiveReply>(R"({"failure":{"_0":"读取归档失败。","_1":"读取归档失败。"}})");
    // as() gives a null pointer when the reply holds another case, so the test stops here before
    // the pointer is used.
    ASSERT_NE(keyed.as<ArchiveReply::Failure>(), nullptr);
    EXPECT_EQ(keyed.as<ArchiveReply::Failure>()->text, userText("读取归档失败。"));
    auto plain = decodeMessage<ArchiveReply>(R"({"failure":{"_0":"出错了","_1":null,"_2":null}})");
    // The null key leaves the reply without a text, equal to one built from the message alone. The
    // null argument list does no harm either.
    EXPECT_EQ(plain, ArchiveReply(ArchiveReply::Failure{"出错了"}));
    // The text's message is the finished sentence the reply carries under "_0".
    EXPECT_EQ(userText("无法读取 %1$@：%2$@", "a.zip", 7).message(), "无法读取 a.zip：7");
    // Numbered placeholders choose arguments by position, not by order of appearance: %2$@ comes
    // first and takes 乙, the second argument. "%%" gives one percent sign. This lets a translation
    // change the word order.
    EXPECT_EQ(userText("%2$@ 与 %1$@，100%%", "甲", "乙").message(), "乙 与 甲，100%");
}

TEST(DecodingRules, AbsentAndNullOptionalsAreTheSame) {
    auto withNull =
        decodeMessage<TransferEntry>(R"({"path":"a","isDirectory":false,"size":1,"modified":null})");
    auto without = decodeMessage<TransferEntry>(R"({"path":"a","isDirectory":false,"size":1})");
    EXPECT_EQ(withNull, without);
    EXPECT_FALSE(without.modified.has_value());

    // The three optional fields may be null, but "canSetComment" is required and has to be given.
    auto details = decodeMessage<ArchiveDetails>(
        R"({"encrypted":null,"comment":null,"format":null,"canSetComment":true})");
    EXPECT_EQ(details, (ArchiveDetails{std::nullopt, std::nullopt, std::nullopt, true}));

    // An empty "_0" list decodes as well; the null "_4" becomes an empty volume size, just as if
    // the key were missing.
    auto create = decodeMessage<ArchiveOrder>(
        R"({"create":{"_0":[],"_1":"file:///n.zip","_2":"zip","_3":1,"_4":null,"_5":false}})");
    ASSERT_NE(create.as<ArchiveOrder::Create>(), nullptr);
    EXPECT_FALSE(create.as<ArchiveOrder::Create>()->volumeMB.has_value());
}

TEST(DecodingRules, DatesAreSecondsSince2001AndNegativeBefore) {
    // 1999-12-31 00:00:00 UTC is one year and a day before the reference date.
    double before = referenceDateFromUnix(946598400.0);
    EXPECT_EQ(before, -31708800.0);
    TransferEntry entry{"old.txt", false, 1, before};
    json wire = wireJson(entry);
    EXPECT_EQ(wire["modified"].get<double>(), -31708800.0);
    EXPECT_EQ(decodeMessage<TransferEntry>(wire.dump()), entry);

    // Integers are dates too; a fraction survives the trip exactly.
    EXPECT_EQ(
        *decodeMessage<TransferEntry>(R"({"path":"a","isDirectory":false,"size":1,"modified":0})").modified,
        0.0);
    // The comparison is exact, with no tolerance, so the encoder must write enough digits for the
    // same double to be read back.
    TransferEntry precise{"a", false, 1, 757382400.123456};
    EXPECT_EQ(decodeMessage<TransferEntry>(encodeMessage(precise)), precise);
}

// JSON has no NaN. The JSON library would write null in its place, which reads back as an entry
// without a date, so the encoder has to throw or the loss would go unseen.
TEST(DecodingRules, NonFiniteDatesCannotBeWritten) {
    TransferEntry entry{"a", false, 1, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_THROW(encodeMessage(entry), MessageEncodingError);
}

// The JSON library stores a non-negative integer as unsigned and a negative one as signed, so the
// decoder has to accept both kinds. 9223372036854775807 is the largest value that fits; one more
// is refused in the table above.
TEST(DecodingRules, UnsignedJSONIntegersWithinRangeAreAccepted) {
    auto reply = decodeMessage<ArchiveReply>(R"({"progress":{"_0":"x","_1":9223372036854775807,"_2":-1}})");
    EXPECT_EQ(reply.as<ArchiveReply::Progress>()->done, INT64_MAX);
    EXPECT_EQ(reply.as<ArchiveReply::Progress>()->total, -1);
}

// File names on Linux are bytes and need not be UTF-8. One such name must not stop the whole
// listing, so the bad bytes are replaced. The replacement can't be undone: the decoded reply
// differs from the one encoded.
TEST(EncodingRules, NamesThatAreNotUTF8AreWrittenWithReplacementCharacters) {
    ArchiveReply reply = ArchiveReply::Entries{
        {TransferEntry{"d/caf\xe9.txt", false, 1, {}}, TransferEntry{"\xff\xfe", false, 2, {}}}};
    std::string text;
    ASSERT_NO_THROW(text = encodeMessage(reply));
    auto back = decodeMessage<ArchiveReply>(text);
    const auto& entries = back.as<ArchiveReply::Entries>()->entries;
    ASSERT_EQ(entries.size(), 2u);
    // The byte E9 opens a longer sequence that "." can't continue, so that byte alone is replaced
    // and ".txt" is kept.
    EXPECT_EQ(entries[0].path, "d/caf\xef\xbf\xbd.txt");
    // Neither FF nor FE can occur in UTF-8, and each gets its own replacement character: two bytes
    // in, two characters out.
    EXPECT_EQ(entries[1].path, "\xef\xbf\xbd\xef\xbf\xbd");

    ArchiveReply failure = ArchiveReply::Failure{"bad \xc3 name"};
    EXPECT_EQ(decodeMessage<ArchiveReply>(encodeMessage(failure)).as<ArchiveReply::Failure>()->message,
              "bad \xef\xbf\xbd name");
}

TEST(EncodingRules, URLsWithSpacesAndNonASCIITravelPercentEncoded) {
    ArchiveOrder order = ArchiveOrder::Update{"/home/用户/my docs/a b.zip", {"/home/用户/新 文件.txt"}, {}};
    std::string text = encodeMessage(order);
    // Read as unsigned char because plain char may be signed; a byte such as E7 would then be
    // negative and pass the check below 0x80. The check for spaces also shows that the JSON is
    // written without any between its tokens.
    for (unsigned char c : text) {
        EXPECT_NE(c, ' ') << text;
        EXPECT_LT(c, 0x80) << text;
    }
    EXPECT_NE(text.find("file:///home/%E7%94%A8%E6%88%B7/my%20docs/a%20b.zip"), std::string::npos);
    EXPECT_EQ(decodeMessage<ArchiveOrder>(text), order);
}

// Paths on disk travel as URLs, but names inside an archive don't: they stay ordinary strings,
// spaces and all. Encoding them would change the name that is looked up.
TEST(EncodingRules, MemberNamesStayPlainStrings) {
    ArchiveOrder order = ArchiveOrder::Extract{"/a b.zip", {"文件 1.txt"}, "/o"};
    json wire = wireJson(order);
    EXPECT_EQ(wire["extract"]["_0"], "file:///a%20b.zip");
    EXPECT_EQ(wire["extract"]["_1"][0], "文件 1.txt");
    EXPECT_EQ(decodeMessage<ArchiveOrder>(wire.dump()), order);
}

// The error of fileURLString comes out through encodeMessage, so a relative path is stopped at the
// sender and never becomes a URL that the other side would have to interpret.
TEST(EncodingRules, RelativePathsHaveNoURLForm) {
    EXPECT_THROW(encodeMessage(ArchiveOrder(ArchiveOrder::List{"relative.zip"})), MessageEncodingError);
}

TEST(TransferEntryValue, EqualityAndHashCoverEveryField) {
    TransferEntry base{"a", false, 1, 5.0};
    std::hash<TransferEntry> hash;
    // Each entry differs from base in one field, so an equality that forgot that field would fail
    // on its own row. The last one sets a missing date against a present one.
    for (const TransferEntry& other : {TransferEntry{"b", false, 1, 5.0}, TransferEntry{"a", true, 1, 5.0},
                                       TransferEntry{"a", false, 2, 5.0}, TransferEntry{"a", false, 1, 6.0},
                                       TransferEntry{"a", false, 1, std::nullopt}}) {
        EXPECT_NE(base, other);
    }
    TransferEntry same = base;
    EXPECT_EQ(base, same);
    // Equal entries must hash alike, or a hash container would not find them. Unequal ones may
    // collide, so nothing is asked of their hashes.
    EXPECT_EQ(hash(base), hash(same));
}

}  // namespace
