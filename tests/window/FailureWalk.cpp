// The failures a user meets, walked through the real worker in one interface language (en or
// zh-Hant, chosen by the build of this program): a damaged or wrong file opened, a folder or a
// dangling link given as the archive, an encrypted archive without its password, an unsafe name,
// a killed worker, a path too long to extract, a destination that is gone, a full disk under an
// extraction, a creation, a comment and the saves of an update and a rename; a batch report row
// and the progress panel's details. Each text, as the presenter is asked to show it, is checked:
// no library's or tool's words, no private path, and the interface language (no Han character
// in English but the archive's own names; Traditional characters in zh-Hant).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

#include "WindowFixtures.h"
#include "batch/ArchiveBatch.h"
#include "batch/BatchReport.h"
#include "creation/CreationOutput.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "platform/TemporaryBase.h"
#include "window/OperationProgress.h"
#include "window/WorkspaceController.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// The language comes from a macro set by the build, so each program built from these sources walks
// one language. The walk compares it with the active language before it trusts any text.
QString language() { return QStringLiteral(HALVERN_WALK_LANGUAGE); }

// Common characters of Simplified Chinese that Traditional Chinese writes otherwise.
const QString simplifiedOnly = QStringLiteral(
    "压缩包删设选择开关这个为们时间后进级码项错误览预复载读写称动夹录钮图显隐储档帮无页"
    "户据类应务网络链标题现实发过还没让说请认输当从对将导");

// Takes the text by value and blanks the known names in the copy, so a name's own characters do
// not count. English passes without a single Han character. Otherwise at least one Han character
// is needed, and for zh-Hant none from simplifiedOnly: a purely Latin sentence passes in en and
// fails in zh-Hant.
bool inTheLanguage(QString text, const QStringList& names) {
    // A name is also replaced where it happens to sit inside a longer word, such as out in
    // without. That does not matter, as the loop below judges Han characters and nothing else.
    for (const QString& name : names) text.replace(name, QStringLiteral(" "));
    bool han = false;
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han) han = true;
        if (language() == QLatin1String("en") && c.script() == QChar::Script_Han) return false;
        if (language() == QLatin1String("zh-Hant") && simplifiedOnly.contains(c)) return false;
    }
    return language() == QLatin1String("en") || han;
}

