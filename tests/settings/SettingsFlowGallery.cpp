// Renders the quick-action bar and its settings page, the page "解压", the compact-window
// rows and the open destination menu to PNG files in the configured language
// (screenshots.sh runs it under Xvfb once per language).
//   SettingsFlowGallery OUT_DIR
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QMenu>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "quickactions/widgets/FlowActionStack.h"
#include "quickactions/widgets/ReferenceFlowSettings.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/ExtractionSettings.h"

using namespace halvern;
using A = ArchiveFlowAction;

namespace {

// Runs thirty rounds of events with a pause of 10 ms after each, at least 300 ms together. Layouts
// and repaints post further events and timers need time to pass, so a single round could picture a
// half-finished widget.
void settle() {
    for (int i = 0; i < 30; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Shown before it is grabbed so that layout and style have been applied. The file type follows
// from the ending of `path`.
void save(QWidget& widget, const QString& path) {
    widget.show();
    settle();
    widget.grab().save(path);
}

// A page as the settings window shows it: 700 wide, margins 28 and 24.
std::unique_ptr<QWidget> framed(QWidget* content, int height) {
    auto frame = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(28, 24, 28, 24);
    // From here on the frame owns the content and deletes it, so callers pass a widget that
    // nothing else deletes.
    content->setParent(frame.get());
    layout->addWidget(content);
    // Takes up the spare height, so the content keeps to the top. At a width of 700 the margins
    // leave it 644.
    layout->addStretch(1);
    frame->resize(700, height);
    return frame;
}

// The bar on a strip of the window's background, as the layouts place it.
void bar(const std::vector<A>& actions, bool compact, bool fanned, bool busy, const QString& path) {
    QWidget strip;
    strip.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&strip);
    layout->setContentsMargins(40, 20, 40, 16);
    // The strip is its parent and deletes it on return.
    auto* stack = new FlowActionStack(
        actions, compact, false, [](A) {}, &strip);
    layout->addWidget(stack, 0, Qt::AlignHCenter | Qt::AlignBottom);
    stack->setEnabled(!busy);
    strip.resize(320, 170);
    strip.show();
    settle();
    if (fanned) {
        // No real pointer is over the window, so the bar is sent the event that opens it; it needs
        // a second settling before the picture.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(stack, &enter);
        settle();
    }
    strip.grab().save(path);
}

}  // namespace

// The order matters: the application object comes before any widget, and defaults and language are
// in place before the first text is made.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    ensureIconTheme();
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    FlowActionStack::setReduceMotion(true);
    // Without an argument the pictures go to the current directory.
    const QString out = app.arguments().value(1, QStringLiteral("."));
    QDir().mkpath(out);

    const std::vector<A> three = {A::installApp, A::openApp, A::extract};
    bar(three, false, false, false, out + QStringLiteral("/bar-full-collapsed.png"));
    bar(three, false, true, false, out + QStringLiteral("/bar-full-fanned.png"));
    bar(three, true, false, false, out + QStringLiteral("/bar-compact-collapsed.png"));
    bar(three, true, true, false, out + QStringLiteral("/bar-compact-fanned.png"));
    bar(three, false, false, true, out + QStringLiteral("/bar-busy.png"));

    for (const char* sample : {"app", "jpg", "otf"}) {
        // A new page for each sample, so nothing of the previous choice shows.
        auto* page = new ReferenceFlowSettings(nullptr);
        page->choose(QString::fromLatin1(sample));
        auto frame = framed(page, 640);
        save(*frame, out + QStringLiteral("/quick-actions-%1.png").arg(QLatin1String(sample)));
    }

    SettingsBindings& bindings = SettingsBindings::shared();
    {
        auto frame = framed(extraction(bindings), 900);
        save(*frame, out + QStringLiteral("/extraction.png"));
    }
    {
        auto* card = new HalvernSettingCard(halvernText(QStringLiteral("精简窗口")));
        card->addRow(compactWindowSettings(bindings, card));
        auto frame = framed(card, 420);
        save(*frame, out + QStringLiteral("/compact-window.png"));
    }
    {
        // Sets a choice other than the default "beside". It comes last because it changes the
        // store that the earlier pictures read.
        Defaults::standard().setString(QStringLiteral("extractTarget"), QStringLiteral("downloads"));
        QWidget holder;
        holder.resize(320, 80);
        auto* menu = destination(bindings, &holder);
        menu->move(20, 20);
        save(holder, out + QStringLiteral("/destination-face.png"));
        // popup() returns at once, where exec() would wait for a choice, so the open menu can be
        // settled and grabbed.
        menu->entriesMenu()->popup(holder.mapToGlobal(QPoint(20, 58)));
        settle();
        menu->entriesMenu()->grab().save(out + QStringLiteral("/destination-menu.png"));
        menu->entriesMenu()->hide();
    }
    return 0;
}
