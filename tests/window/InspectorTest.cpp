// The inspector: what it says about the archive and about one member.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "WindowFixtures.h"
#include "foundation/ByteLabel.h"
#include "foundation/HalvernAppearance.h"
#include "window/InspectorPane.h"
#include "window/WorkspaceMiniLayout.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

using Badge = InspectorDescription::Badge;
using Colour = InspectorDescription::BadgeColour;

// Returns the value of the first row with this label. The placeholder for a missing row differs
// from an empty value, so a test can also assert that a row is not there, as the PDF case does for
// the item count.
QString row(const InspectorDescription& d, const QString& label) {
    for (const auto& r : d.rows)
        if (r.label == label) return r.value;
    return QStringLiteral("<absent>");
}

// One archive on disk and the model that has it open. The constructor can't use ASSERT macros,
// which return from a void function, so it records the outcome in `loaded` and each test asserts
// that first. The model is declared after the folder and is therefore destroyed before it, while
// the archive's directory still exists.
struct Loaded {
    QTemporaryDir folder;
    QString archive;
    WorkspaceModel model;
    bool loaded = false;
    explicit Loaded(const QString& name = QStringLiteral("notes.zip")) {
        archive = windowtest::makeArchive(folder.path(), name,
                                          {{QStringLiteral("docs/readme.txt"), "hello world"},
                                           {QStringLiteral("docs/guide.pdf"), "%PDF-1.4 nothing"},
                                           {QStringLiteral("docs/img/"), {}},
                                           {QStringLiteral("top.txt"), "x"}});
        // Both conditions must hold: the archive opens, and then the model's optional details
        // arrive. The && skips the second wait when loading has already failed.
        loaded = windowtest::loadArchive(model, archive) &&
                 windowtest::waitFor([&] { return model.details().has_value(); }, 20000);
    }
};

}  // namespace

TEST(InspectorTest, WithoutASingleMemberThePaneDescribesTheArchive) {
    Loaded l;
    ASSERT_TRUE(l.loaded);
    // Nothing selected, two members selected, and one path that names no member: all three must
    // fall back to describing the archive itself.
    for (const QSet<QString>& selection :
         {QSet<QString>{}, QSet<QString>{QStringLiteral("top.txt"), QStringLiteral("docs")},
          QSet<QString>{QStringLiteral("gone")}}) {
        l.model.setSelected(selection);
        const auto d = InspectorDescription::of(l.model);
        EXPECT_FALSE(d.member);
        EXPECT_EQ(d.heading, QStringLiteral("压缩包详情"));
        EXPECT_EQ(d.previewHeight, 162);
        EXPECT_EQ(d.name, QStringLiteral("notes.zip"));
        EXPECT_EQ(d.kind, QStringLiteral("ZIP 压缩包"));
        // The badges are compared as a vector, so their order counts as well as their text and
        // colour.
        EXPECT_EQ(d.badges, (std::vector<Badge>{{QStringLiteral("可编辑"), Colour::purple},
                                                {QStringLiteral("自动回写"), Colour::green}}));
        // The expected text goes through the same byteLabel() as the real size on disk, so this
        // checks which size is shown and leaves the number format open.
        EXPECT_EQ(row(d, QStringLiteral("大小")), byteLabel(QFileInfo(l.archive).size()));
        EXPECT_EQ(row(d, QStringLiteral("项目")), QString::number(l.model.memberCount()));
        EXPECT_EQ(row(d, QStringLiteral("加密")), QStringLiteral("否"));
        EXPECT_EQ(row(d, QStringLiteral("修改日期")), dateLabel(QFileInfo(l.archive).lastModified()));
        EXPECT_TRUE(d.comment.isEmpty());
    }
}

