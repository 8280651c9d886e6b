// Installing applications and fonts through the real worker and a scripted presenter:
// the origin carried, an existing application untouched, the archive's fate after the
// installation, the chooser, cancellation and the close afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "FlowSupport.h"
#include "foundation/Defaults.h"
#include "quickactions/AppImage.h"
#include "quickactions/ReferenceFlow.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScopedSetting.h"

using halvern::ArchiveFlowAction;
using halvern::WorkspaceModel;
using qttest::ScopedSetting;
using A = ArchiveFlowAction;

namespace {

// Reads the attribute of the path itself, not of a link's target. Attribute values carry no
// terminating NUL, so the string is built from the returned size. A missing attribute and a value
// above 4096 bytes both come back as an empty string.
std::string attribute(const QString& path, const char* key) {
    char value[4096];
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), key, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, size_t(size));
}

// A snapshot of a folder as one string, for comparing before and after. Each entry gives a line
// with its relative path and its content in hex, for example "/Contents/Info.plist 6d696e65" for a
// file holding "mine". Hex keeps line breaks in a file from looking like new entries. Hidden
// entries are included, so leftovers show too; modes and times are not recorded.
QString tree(const QString& folder) {
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        lines << path.mid(folder.size()) + QLatin1Char(' ') +
                     QString::fromLatin1(flowtest::readAll(path).toHex());
    }
    // The iterator promises no order, so without sorting two equal folders could give different
    // strings.
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

// Members are built from top to bottom and destroyed in reverse, so home is there before the
// settings, the presenter and the model and outlives them. A null value for the first three
// settings stands for "not chosen": the flow then asks about the archive, installs without a
// chooser and closes afterwards. The tests that need something else set the key themselves.
struct InstallFixture : ::testing::Test {
    flowtest::PrivateHome home;
    halvern::ScopedPresenter presenter;
    ScopedSetting after{QStringLiteral("referenceFlowAfterInstall"), QJsonValue()};
    ScopedSetting quick{QStringLiteral("referenceFlowQuickInstall"), QJsonValue()};
    ScopedSetting close{QStringLiteral("referenceFlowCloseAfterInstall"), QJsonValue()};
    ScopedSetting box{QStringLiteral("referenceBoxEnabled"), false};
    QStringList revealed;
    std::function<void(const QStringList&)> savedReveal;
    WorkspaceModel model;
    flowtest::CountingController controller;
    QString downloads;

    void SetUp() override {
        savedReveal = halvern::memberServices().reveal;
        // The service is shared by the whole process and this replacement captures the fixture, so
        // TearDown has to put the old one back before the fixture is gone. The list grows over a
        // test; repeated installations append to it.
        halvern::memberServices().reveal = [this](const QStringList& files) { revealed << files; };
        model.controller = &controller;
        downloads = home.path() + QStringLiteral("/Downloads");
        QDir().mkpath(downloads);
    }
    void TearDown() override { halvern::memberServices().reveal = savedReveal; }

