// The real presenter, driven the way a user would: the test finds the modal
// dialog once it is up and answers it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <vector>

#include "foundation/widgets/DialogPresenter.h"
#include "support/RunProgram.h"
#include "support/WorkerProcess.h"
#include "support/qt/ActiveWindow.h"

using namespace halvern;

namespace {

// Runs `answer` on the first modal dialog of type T that appears, once its
// own event loop runs (an answer given while it is still being shown would
// close it before its loop starts).
template <typename T>
void whenShown(std::function<void(T*)> answer) {
    // The timer has no parent, so it belongs to its own callback, which frees it once an answer
    // has been given. It polls every 10 ms because the caller is about to block inside the
    // presenter and cannot look for the dialog itself.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The nesting depth at arming time is the baseline. From a test body it is 0, so a dialog's
    // loop must bring it to 1; armed inside an open panel it is 1, and a box on top must bring it
    // to 2.
    const int level = QThread::currentThread()->loopLevel();
    QObject::connect(timer, &QTimer::timeout, [timer, answer, level] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Returning without stopping the timer means the same dialog is tried again on the
            // next tick. Being visible is not enough, since a dialog is visible shortly before its
            // loop is entered.
            if (!dialog->isVisible() || QThread::currentThread()->loopLevel() <= level) return;
            // Stopping comes before the answer because the answer may itself run a nested event
            // loop, where another tick would answer a second time. The timer is in the middle of
            // emitting its signal, hence deleteLater and not delete.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

// Matches the exact text and returns the first hit, or null when no button has that title; the
// callers here click the result directly, so a title must match the request's letter for letter.
QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (auto* b : box->buttons())
        if (b->text() == title) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// The order of the buttons is part of what the tests check: a response code is 1000 plus the
// button's position, so these four answer 1000, 1001, 1002 and 1003. Inserting or moving a button
// changes the codes expected below.
AlertRequest conflictAlert() {
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = QStringLiteral("压缩包中已有“a.txt”");
    request.informativeText = QStringLiteral("要替换它吗？");
    request.buttons = {{QStringLiteral("保留两者")},
                       {QStringLiteral("跳过")},
                       {QStringLiteral("替换"), ButtonRole::destructive},
                       {QStringLiteral("取消"), ButtonRole::cancel}};
    return request;
}

}  // namespace

TEST(DialogPresenterTest, TheClickedButtonGivesItsResponseCode) {
    DialogPresenter presenter;
    QString shownText, shownInfo;
    // Armed before alert(), which does not return until the box is answered. The texts are copied
    // out inside the callback because the box is only known to exist while it is being answered.
    whenShown<QMessageBox>([&](QMessageBox* box) {
        shownText = box->text();
        shownInfo = box->informativeText();
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        // The first button in the request is the default, so the Return key does not trigger the
        // destructive one.
        EXPECT_EQ(box->defaultButton(), buttonTitled(box, QStringLiteral("保留两者")));
        buttonTitled(box, QStringLiteral("替换"))->click();
    });
    // The clicked button is third in the request, at index 2, which gives 1000 + 2.
    EXPECT_EQ(presenter.alert(conflictAlert()).code, 1002);
    EXPECT_EQ(shownText, QStringLiteral("压缩包中已有“a.txt”"));
    EXPECT_EQ(shownInfo, QStringLiteral("要替换它吗？"));
}

TEST(DialogPresenterTest, EscapeAnswersWithTheCancelButton) {
    DialogPresenter presenter;
    // The key goes straight to the box, not to a button. The expected 1003 is the position of the
    // button with the cancel role, so the role decides what Escape means.
    whenShown<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(presenter.alert(conflictAlert()).code, 1003);
}

TEST(DialogPresenterTest, AnAlertWithoutButtonsHasOneOk) {
    DialogPresenter presenter;
    QStringList titles;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        for (auto* b : box->buttons()) titles << b->text();
        box->buttons().front()->click();
    });
    // The button list stays empty, so the presenter has to supply the single button itself; it
    // answers 1000, just as a first requested button would.
    AlertRequest request;
    request.messageText = QStringLiteral("无法另存");
    EXPECT_EQ(presenter.alert(request).code, 1000);
    EXPECT_EQ(titles, QStringList{QStringLiteral("好")});
}

