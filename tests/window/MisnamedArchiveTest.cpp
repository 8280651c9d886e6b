// Archives whose name says another format than their content: the window
// follows the content the tools found, shows such an archive read-only with
// the reason, and no failure text shows where the private copies live.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include "WindowFixtures.h"
#include "foundation/widgets/ToolIcon.h"
#include "platform/TemporaryBase.h"
#include "protocol/ArchiveIPCError.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/InspectorPane.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// Two members, so that deleting top.txt still leaves docs/readme.txt to prove the rest of the
// archive survived.
const windowtest::Members members = {{QStringLiteral("docs/readme.txt"), "hello"},
                                     {QStringLiteral("top.txt"), "x"}};

// An archive made as `made` (its format from that name) and then given the name `named`.
QString misnamed(const QString& folder, const QString& made, const QString& named) {
    const QString path = windowtest::makeArchive(folder, made, members);
    // An empty result covers both failures, an archive that could not be made and a rename that
    // was refused, so callers check only isEmpty().
    if (path.isEmpty()) return {};
    const QString target = QDir(folder).filePath(named);
    return QFile::rename(path, target) ? target : QString();
}

}  // namespace

// Each row runs the whole path: make, rename, load, describe, then either edit and save or try an
// edit that must do nothing. Zip and 7z content stays editable under the other's suffix, while a
// .tar or .tgz name over it makes the archive read-only.
TEST(MisnamedArchiveTest, TheContentsFormatDecidesAndAMismatchIsReadOnlyWithItsReason) {
    struct Case {
        const char* made;
        const char* named;
        bool editable;
        const char* kind;
    };
    // The kind follows the first column, not the second: b.7z renamed to sevenzip-as.zip must
    // still be described as 7Z. The two plain rows are the controls, where name and content agree.
    const Case cases[] = {
        {"a.zip", "zip-as.7z", true, "ZIP 压缩包"},   {"b.7z", "sevenzip-as.zip", true, "7Z 压缩包"},
        {"c.zip", "plain.zip", true, "ZIP 压缩包"},   {"d.7z", "plain.7z", true, "7Z 压缩包"},
        {"e.zip", "zip-as.tar", false, "ZIP 压缩包"}, {"f.7z", "sevenzip-as.tgz", false, "7Z 压缩包"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        // Declared before the model, so the model is destroyed first and the folder is removed
        // only afterwards.
        QTemporaryDir folder;
        const QString archive =
            misnamed(folder.path(), QString::fromUtf8(c.made), QString::fromUtf8(c.named));
        ASSERT_FALSE(archive.isEmpty());
        WorkspaceModel model(false);
        // Before the details arrive as well as after: the first bytes tell already.
        ASSERT_TRUE(windowtest::loadArchive(model, archive));
        EXPECT_EQ(model.supportsEditing(), c.editable) << "right after the listing";
        // The details come in after the listing, so the same question is asked again to catch an
        // answer that changes with them.
        ASSERT_TRUE(windowtest::waitFor([&] { return model.details().has_value(); }, 20000));
        EXPECT_EQ(model.supportsEditing(), c.editable);
        const InspectorDescription d = InspectorDescription::of(model);
        EXPECT_EQ(d.kind, QString::fromUtf8(c.kind));
        ASSERT_FALSE(d.badges.empty());
        EXPECT_EQ(d.badges.front().text, c.editable ? QStringLiteral("可编辑") : QStringLiteral("只读"));
        if (c.editable) {
            EXPECT_TRUE(d.readOnlyReason.isEmpty());
            // An edit works on the content's format, and the saved archive keeps it under its name.
            QFile before(archive);
            ASSERT_TRUE(before.open(QIODevice::ReadOnly));
            // Two bytes tell the formats apart: a zip starts with "PK" and a 7z with "7z". Had the
            // save turned sevenzip-as.zip into a real zip, the head would change from "7z" to
            // "PK".
            const QByteArray head = before.read(2);
            before.close();
            windowtest::ScopedPresenter presenter;
            model.setSelected({QStringLiteral("top.txt")});
            model.deleteSelected();
            // Both conditions matter: the deletion must be recorded and the model idle before the
            // save starts.
            ASSERT_TRUE(windowtest::waitFor([&] { return model.hasPendingChanges() && !model.busy(); }));
            bool saved = false;
            model.saveChanges([&] { saved = true; });
            ASSERT_TRUE(windowtest::waitFor([&] { return saved && !model.busy(); }));
            EXPECT_TRUE(presenter->alerts.isEmpty());
            EXPECT_EQ(model.index().node(QStringLiteral("top.txt")), nullptr);
            EXPECT_NE(model.index().node(QStringLiteral("docs/readme.txt")), nullptr);
            // Opened afresh by path, so the bytes come from whatever file stands there after the
            // save, even if it replaced the earlier one.
            QFile after(archive);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_EQ(after.read(2), head);
            // The checks below are for read-only archives only.
            continue;
        }
        // The reason has to name the real format: section() cuts "ZIP 压缩包" at the space and leaves
        // "ZIP".
        EXPECT_TRUE(
            d.readOnlyReason.contains(c.editable ? QString() : QString::fromUtf8(c.kind).section(' ', 0, 0)))
            << d.readOnlyReason.toStdString();
        EXPECT_TRUE(d.readOnlyReason.contains(QStringLiteral("只能浏览和解压")));

        // The pane says why, and no edit is offered that would have to fail.
        InspectorPane pane(model);
        pane.resize(270, 700);
        pane.show();
        windowtest::spin(20);
        // With the variable unset or empty no picture is taken; otherwise it names the folder, and
        // the zip-as.tar case is saved there as misnamed-zip-as.tar.png.
        if (const QString shots = qEnvironmentVariable("HALVERN_WALK_SHOTS"); !shots.isEmpty())
            pane.grab().save(QDir(shots).filePath(QStringLiteral("misnamed-") + QString::fromUtf8(c.named) +
                                                  QStringLiteral(".png")));
        const QLabel* reason = pane.findChild<QLabel*>(QStringLiteral("readOnlyReason"));
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(reason->text(), d.readOnlyReason);
        windowtest::ScopedPresenter presenter;
        model.setSelected({QStringLiteral("top.txt")});
        model.deleteSelected();
        // Nothing is expected to happen, so there is no condition to wait for. A fixed spin gives
        // a wrongly started deletion time to show itself as busy, pending or an alert.
        windowtest::spin(200);
        EXPECT_FALSE(model.busy().has_value());
        EXPECT_FALSE(model.hasPendingChanges());
        EXPECT_TRUE(presenter->alerts.isEmpty());
    }
}

// The archive is loaded first because its file name, named.zip, is what replaces the private path
// in the text.
TEST(MisnamedArchiveTest, FailureTextsNameTheArchiveInsteadOfAPrivatePath) {
    QTemporaryDir folder;
    const QString archive = windowtest::makeArchive(folder.path(), QStringLiteral("named.zip"), members);
    WorkspaceModel model(false);
    ASSERT_TRUE(windowtest::loadArchive(model, archive));
    // Asked for at run time, so the cases hold wherever this machine keeps its temporary files.
    const QString base = temporaryBase();
    const QString copy = base + QStringLiteral("/Nubrak-Workspace-1234/abc/working.7z");
    struct Case {
        QString message;
        QString expected;
    };
    // The cases differ in what ends the path: a line break, a closing curly quote, or an
    // apostrophe with a second path following. In each the text around the path must survive, so
    // '<base>/x' and '<base>/y' becomes 'named.zip' and 'named.zip'.
    const Case cases[] = {
        {QStringLiteral("7zz t：ERROR: ") + copy + QStringLiteral("\nCannot open the file as [7z] archive"),
         QStringLiteral("7zz t：ERROR: named.zip\nCannot open the file as [7z] archive")},
        {QStringLiteral("无法打开“") + copy + QStringLiteral("”。"), QStringLiteral("无法打开“named.zip”。")},
        {QStringLiteral("'") + base + QStringLiteral("/x' and '") + base + QStringLiteral("/y'"),
         QStringLiteral("'named.zip' and 'named.zip'")},
        // A name that merely starts like the base is not inside it.
        {base + QStringLiteral("-other/file"), base + QStringLiteral("-other/file")},
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The error carries its message as UTF-8 bytes, so the Chinese text and curly quotes must
        // also survive the way back to a QString.
        const QString shown =
            model.failureText(std::make_exception_ptr(tessiva::ArchiveIPCError(c.message.toStdString())));
        EXPECT_EQ(shown, c.expected);
    }
}
