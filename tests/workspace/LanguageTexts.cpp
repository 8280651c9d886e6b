// The application's own sentences in one interface language (English or
// Traditional Chinese, chosen by the build of this program): texts built
// around a name or a number, count texts with their plural forms, and the
// failures of the app's own file work during an extraction.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <cerrno>
#include <string>

#include "LayoutFixtures.h"
#include "MemberFixtures.h"
#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "platform/TemporaryBase.h"
#include "workspace/extraction/ExtractionFileSystem.h"
#include "workspace/extraction/ExtractionLayout.h"

using namespace halvern;

// Each language's program names its tests after the language (HALVERN_TEXTS_SUITE,
// HALVERN_TEXTS_FIXTURE), so the two programs' tests are told apart.

namespace {

// The build passes the language in as a macro. Any value other than "en" selects the Traditional
// Chinese texts.
const bool english = QStringLiteral(HALVERN_TEXTS_LANGUAGE) == QLatin1String("en");

// The expected text of this program's language.
QString expected(const char* en, const char* zhHant) { return QString::fromUtf8(english ? en : zhHant); }

// Finds Chinese characters through the Unicode script property. It is of use only in the English
// run, where such a character means that a text was left untranslated. The expression is static,
// so it is compiled once.
bool hasHan(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// One text to look up: the key is the Simplified Chinese sentence itself, which the tables map to
// the language of this program. The arguments fill its placeholders in order, or by position where
// the key numbers them.
struct Sentence {
    const char* key;
    QList<FormatArgument> arguments;
    const char* en;
    const char* zhHant;
};

}  // namespace

// The whole sentence is translated with its placeholder inside, because the name may change its
// place: "%@ 副本" becomes "notes copy", and "改用 %@" becomes "Use Files instead".
TEST(HALVERN_TEXTS_SUITE, ANameOrNumberSitsInsideOneSentence) {
    // Arguments are strings for "%@" and a qlonglong for "%lld". Entries without arguments run
    // through the same formatting and must come out unaltered.
    const Sentence sentences[] = {
        {"解压 %@", {"big.tar.xz"}, "Extract big.tar.xz", "解壓縮 big.tar.xz"},
        {"读取压缩包 %@", {"a.zip"}, "Reading a.zip", "讀取壓縮檔 a.zip"},
        {"%@ 压缩包", {"ZIP"}, "ZIP Archive", "ZIP 壓縮檔"},
        {"%@ 副本", {"notes"}, "notes copy", "notes 副本"},
        {"如何处理原压缩包“%@”？",
         {"a.zip"},
         "What should happen to the original archive “a.zip”?",
         "如何處理原壓縮檔“a.zip”？"},
        {"保存会写回 %@，可能影响程序运行或签名。",
         {"app.jar"},
         "Saving writes it back into app.jar, which may affect how the program runs or its signature.",
         "儲存會寫回 app.jar，可能影響程式執行或簽署。"},
        {"本机版本 %@", {"1.2"}, "Version 1.2", "本機版本 1.2"},
        {"移除 %@", {"*.log"}, "Remove *.log", "移除 *.log"},
        {"示例文件，%@", {"Demo"}, "Sample file, Demo", "範例檔案，Demo"},
        {"密钥环错误 %lld", {qlonglong(4)}, "Keyring error 4", "鑰匙圈錯誤 4"},
        {"恢复为 %@", {"Files"}, "Restore Files", "恢復為 Files"},
        {"改用 %@", {"Files"}, "Use Files instead", "改用 Files"},
        {"%1$@，%2$@", {"Format", "ZIP"}, "Format, ZIP", "Format，ZIP"},
        {"无法移除“%1$@”：%2$@",
         {".orvane-save-1", "x"},
         "Could not remove “.orvane-save-1”: x",
         "無法移除「.orvane-save-1」：x"},
        {"创建压缩包失败", {}, "Could Not Create the Archive", "建立壓縮檔失敗"},
        {"分别创建压缩包失败", {}, "Could Not Create the Separate Archives", "分別建立壓縮檔失敗"},
        {"无法在“%1$@”中完成解压：%2$@",
         {"/srv/out", "y"},
         "Could not finish extracting into “/srv/out”: y",
         "無法在「/srv/out」中完成解壓縮：y"},
        {"系统错误 %@", {"EBADF"}, "System error EBADF", "系統錯誤 EBADF"},
    };
    for (const Sentence& s : sentences) {
        SCOPED_TRACE(s.key);
        // The lookup comes first and the arguments go in afterwards, so a file name never becomes
        // part of the key.
        EXPECT_EQ(formatWithArguments(halvernText(QString::fromUtf8(s.key)), s.arguments),
                  expected(s.en, s.zhHant));
    }
    // A folder made for an archive with no usable name of its own.
    EXPECT_EQ(ExtractionLayout::archiveName(QStringLiteral("/x/.tar.gz")),
              expected("Extracted", "解壓縮結果"));
}

// English needs two forms and Traditional Chinese one, yet both go through the same plural lookup
// with the number that decides the form.
TEST(HALVERN_TEXTS_SUITE, CountsTakeTheFormOfTheirNumber) {
    struct Count {
        qlonglong n;
        const char* en;
        const char* zhHant;
    };
    // In English only 1 takes the singular; 0 and 21 take the plural. The last number does not fit
    // in 32 bits, so a narrower integer along the way would print something else.
    const Count items[] = {
        {0, "0 items", "0 個項目"},
        {1, "1 item", "1 個項目"},
        {2, "2 items", "2 個項目"},
        {21, "21 items", "21 個項目"},
        {5000000000LL, "5000000000 items", "5000000000 個項目"},
    };
    for (const Count& c : items) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(halvernPlural(QStringLiteral("%lld 个项目"), c.n), expected(c.en, c.zhHant));
    }
    // The same key with 1 and 3 shows that the noun changes inside a longer sentence, not just in
    // a bare count.
    EXPECT_EQ(halvernPlural(QStringLiteral("已更改 %lld 个系统类型。"), 1),
              expected("Changed 1 system type.", "已更改 1 個系統類型。"));
    EXPECT_EQ(halvernPlural(QStringLiteral("已更改 %lld 个系统类型。"), 3),
              expected("Changed 3 system types.", "已更改 3 個系統類型。"));
    // The form follows the total; both numbers fill the text.
    EXPECT_EQ(halvernPlural(QStringLiteral("已处理 %lld/%lld 个系统类型"), 1, 1, 1),
              expected("Processed 1/1 system type", "已處理 1/1 個系統類型"));
    // The first number chooses the form and the following ones fill the placeholders. With 2, 1, 2
    // the text says "1/2 system types": the plural comes from the total of 2, although the number
    // done is 1.
    EXPECT_EQ(halvernPlural(QStringLiteral("已处理 %lld/%lld 个系统类型"), 2, 1, 2),
              expected("Processed 1/2 system types", "已處理 1/2 個系統類型"));
    // Two counts in one sentence: each its own plural text.
    EXPECT_EQ(
        halvernFormat(QStringLiteral("已检查 %1$@，发现 %2$@"), halvernPlural(QStringLiteral("%lld 项"), 1),
                      halvernPlural(QStringLiteral("%lld 项名称或路径提示"), 0)),
        expected("Checked 1 item; found 0 name or path notes", "已檢查 1 項，發現 0 項名稱或路徑提示"));
    // A count text of another table, keyed by a short ASCII key.
    for (const qlonglong n : {1, 3})
        EXPECT_EQ(
            formatWithArguments(halvernTablePluralText(QStringLiteral("ArchiveBatch"),
                                                       QStringLiteral("originals-detail"), {}, n),
                                {n}),
            n == 1
                ? expected("Move the 1 successfully extracted original archive to the trash? Failed, skipped "
                           "or changed originals are kept.",
                           "是否將成功解壓縮的 1 個原壓縮檔移到垃圾桶？失敗、略過或已變動的原檔將保留。")
                : expected("Move the 3 successfully extracted original archives to the trash? Failed, "
                           "skipped or changed originals are kept.",
                           "是否將成功解壓縮的 3 個原壓縮檔移到垃圾桶？失敗、略過或已變動的原檔將保留。"));
    EXPECT_EQ(halvernPlural(QStringLiteral("此电脑有 %lld 个后缀缺少可单独设置的文件类型。"), 1),
              expected("On this computer 1 suffix has no file type of its own to set.",
                       "此電腦有 1 個副檔名缺少可單獨設定的檔案類型。"));
}