TEST(DialogPresenterTest, FieldsAndTheTickBoxComeBack) {
    DialogPresenter presenter;
    whenShown<QMessageBox>([](QMessageBox* box) {
        // The search covers all descendants, so a count of one also shows that the request's
        // single field produced no stray edit.
        auto edits = box->findChildren<QLineEdit*>();
        ASSERT_EQ(edits.size(), 1);
        EXPECT_EQ(edits.front()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edits.front()->placeholderText(), QStringLiteral("密码"));
        edits.front()->setText(QStringLiteral("s3cret 密"));
        ASSERT_NE(box->checkBox(), nullptr);
        // The request gives only a title for the box, and it must start unticked; otherwise the
        // ticked state read back later would prove nothing.
        EXPECT_FALSE(box->checkBox()->isChecked());
        box->checkBox()->setChecked(true);
        buttonTitled(box, QStringLiteral("继续"))->click();
    });
    AlertRequest request;
    request.messageText = QStringLiteral("此压缩包需要密码");
    request.buttons = {{QStringLiteral("继续")}, {QStringLiteral("取消"), ButtonRole::cancel}};
    // The three values are the placeholder, the initial text and the flag that hides typing, as
    // the callback's checks on echo mode and placeholder show.
    request.fields = {{QStringLiteral("密码"), QString(), true}};
    request.checkboxTitle = QStringLiteral("保存到密码本");
    const AlertResponse response = presenter.alert(request);
    EXPECT_EQ(response.code, 1000);
    EXPECT_TRUE(response.checkboxChecked);
    EXPECT_EQ(response.fieldTexts, QStringList{QStringLiteral("s3cret 密")});
}

TEST(DialogPresenterTest, OpenPanelChoosesAFolderWhereFilesAndFoldersAreAllowed) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("相册")));
    DialogPresenter presenter;
    OpenPanelRequest request;
    request.prompt = QStringLiteral("打开");
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    request.directory = QUrl::fromLocalFile(dir.path());
    whenShown<QFileDialog>([&](QFileDialog* panel) {
        EXPECT_EQ(panel->directory().absolutePath(), QDir(dir.path()).absolutePath());
        panel->selectFile(dir.path() + QStringLiteral("/相册"));
        // QFileDialog declares accept() protected while QDialog has it public. The call is
        // virtual, so going through the base class still runs the file dialog's own accept.
        static_cast<QDialog*>(panel)->accept();
    });
    EXPECT_EQ(presenter.openPanel(request),
              QList<QUrl>{QUrl::fromLocalFile(dir.path() + QStringLiteral("/相册"))});

    // Each whenShown answers one dialog and is then gone, so the second panel needs its own.
    // Dismissal comes back as an empty list, not as the starting folder.
    whenShown<QFileDialog>([](QFileDialog* panel) { panel->reject(); });
    EXPECT_TRUE(presenter.openPanel(request).isEmpty());
}

TEST(DialogPresenterTest, DirectoryPanelTakesOnlyFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    DialogPresenter presenter;
    OpenPanelRequest request;
    request.prompt = QStringLiteral("选择");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.canCreateDirectories = true;
    request.directory = QUrl::fromLocalFile(dir.path());
    whenShown<QFileDialog>([&](QFileDialog* panel) {
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        // Creating folders is allowed by the request, and in Qt that means the ReadOnly option
        // must be off.
        EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly));
        panel->selectFile(dir.path() + QStringLiteral("/out"));
        static_cast<QDialog*>(panel)->accept();
    });
    EXPECT_EQ(presenter.openPanel(request),
              QList<QUrl>{QUrl::fromLocalFile(dir.path() + QStringLiteral("/out"))});
}

