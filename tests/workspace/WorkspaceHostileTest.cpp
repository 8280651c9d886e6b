// The hostile corpus through the window: the archive opened in the workspace model, extracted
// whole into a destination, and one of its files opened (made real in the workspace). Each
// case's message reaches the alert; nothing lands outside the destination; a refused
// extraction leaves the destination as it was; no stage folder or receipt stays.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "MemberFixtures.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/TemporaryDirectory.h"
#include "support/HostileCases.h"
#include "support/RunProgram.h"

using namespace halvern;
using hostile::HostileCase;
using members::MemberModelTest;

namespace {

// Every file and folder below folder: relative path -> content ("/" for a folder).
std::map<QString, QByteArray> contents(const QString& folder) {
    // Keyed by path, so two snapshots compare equal whatever order the disk lists entries in.
    // Hidden and system entries are included, so a stray dot file or a dangling link shows up as
    // well. Links to folders are not walked into; like anything that can't be opened for reading,
    // they are recorded as "?".
    std::map<QString, QByteArray> items;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QFile file(path);
        items[QDir(folder).relativeFilePath(path)] =
            info.isDir() && !info.isSymLink()
                ? QByteArray("/")
                : (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"));
    }
    return items;
}

QString joined(const std::map<QString, QByteArray>& items) {
    QStringList names;
    for (const auto& [path, content] : items) names << path;
    return names.join(QLatin1Char('\n'));
}

// Gives each hostile case two folders side by side: the destination the model extracts into, and
// one beside it that no extraction may touch. Both start with a file in them, so an overwrite or a
// removal shows in the snapshots just as an added file does.
class WorkspaceHostile : public MemberModelTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override {
        MemberModelTest::SetUp();
        root = dir.path();
        destination = QDir(root).filePath(QStringLiteral("out"));
        outside = QDir(root).filePath(QStringLiteral("outside"));
        QDir().mkpath(destination);
        QDir().mkpath(outside);
        layout::writeFile(QDir(destination).filePath(QStringLiteral("keep.txt")), "the user's file");
        layout::writeFile(QDir(outside).filePath(QStringLiteral("secret.txt")), "outside secret");
    }

    // Puts the real path of the outside folder where a case says {outside}, as that path is known
    // only at run time. The search starts from the beginning after each replacement, so the loop
    // ends only if the inserted path doesn't contain the placeholder itself; 9 is the
    // placeholder's length.
    std::string placed(std::string text) const {
        for (size_t at; (at = text.find("{outside}")) != std::string::npos;)
            text.replace(at, 9, outside.toStdString());
        return text;
    }

    // Looks for the message as a part of any alert's text and ignores the title. An empty message
    // would match every alert, so callers check that a failure is expected first.
    bool alerted(const std::string& message) const {
        for (const auto& [title, text] : services.errors)
            if (text.toStdString().find(message) != std::string::npos) return true;
        return false;
    }

    // Stage folders anywhere below the test's folder, and receipts in its temporary base.
    QStringList leftovers() const {
        // Returns the names rather than a count, so a failed comparison prints what stayed. The
        // walk starts at root and so covers the destination and the outside folder too.
        QStringList found;
        QDirIterator it(root, QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            for (std::string_view prefix : tessiva::ArchiveStageReceipt::prefixes)
                if (name.startsWith(QString::fromUtf8(prefix.data(), qsizetype(prefix.size()))))
                    found << name;
        }
        // If the receipt folder was never made, entryList gives an empty list, which counts as
        // nothing left.
        const QDir receipts(
            QDir(QString::fromStdString(tessiva::userTemporaryDirectory().string()))
                .filePath(QString::fromUtf8(tessiva::ArchiveStageReceipt::folder.data(),
                                            qsizetype(tessiva::ArchiveStageReceipt::folder.size()))));
        for (const QString& receipt : receipts.entryList(QDir::Files | QDir::Hidden)) found << receipt;
        return found;
    }

    QString root, destination, outside;
};

