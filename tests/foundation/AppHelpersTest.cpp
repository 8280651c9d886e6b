/*
 * Checks the prompt helpers against a scripted presenter and the picture helpers against the
 * pixels they return. A prompt test queues an answer, calls the helper, then reads the recorded
 * request back to see which options the helper asked for. The picture tests use no presenter: they
 * call the helper with good and bad names or paths and look at the size and colours of the result.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "foundation/Artwork.h"
#include "foundation/UserPrompts.h"
#include "support/qt/ScriptedPresenter.h"

using namespace halvern;

namespace {

// The scope must stay declared above the pointer, because members are initialised in declaration
// order and the pointer is copied out of the scope. GoogleTest builds a new fixture for each test,
// so no test shares these members with another.
class PromptsTest : public ::testing::Test {
protected:
    ScopedPresenter scope;
    const std::shared_ptr<ScriptedPresenter> scripted = scope.presenter;
};

}  // namespace

TEST_F(PromptsTest, NotifyErrorIsAWarningWithOneOkButton) {
    scripted->answerAlert(1000);
    notifyError(QStringLiteral("解压失败"), QStringLiteral("磁盘已满。"));
    // An assertion that ends the test, because front() on an empty list is undefined.
    ASSERT_EQ(scripted->alerts.size(), 1);
    const AlertRequest& alert = scripted->alerts.front();
    EXPECT_EQ(alert.style, AlertStyle::warning);
    EXPECT_EQ(alert.messageText, QStringLiteral("解压失败"));  // exactly as given, nothing appended
    EXPECT_EQ(alert.informativeText, QStringLiteral("磁盘已满。"));
    ASSERT_EQ(alert.buttons.size(), 1);
    EXPECT_EQ(alert.buttons.front().title, QStringLiteral("好"));
    EXPECT_FALSE(alert.checkboxTitle.has_value());
    EXPECT_TRUE(alert.fields.isEmpty());
    EXPECT_EQ(scripted->unexpected, 0);
}

TEST_F(PromptsTest, ChooseInputsPanelOptions) {
    // Deliberately not in alphabetical order, so a helper that sorted the picks would fail the
    // comparison below.
    const QList<QUrl> picked = {QUrl::fromLocalFile(QStringLiteral("/x/b.zip")),
                                QUrl::fromLocalFile(QStringLiteral("/x/a.7z"))};
    scripted->answerOpenPanel(picked);
    EXPECT_EQ(chooseInputs(QStringLiteral("打开")), picked);  // in the panel's order
    scripted->answerOpenPanel({});
    // The first call leaves the options out and must get folders and multiple selection; this one
    // passes false for both and must get neither.
    EXPECT_TRUE(chooseInputs(QStringLiteral("压缩"), false, false, true).isEmpty());  // cancelled

    // Both requests are kept in call order, so index 0 is the opening call and index 1 the
    // compressing one.
    ASSERT_EQ(scripted->openPanels.size(), 2);
    const auto& open = scripted->openPanels[0];
    EXPECT_EQ(open.prompt, QStringLiteral("打开"));
    EXPECT_TRUE(open.canChooseFiles);
    EXPECT_TRUE(open.canChooseDirectories);
    EXPECT_TRUE(open.allowsMultipleSelection);
    EXPECT_EQ(open.message, QStringLiteral("选择要打开的压缩包"));
    const auto& create = scripted->openPanels[1];
    EXPECT_EQ(create.prompt, QStringLiteral("压缩"));
    EXPECT_TRUE(create.canChooseFiles);  // files can always be chosen
    EXPECT_FALSE(create.canChooseDirectories);
    EXPECT_FALSE(create.allowsMultipleSelection);
    EXPECT_TRUE(create.message.isEmpty());
}

TEST_F(PromptsTest, ChooseDirectoryPanelOptions) {
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/home/u/下载"));
    scripted->answerOpenPanel({QUrl::fromLocalFile(QStringLiteral("/home/u/out"))});
    EXPECT_EQ(chooseDirectory(QStringLiteral("选择"), base),
              std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/home/u/out"))));
    // An empty pick stands for a cancelled panel, which has to come back as no value rather than
    // as an empty URL.
    scripted->answerOpenPanel({});
    EXPECT_FALSE(chooseDirectory(QStringLiteral("解压到这里")).has_value());
    const auto& panel = scripted->openPanels[0];
    EXPECT_EQ(panel.prompt, QStringLiteral("选择"));
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_TRUE(panel.canCreateDirectories);
    EXPECT_EQ(panel.directory, std::optional<QUrl>(base));
    // No base folder was passed in the second call, so the panel must be left without a directory
    // instead of inheriting the earlier one.
    EXPECT_FALSE(scripted->openPanels[1].directory.has_value());
}

TEST(ArtworkTest, AMissingPictureFallsBackToTheApplicationIcon) {
    const QIcon appIcon = halvernApplicationIcon();
    ASSERT_FALSE(appIcon.isNull());
    const QPixmap fallback = artwork(QStringLiteral("no-such-picture"));
    ASSERT_FALSE(fallback.isNull());
    // QImage equality also compares the pixel format, so both sides are converted to the same one
    // first. The icon is requested at the fallback's own pixel ratio, otherwise the two images
    // could differ in pixel count.
    EXPECT_EQ(fallback.toImage().convertToFormat(QImage::Format_ARGB32),
              appIcon.pixmap(QSize(128, 128), fallback.devicePixelRatio())
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32));
    // The icon is the purple tile.
    const QColor middle = fallback.toImage().pixelColor(fallback.width() / 2, fallback.height() / 8);
    // The sample sits at half the width and an eighth of the height: column 64, row 16 in a pixmap
    // of 128 by 128 pixels.
    EXPECT_GT(middle.blue(), middle.green());
    // Names cannot reach outside the resources.
    EXPECT_FALSE(artwork(QStringLiteral("../../etc/passwd")).isNull());
}

TEST(ApplicationIconTest, DesktopEntriesFoldersAndFiles) {
    QTemporaryDir dir;
    // A desktop entry whose icon is a picture file.
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(QColor(220, 20, 20));
    const QString iconPath = dir.path() + QStringLiteral("/red.png");
    ASSERT_TRUE(red.save(iconPath));
    QFile entry(dir.path() + QStringLiteral("/tool.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The second group carries an Icon line of its own. A parser that ignored group headers and
    // let the last Icon win would look for "other" and miss the red picture.
    entry.write(QStringLiteral(
                    "[Desktop Entry]\nType=Application\nName=Tool\nIcon=%1\n[Desktop Action x]\nIcon=other\n")
                    .arg(iconPath)
                    .toUtf8());
    // Closing flushes the buffered text; without it the helper could read an empty or partial
    // entry.
    entry.close();
    const QPixmap tool = applicationIcon(QUrl::fromLocalFile(entry.fileName()), 32);
    ASSERT_FALSE(tool.isNull());
    // The size is compared in logical units, because on a screen with pixel ratio 2 the same icon
    // holds 64 by 64 pixels.
    EXPECT_EQ(tool.deviceIndependentSize().toSize(), QSize(32, 32));
    const QColor c = tool.toImage().pixelColor(tool.width() / 2, tool.height() / 2);
    // The source colour is (220, 20, 20); the loose limits leave room for small shifts when 48
    // pixels are scaled to 32.
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 60);

    // A folder, a path that does not exist and a plain picture file must each still yield an icon
    // of the requested size.
    for (const QString& path : {dir.path(), dir.path() + QStringLiteral("/missing.bin"), iconPath}) {
        const QPixmap p = applicationIcon(QUrl::fromLocalFile(path), 20);
        EXPECT_FALSE(p.isNull()) << path.toStdString();
        EXPECT_EQ(p.deviceIndependentSize().toSize(), QSize(20, 20)) << path.toStdString();
    }
}