TEST(DialogPresenterTest, SavePanelStaysOpenWhileTheNameIsRefused) {
    QTemporaryDir dir;
    DialogPresenter presenter;
    SavePanelRequest request;
    request.title = QStringLiteral("存储压缩包");
    request.directory = QUrl::fromLocalFile(dir.path());
    request.proposedName = QStringLiteral("photos 副本.zip");
    int asked = 0;
    // A non-empty result refuses the name and is the text shown to the user; an empty one accepts
    // it. The counter shows that each attempt is put to this function once.
    request.validate = [&](const QUrl& url) {
        ++asked;
        return url.fileName() == QStringLiteral("photos 副本.zip") ? QStringLiteral("名称已被占用")
                                                                   : QString();
    };
    QString refusal;
    whenShown<QFileDialog>([&](QFileDialog* panel) {
        // Armed from inside the panel's loop and before the accept below, so it is already waiting
        // when the refusal box appears. Its baseline depth includes the panel's loop, so it waits
        // for the box's own.
        whenShown<QMessageBox>([&, panel](QMessageBox* box) {
            refusal = box->text();
            // The click has to finish closing the box before the panel is used again, so the next
            // step is queued with a zero timer. Naming the panel as context drops that step if the
            // panel is destroyed first.
            box->buttons().front()->click();
            // The panel is still open: another name.
            QTimer::singleShot(0, panel, [&, panel] {
                EXPECT_TRUE(panel->isVisible());
                panel->selectFile(dir.path() + QStringLiteral("/other.zip"));
                static_cast<QDialog*>(panel)->accept();
            });
        });
        static_cast<QDialog*>(panel)->accept();  // the proposed name: refused
    });
    EXPECT_EQ(presenter.savePanel(request),
              std::optional<QUrl>(QUrl::fromLocalFile(dir.path() + QStringLiteral("/other.zip"))));
    // One call for the refused proposal and one for other.zip.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(refusal, QStringLiteral("名称已被占用"));
}

// What runs inside a dialog's event loop (a queued reply, a batch's end, a window's
// close) may delete the window the dialog is shown over, and the dialog with it: each
// kind comes back unanswered, as dismissed.
TEST(DialogPresenterTest, TheWindowUnderADialogMayGoWhileItIsOpen) {
    // Each case opens one kind of dialog and reports whether the result was that kind's form of
    // "dismissed".
    struct Case {
        const char* name;
        std::function<bool(DialogPresenter&)> dismissed;
    };
    const std::vector<Case> cases = {
        {"alert", [](DialogPresenter& p) { return p.alert(conflictAlert()).code == 1003; }},
        {"alert with fields",
         [](DialogPresenter& p) {
             AlertRequest request;
             request.messageText = QStringLiteral("此压缩包需要密码");
             // The initial text must come back in the response even though the line edit holding
             // it is destroyed along with the window.
             request.fields = {{QStringLiteral("密码"), QStringLiteral("typed"), true}};
             request.checkboxTitle = QStringLiteral("保存到密码本");
             request.choices = {QStringLiteral("一"), QStringLiteral("二")};
             const AlertResponse response = p.alert(request);
             return response.code == 1000 && response.fieldTexts == QStringList{QStringLiteral("typed")} &&
                    !response.checkboxChecked && response.choiceIndex == 0;
         }},
        {"open panel", [](DialogPresenter& p) { return p.openPanel({}).isEmpty(); }},
        {"save panel", [](DialogPresenter& p) { return !p.savePanel({}).has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* const window = qttest::activeWindow();
        ASSERT_TRUE(window);
        // Becomes null by itself when the window is destroyed, which is how the test sees that the
        // deletion took place during the call.
        QPointer<QWidget> watched(window);
        bool overWindow = false;
        whenShown<QDialog>([&](QDialog* dialog) {
            overWindow = dialog->parentWidget() == window;
            // The deferred deletion is carried out by the dialog's own loop once this callback
            // returns, so the window goes while the dialog is open and takes its child dialog with
            // it.
            window->deleteLater();
        });
        DialogPresenter presenter;
        EXPECT_TRUE(c.dismissed(presenter));
        EXPECT_TRUE(overWindow) << "the dialog was not shown over the window";
        EXPECT_TRUE(watched.isNull());
        // Does nothing when the window is already gone. If it survived a failed check, this
        // removes it so that it cannot affect the next case.
        delete watched.data();
    }
}

TEST(DialogPresenterTest, FailureTextsFromAnArchiveShowTheirNamesAsTyped) {
    // A real failure of the worker on an archive whose duplicate member name is markup.
    QTemporaryDir dir;
    const std::string archive = (dir.path() + QStringLiteral("/markup.zip")).toStdString();
    const std::string destination = (dir.path() + QStringLiteral("/out")).toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(destination)));
    ASSERT_EQ(testsupport::runProgram({"python3", ORVANE_SOURCE_DIR "/tests/support/hostile_archives.py",
                                       "markup-duplicate-zip", archive})
                  .status,
              0);
    testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
    worker.sendRequest(testsupport::request(tessiva::ArchiveOrder::Extract{archive, {}, destination}));
    const tessiva::ArchiveReply last = worker.readUntilFinal().back();
    const auto* failure = std::get_if<tessiva::ArchiveReply::Failure>(&last.value);
    ASSERT_NE(failure, nullptr);
    const QString name =
        QStringLiteral("<a href=\"https:example.invalid\">click</a><img src=\"/etc/hostname\">.txt");
    // Confirms that the worker passes the name on unescaped, so the alert below really receives
    // markup.
    ASSERT_EQ(QString::fromStdString(failure->message), QStringLiteral("归档有重名条目：") + name);

    DialogPresenter presenter;
    AlertRequest request;
    request.style = AlertStyle::critical;
    request.messageText = QStringLiteral("解压失败：") + name;
    request.informativeText = QString::fromStdString(failure->message);
    QStringList shown;
    // Starts at -1 so that a callback that never ran is not mistaken for zero rich labels.
    int richLabels = -1;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        richLabels = 0;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            // Skips labels without text and the one carrying the icon, leaving those that show
            // words.
            if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
            shown << label->text();
            // Plain text: no markup is read, so no link is live and no image is loaded.
            if (label->textFormat() != Qt::PlainText) ++richLabels;
        }
        box->buttons().front()->click();
    });
    presenter.alert(request);
    EXPECT_EQ(richLabels, 0);
    EXPECT_TRUE(shown.contains(request.messageText)) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown.contains(request.informativeText)) << shown.join(QLatin1Char('\n')).toStdString();
}