// A tmpfs of half a MiB, filled to its last byte before the rows that need a full disk.
class SmallDisk {
public:
    // The mount can be refused, for instance without the privilege for it. This is recorded
    // instead of thrown, and the directory exists either way, so files can still be placed in it.
    explicit SmallDisk(const QString& at) : at_(at) {
        QDir().mkpath(at_);
        mounted_ = ::mount("orvane-test", QFile::encodeName(at_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=512k,mode=0755") == 0;
        // errno is read straight after the mount, before another call can change it.
        if (!mounted_) error_ = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk() {
        // A lazy unmount detaches the disk even if some file on it is still open, so the directory
        // above it can be removed.
        if (mounted_) ::umount2(QFile::encodeName(at_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString error() const { return error_; }
    // Writes whole blocks until one comes up short, then single bytes until not even one fits. The
    // filler file stays, so the disk is full from then on.
    void fill() {
        QFile filler(QDir(at_).filePath(QStringLiteral("filler")));
        // Unbuffered, so that each write reports what the disk accepted. With a buffer the writes
        // would seem to succeed and the shortage would show up only on a flush.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("f", 1) == 1) {
        }
    }

private:
    QString at_;
    bool mounted_ = false;
    QString error_;
};

// The checks of one shown text.
void checkShown(const QString& row, const QString& shown, const QStringList& secrets, const QString& longPath,
                const QStringList& names) {
    SCOPED_TRACE(shown.toStdString());
    // Printed whether or not the checks pass, so the output of a run is also a list of the
    // wordings to read through.
    std::cout << "[ shown    ] " << row.toStdString() << ": " << shown.toStdString() << std::endl;
    EXPECT_FALSE(shown.trimmed().isEmpty());
    // No library's or tool's own words.
    for (const char* raw : {"filesystem error", "System ERROR", "errno=", "Open ERROR", "ERROR:"})
        EXPECT_FALSE(shown.contains(QLatin1String(raw))) << raw;
    // No private path, and no path at all: a name is its last component.
    for (const QString& secret : secrets)
        EXPECT_FALSE(!secret.isEmpty() && shown.contains(secret)) << secret.toStdString();
    // 400 characters cover the first component, its slash and 199 characters of the second, so a
    // message that shortens the path or gives its last component passes. The guard is needed
    // because every string contains the empty one, and other callers pass no long path.
    if (!longPath.isEmpty()) EXPECT_FALSE(shown.contains(longPath.left(400))) << "a long path shown whole";
    if (!inTheLanguage(shown, names)) ADD_FAILURE() << "not in " << language().toStdString();
}

// One failure of the walk. A row without an expected key still goes through the checks in
// checkShown, but its wording is not compared.
struct Row {
    QString name;
    // Starts the failing work on a fresh model; the walk waits for its alert.
    std::function<void(WorkspaceModel&)> run;
    // The key of the text the alert must show, where the window words it itself.
    QString expected{};
    // A folder the user chose that the alert may name whole: where an extraction could not go.
    QString chosen{};
};

// Kept as the key and passed through halvernText only at the comparison, so the expected text
// follows the language in use.
const QString diskFullWhileExtracting =
    QStringLiteral("目标磁盘可用空间不足，已停止解压。请释放空间或选择其他磁盘。");
const QString pathLimit = QStringLiteral("归档的条目数、路径长度或目录层数超出安全范围。");
// Shared by the rows for an update, a creation, a comment and a rename, which all write an
// archive. Extraction has a message of its own.
const QString diskFullWhileWriting =
    QStringLiteral("目标磁盘可用空间不足，归档未写入。请释放空间或选择其他磁盘。");

}  // namespace

// All the inputs are made first, then a table of rows is walked. Each row starts its work on a
// model of its own, and the walk waits for a new alert and an idle model, compares the text where
// one is expected, and passes title and detail to checkShown.
TEST(FailureWalk, EveryFailureShownIsTheProjectsTextInTheInterfaceLanguage) {
    ASSERT_EQ(HalvernLanguage::activeLanguage(), language());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    // The second member is 600 KiB, or 614,400 bytes, more than the 524,288 bytes of the small
    // disk. It repeats one letter, so the zip itself stays small.
    const windowtest::Members members = {{QStringLiteral("a.txt"), "alpha"},
                                         {QStringLiteral("big.bin"), QByteArray(600 << 10, 'b')}};
    const QString good = windowtest::makeArchive(folder.path(), QStringLiteral("good.zip"), members);
    ASSERT_FALSE(good.isEmpty());
    {
        // The files live in this block so that they are closed, and their bytes written out,
        // before any row opens them.
        QFile whole(good);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(dir.filePath(QStringLiteral("truncated.zip")));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // The first 60 bytes keep the start of the zip but lose its central directory, which sits
        // at the end of the file.
        cut.write(whole.read(60));
        QFile junk(dir.filePath(QStringLiteral("junk.zip")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("just some text, not an archive\n");
    }
    // A directory with an archive's extension, so the name alone does not give it away.
    ASSERT_TRUE(dir.mkpath(QStringLiteral("folder.zip")));
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("gone.zip")), dir.filePath(QStringLiteral("dangling.zip"))));
    // A tar whose one member path is 4,096 bytes long.
    QString longPath;
    // 20 components of 200 characters, each with a slash, make 4,020, and the last 76 bring it to
    // 4,096. Each component stays under the usual limit of 255 for a file name, so the total
    // length is the one thing wrong.
    for (int i = 0; i < 20; ++i) longPath += QString(200, QLatin1Char('p')) + QLatin1Char('/');
    longPath += QString(76, QLatin1Char('n'));
    ASSERT_EQ(longPath.size(), 4096);
    // The pax format is used because the older ustar header has no room for a path of this length.
    // The member's data comes from memory, so the long path never has to exist on disk.
    ASSERT_EQ(windowtest::runTool(
                  QStringLiteral("python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import io, sys, tarfile\n"
                                  "with tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT) as t:\n"
                                  "    info = tarfile.TarInfo(sys.argv[2]); info.size = 5\n"
                                  "    t.addfile(info, io.BytesIO(b'deep\\n'))\n"),
                   dir.filePath(QStringLiteral("long.tar")), longPath}),
              0);
    // A tar whose member climbs out of any destination.
    ASSERT_EQ(
        windowtest::runTool(QStringLiteral("python3"),
                            {QStringLiteral("-c"),
                             QStringLiteral("import io, sys, tarfile\n"
                                            "with tarfile.open(sys.argv[1], 'w') as t:\n"
                                            "    info = tarfile.TarInfo('../escaped.txt'); info.size = 3\n"
                                            "    t.addfile(info, io.BytesIO(b'out'))\n"),
                             dir.filePath(QStringLiteral("unsafe.tar"))}),
        0);
    // The password is given to the tool that makes the archive and not to the model that opens it
    // later.
    windowtest::ArchiveRecipe locked;
    locked.password = QStringLiteral("secret");
    ASSERT_FALSE(windowtest::makeArchive(folder.path(), QStringLiteral("locked.7z"),
                                         {{QStringLiteral("a.txt"), "alpha"}}, locked)
                     .isEmpty());
    // A worker that is killed before it answers.
    const QString killed = dir.filePath(QStringLiteral("killed-worker"));
    {
        // Closed at the end of the block, before it is run: Linux refuses to execute a file that
        // is still open for writing.
        QFile script(killed);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The shell sends SIGKILL to itself, so it ends by a signal, with no output and no exit
        // code of its own.
        script.write("#!/bin/sh\nkill -KILL $$\n");
    }
    // A new file has no execute permission, and without it the program could not be started at
    // all, which is a different failure from being killed.
    ASSERT_TRUE(QFile::setPermissions(
        killed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString small = dir.filePath(QStringLiteral("small"));
    // Declared after the temporary folder, so it is destroyed first and the disk is unmounted
    // before the folder around it is removed.
    SmallDisk disk(small);
    // Without a small disk of its own the walk goes on without the full-disk rows.
    if (!disk.mounted())
        std::cout << "[ skipped  ] the full-disk rows: a small tmpfs cannot be mounted here: "
                  << disk.error().toStdString() << std::endl;
    // Copied while the disk still has room. If the mount failed, this goes into a plain folder and
    // the set-up carries on unchanged.
    ASSERT_TRUE(QFile::copy(windowtest::makeArchive(folder.path(), QStringLiteral("edit.zip"),
                                                    {{QStringLiteral("a.txt"), "alpha"}}),
                            QDir(small).filePath(QStringLiteral("edit.zip"))));
    // Also made before the disk is filled, so that the extraction row fails for lack of space and
    // not for a missing folder.
    ASSERT_TRUE(QDir(small).mkpath(QStringLiteral("out")));
    {
        QFile more(dir.filePath(QStringLiteral("more.bin")));
        ASSERT_TRUE(more.open(QIODevice::WriteOnly));
        // 300 KiB, or 307,200 bytes, as input for the update and for the creation.
        more.write(QByteArray(300 << 10, 'm'));
    }

    // The names an alert may show: the archives' and members' own, the destinations'.
    QStringList names = {
        QStringLiteral("truncated.zip"), QStringLiteral("junk.zip"), QStringLiteral("folder.zip"),
        QStringLiteral("dangling.zip"),  QStringLiteral("long.tar"), QStringLiteral("good.zip"),
        QStringLiteral("edit.zip"),      QStringLiteral("deeper"),   QStringLiteral("out"),
        QStringLiteral("more.bin"),      QStringLiteral("big.bin"),  QStringLiteral("a.txt"),
        QString(76, QLatin1Char('n'))};

    // Loads the archive and then starts the step that is meant to fail. An ASSERT inside a lambda
    // leaves just that lambda, so after a failed load the step is skipped and the walk itself goes
    // on to wait for an alert. Both arguments are captured by value, as the row runs after this
    // call has returned.
    auto loadAndThen = [](const QString& archive, std::function<void(WorkspaceModel&)> then) {
        return [archive, then](WorkspaceModel& model) {
            ASSERT_TRUE(windowtest::loadArchive(model, archive)) << archive.toStdString();
            then(model);
        };
    };
    // For rows where loading is itself the failure. It merely starts the load and leaves the
    // waiting to the walk.
    auto load = [](const QString& archive) {
        return [archive](WorkspaceModel& model) { model.load(archive); };
    };
    const QString fullArchive = QDir(small).filePath(QStringLiteral("edit.zip"));
    // The order matters: the five rows that need a full disk come last, because the disk is not
    // emptied again. The walk picks them out by the words full disk in their names, so a new row
    // of that kind has to carry them too.
    const std::vector<Row> rows = {
        {QStringLiteral("a truncated zip"), load(dir.filePath(QStringLiteral("truncated.zip")))},
        {QStringLiteral("a text file named .zip"), load(dir.filePath(QStringLiteral("junk.zip")))},
        {QStringLiteral("a folder given as the archive"), load(dir.filePath(QStringLiteral("folder.zip")))},
        {QStringLiteral("a dangling link as the archive"),
         load(dir.filePath(QStringLiteral("dangling.zip")))},
        {QStringLiteral("an encrypted archive without its password"),
         load(dir.filePath(QStringLiteral("locked.7z")))},
        {QStringLiteral("an unsafe name"), load(dir.filePath(QStringLiteral("unsafe.tar")))},
        {QStringLiteral("a killed worker"),
         [&](WorkspaceModel& model) {
             // The worker program is a setting of the whole process, so the real one is put back
             // for the rows that follow. The wait comes first, so that the load has finished with
             // the killed worker before the setting changes.
             const QString real = ArchiveClient::workerProgram();
             ArchiveClient::setWorkerProgram(killed);
             model.load(good);
             windowtest::waitFor([&] { return !model.busy(); }, 60000);
             ArchiveClient::setWorkerProgram(real);
         }},
        {QStringLiteral("a 4,096-byte tar path"),
         loadAndThen(dir.filePath(QStringLiteral("long.tar")),
                     [&](WorkspaceModel& model) {
                         dir.mkpath(QStringLiteral("out-long"));
                         model.extract(false, dir.filePath(QStringLiteral("out-long")));
                     }),
         pathLimit},
        {QStringLiteral("a missing destination"),
         loadAndThen(good,
                     [&](WorkspaceModel& model) {
                         // Neither nope nor deeper is created. The alert may name this path whole,
                         // so the row also gives it as the chosen folder.
                         model.extract(false, dir.filePath(QStringLiteral("nope/deeper")));
                     }),
         QString(), dir.filePath(QStringLiteral("nope/deeper"))},
        {QStringLiteral("a full disk under an extraction"),
         loadAndThen(good,
                     [&](WorkspaceModel& model) {
                         model.extract(false, QDir(small).filePath(QStringLiteral("out")));
                     }),
         diskFullWhileExtracting},
        {QStringLiteral("a full disk under an update"),
         loadAndThen(fullArchive,
                     [&](WorkspaceModel& model) {
                         // Adding makes a pending change first and writes to the archive later.
                         // The wait lets that step finish, so the failure being tested is the one
                         // of the save.
                         model.add({dir.filePath(QStringLiteral("more.bin"))});
                         ASSERT_TRUE(
                             windowtest::waitFor([&] { return model.hasPendingChanges() && !model.busy(); }));
                         model.saveChanges({});
                     }),
         diskFullWhileWriting},
        {QStringLiteral("a full disk under creation"),
         [&](WorkspaceModel& model) {
             // No archive is loaded here. The creation runs as an operation of the model, so its
             // error reaches the user through the same kind of alert as the others.
             const QString target = QDir(small).filePath(QStringLiteral("new.7z"));
             const QString source = dir.filePath(QStringLiteral("more.bin"));
             model.run<QString>(
                 halvernText(QStringLiteral("创建压缩包")),
                 [target, source] {
                     // The paths are captured by value, since the work may run after the row's
                     // function has returned.
                     return CreationOutput::create({source}, target, QStringLiteral("7z"), 0, std::nullopt,
                                                   std::nullopt, std::nullopt, false);
                 },
                 [](QString) {});
         },
         diskFullWhileWriting},
        {QStringLiteral("a full disk under a comment"),
         [&](WorkspaceModel& model) {
             model.run<bool>(
                 halvernText(QStringLiteral("保存压缩包")),
                 [fullArchive] {
                     // The comment adds 4,096 characters to an archive on a disk with no room
                     // left.
                     ArchiveClient::setComment(fullArchive, QString(4096, QLatin1Char('c')));
                     return true;
                 },
                 [](bool) {});
         },
         diskFullWhileWriting},
        {QStringLiteral("a full disk under a rename"),
         loadAndThen(fullArchive,
                     [&](WorkspaceModel& model) {
                         // The node belongs to the model's index, so it is looked up after the
                         // load. As with the added file, the rename has to become a pending change
                         // before it can be saved.
                         ArchiveNode* node = model.index().node(QStringLiteral("a.txt"));
                         ASSERT_NE(node, nullptr);
                         model.rename(node, QStringLiteral("c.txt"));
                         ASSERT_TRUE(
                             windowtest::waitFor([&] { return model.hasPendingChanges() && !model.busy(); }));
                         model.saveChanges({});
                     }),
         diskFullWhileWriting},
    };

    // One presenter serves all the rows, so its alerts pile up over the walk.
    windowtest::ScopedPresenter presenter;
    const QString base = temporaryBase();
    bool filled = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        if (!disk.mounted() && row.name.contains(QStringLiteral("full disk"))) continue;
        // Filled once, just before the first row that needs it. The flag keeps the later rows from
        // filling it again.
        if (!filled && row.name.contains(QStringLiteral("full disk"))) {
            disk.fill();
            filled = true;
        }
        // The count before the row tells its own alert from those of earlier rows. Without it the
        // wait would be satisfied at once by an old one.
        const qsizetype before = presenter->alerts.size();
        // A new model for each row, so no archive, password or draft is carried over. It is
        // destroyed at the end of the turn, which is one reason why the walk also waits for it to
        // be idle.
        WorkspaceModel model(false);
        row.run(model);
        ASSERT_TRUE(
            windowtest::waitFor([&] { return presenter->alerts.size() > before && !model.busy(); }, 60000))
            << "no alert";
        // If a row raised more than one alert, the last one is judged.
        const AlertRequest& alert = presenter->alerts.back();
        // The expected text, worded in the chosen language.
        if (!row.expected.isEmpty())
            EXPECT_EQ(alert.informativeText, halvernText(row.expected))
                << alert.informativeText.toStdString();
        // Title and detail are joined, so that a path or a wrong character in either is found.
        QString shown = alert.messageText + QLatin1Char('\n') + alert.informativeText;
        // The chosen folder lies inside the temporary folder, whose path counts as a secret.
        // Replacing this one path by its last component lets the permitted mention through, while
        // any other mention of the folder still fails.
        if (!row.chosen.isEmpty()) shown.replace(row.chosen, QStringLiteral("deeper"));
        checkShown(row.name, shown,
                   {base, QStringLiteral(".orvwork-"), QStringLiteral(".orv-export-"), folder.path(), small},
                   longPath, names);
    }
}

TEST(FailureWalk, ABatchReportRowIsTheProjectsText) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    const QString junk = dir.filePath(QStringLiteral("junk.zip"));
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("just some text, not an archive\n");
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("out")));
    ArchiveBatch::Options options;
    options.policy = QStringLiteral("keep");
    // Both callbacks answer at once, so the batch can run to its end without a person.
    options.prompt = [](const QString&, bool) { return BatchPasswordDecision::use(QString(), false); };
    options.saved = [](const QString&) { return std::vector<QString>(); };
    auto batch = ArchiveBatch::make(options);
    // Keeps the models alive until the batch has reported. They are held by pointer, so a growing
    // vector does not move a model that is at work.
    std::vector<std::unique_ptr<WorkspaceModel>> windows;
    std::optional<BatchReport> report;
    windowtest::ScopedPresenter presenter;
    // The batch asks for a window for each archive. The callback makes a model, starts it on that
    // archive and hands over finished, through which the model reports its result; the report
    // comes once the batch is done.
    batch->run(
        {junk}, nullptr, nullptr,
        [&](const QString& archive, std::function<void(std::exception_ptr)> finished) {
            windows.push_back(std::make_unique<WorkspaceModel>(false));
            windows.back()->processInBatch(archive, batch, out, finished);
        },
        [&](BatchReport result) { report = std::move(result); });
    // The report is empty until the last callback fills it, so its presence marks the end of the
    // run.
    ASSERT_TRUE(windowtest::waitFor([&] { return report.has_value(); }, 60000));
    // One archive went in and it cannot be read, so exactly one error is due. Asserted, because
    // the next line takes the first entry.
    ASSERT_EQ(report->errors.size(), 1u);
    checkShown(QStringLiteral("a batch report row"), report->errors.front().second,
               {temporaryBase(), QStringLiteral(".orvwork-"), QStringLiteral(".orv-export-"), folder.path()},
               QString(), {QStringLiteral("junk.zip")});
    for (auto& window : windows) window->cleanUp();
}

