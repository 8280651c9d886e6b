// Draws the password book's page, its six sheets and the pick's alerts over a
// book in memory and saves each as a PNG: passwords_gallery LANGUAGE FOLDER
// (LANGUAGE: zh-Hans, zh-Hant or en). tests/passwords/screenshots.sh runs it
// under Xvfb for the three languages.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "BookSupport.h"
#include "foundation/widgets/DialogPresenter.h"
#include "foundation/widgets/HalvernStyle.h"
#include "passwords/ReferencePasswordQueue.h"
#include "passwords/ReferencePasswords.h"
#include "passwords/widgets/PasswordPick.h"
#include "passwords/widgets/ReferencePasswordSheet.h"
#include "passwords/widgets/ReferencePasswordsSettings.h"

using namespace halvern;
using Action = ReferencePasswordsSettings::Action;

namespace {

// Takes a settings page over one in-memory vault through its states in a fixed order: empty,
// filled, searched, protected, locked. After that come each sheet and the two alerts of the pick.
// Each picture builds on the state the last step left behind, so moving a step changes the later
// pictures. `main` fills in the folder and language first, because `save` builds every file name
// from them.
QString gFolder;
QString gLanguage;

// Alternates between the work queue and the event loop, because a finished job can post to the
// GUI, which can then queue another job. Four rounds cover short chains only; a longer exchange
// would still be under way on return.
void settle() {
    for (int i = 0; i < 4; ++i) {
        ReferencePasswordQueue::shared().drain();
        QApplication::processEvents();
    }
    QApplication::processEvents();
}

// Settles first, so callers may change the page and save right away. With language `en` and name
// `1-empty` the file is `passwords-en-1-empty.png`. A failed write goes to stderr and the run
// carries on.
void save(QWidget* widget, const QString& name) {
    settle();
    const QString path = QDir(gFolder).filePath(QStringLiteral("passwords-%1-%2.png").arg(gLanguage, name));
    if (!widget->grab().save(path)) std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    std::printf("%s\n", qPrintable(path));
}

// Grabs the alert the presenter shows next, then answers it with `button`.
void grabNextAlert(const QString& name, int button, const QString& typed = {}) {
    // Has to be armed before the alert is up, since the grab runs from whichever event loop is
    // turning 300 ms later. If no message box is modal at that moment, nothing is saved or
    // clicked.
    QTimer::singleShot(300, [name, button, typed] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (!typed.isEmpty())
            if (auto* field = box->findChild<QLineEdit*>()) field->setText(typed);
        // The text is typed before the grab, so the picture shows the field filled in.
        save(box, name);
        const auto buttons = box->buttons();
        // Button 0 means the one with the accept role, wherever it stands in the list; any other
        // number is a plain index into `buttons()`.
        for (QAbstractButton* b : buttons)
            if (box->buttonRole(b) == QMessageBox::AcceptRole && button == 0) return b->click();
        if (button < buttons.size()) buttons[button]->click();
    });
}

}  // namespace

int main(int argc, char** argv) {
    gLanguage = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("zh-Hans");
    gFolder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp");
    // Holds the run's settings, so the user's own are neither read nor changed; the folder is
    // deleted when `main` returns.
    QTemporaryDir home;
    const QString config = home.path() + QStringLiteral("/config");
    QDir().mkpath(config + QStringLiteral("/OrvaneHalvern"));
    setenv("XDG_CONFIG_HOME", config.toUtf8().constData(), 1);
    QFile settings(config + QStringLiteral("/OrvaneHalvern/settings.json"));
    settings.open(QIODevice::WriteOnly);
    // The language is chosen through the settings file, written before the application and the
    // page exist, so that their texts come up in it.
    settings.write(QStringLiteral(R"({"appLanguage": "%1"})").arg(gLanguage).toUtf8());
    settings.close();

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    installPresenter(std::make_shared<DialogPresenter>());

    book_test::Book book;
    ReferencePasswords::replaceVault(book.vault);

    QWidget window;
    window.setWindowTitle(QStringLiteral("密码本"));
    QPalette canvas = window.palette();
    canvas.setColor(QPalette::Window, HalvernStyle::canvas());
    window.setPalette(canvas);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    auto* page = new ReferencePasswordsSettings(&window);
    layout->addWidget(page);
    window.resize(680, 760);
    window.show();
    settle();
    save(&window, QStringLiteral("1-empty"));

    for (const char* name : {"abc-archive", "secret.zip", "工作文件"})
        book.vault->upsert(ReferencePasswordRecord(QUuid::createUuid(), QString::fromUtf8(name),
                                                   QStringLiteral("xPwy"), std::nullopt));
    // The records went straight into the vault, so the page has to be told to read it again.
    page->reload();
    settle();
    save(&window, QStringLiteral("2-records"));
    // Names match without regard to case, so `ABC` leaves only `abc-archive` of the three rows.
    page->searchField()->setText(QStringLiteral("ABC"));
    save(&window, QStringLiteral("3-search"));
    page->searchField()->clear();

    // There is no current password to give, as the book is not protected yet. The `pw` set here is
    // what the pick's unlock alert is answered with further down.
    book.vault->setProtection(std::nullopt, QStringLiteral("pw"));
    page->reload();
    save(&window, QStringLiteral("4-protected-unlocked"));
    // The book stays locked from here on, since the unlock sheet below is given a wrong password.
    // That is why the pick has to ask for the password first.
    book.vault->lockVault();
    page->reload();
    save(&window, QStringLiteral("5-locked"));

    const std::vector<std::pair<Action, QStringList>> sheets = {
        {Action::add, {QStringLiteral("archive.7z"), QStringLiteral("secret")}},
        {Action::edit, {}},
        {Action::unlock, {QStringLiteral("wrong")}},
        {Action::enable, {QStringLiteral("a"), QStringLiteral("b")}},
        {Action::disable, {}},
        {Action::change, {}},
    };
    // Pictures 1 to 5 are taken, so the six sheets become 6 to 11 and the pick's alerts 12 and 13.
    int n = 6;
    for (const auto& [action, typed] : sheets) {
        page->start(action);
        ReferencePasswordSheet* sheet = page->sheet();
        // Stops at the shorter of the two lists; fields without a text stay empty.
        for (int i = 0; i < typed.size() && i < sheet->fields().size(); ++i)
            sheet->fields()[i]->setText(typed[i]);
        // The unlock sheet shows its error line (a wrong password).
        if (action == Action::unlock) {
            page->finish(action);
            settle();
        }
        save(sheet, QStringLiteral("%1-sheet-%2").arg(n++).arg(ReferencePasswordsSettings::rawValue(action)));
        sheet->cancelButton()->click();
        settle();
    }

    // The pick: the unlock alert, then the choice.
    bool finished = false;
    // This grab fires after 300 ms. The second is armed at 900 ms and fires at 1200 ms, which
    // leaves the unlock about 900 ms to finish and the choice to appear.
    grabNextAlert(QStringLiteral("12-pick-unlock"), 0, QStringLiteral("pw"));
    QTimer::singleShot(900, [] { grabNextAlert(QStringLiteral("13-pick-choice"), 1); });
    chooseForCreation(&window, [&](std::optional<QString>) { finished = true; });
    while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    settle();
    // Takes the vault out of the shared place before `book` is destroyed at the end of `main`.
    ReferencePasswords::replaceVault(nullptr);
    return 0;
}