TEST(DialogPresenterTest, ANameWiderThanTheAlertIsCutInTheMiddleAndKeptWholeInTheDetails) {
    // The name is 6 + 4000 + 8 = 4014 characters, far more than an alert can show on a line.
    const QString name =
        QStringLiteral("begin-") + QString(4000, QLatin1Char('p')) + QStringLiteral("-end.txt");
    DialogPresenter presenter;
    AlertRequest request;
    request.style = AlertStyle::critical;
    request.messageText = QStringLiteral("Extracting failed");
    request.informativeText = QStringLiteral("File not found: ") + name;
    QString informative;
    QString details;
    int width = 0;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        // This is the object name Qt itself gives the informative label. Reading the label shows
        // what is drawn, where the box's property could differ.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            informative = label->text();
        details = box->detailedText();
        width = box->width();
        box->reject();
    });
    presenter.alert(request);
    EXPECT_TRUE(informative.startsWith(QStringLiteral("File not found: begin-")))
        << informative.toStdString();
    EXPECT_TRUE(informative.endsWith(QStringLiteral("-end.txt"))) << informative.toStdString();
    EXPECT_TRUE(informative.contains(QChar(0x2026)));
    // The full text is 4030 characters with its 16-character prefix, so staying under 200 proves a
    // real cut, while the checks above prove that both ends survive it.
    EXPECT_LT(informative.size(), 200);
    EXPECT_LT(width, 900);
    EXPECT_TRUE(details.contains(name)) << "the whole name stays selectable";

    // Short names are shown as they are, with no details.
    request.informativeText = QStringLiteral("File not found: short.txt");
    whenShown<QMessageBox>([&](QMessageBox* box) {
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            informative = label->text();
        details = box->detailedText();
        box->reject();
    });
    presenter.alert(request);
    // The variables still hold the first alert's values, so these checks pass only if the second
    // callback replaced them.
    EXPECT_EQ(informative, request.informativeText);
    EXPECT_TRUE(details.isEmpty());
}