// A case takes one of three ways: the listing is refused, the extraction is refused, or both
// succeed and the results are compared with the case's tree. All three meet again at the end for
// the checks on the outside folder and on leftovers.
TEST_P(WorkspaceHostile, GivesItsMessageInTheAlertAndLeavesNothingBehind) {
    const HostileCase& c = GetParam();
    const QString archive = QDir(root).filePath(QString::fromStdString(c.file));
    std::vector<std::string> argv = {"python3", ORVANE_SOURCE_DIR "/tests/support/hostile_archives.py",
                                     c.kind, archive.toStdString()};
    if (!c.argument.empty()) argv.push_back(placed(c.argument));
    ASSERT_EQ(testsupport::runProgram(argv).status, 0);
    // Snapshots come after the script has run and before the model sees the archive, so any
    // difference later comes from loading or extracting.
    const auto outsideBefore = contents(outside);
    const auto before = contents(destination);

    model.load(archive);
    ASSERT_TRUE(idle());
    if (!c.listFailure.empty()) {
        EXPECT_TRUE(alerted(placed(c.listFailure))) << errorsText().toStdString();
        // A refused archive must not become the model's current one either, alert or not.
        EXPECT_NE(model.archive(), archive);
    } else {
        ASSERT_EQ(model.archive(), archive) << errorsText().toStdString();
        EXPECT_TRUE(services.errors.empty()) << errorsText().toStdString();
        // Extraction is judged by its own alerts, even when the expectation above has failed and
        // the test went on.
        services.errors.clear();
        model.extract(false, destination);
        ASSERT_TRUE(idle());
        if (!c.extractFailure.empty()) {
            const std::string tooLong = "：File name too long";
            if (c.extractFailure.ends_with(tooLong)) {
                // The window words the system's error in the interface language and shortens
                // the over-long name in the middle.
                EXPECT_TRUE(alerted("无法创建文件 nnn") && alerted("txt：文件名过长"))
                    << errorsText().toStdString();
            } else {
                EXPECT_TRUE(alerted(placed(c.extractFailure))) << errorsText().toStdString();
            }
            // The whole map is compared, so a partly written file, a new empty folder or a changed
            // keep.txt all fail here.
            EXPECT_EQ(contents(destination), before) << joined(contents(destination)).toStdString();
        } else {
            EXPECT_TRUE(services.errors.empty()) << errorsText().toStdString();
            // Each file of the archive comes out whole, wherever the layout puts the result.
            const auto after = contents(destination);
            for (const auto& [path, item] : c.tree) {
                if (item.first == "/") continue;
                bool found = false;
                for (const auto& [got, content] : after)
                    if ((got == QString::fromStdString(path) ||
                         got.endsWith(QLatin1Char('/') + QString::fromStdString(path))) &&
                        content == QByteArray::fromStdString(item.first))
                        found = true;
                EXPECT_TRUE(found) << "not extracted whole: " << path << "\n" << joined(after).toStdString();
            }
            // And one of them opened from the window is the same file.
            for (const auto& [path, item] : c.tree) {
                if (item.first == "/") continue;
                ArchiveNode* member = node(QString::fromStdString(path));
                ASSERT_NE(member, nullptr) << path;
                // Filled by the callback, which may come after materialize has returned. If no
                // file is made it stays empty, and the failed wait prints the alerts that say why.
                std::optional<QString> made;
                model.materialize(member, false, [&](const QString& file) { made = file; });
                ASSERT_TRUE(fixtures::waitFor([&] { return made.has_value(); }))
                    << errorsText().toStdString();
                QFile file(*made);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_TRUE(file.readAll() == QByteArray::fromStdString(item.first)) << path;
                // The first file in the tree is enough here; the loop above has already checked
                // the content of all of them.
                break;
            }
        }
    }
    EXPECT_EQ(contents(outside), outsideBefore);
    // Has to come before the leftovers check, which is about what remains once the model has let
    // go of its workspace.
    model.cleanUp();
    EXPECT_EQ(leftovers(), QStringList()) << errorsText().toStdString();
}

// The case's name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Corpus, WorkspaceHostile, ::testing::ValuesIn(hostile::cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