TEST(FailureWalk, TheProgressPanelsDetailsNameMembersOnly) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    windowtest::Members members;
    QStringList names;
    for (int i = 0; i < 60; ++i) {
        const QString name = QStringLiteral("docs/part-%1.bin").arg(i);
        // 60 members of 64 KiB each, 3,840 KiB in all, give the extraction enough to do for its
        // progress to be seen. The letters repeat after 26, so members 1 and 27 are both filled
        // with b.
        members.push_back({name, QByteArray(64 << 10, char('a' + i % 26))});
        // Both the path and its last component are listed, since a detail may show either.
        names << name << QStringLiteral("part-%1.bin").arg(i);
    }
    names << QStringLiteral("docs") << QStringLiteral("members.7z");
    const QString archive = windowtest::makeArchive(folder.path(), QStringLiteral("members.7z"), members);
    ASSERT_FALSE(archive.isEmpty());
    const QString out = QDir(folder.path()).filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    windowtest::ScopedPresenter presenter;
    WorkspaceController controller(false);
    controller.show();
    ASSERT_TRUE(windowtest::loadArchive(controller.model(), archive));
    // Every detail the panel is given while the extraction runs.
    QStringList details;
    bool done = false;
    // Returns while the work is still going on. The callback sets done at the end, and the test
    // waits for that and for an idle model.
    controller.model().extract(false, out, false, [&](std::vector<QString>) { done = true; });
    OperationProgress* state = controller.progressState();
    ASSERT_NE(state, nullptr) << "the extraction runs with a progress panel";
    // Connected right after the start, so the details that follow are caught while the wait below
    // runs the event loop. A detail equal to the one before it is dropped, which keeps the list to
    // actual changes.
    QObject::connect(state, &OperationProgress::changed, [&] {
        if (!state->detail().isEmpty() && (details.isEmpty() || details.back() != state->detail()))
            details << state->detail();
    });
    ASSERT_TRUE(windowtest::waitFor([&] { return done && !controller.model().busy(); }, 60000));
    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(details.isEmpty()) << "no detail reached the panel";
    const QStringList secrets = {temporaryBase(), QStringLiteral(".orvwork-"), QStringLiteral(".orv-export-"),
                                 folder.path()};
    for (const QString& detail : details) {
        // A member's name alone (the one being written) is in no language: only its path is checked.
        if (names.contains(detail)) {
            // checkShown would reject such a detail in zh-Hant: with the name blanked,
            // docs/part-3.bin leaves no Han character, and that language needs at least one.
            for (const QString& secret : secrets)
                EXPECT_FALSE(detail.contains(secret)) << secret.toStdString();
            continue;
        }
        // Other details are wordings of the program, so they get the full set of checks.
        checkShown(QStringLiteral("the progress panel's detail"), detail, secrets, QString(), names);
    }
}