TEST(InspectorTest, AFolderAndAFileAreDescribedByTheirOwnRows) {
    Loaded l;
    ASSERT_TRUE(l.loaded);
    l.model.setSelected({QStringLiteral("docs")});
    auto d = InspectorDescription::of(l.model);
    EXPECT_TRUE(d.member);
    EXPECT_EQ(d.heading, QStringLiteral("项目详情"));
    EXPECT_EQ(d.previewHeight, 306);
    EXPECT_EQ(d.kind, QStringLiteral("文件夹"));
    EXPECT_TRUE(d.badges.empty());
    EXPECT_EQ(row(d, QStringLiteral("原始大小")), QStringLiteral("—"));
    // The folder holds readme.txt, guide.pdf and the empty folder img, which counts as an item
    // too, giving 3; top.txt lies outside it.
    EXPECT_EQ(row(d, QStringLiteral("项目")), QStringLiteral("3"));
    EXPECT_EQ(row(d, QStringLiteral("加密")), QStringLiteral("否"));

    l.model.setSelected({QStringLiteral("docs/guide.pdf")});
    d = InspectorDescription::of(l.model);
    EXPECT_EQ(d.name, QStringLiteral("guide.pdf"));
    // The expected kind is read from Qt's MIME database, because its wording depends on the
    // system's language and type definitions.
    EXPECT_EQ(d.kind, QMimeDatabase().mimeTypeForName(QStringLiteral("application/pdf")).comment());
    // "%PDF-1.4 nothing" is 8 + 1 + 7 = 16 bytes long.
    EXPECT_EQ(row(d, QStringLiteral("原始大小")), byteLabel(16));
    EXPECT_EQ(row(d, QStringLiteral("项目")), QStringLiteral("<absent>"));
    const ArchiveNode* node = l.model.activeNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(row(d, QStringLiteral("修改日期")), dateLabel(node->modifiedDate()));
    // dateLabel() gives a dash for an invalid date, so the comparison above would also pass if the
    // node had no date at all. This line rules that out.
    EXPECT_NE(row(d, QStringLiteral("修改日期")), QStringLiteral("—"));
}

TEST(InspectorTest, AFileOfAnUnknownTypeIsAFile) {
    WorkspaceModel model;
    QTemporaryDir folder;
    const QString archive = windowtest::makeArchive(folder.path(), QStringLiteral("odd.zip"),
                                                    {{QStringLiteral("blob.qqqzz"), "?"}});
    ASSERT_TRUE(windowtest::loadArchive(model, archive));
    model.setSelected({QStringLiteral("blob.qqqzz")});
    EXPECT_EQ(InspectorDescription::of(model).kind, QStringLiteral("文件"));
}

TEST(InspectorTest, ASplitZipIsReadOnly) {
    Loaded l(QStringLiteral("parts.zip"));
    ASSERT_TRUE(l.loaded);
    // The sibling is empty and is created after the archive has loaded. Its presence next to
    // parts.zip has to be enough to turn the editable badges into the read-only one, without
    // loading again.
    QFile sibling(l.folder.filePath(QStringLiteral("parts.z01")));
    ASSERT_TRUE(sibling.open(QIODevice::WriteOnly));
    sibling.close();
    const auto d = InspectorDescription::of(l.model);
    EXPECT_EQ(d.badges, (std::vector<Badge>{{QStringLiteral("只读"), Colour::purple}}));
}

TEST(InspectorTest, ANewArchiveWaitsToBeCreated) {
    Loaded l;
    ASSERT_TRUE(l.loaded);
    l.model.setNewName(QStringLiteral("新建压缩包.zip"));
    const auto d = InspectorDescription::of(l.model);
    EXPECT_EQ(d.name, QStringLiteral("新建压缩包.zip"));
    EXPECT_EQ(d.badges, (std::vector<Badge>{{QStringLiteral("待创建"), Colour::purple}}));
    // "hello world" has 11 bytes, the PDF text 16 and "x" 1, so 28 in all; the folder entry adds
    // nothing. The size of notes.zip on disk must not be used here.
    EXPECT_EQ(row(d, QStringLiteral("大小")), byteLabel(11 + 16 + 1)) << "the sum of the members";
    EXPECT_EQ(row(d, QStringLiteral("修改日期")), QStringLiteral("—"));
    EXPECT_EQ(row(d, QStringLiteral("加密")), QStringLiteral("否"));
    l.model.setNewName(std::nullopt);
}

