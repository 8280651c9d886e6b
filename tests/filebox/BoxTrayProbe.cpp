// The file box's tray surface on the real display for the tray tests: a box in a private folder
// with the real tray surface. Commands on standard input, one a line, each answered with one line:
//   on | off          switch the box
//   state             "item=tray|standin|none shown=0|1 pinned=0|1 entries=N popup=0|1" (popup: a
//                     menu of the probe is open)
//   trays             "available=0|1": whether the session has a tray (a watcher or an XEmbed tray)
//   geometry          the tray icon's or stand-in's geometry "x y w h" (0 0 0 0 when unknown)
//   drop PATH...      a file drop on the stand-in window (as the desktop delivers it)
//   menu              the status menu's item texts, separators as "-"
//   shot FILE         a screenshot of the panel window
//   panel             the panel window's geometry "x y w h" (0 0 0 0 when it is not shown)
//   close             "pending=none|MS left=0|1 hovered=0|1": the idle close waiting, whether
//                     the user left the panel, whether the pointer is over it
//   advance           time passes beyond any idle delay: the pending close, if any, runs now
//   doubleclick       the double-click interval in milliseconds
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "filebox/ReferenceBox.h"
#include "filebox/widgets/BoxTray.h"
#include "filebox/widgets/ReferenceBoxPanel.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "platform/SymbolIcons.h"

using namespace halvern;

namespace {

void answer(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ensureIconTheme();
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    const QString root = qEnvironmentVariable("BOX_ROOT");
    ReferenceBox box(BoxStore(root.isEmpty() ? BoxStore::defaultRoot() : root));
    auto surface = std::make_unique<BoxTraySurface>(box, [] { answer(QStringLiteral("quit requested")); });
    BoxTraySurface* tray = surface.get();
    box.setSurface(std::move(surface));

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string raw;
        if (!std::getline(std::cin, raw)) {
            app.quit();
            return;
        }
        const QStringList words = QString::fromStdString(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) return;
        const QString command = words.first();
        if (command == QLatin1String("on") || command == QLatin1String("off")) {
            box.setEnabled(command == QLatin1String("on"));
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("state")) {
            const QString item = tray->tray()      ? QStringLiteral("tray")
                                 : tray->standIn() ? QStringLiteral("standin")
                                                   : QStringLiteral("none");
            answer(QStringLiteral("item=%1 shown=%2 pinned=%3 entries=%4 popup=%5")
                       .arg(item)
                       .arg(tray->panelShown() ? 1 : 0)
                       .arg(box.pinned() ? 1 : 0)
                       .arg(box.entries().size())
                       .arg(QApplication::activePopupWidget() ? 1 : 0));
        } else if (command == QLatin1String("trays")) {
            answer(QStringLiteral("available=%1").arg(QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0));
        } else if (command == QLatin1String("geometry")) {
            QRect r = tray->tray() ? tray->tray()->geometry() : QRect();
            if (tray->standIn()) r = tray->standIn()->frameGeometry();
            answer(QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        } else if (command == QLatin1String("drop") && tray->standIn()) {
            QList<QUrl> urls;
            for (const QString& path : words.mid(1)) urls << QUrl::fromLocalFile(path);
            QMimeData data;
            data.setUrls(urls);
            const QPoint at(20, 20);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tray->standIn(), &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tray->standIn(), &drop);
            answer(QStringLiteral("dropped accepted=%1").arg(drop.isAccepted() ? 1 : 0));
        } else if (command == QLatin1String("menu")) {
            QMenu menu;
            fillBoxStatusMenu(menu, {});
            QStringList texts;
            for (QAction* action : menu.actions())
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            answer(texts.join(QLatin1Char('|')));
        } else if (command == QLatin1String("panel")) {
            QWidget* window = tray->panelWindow();
            const QRect r = window && window->isVisible() ? window->frameGeometry() : QRect(0, 0, 0, 0);
            answer(QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        } else if (command == QLatin1String("close")) {
            const std::optional<int> pending = box.pendingCloseMs();
            answer(QStringLiteral("pending=%1 left=%2 hovered=%3")
                       .arg(pending ? QString::number(*pending) : QStringLiteral("none"))
                       .arg(box.left() ? 1 : 0)
                       .arg(box.hovered() ? 1 : 0));
        } else if (command == QLatin1String("doubleclick")) {
            answer(QString::number(QApplication::doubleClickInterval()));
        } else if (command == QLatin1String("advance")) {
            box.fireClose();
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("shot") && words.size() > 1) {
            QWidget* window = tray->panelWindow();
            if (window && window->isVisible()) {
                window->grab().save(words[1]);
                answer(QStringLiteral("saved"));
            } else {
                answer(QStringLiteral("no panel"));
            }
        } else {
            answer(QStringLiteral("unknown"));
        }
    });
    answer(QStringLiteral("ready"));
    const int status = app.exec();
    box.stop();
    return status;
}
