/*
 * Checks how the output and exit status of a failed archive tool become the one message shown to
 * the user. The table and the tests below it hand fixed text to toolErrorText, stripProgressNoise
 * and isPasswordFailure, so they start no process. The LiveErrorMapping tests run real processes
 * through command and read the reason of the EngineFailure it throws, which takes the same mapping
 * from end to end. They also check that a failed run leaves nothing behind in the private
 * temporary directory.
 */
#include <gtest/gtest.h>

#include "RunnerTestSupport.h"
#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/tools/ArchiveEngineRunner.h"

namespace {

namespace Engine = tessiva::ArchiveEngine;
using runner_test::PrivateTemporary;

// Expected values refer to the shared constant, so rewording the message does not break these
// tests.
const std::string passwordMessage = tessiva::passwordFailureMessage;

// Repeats a whole string, which the fill constructor of std::string cannot do for a character of
// several bytes: three times "汉" is 9 bytes but 3 characters.
std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// What 7zz -bsp2 draws and erases for one progress update.
std::string progressFrame(const std::string& shown) {
    // A backspace only moves the cursor, so blanks must overwrite the text and a second run of
    // backspaces returns to the start. "50%" therefore becomes 3 characters, 3 backspaces, 3
    // blanks and 3 backspaces, 12 bytes in all.
    const std::string back(shown.size(), '\b');
    return shown + back + std::string(shown.size(), ' ') + back;
}

// One call of toolErrorText and the message it must give. The name also becomes part of the test
// name, so it has to be unique and hold only letters, digits and underscores.
struct MappingCase {
    const char* name;
    std::string tool;
    std::vector<std::string> args;
    std::string text;
    int status;
    // When true, tar status lines such as "In: 3 files" are dropped from the text; when false they
    // stay, because they may be real output.
    bool tarStatus;
    // Tells of a password prompt that is not in the text itself. It turns a bare "Break signaled"
    // into a password failure.
    bool promptSeen;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MappingCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class ToolErrorMappingTable : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ToolErrorMappingTable, ChoosesTheMessage) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(Engine::toolErrorText(c.tool, c.args, c.text, c.status, c.tarStatus, c.promptSeen).message(),
              c.expected);
}