// The error number and the path are passed in directly, so no real failure has to be provoked and
// "/srv/out" need not exist.
TEST(HALVERN_TEXTS_SUITE, FileSystemFailuresNameOnlyTheFolderTheUserKnows) {
    const QString destination = QStringLiteral("/srv/out");
    struct Failure {
        int error;
        QString path;
        const char* en;
        const char* zhHant;
    };
    // The paths lie inside hidden work folders, at different depths, and the message must cut them
    // back to the destination. In the EIO row one work folder sits within another, and both have
    // to go. A path below the temporary base has no folder the user chose, so its sentence names
    // none. EBADF has no wording of its own here and appears by its symbol.
    const Failure failures[] = {
        {ENOSPC, destination + QStringLiteral("/.orv-export-0A1B/raw/a.txt"),
         "Could not finish extracting into “/srv/out”: No space left on the device",
         "無法在「/srv/out」中完成解壓縮：裝置上沒有剩餘空間"},
        {EACCES, destination + QStringLiteral("/.tessiva-batch-9F/output"),
         "Could not finish extracting into “/srv/out”: Permission denied",
         "無法在「/srv/out」中完成解壓縮：權限不足"},
        {EIO,
         destination + QStringLiteral("/.tessiva-batch-9F/output/") +
             QLatin1String(ExtractionLayout::stagePrefix) + QStringLiteral("0C/raw"),
         "Could not finish extracting into “/srv/out”: Input/output error",
         "無法在「/srv/out」中完成解壓縮：輸入/輸出錯誤"},
        {EROFS, destination + QStringLiteral("/.orvwork-77/x"),
         "Could not finish extracting into “/srv/out”: Read-only file system",
         "無法在「/srv/out」中完成解壓縮：唯讀檔案系統"},
        {ENAMETOOLONG, temporaryBase() + QStringLiteral("/clip/raw"),
         "Could not finish extracting: File name too long", "無法完成解壓縮：檔名過長"},
        {EEXIST, destination, "Could not finish extracting into “/srv/out”: File exists",
         "無法在「/srv/out」中完成解壓縮：檔案已存在"},
        {EBADF, destination, "Could not finish extracting into “/srv/out”: System error EBADF",
         "無法在「/srv/out」中完成解壓縮：系統錯誤 EBADF"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.path.toStdString());
        const std::string text =
            layout::failureOf([&] { ExtractionFiles::throwSystemError(f.error, f.path); });
        EXPECT_EQ(QString::fromStdString(text), expected(f.en, f.zhHant));
    }
}