TEST(InspectorTest, TheCommentIsShownInFullAsPlainText) {
    QTemporaryDir folder;
    const QString archive =
        windowtest::makeArchive(folder.path(), QStringLiteral("said.zip"), {{QStringLiteral("a.txt"), "a"}});
    // The single \n ends a line of the Python script, while \\n reaches Python as an escape and
    // becomes the line break inside the comment. Mode 'a' keeps the existing member, and close()
    // writes the archive's directory again with the new comment.
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'a')\n"
        "z.comment = 'first <b>line</b>\\nsecond line'.encode()\n"
        "z.close()\n");
    ASSERT_EQ(windowtest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, archive}), 0);
    WorkspaceModel model;
    ASSERT_TRUE(windowtest::loadArchive(model, archive));
    ASSERT_TRUE(windowtest::waitFor([&] { return model.details().has_value(); }, 20000));
    InspectorPane pane(model);
    pane.refresh();
    EXPECT_EQ(pane.description().comment, QStringLiteral("first <b>line</b>\nsecond line"));
    auto* comment = pane.findChild<QLabel*>(QStringLiteral("comment"));
    ASSERT_NE(comment, nullptr);
    // With Qt's automatic text format the <b> tags could be taken as markup and vanish from view.
    EXPECT_EQ(comment->textFormat(), Qt::PlainText);
    EXPECT_EQ(comment->text(), QStringLiteral("first <b>line</b>\nsecond line"));
    EXPECT_TRUE(comment->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(pane.headingLabel()->text(), QStringLiteral("压缩包详情"));
    EXPECT_EQ(pane.width(), workspaceInspectorWidth);

    // The pane follows the selection.
    model.setSelected({QStringLiteral("a.txt")});
    pane.refresh();
    // A widget released with deleteLater() remains a child of the pane until its DeferredDelete
    // event is delivered. Sending those events now keeps the findChild() below from finding a
    // comment label that is only waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pane.headingLabel()->text(), QStringLiteral("项目详情"));
    EXPECT_EQ(pane.previewPicture()->height(), 306);
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("comment")), nullptr);
}

