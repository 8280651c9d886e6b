// The one wording of the worker's texts, in the source language this program runs in.
#include <gtest/gtest.h>

#include <system_error>

#include "foundation/WorkerText.h"
#include "handoff/HalvernSelection.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveReply.h"

using namespace halvern;
using tessiva::ArchiveIPCError;
using tessiva::userText;

TEST(WorkerTextTest, AKeyIsFilledWithItsArgumentsDrawnAsNames) {
    // A name's bidirectional override and line break are drawn as spaces, as every name is.
    EXPECT_EQ(wordedText(userText("归档包含不安全的路径：%@", "c:\u202Ex\ny")),
              QStringLiteral("归档包含不安全的路径：c: x y"));
    // Numbered places choose their argument by position: 1 is the volume's name, 2 the reason.
    EXPECT_EQ(wordedText(userText("无法读取分卷 %1$@：%2$@", "a.7z.002", "Permission denied")),
              QStringLiteral("无法读取分卷 a.7z.002：Permission denied"));
    // A number fills the same kind of place as a string and is written in decimal.
    EXPECT_EQ(wordedText(userText("归档操作失败（%@），请确认格式和口令。", 2)),
              QStringLiteral("归档操作失败（2），请确认格式和口令。"));
}

TEST(WorkerTextTest, ErrorsAreWordedByTheirKeyOrShownAsTheyCame) {
    // Errors are held as exception pointers, so one table can mix types and include a null one. In
    // the first row the plain text and the key differ, and the key's wording must win.
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString shown;
    } cases[] = {
        {"a key", std::make_exception_ptr(ArchiveIPCError("不是这句", userText("归档含有空文件名。"))),
         QStringLiteral("归档含有空文件名。")},
        {"a hand-off text",
         std::make_exception_ptr(HalvernSelection::HandoffError(2, userText("无法创建文件管理器请求。"))),
         QStringLiteral("无法创建文件管理器请求。")},
        {"no key", std::make_exception_ptr(ArchiveIPCError("7zz t：ERROR: x")),
         QStringLiteral("7zz t：ERROR: x")},
        // A worker that sends no key still has its refusals of an item worded by their texts.
        {"an older worker's refusal", std::make_exception_ptr(ArchiveIPCError("这是文件夹，不是压缩包：box")),
         QStringLiteral("这是文件夹，不是压缩包：box")},
        {"another error", std::make_exception_ptr(std::runtime_error("plain")), QStringLiteral("plain")},
        {"nothing", std::exception_ptr(), QString()},
    };
    // EXPECT with the row's name lets the remaining rows run after a failure and tells which one
    // failed.
    for (const Case& c : cases) EXPECT_EQ(errorDescription(c.error), c.shown) << c.name;
}

// The key decides, not the sentence an error shows.
TEST(WorkerTextTest, DecisionsAreTakenOnTheKeyAlone) {
    const auto password = [](std::exception_ptr error) {
        return hasTextKey(error, tessiva::passwordFailureMessage);
    };
    EXPECT_TRUE(
        password(std::make_exception_ptr(ArchiveIPCError(userText(tessiva::passwordFailureMessage)))));
    // The same sentence as plain text carries no key, so it does not count as a password failure,
    // whichever exception type holds it.
    EXPECT_FALSE(password(std::make_exception_ptr(ArchiveIPCError(tessiva::passwordFailureMessage))));
    EXPECT_FALSE(password(std::make_exception_ptr(std::runtime_error(tessiva::passwordFailureMessage))));
    // Having a key is not enough; it must be the one asked for.
    EXPECT_FALSE(password(std::make_exception_ptr(ArchiveIPCError(userText("读取归档失败。")))));
    // A null pointer holds no error and must answer false instead of being rethrown.
    EXPECT_FALSE(password(std::exception_ptr()));
}
