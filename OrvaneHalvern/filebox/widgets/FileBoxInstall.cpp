#include "filebox/widgets/FileBoxInstall.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "filebox/ReferenceBox.h"
#include "filebox/widgets/BoxTray.h"
#include "filebox/widgets/ReferenceBoxSettings.h"
#include "shell/HalvernApp.h"
#include "shell/SettingsWindow.h"

namespace halvern {

void installFileBox(HalvernApp& shell, std::function<void()> quit) {
    ReferenceBox& box = ReferenceBox::shared();
    if (!quit) quit = [] { QCoreApplication::quit(); };
    box.setSurface(std::make_unique<BoxTraySurface>(box, std::move(quit)));
    shell.applyBoxPreferences = [] { ReferenceBox::shared().applyPreferences(); };
    shell.boxReceiver = [](const QList<QUrl>& urls) { ReferenceBox::shared().receiveFromService(urls); };
    registerSettingsPage(
        {QStringLiteral("文件盒"), QStringLiteral("archivebox"), [](QWidget* parent) -> QWidget* {
             auto* scroll = new QScrollArea(parent);
             scroll->setWidgetResizable(true);
             scroll->setFrameShape(QFrame::NoFrame);
             auto* holder = new QWidget(scroll);
             auto* layout = new QVBoxLayout(holder);
             layout->setContentsMargins(28, 24, 28, 24);
             layout->addWidget(new ReferenceBoxSettings(ReferenceBox::shared(), holder));
             scroll->setWidget(holder);
             return scroll;
         }});
    QTimer::singleShot(0, &box, [] { ReferenceBox::shared().applyPreferences(); });
}

}  // namespace halvern