TEST(InspectorTest, DatesFollowTheLocale) {
    // Local time keeps the clock at 14:07 whatever the machine's time zone, so the texts below can
    // be fixed: 2:07 PM in English, 14:07 in Simplified Chinese.
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime);
    EXPECT_EQ(dateLabel(QDateTime()), QStringLiteral("—"));
    EXPECT_EQ(dateLabel(date, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Mar 5, 2024, 2:07 PM"));
    EXPECT_EQ(dateLabel(date, QLocale(QLocale::Chinese, QLocale::China)),
              QStringLiteral("2024年3月5日 14:07"));
    const QString traditional =
        dateLabel(date, QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
    // Only the date at the start and the time at the end are fixed; whatever the locale data puts
    // between them is accepted.
    EXPECT_TRUE(traditional.startsWith(QStringLiteral("2024年3月5日"))) << traditional.toStdString();
    EXPECT_TRUE(traditional.endsWith(QStringLiteral("下午2:07"))) << traditional.toStdString();
}

TEST(InspectorTest, AVolumeSetIsItsFormatAndTheSizeOfAllItsVolumes) {
    struct Case {
        const char* name;  // what 7zz is asked to write
        const char* type;  // its -t switch
        const char* kind;  // the kind line of the window
        const char* firstVolume;
    };
    const Case cases[] = {
        {"photos.7z", "7z", "7Z 压缩包", "photos.7z.001"},
        {"backup.zip", "zip", "ZIP 压缩包", "backup.zip.001"},
        {"logs.tar", "tar", "TAR 压缩包", "logs.tar.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // Bytes that do not compress, so that every volume is full but the last.
        QByteArray noise(20000, Qt::Uninitialized);
        quint32 state = 7;
        for (char& byte : noise) {
            // A linear congruential generator with a fixed seed, so each run writes the same
            // bytes. The unsigned arithmetic wraps at 2^32, and the top byte is taken because the
            // low bits repeat after short periods. The first step gives 7 * 1664525 + 1013904223 =
            // 1025555898, whose top byte is 61.
            state = state * 1664525u + 1013904223u;
            byte = char(state >> 24);
        }
        ASSERT_TRUE(windowtest::writeTree(folder.path(), {{QStringLiteral("in/noise.bin"), noise},
                                                          {QStringLiteral("in/readme.txt"), "hello"}}));
        // -mx=0 stores without compressing and -v6k cuts the output into volumes of 6144 bytes.
        // The two members hold 20005 bytes, so three full volumes (18432 bytes) are not enough and
        // a fourth is needed.
        ASSERT_EQ(windowtest::runTool(QStringLiteral("7zz"),
                                      {QStringLiteral("a"), QStringLiteral("-t") + QString::fromUtf8(c.type),
                                       QStringLiteral("-mx=0"), QStringLiteral("-v6k"),
                                       folder.filePath(QString::fromUtf8(c.name)),
                                       QStringLiteral("noise.bin"), QStringLiteral("readme.txt")},
                                      folder.filePath(QStringLiteral("in"))),
                  0);
        // QDir::Files leaves out the subdirectory in/ with the source files, so only the volumes
        // are added up. Nothing else may be written directly into the folder before this loop.
        qint64 total = 0;
        int volumes = 0;
        for (const QFileInfo& file : QDir(folder.path()).entryInfoList(QDir::Files)) {
            total += file.size();
            ++volumes;
        }
        ASSERT_GE(volumes, 3) << "7zz wrote one volume only";
        const QString first = folder.filePath(QString::fromUtf8(c.firstVolume));
        ASSERT_TRUE(QFileInfo::exists(first));
        // If the first volume were as large as the whole set, a description that measured only the
        // opened file would pass as well.
        ASSERT_LT(QFileInfo(first).size(), total);

        WorkspaceModel model;
        ASSERT_TRUE(windowtest::loadArchive(model, first));
        ASSERT_GE(model.memberCount(), 2);
        const auto d = InspectorDescription::of(model);
        // The name keeps its .001 suffix, while the kind must be that of the format in front of
        // it.
        EXPECT_EQ(d.name, QString::fromUtf8(c.firstVolume));
        EXPECT_EQ(d.kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(row(d, QStringLiteral("大小")), byteLabel(total));
        // The compact window's summary says the same kind.
        EXPECT_TRUE(WorkspaceMiniLayout::summaryLine(model).startsWith(QString::fromUtf8(c.kind)))
            << WorkspaceMiniLayout::summaryLine(model).toStdString();
        // A file of the same folder outside the set is not counted.
        QFile other(folder.filePath(QStringLiteral("photos.txt.001")));
        // This name shares both the stem "photos" and the .001 suffix with the first case, so
        // matching on either one alone would wrongly add its 5000 bytes.
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(QByteArray(5000, 'x'));
        other.close();
        EXPECT_EQ(row(InspectorDescription::of(model), QStringLiteral("大小")), byteLabel(total));
    }
}

TEST(InspectorTest, ALiveSwitchOfTheAppearanceRepaintsTheCardAndItsTexts) {
    Loaded l;
    ASSERT_TRUE(l.loaded);
    InspectorPane pane(l.model);
    pane.resize(workspaceInspectorWidth, 640);
    // Labels in a pane that was never shown are not visible, so textColours() would return an
    // empty set and the loop over the dark colours would check nothing.
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // The lightness of the card's empty lower part, and the colours of the pane's texts.
    auto cardLightness = [&] {
        // Pending events are handled first, so that changes the switch has posted reach the pane
        // before it is grabbed.
        QCoreApplication::processEvents();
        return pane.grab().toImage().pixelColor(pane.width() / 2, pane.height() - 40).lightness();
    };
    auto textColours = [&] {
        QSet<QRgb> colours;
        for (const QLabel* label : pane.findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                colours.insert(label->palette().color(QPalette::WindowText).rgb());
        return colours;
    };
    {
        windowtest::ScopedSetting light(QStringLiteral("appearance"), QStringLiteral("light"));
        HalvernAppearance::apply();
        EXPECT_GT(cardLightness(), 200);
    }
    // Read before the dark block, since textColours() looks at the live palettes of the same pane.
    // The pane is neither rebuilt nor refreshed between the two switches.
    const QSet<QRgb> lightTexts = textColours();
    {
        windowtest::ScopedSetting dark(QStringLiteral("appearance"), QStringLiteral("dark"));
        HalvernAppearance::apply();
        EXPECT_TRUE(HalvernAppearance::isDark());
        // Lightness runs from 0 to 255. With the card below 80 and the texts above 100, the two
        // stay more than 20 apart.
        EXPECT_LT(cardLightness(), 80) << "the card takes the dark face";
        for (QRgb colour : textColours())
            EXPECT_GT(QColor(colour).lightness(), 100)
                << QColor(colour).name().toStdString() << " on the dark card";
        // A mid-tone colour could pass the lightness check without having changed, so the set as a
        // whole must also differ from the light one.
        EXPECT_NE(textColours(), lightTexts);
        EXPECT_GT(pane.headingLabel()->palette().color(QPalette::WindowText).lightness(), 100);
    }
    // The other tests run in the appearance the settings give.
    HalvernAppearance::apply();
}