namespace {

// Adds a small archive to the model fixture, so that the refusals below come from a real
// extraction and not from a made-up error number.
class HALVERN_TEXTS_FIXTURE : public members::MemberModelTest {
protected:
    void SetUp() override {
        // The base set-up comes first, as the archive is built in the folder the base fixture
        // provides.
        MemberModelTest::SetUp();
        zip = layout::makeArchive(dir.path(), "photos.zip", {layout::file("a.txt", "a")});
    }
    QString zip;
};

}  // namespace

TEST_F(HALVERN_TEXTS_FIXTURE, ADestinationTheSystemRefusesReadsInTheInterfaceLanguage) {
    ASSERT_TRUE(loadAndWait(zip));
    // Two kinds of unusable destination: one that is not there at all and one whose name belongs
    // to a regular file.
    const QString missing = QDir(dir.path()).filePath("missing");
    const QString plain = QDir(dir.path()).filePath("plain");
    layout::writeFile(plain, "a file where a folder should be");
    struct Destination {
        QString path;
        const char* en;
        const char* zhHant;
    };
    const Destination destinations[] = {
        {missing, "No such file or folder", "沒有此檔案或資料夾"},
        {plain, "Not a folder", "不是資料夾"},
    };
    for (const Destination& d : destinations) {
        SCOPED_TRACE(d.path.toStdString());
        // Emptied for each destination, so that the check for a single error sees this run's
        // errors only.
        services.errors.clear();
        model.extract(false, d.path);
        // The extraction's result is read only once the model is idle again; before that the error
        // may not have been reported yet.
        ASSERT_TRUE(idle());
        ASSERT_EQ(services.errors.size(), 1u) << errorsText().toStdString();
        const auto& [title, message] = services.errors.front();
        EXPECT_EQ(title, expected("Extract photos.zip Failed", "解壓縮 photos.zip失敗"));
        // Both parts go into one arg() call, which fills the places in a single pass, so a "%1" or
        // "%2" inside the path would not be filled a second time.
        EXPECT_EQ(message, (english ? QStringLiteral("Could not finish extracting into “%1”: %2")
                                    : QStringLiteral("無法在「%1」中完成解壓縮：%2"))
                               .arg(d.path, expected(d.en, d.zhHant)));
        // Limited to English because the Traditional Chinese texts consist of Han characters
        // anyway.
        if (english) {
            EXPECT_FALSE(hasHan(title)) << title.toStdString();
            EXPECT_FALSE(hasHan(message)) << message.toStdString();
        }
        // Neither the work folder's prefix nor the temporary base may reach the user, who knows
        // only the destination.
        EXPECT_FALSE(message.contains(QLatin1String(ExtractionLayout::stagePrefix)));
        EXPECT_FALSE(message.contains(temporaryBase()));
    }
    // The refusals leave the disk as it was: the missing folder is not created, and the plain file
    // is neither removed nor turned into a folder.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(QFileInfo(plain).isFile());
}
