// Draws a window of setting cards (rows with switches on, off and mixed, tool
// icons and window buttons) in the light and the dark appearance, and saves
// each as a PNG: foundation_gallery [output folder, default /tmp].
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "foundation/widgets/ToolIcon.h"
#include "foundation/widgets/WindowLamps.h"

using namespace halvern;

namespace {

// A background that follows the appearance. The palette holds a copy of the colour, so it has to
// be set again on each change; passing this as the connection's context ends the connection with
// the widget.
class Canvas : public QWidget {
public:
    Canvas() {
        setAutoFillBackground(true);
        restyle();
        connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { restyle(); });
    }
    void restyle() {
        // Starts from the current palette so that only the window colour is replaced.
        QPalette p = palette();
        p.setColor(QPalette::Window, HalvernStyle::canvas());
        setPalette(p);
    }
};

// Without a text the switch keeps its default style. With one, such as 混合, the mixed style is
// added on top of the checked state.
HalvernSwitch* makeSwitch(bool on, std::optional<QString> mixed = std::nullopt) {
    auto* s = new HalvernSwitch;
    s->setChecked(on);
    if (mixed) s->setSwitchStyle(HalvernSwitchStyle(*mixed));
    return s;
}

// Returns a window without a parent, so the caller has to delete it.
QWidget* makeGallery() {
    auto* window = new Canvas;
    window->setWindowTitle(QStringLiteral("设置卡片"));
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(24, 18, 24, 24);
    column->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->addWidget(new WindowLamps);
    header->addStretch();
    for (const char* symbol : {"chevron.left", "chevron.right", "square.grid.2x2", "list.bullet",
                               "rectangle.split.3x1", "magnifyingglass", "gearshape"})
        header->addWidget(ToolIcon::symbol(QString::fromLatin1(symbol), QString::fromLatin1(symbol), {}));
    column->addLayout(header);

    auto* general = new HalvernSettingCard(QStringLiteral("通用"));
    general->addRow(new HalvernSettingRow(QStringLiteral("显示隐藏文件"), QString(), makeSwitch(true)));
    general->addSeparator();
    general->addRow(new HalvernSettingRow(QStringLiteral("悬停预览"),
                                          QStringLiteral("指针停留在项目上时显示预览。"), makeSwitch(false)));
    general->addSeparator();
    general->addRow(new HalvernSettingRow(
        QStringLiteral("解压时跳过辅助文件"),
        QStringLiteral("部分压缩包已开启此选项，其余未开启。这一行的说明较长，用来查看折行后的高度和对齐。"),
        makeSwitch(true, QStringLiteral("混合"))));
    column->addWidget(general);

    auto* untitled = new HalvernSettingCard(QString());
    untitled->addRow(
        new HalvernSettingRow(QStringLiteral("解压后自动关闭窗口"), QString(), makeSwitch(false)));
    untitled->addSeparator();
    auto* label = new QLabel(QStringLiteral("1.5 MB"));
    // A plain label sits where the other rows have a switch, to show how text lines up there.
    untitled->addRow(new HalvernSettingRow(QStringLiteral("闲置临时文件"), QString(), label));
    column->addWidget(untitled);
    // Takes up the spare height, so the cards stay together at the top.
    column->addStretch();
    window->resize(560, 520);
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A fixed style keeps the desktop's own one out of the pictures.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    QDir().mkpath(out);
    // Settings go to a throwaway file, so the user's own appearance choice is not changed. The
    // folder is declared first and so outlives the settings object that uses it.
    QTemporaryDir settingsFolder;
    Defaults settings(settingsFolder.path() + QStringLiteral("/settings.json"));

    QWidget* gallery = makeGallery();
    gallery->show();
    gallery->activateWindow();
    gallery->raise();
    int status = 0;
    for (const char* appearance : {"light", "dark"}) {
        settings.setString(QStringLiteral("appearance"), QString::fromLatin1(appearance));
        HalvernAppearance::apply(settings);
        // Let the window become active and repaint in the new palette.
        for (int i = 0; i < 40 && !gallery->isActiveWindow(); ++i) {
            // Each round takes up to about 50 ms, so 40 rounds wait roughly two seconds at most. A
            // desktop that never activates the window delays the picture but does not block it.
            QApplication::processEvents(QEventLoop::AllEvents, 25);
            QThread::msleep(25);
        }
        // Needed even when the window was already active and the loop did not run, as in a second
        // pass: the new palette's repaint may still be queued.
        QApplication::processEvents();
        const QString path =
            out + QStringLiteral("/foundation-settings-%1.png").arg(QString::fromLatin1(appearance));
        // A failed save is remembered for the exit code, and the remaining pictures are still
        // drawn.
        if (!gallery->grab().save(path)) status = 1;
        std::printf("%s (window %s)\n", qPrintable(path), gallery->isActiveWindow() ? "active" : "inactive");
    }
    // The same in light with another window active: the switches turn grey.
    settings.setString(QStringLiteral("appearance"), QStringLiteral("light"));
    HalvernAppearance::apply(settings);
    QWidget other;
    other.resize(120, 80);
    other.move(900, 700);
    other.show();
    other.activateWindow();
    // The reverse of the earlier wait: it ends when the gallery has lost activation, within the
    // same limit. The printed state tells whether that worked.
    for (int i = 0; i < 40 && gallery->isActiveWindow(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 25);
        QThread::msleep(25);
    }
    QApplication::processEvents();
    const QString inactive = out + QStringLiteral("/foundation-settings-light-inactive.png");
    if (!gallery->grab().save(inactive)) status = 1;
    std::printf("%s (window %s)\n", qPrintable(inactive), gallery->isActiveWindow() ? "active" : "inactive");
    // Widgets must go before the QApplication, which is destroyed when main returns.
    delete gallery;
    return status;
}