// Other errors read as tool file name, blank, first argument, full-width colon and trimmed text:
// "/usr/bin/7zz" with "x" gives "7zz x：". Without arguments the blank stays, as in "7zz ：boom".
// Text that is empty after trimming, where U+3000 counts as blank too, gives the general message
// with the exit status, such as 7. Password phrases win over all of this, but the mere word in a
// member name does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolErrorMappingTable,
    ::testing::Values(
        MappingCase{"SevenWrongPassword",
                    "/usr/bin/7zz",
                    {"x"},
                    "\nERROR: Wrong password : a.txt\n",
                    2,
                    false,
                    false,
                    passwordMessage},
        MappingCase{"SevenEncryptedHeaders",
                    "/usr/bin/7zz",
                    {"l"},
                    "ERROR: he.7z : Cannot open encrypted archive. Wrong password?\n\nERRORS:\nHeaders Error",
                    2,
                    false,
                    false,
                    passwordMessage},
        MappingCase{"BreakAfterPromptInText",
                    "/usr/bin/7zz",
                    {"x"},
                    "Enter password (will not be echoed):\nBreak signaled",
                    255,
                    false,
                    false,
                    passwordMessage},
        MappingCase{"BreakWithPromptSeenElsewhere",
                    "/usr/bin/7zz",
                    {"x"},
                    "\n\nBreak signaled\n",
                    255,
                    false,
                    true,
                    passwordMessage},
        MappingCase{"BreakWithoutPromptIsNoPasswordFailure",
                    "/usr/bin/7zz",
                    {"x"},
                    "\n\nBreak signaled\n",
                    255,
                    false,
                    false,
                    "7zz x：Break signaled"},
        MappingCase{
            "LibraryIncorrectPassphrase",
            "/usr/bin/bsdtar",
            {"-xf"},
            "a.txt: Incorrect passphrase: Unknown error -1\nbsdtar: Error exit delayed from previous errors.",
            1,
            false,
            false,
            passwordMessage},
        MappingCase{"LibraryPassphraseRequired",
                    "/usr/bin/bsdtar",
                    {"-xf"},
                    "a.txt: Passphrase required for this entry",
                    1,
                    false,
                    false,
                    passwordMessage},
        MappingCase{"MemberNamedPasswordKeepsTheRealError",
                    "/usr/bin/7zz",
                    {"x"},
                    "ERROR: Data Error : secrets/password.txt",
                    2,
                    false,
                    false,
                    "7zz x：ERROR: Data Error : secrets/password.txt"},
        MappingCase{"UpperCasePasswordWordIsNoPasswordFailure",
                    "/usr/bin/bsdtar",
                    {"-xf"},
                    "bsdtar: PASSWORD.DOC: Cannot extract through symlink",
                    1,
                    false,
                    false,
                    "bsdtar -xf：bsdtar: PASSWORD.DOC: Cannot extract through symlink"},
        MappingCase{"OtherText",
                    "/usr/bin/7zz",
                    {"t"},
                    "  ERROR: CRC Failed : r.bin \n",
                    2,
                    false,
                    false,
                    "7zz t：ERROR: CRC Failed : r.bin"},
        MappingCase{"EmptyArgumentsKeepTheBlank", "/usr/bin/7zz", {}, "boom", 2, false, false, "7zz ：boom"},
        MappingCase{
            "EmptyText", "/usr/bin/7zz", {"x"}, "", 2, false, false, "归档操作失败（2），请确认格式和口令。"},
        MappingCase{"BlankTextIsEmpty",
                    "/usr/bin/7zz",
                    {"x"},
                    " \n\t\r\n\u3000",
                    7,
                    false,
                    false,
                    "归档操作失败（7），请确认格式和口令。"},
        MappingCase{"TarStatusLinesDropped",
                    "/usr/bin/bsdtar",
                    {"-cf"},
                    "In: 2 files, 10 bytes\nCurrent: a (1/2 bytes)\nbsdtar: a: Cannot stat\nIn: 3 files",
                    1,
                    true,
                    false,
                    "bsdtar -cf：bsdtar: a: Cannot stat"},
        MappingCase{"TarStatusLinesKeptWithoutStatus",
                    "/usr/bin/bsdtar",
                    {"-cf"},
                    "In: 2 files\nbsdtar: failed",
                    1,
                    false,
                    false,
                    "bsdtar -cf：In: 2 files\nbsdtar: failed"},
        MappingCase{"InvalidBytesReplaced",
                    "/usr/bin/7zz",
                    {"x"},
                    "ERROR: \xff.bin",
                    2,
                    false,
                    false,
                    "7zz x：ERROR: \xEF\xBF\xBD.bin"}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

// The limit counts characters, not bytes, and leaves out the "7zz t：" in front: 1300 times "汉" is
// 3900 bytes and is cut to 1200 characters, 3600 bytes. Nothing marks the cut.
TEST(ToolErrorMapping, LongTextIsCutAfter1200Characters) {
    const std::string text = repeat("汉", 1300);
    EXPECT_EQ(Engine::toolErrorText("/usr/bin/7zz", {"t"}, text, 2, false).message(),
              "7zz t：" + repeat("汉", 1200));
    // Text of exactly the limit stays whole, which pins the boundary against an error by one.
    const std::string exact = repeat("a", 1200);
    EXPECT_EQ(Engine::toolErrorText("/usr/bin/7zz", {"t"}, exact, 2, false).message(), "7zz t：" + exact);
}

// The real "ERROR:" of a -bsp2 run can come after far more than 1,200 characters of
// progress drawing; only what is left on screen counts.
TEST(ToolErrorMapping, ProgressNoiseIsRemovedBeforeTheMessage) {
    // The 200 frames of 60 or 64 bytes make over 12,000 bytes before the error, so cutting to 1200
    // characters before stripping would lose the "ERROR:" line. One more frame follows the error,
    // to cover drawing on both sides.
    std::string noise = progressFrame("  0M Scan");
    for (int i = 0; i < 200; ++i) noise += progressFrame(" " + std::to_string(i % 100) + "% 2 + big.bin");
    const std::string text = noise + "ERROR: CRC Failed : big.bin\n" + progressFrame("100% T big.bin");
    ASSERT_GT(text.size(), 5000u);
    EXPECT_EQ(Engine::toolErrorText("/usr/bin/7zz", {"t"}, text, 2, false).message(),
              "7zz t：ERROR: CRC Failed : big.bin");
    // The password phrase must be recognized behind the same drawing.
    EXPECT_EQ(
        Engine::toolErrorText("/usr/bin/7zz", {"t"}, noise + "ERROR: Wrong password : a.txt\n", 2, false)
            .message(),
        passwordMessage);
}

TEST(StripProgressNoise, RecordedStandardError) {
    // 7zz 26.02 "t -bsp2" with wrong answers on standard input.
    const std::string recorded =
        "  0M Scan\b\b\b\b\b\b\b\b\b         \b\b\b\b\b\b\b\b\b  0%\b\b\b\b    \b\b\b\bERROR: Wrong password "
        ": a.txt\n"
        "  0% T a.txt\b\b\b\b\b\b\b\b\b\b\b\b            \b\b\b\b\b\b\b\b\b\b\b\bERROR: Wrong password : "
        "big.bin\n"
        "100% T big.bin\b\b\b\b\b\b\b\b\b\b\b\b\b\b              \b\b\b\b\b\b\b\b\b\b\b\b\b\b";
    // Each frame is erased before the next text, so "ERROR:" lands at the start of its line. The
    // last frame leaves only blanks, and these go together with the line break before them.
    EXPECT_EQ(Engine::stripProgressNoise(recorded),
              "ERROR: Wrong password : a.txt\nERROR: Wrong password : big.bin");
}

TEST(StripProgressNoise, LeavesOtherTextAlone) {
    // A percentage in the middle of a line is no progress drawing, and the blank line between two
    // texts is kept.
    EXPECT_EQ(Engine::stripProgressNoise("ERROR: 50% off.txt : Data Error\n\nSub items Errors: 1"),
              "ERROR: 50% off.txt : Data Error\n\nSub items Errors: 1");
    // A carriage return goes back to the first column without erasing: "c" replaces "a" and "b"
    // stays.
    EXPECT_EQ(Engine::stripProgressNoise("ab\rc"), "cb");
    // A line that begins with a percentage is dropped even when it was never erased.
    EXPECT_EQ(Engine::stripProgressNoise(" 42% 7 + 漢字.txt\nERROR: x"), "ERROR: x");
}

TEST(PasswordFailure, OnlyTheToolsOwnPhrases) {
    EXPECT_TRUE(Engine::isPasswordFailure("ERROR: Wrong password : a"));
    EXPECT_TRUE(Engine::isPasswordFailure("Cannot open encrypted archive. Wrong password?"));
    EXPECT_TRUE(Engine::isPasswordFailure("Incorrect passphrase"));
    EXPECT_TRUE(Engine::isPasswordFailure("Passphrase required for this entry"));
    // The second argument says that a prompt was seen; the break alone does not prove a password
    // problem.
    EXPECT_TRUE(Engine::isPasswordFailure("Break signaled", true));
    EXPECT_FALSE(Engine::isPasswordFailure("Break signaled\nEnter password"));
    EXPECT_FALSE(Engine::isPasswordFailure("cannot open password.txt"));
    // Matching is case-sensitive, so this differs from the phrase "Wrong password".
    EXPECT_FALSE(Engine::isPasswordFailure("wrong PASSWORD"));
    EXPECT_FALSE(Engine::isPasswordFailure(""));
}

class LiveErrorMapping : public PrivateTemporary {};

TEST_F(LiveErrorMapping, ToolTextBecomesTheMessage) {
    try {
        // The text holds the word "password" only as part of a file name, so it must come through
        // unchanged.
        Engine::command("/bin/sh", {"-c", "echo 'cannot read password.txt' >&2; exit 1"});
        FAIL() << "no failure";
    } catch (const tessiva::EngineFailure& failure) {
        EXPECT_EQ(failure.reason(), "sh -c：cannot read password.txt");
    }
    try {
        // A silent failure leaves nothing but the exit status to report, as in the EmptyText case.
        Engine::command("/bin/sh", {"-c", "exit 2"});
        FAIL() << "no failure";
    } catch (const tessiva::EngineFailure& failure) {
        EXPECT_EQ(failure.reason(), "归档操作失败（2），请确认格式和口令。");
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(LiveErrorMapping, DamagedArchiveTestedWithProgress) {
    const auto data = scratch_ / "r.bin";
    {
        std::string bytes(1500000, '\0');
        uint32_t state = 12345;
        // Unsigned arithmetic wraps, so the same bytes come out on each run. They hardly compress,
        // which keeps the archive well above the offsets damaged below.
        for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        runner_test::writeText(data, bytes);
    }
    const auto archive = scratch_ / "r.7z";
    Engine::command(Engine::seven(), {"a", "-mx=1", archive.string(), data.string()});
    std::string bytes = runner_test::readFile(archive);
    // Flipping all bits changes each of the 100 bytes for certain and keeps the file length. The
    // place lies in the packed data, far from the headers at both ends of a 7z file, so the
    // archive still opens and fails only when its data is tested.
    for (size_t i = 500000; i < 500100; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xff);
    runner_test::writeText(archive, bytes);

    std::vector<int64_t> reports;
    const tessiva::ArchiveEngine::ProgressCallback progress = [&](const std::string& label, int64_t done,
                                                                  int64_t total) {
        EXPECT_EQ(label, "处理归档");
        EXPECT_EQ(total, 100);
        reports.push_back(done);
    };
    try {
        // The callback reaches command through the progress context and not as an argument.
        Engine::progressContext().withValue(progress, [&] {
            Engine::command(Engine::seven(), {"t", archive.string()});
        });
        FAIL() << "damaged archive passed";
    } catch (const tessiva::EngineFailure& failure) {
        const std::string reason = failure.reason();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(reason.rfind("7zz t：ERROR", 0), 0u) << reason;
        // Neither a backspace nor a percent sign may remain, or progress drawing has leaked into
        // the message.
        EXPECT_EQ(reason.find('\b'), std::string::npos);
        EXPECT_EQ(reason.find('%'), std::string::npos) << reason;
    }
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