    // Builds an archive with Demo.app and gives it the two download-origin attributes that the
    // installed application is later checked for. An empty result means that the archive could not
    // be made.
    QString tools(const QString& name = QStringLiteral("tools.zip"),
                  const qttest::ArchiveRecipe& recipe = {}) {
        const QString zip =
            qttest::makeArchive(downloads, name,
                                {{QStringLiteral("Demo.app/Contents/Info.plist"), "<plist>demo</plist>"},
                                 {QStringLiteral("Demo.app/Contents/MacOS/Demo"), "#!/bin/sh\necho demo\n"}},
                                recipe);
        // The numbers 29 and 20 passed below are the byte lengths of the two addresses without the
        // terminating NUL; they have to change together with the strings.
        if (zip.isEmpty()) return {};
        ::setxattr(QFile::encodeName(zip).constData(), "user.xdg.origin.url", "https://example.org/tools.zip",
                   29, 0);
        ::setxattr(QFile::encodeName(zip).constData(), "user.xdg.referrer.url", "https://example.org/", 20,
                   0);
        return zip;
    }
    // This helper and perform return void because the ASSERT macros need that. A failed one leaves
    // the helper, not the test that called it.
    void open(const QString& archive, const QString& member) {
        ASSERT_TRUE(qttest::loadArchive(model, archive));
        model.setSelected({member});
    }
    // Performs the action and waits for the operations and questions to end.
    void perform(A action) {
        halvern::ReferenceFlow::perform(action, model);
        // One action can run several operations in a row, such as the extraction and then the
        // installation, with a short idle gap between them. Spinning and waiting a second time
        // keeps the helper from returning inside that gap.
        qttest::spin(50);
        ASSERT_TRUE(qttest::waitFor([&] { return !model.busy(); }, 60000));
        qttest::spin(50);
        ASSERT_TRUE(qttest::waitFor([&] { return !model.busy(); }, 60000));
    }
    QString installed() const { return home.applications() + QStringLiteral("/Demo.app"); }
    // Names in the files folder of the private trash; a trash that does not exist yet gives an
    // empty list.
    QStringList trashed() const {
        return QDir(home.trash() + QStringLiteral("/files"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    // Titles in the order in which the alerts appeared, so comparing the whole list also proves
    // that no further alert was shown.
    QStringList messages() const {
        QStringList out;
        for (const auto& alert : presenter->alerts) out << alert.messageText;
        return out;
    }
};

}  // namespace

TEST_F(InstallFixture, InstallsWithTheOriginThenRefusesToReplace) {
    const QString zip = tools();
    ASSERT_FALSE(zip.isEmpty());
    open(zip, QStringLiteral("Demo.app"));
    // Answers are scripted before the action runs and in the order of the questions: first the
    // confirmation, then what to do with the archive, here to keep it.
    presenter->answerAlertWithButton(QStringLiteral("安装"));
    presenter->answerAlertWithButton(QStringLiteral("保留原包"));
    perform(A::installApp);
    EXPECT_EQ(messages(), QStringList({QStringLiteral("安装应用？"), QStringLiteral("安装完成")}));
    EXPECT_EQ(flowtest::readAll(installed() + QStringLiteral("/Contents/Info.plist")), "<plist>demo</plist>");
    EXPECT_EQ(attribute(installed(), "user.xdg.origin.url"), "https://example.org/tools.zip");
    EXPECT_EQ(attribute(installed(), "user.xdg.referrer.url"), "https://example.org/");
    // The application is first built in a stage folder with this prefix inside the applications
    // folder; none may remain after a success, and the same is checked after the refusal below.
    EXPECT_TRUE(flowtest::entriesStarting(home.applications(), QStringLiteral(".orv-install-")).isEmpty());
    EXPECT_EQ(revealed, QStringList{installed()});
    EXPECT_TRUE(QFileInfo::exists(zip));  // kept
    EXPECT_EQ(controller.closed, 1);

    // Again with the application present: the alert, the folder byte for byte as it was.
    QFile::remove(installed() + QStringLiteral("/Contents/Info.plist"));
    // The content now differs from the archive's "<plist>demo</plist>", so a replaced or merged
    // application would show up in the comparison with the snapshot.
    ASSERT_TRUE(qttest::writeTree(installed(), {{QStringLiteral("Contents/Info.plist"), "mine"}}));
    const QString before = tree(installed());
    presenter->alerts.clear();
    presenter->answerAlertWithButton(QStringLiteral("安装"));
    // The failure alert is answered by position, as its first button, not by title.
    presenter->answerAlert(halvern::kFirstButtonResponse);
    perform(A::installApp);
    EXPECT_EQ(messages(), QStringList({QStringLiteral("安装应用？"), QStringLiteral("安装应用失败")}));
    EXPECT_EQ(tree(installed()), before);
    EXPECT_TRUE(flowtest::entriesStarting(home.applications(), QStringLiteral(".orv-install-")).isEmpty());
    EXPECT_EQ(controller.closed, 1);  // no close after a failure
}

TEST_F(InstallFixture, ArchiveFateAfterTheInstallation) {
    struct Case {
        const char* name;
        QJsonValue policy;
        bool volume;
        bool pendingEdit;
        QString answer;  // to the question; empty when none is asked
        bool moved;
    };
    // A null policy asks and the other two decide without a question. A volume of a set and an
    // archive with unsaved changes stay where they are even under the trash policy, and for a
    // volume the question is left out as well, which is why those rows have no answer.
    const std::vector<Case> cases = {
        {"trash", QStringLiteral("trash"), false, false, {}, true},
        {"ask, move", QJsonValue(), false, false, QStringLiteral("移到回收站"), true},
        {"ask, keep", QJsonValue(), false, false, QStringLiteral("保留原包"), false},
        {"keep", QStringLiteral("keep"), false, false, {}, false},
        {"volume", QStringLiteral("trash"), true, false, {}, false},
        {"volume, ask", QJsonValue(), true, false, {}, false},
        {"edited", QStringLiteral("trash"), false, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The application left by the previous case would turn this installation into a refusal,
        // and an old trash or old alerts would distort the checks at the end of the loop.
        QDir(home.applications()).removeRecursively();
        QDir(home.trash()).removeRecursively();
        presenter->alerts.clear();
        halvern::Defaults::standard().set(QStringLiteral("referenceFlowAfterInstall"), c.policy);
        qttest::ArchiveRecipe recipe;
        // The option makes the tool write volumes of 10 MiB. The archive is far smaller, so there
        // is a single volume, vol.7z.001, and its suffix is added to the path below.
        if (c.volume) recipe.options = {QStringLiteral("-v10m")};
        for (const QString& old : QDir(downloads).entryList(QDir::Files))
            QFile::remove(downloads + QLatin1Char('/') + old);
        QString zip = tools(c.volume ? QStringLiteral("vol.7z") : QStringLiteral("tools.zip"), recipe);
        if (c.volume) zip += QStringLiteral(".001");
        ASSERT_TRUE(QFileInfo::exists(zip));
        // Each case gets its own model, so the pending edit of one cannot leak into the next.
        WorkspaceModel fresh;
        fresh.controller = &controller;
        ASSERT_TRUE(qttest::loadArchive(fresh, zip));
        if (c.pendingEdit) {
            const QString extra = home.path() + QStringLiteral("/extra.txt");
            ASSERT_TRUE(qttest::writeTree(home.path(), {{QStringLiteral("extra.txt"), "x"}}));
            bool added = false;
            fresh.add({extra}, std::nullopt, [&] { added = true; });
            ASSERT_TRUE(qttest::waitFor([&] { return added && !fresh.busy(); }, 60000));
            // Proves that the edit is really pending; otherwise the last row would test an
            // ordinary archive.
            ASSERT_TRUE(fresh.hasPendingChanges());
        }
        fresh.setSelected({QStringLiteral("Demo.app")});
        presenter->answerAlertWithButton(QStringLiteral("安装"));
        // An answer is scripted just for the rows that expect the question, so none is left over
        // for the next case.
        if (!c.answer.isEmpty()) presenter->answerAlertWithButton(c.answer);
        halvern::ReferenceFlow::perform(A::installApp, fresh);
        qttest::spin(50);
        ASSERT_TRUE(qttest::waitFor([&] { return !fresh.busy(); }, 60000));
        qttest::spin(50);
        // Idle alone could be the gap between extraction and installation, so the installed folder
        // is awaited as well.
        ASSERT_TRUE(qttest::waitFor([&] { return !fresh.busy() && QFileInfo::exists(installed()); }, 60000));
        const bool asked = messages().contains(QStringLiteral("安装完成"));
        // The question about the archive is the alert titled 安装完成, so its presence must match
        // whether the row has an answer.
        EXPECT_EQ(asked, !c.answer.isEmpty());
        EXPECT_EQ(QFileInfo::exists(zip), !c.moved);
        // The trashed file keeps the archive's own name. A moved archive also needs its .trashinfo
        // record, without which a desktop's trash could not restore it.
        EXPECT_EQ(trashed(), c.moved ? QStringList{QFileInfo(zip).fileName()} : QStringList());
        if (c.moved) {
            EXPECT_TRUE(QFileInfo::exists(home.trash() + QStringLiteral("/info/") +
                                          QFileInfo(zip).fileName() + QStringLiteral(".trashinfo")));
        }
        EXPECT_EQ(presenter->unexpected, 0);
    }
}

// The first run cancels the chooser and the second picks a folder, both on the same model, so this
// also shows that a cancelled installation can be started again.
TEST_F(InstallFixture, ChooserWhenQuickInstallIsOffAndItsCancel) {
    halvern::Defaults::standard().set(QStringLiteral("referenceFlowQuickInstall"), false);
    halvern::Defaults::standard().set(QStringLiteral("referenceFlowCloseAfterInstall"), false);
    const QString zip = tools();
    open(zip, QStringLiteral("Demo.app"));
    presenter->answerAlertWithButton(QStringLiteral("安装"));
    // An empty answer is a cancelled panel.
    presenter->answerOpenPanel({});
    perform(A::installApp);
    ASSERT_EQ(presenter->openPanels.size(), 1);
    EXPECT_EQ(presenter->openPanels[0].prompt, QStringLiteral("安装到此处"));
    EXPECT_EQ(presenter->openPanels[0].directory, QUrl::fromLocalFile(home.path()));
    // After the cancel, the default applications folder must not even have been created.
    EXPECT_FALSE(QFileInfo::exists(home.applications()));

    const QString chosen = home.path() + QStringLiteral("/Elsewhere");
    QDir().mkpath(chosen);
    presenter->answerAlertWithButton(QStringLiteral("安装"));
    // The chooser comes after the confirmation and before the question about the archive, and the
    // three answers are queued to match.
    presenter->answerOpenPanel({QUrl::fromLocalFile(chosen)});
    presenter->answerAlertWithButton(QStringLiteral("保留原包"));
    perform(A::installApp);
    EXPECT_TRUE(QFileInfo::exists(chosen + QStringLiteral("/Demo.app/Contents/Info.plist")));
    // The second run did install, so zero closes here is the effect of the setting switched off
    // above; with it unset, a success closes the window once.
    EXPECT_EQ(controller.closed, 0);
}

TEST_F(InstallFixture, CancelDuringTheCopyLeavesNoStage) {
    // A bundle of 200 MiB in files of 1 MiB, stored, so the copy takes a while.
    const QString source = home.path() + QStringLiteral("/big");
    qttest::Members members;
    QByteArray chunk(1024 * 1024, 'b');
    for (int i = 0; i < 200; ++i) {
        // The first byte differs from file to file, so no two of the 200 parts are identical.
        // Writing to the shared array detaches it, so the parts already stored keep their own
        // first byte.
        chunk[0] = char(i);
        members.push_back({QStringLiteral("Big.app/Contents/part%1").arg(i), chunk});
    }
    qttest::ArchiveRecipe stored;
    // Level 0 stores the data without compressing it; otherwise these repeated bytes would shrink
    // to almost nothing.
    stored.options = {QStringLiteral("-mx0")};
    const QString zip = qttest::makeArchive(downloads, QStringLiteral("big.zip"), members, stored);
    ASSERT_FALSE(zip.isEmpty());
    open(zip, QStringLiteral("Big.app"));
    presenter->answerAlertWithButton(QStringLiteral("安装"));
    // Called directly, since the fixture's perform would wait for the end and leave no moment to
    // cancel.
    halvern::ReferenceFlow::perform(A::installApp, model);
    // The extraction first, then the installation's own operation: cancel that one once its
    // stage exists.
    ASSERT_TRUE(qttest::waitFor(
        [&] {
            // Both conditions are needed: the label tells the installation from the extraction
            // before it, and the stage shows that there is something on disk to clean up.
            return model.busy() == QStringLiteral("安装应用") &&
                   !flowtest::entriesStarting(home.applications(), QStringLiteral(".orv-install-")).isEmpty();
        },
        120000));
    ASSERT_TRUE(model.cancellation);
    model.cancellation();
    // The cancellation is a request, so the stage's removal is awaited instead of checked at once.
    ASSERT_TRUE(qttest::waitFor(
        [&] {
            return flowtest::entriesStarting(home.applications(), QStringLiteral(".orv-install-")).isEmpty();
        },
        60000));
    // Gives a late alert or a late close time to arrive before the checks that neither happened.
    qttest::spin(200);
    // Cancelling is neither a success nor a failure: no application under its final name, no close
    // and no failure alert.
    EXPECT_FALSE(QFileInfo::exists(home.applications() + QStringLiteral("/Big.app")));
    EXPECT_EQ(controller.closed, 0);
    EXPECT_FALSE(messages().contains(QStringLiteral("安装应用失败")));
}

TEST_F(InstallFixture, FontFromAnArchiveAndItsRefusals) {
    // The test needs a real font and takes it from the system, so it depends on DejaVu Sans being
    // installed at this path.
    const QByteArray sans =
        flowtest::readAll(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    const QString zip = qttest::makeArchive(downloads, QStringLiteral("fonts.zip"),
                                            {{QStringLiteral("DejaVuSans.ttf"), sans},
                                             {QStringLiteral("fake.otf"), "hello"},
                                             {QStringLiteral("dir.ttf/inner"), "x"}});
    ASSERT_FALSE(zip.isEmpty());
    open(zip, QStringLiteral("DejaVuSans.ttf"));
    presenter->answerAlertWithButton(QStringLiteral("安装"));
    perform(A::installFont);
    EXPECT_EQ(flowtest::readAll(home.fonts() + QStringLiteral("/DejaVuSans.ttf")), sans);
    EXPECT_EQ(revealed, QStringList{home.fonts() + QStringLiteral("/DejaVuSans.ttf")});

    struct Case {
        QString member;
        QString description;
    };
    // The first member is a valid font that the step above has already installed, so it is refused
    // as existing. The other two carry a font's extension, but one is plain text and the other a
    // folder, and both get the same description.
    const std::vector<Case> cases = {
        {QStringLiteral("DejaVuSans.ttf"), QStringLiteral("文件已存在")},
        {QStringLiteral("fake.otf"), QStringLiteral("此文件不是可用的字体文件。")},
        {QStringLiteral("dir.ttf"), QStringLiteral("此文件不是可用的字体文件。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member.toStdString());
        presenter->alerts.clear();
        model.setSelected({c.member});
        presenter->answerAlertWithButton(QStringLiteral("安装"));
        presenter->answerAlert(halvern::kFirstButtonResponse);
        perform(A::installFont);
        // The confirmation is alert 0 and the failure alert 1: a font is judged after the
        // question, while an AppImage member is checked before it.
        ASSERT_EQ(presenter->alerts.size(), 2);
        EXPECT_EQ(presenter->alerts[1].messageText, QStringLiteral("安装字体失败"));
        EXPECT_TRUE(presenter->alerts[1].informativeText.contains(c.description))
            << presenter->alerts[1].informativeText.toStdString();
        EXPECT_EQ(flowtest::readAll(home.fonts() + QStringLiteral("/DejaVuSans.ttf")), sans);
        // Hidden entries count too, so a half-written or temporary file left by a refusal would be
        // noticed.
        EXPECT_EQ(QDir(home.fonts()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("DejaVuSans.ttf")});
    }
}

namespace {

// A program that writes "started" to $HOME/started-marker, with the AppImage mark (type 2) at
// offset 8; made by the system's C compiler, so the test runs what it installs.
QByteArray markedProgram(const QString& folder) {
    const QString source = folder + QStringLiteral("/marker.c");
    QFile c(source);
    if (!c.open(QIODevice::WriteOnly)) return {};
    c.write(
        "#include <stdio.h>\n#include <stdlib.h>\n"
        "int main(void) { char p[4096]; snprintf(p, sizeof p, \"%s/started-marker\", getenv(\"HOME\"));\n"
        "  FILE* f = fopen(p, \"w\"); if (!f) return 1; fputs(\"started\\n\", f); return fclose(f); }\n");
    c.close();
    const QString binary = folder + QStringLiteral("/marker");
    // A compiler that is missing, crashes or reports an error gives a nonzero result. The function
    // then returns an empty array, which the callers assert against.
    if (QProcess::execute(QStringLiteral("cc"),
                          {QStringLiteral("-O2"), QStringLiteral("-o"), binary, source}) != 0)
        return {};
    QByteArray bytes = flowtest::readAll(binary);
    // Guards the three writes below, which reach index 10, and rejects anything shorter than the
    // 16 identification bytes of an ELF file. Bytes 8 to 10 lie inside these and Linux does not
    // look at them when loading a program, so the marked file still runs.
    if (bytes.size() < 16) return {};
    bytes[8] = 'A';
    bytes[9] = 'I';
    bytes[10] = 2;
    return bytes;
}

}  // namespace

TEST_F(InstallFixture, AppImageInstalledWithItsDesktopEntryThenRefusedAgain) {
    QTemporaryDir build;
    // Compiled in a folder of its own, so the source and binary never appear among the files of
    // the private home.
    const QByteArray program = markedProgram(build.path());
    ASSERT_FALSE(program.isEmpty());
    const QString zip = qttest::makeArchive(downloads, QStringLiteral("tool.zip"),
                                            {{QStringLiteral("Tool.AppImage"), program},
                                             {QStringLiteral("Fake.AppImage"), "#!/bin/sh\necho no\n"}});
    ASSERT_FALSE(zip.isEmpty());
    open(zip, QStringLiteral("Tool.AppImage"));
    presenter->answerAlertWithButton(QStringLiteral("安装"));
    presenter->answerAlertWithButton(QStringLiteral("保留原包"));
    perform(A::installApp);
    const QString installed = home.applications() + QStringLiteral("/Tool.AppImage");
    // The entry's name is built from the file's name without its extension: Tool.AppImage gives
    // appimage-Tool.desktop.
    const QString entry = home.data() + QStringLiteral("/applications/appimage-Tool.desktop");
    EXPECT_EQ(messages(), QStringList({QStringLiteral("安装应用？"), QStringLiteral("安装完成")}));
    EXPECT_EQ(flowtest::readAll(installed), program);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(installed).constData(), &info), 0);
    // The mask keeps the setuid, setgid and sticky bits as well, so the mode must be exactly 0755
    // with none of them set.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // The entry is compared with the generator's output for the installed path, so it must not
    // point to the extracted copy or the archive.
    EXPECT_EQ(flowtest::readAll(entry), halvern::AppImage::desktopEntry(installed));
    EXPECT_EQ(revealed, QStringList{installed});
    EXPECT_TRUE(QFileInfo::exists(zip));

    // Installed again: refused, both files as they were.
    presenter->alerts.clear();
    presenter->answerAlertWithButton(QStringLiteral("安装"));
    presenter->answerAlert(halvern::kFirstButtonResponse);
    perform(A::installApp);
    EXPECT_EQ(messages(), QStringList({QStringLiteral("安装应用？"), QStringLiteral("安装应用失败")}));
    EXPECT_EQ(flowtest::readAll(installed), program);
    EXPECT_EQ(flowtest::readAll(entry), halvern::AppImage::desktopEntry(installed));

    // A member named like one that holds no AppImage: said before any question, nothing written.
    presenter->alerts.clear();
    presenter->answerAlert(halvern::kFirstButtonResponse);
    model.setSelected({QStringLiteral("Fake.AppImage")});
    perform(A::installApp);
    // A single message means that the confirmation was never shown: the missing mark is found
    // first.
    ASSERT_EQ(messages(), QStringList({QStringLiteral("安装应用失败")}));
    EXPECT_TRUE(presenter->alerts.front().informativeText.contains(QStringLiteral("Fake.AppImage")));
    // The earlier installation is still the sole entry, so the refused member left neither a file
    // nor a hidden stage.
    EXPECT_EQ(QDir(home.applications()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Tool.AppImage")});
}

TEST_F(InstallFixture, OpeningAnAppImageRunsItAfterItsQuestion) {
    QTemporaryDir build;
    const QByteArray program = markedProgram(build.path());
    ASSERT_FALSE(program.isEmpty());
    const QString zip = qttest::makeArchive(downloads, QStringLiteral("tool.zip"),
                                            {{QStringLiteral("Tool.AppImage"), program},
                                             {QStringLiteral("Fake.AppImage"), "#!/bin/sh\necho no\n"}});
    ASSERT_FALSE(zip.isEmpty());
    open(zip, QStringLiteral("Tool.AppImage"));
    const QString marker = home.path() + QStringLiteral("/started-marker");
    // Cancelled: nothing runs.
    presenter->answerAlertWithButton(QStringLiteral("取消"));
    perform(A::openApp);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("打开应用？")});
    // A program started by mistake would need a moment to write its marker, so the check waits
    // before looking.
    qttest::spin(300);
    EXPECT_FALSE(QFileInfo::exists(marker));
    presenter->answerAlertWithButton(QStringLiteral("打开"));
    perform(A::openApp);
    // The program runs as a process of its own, which the wait in perform does not cover.
    // Comparing the full text keeps a marker that exists but is still empty from passing. It lands
    // in the private home, so the program must have been given that HOME.
    EXPECT_TRUE(qttest::waitFor([&] { return flowtest::readAll(marker) == "started\n"; }, 20000));
    // Opening runs the program without installing it, so the applications folder does not come
    // into being.
    EXPECT_FALSE(QFileInfo::exists(home.applications()));

    // A member named like one that holds none: said before the question, nothing runs.
    presenter->alerts.clear();
    presenter->answerAlert(halvern::kFirstButtonResponse);
    model.setSelected({QStringLiteral("Fake.AppImage")});
    perform(A::openApp);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("打开应用失败")});
}
