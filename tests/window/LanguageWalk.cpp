// A walk through the real window in one interface language (en or zh-Hant,
// chosen by the build of this program): open an archive, every browser and
// its context menus, the inspector, the path bar, the password prompt, a
// failing save, the pending-changes alert, the rename alert and Qt's own file
// dialog. Every text the walk meets is collected (what is painted, tooltips,
// accessible names, titles) and checked: in English no Han character that is
// not archive data, in Traditional Chinese none of the common simplified-only
// characters. Screenshots of what the walk met go to $HALVERN_WALK_SHOTS
// when that names a folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextItem>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <functional>
#include <memory>

#include "WindowFixtures.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/DialogPresenter.h"
#include "platform/Presenter.h"
#include "window/InspectorPane.h"
#include "window/PasswordPrompt.h"
#include "window/PathBar.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceFullLayout.h"
#include "window/WorkspaceView.h"
#include "window/browsers/ItemCanvas.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// ---- every painted text of a widget ----

// A paint engine that keeps the texts drawn through it and draws nothing.
class TextRecorder final : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    QStringList texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
};

class TextDevice final : public QPaintDevice {
public:
    explicit TextDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    QStringList texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                return size_.width() * 254 / 960;
            case PdmHeightMM:
                return size_.height() * 254 / 960;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    QSize size_;
    mutable TextRecorder engine_;
};

// What a top-level widget shows: its painted texts, the tooltips, accessible
// names and descriptions, placeholders and action texts of every visible
// widget in it, and its title as the window shows it.
QStringList visibleTexts(QWidget* top) {
    QStringList out;
    if (!top) return out;
    QApplication::processEvents();
    TextDevice device(top->size().expandedTo(QSize(1, 1)));
    top->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    out += device.texts();
    // Painting splits a line into runs of one script each ("PNG " and a
    // Chinese word): the runs joined give the lines back for a search.
    out << device.texts().join(QString());
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(top) && widget != top) continue;
        out << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription();
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) out << edit->placeholderText();
        for (QAction* action : widget->actions()) out << action->text() << action->toolTip();
    }
    if (top->windowHandle()) out << top->windowHandle()->title();
    out.removeAll(QString());
    return out;
}

// ---- the checks of the language ----

QString language() { return QStringLiteral(HALVERN_WALK_LANGUAGE); }

// Common characters of Simplified Chinese that Traditional Chinese writes otherwise.
const QString simplifiedOnly = QStringLiteral(
    "压缩包删设选择开关这个为们时间后进级码项错误览预复载读写称动夹录钮图显隐储档帮无页"
    "户据类应务网络链标题现实发过还没让说请认输当从对将导");

struct Finding {
    QString where;
    QString text;
};

class Walk {
public:
    // Texts of archive data (names, paths), left out of the check.
    QStringList archiveData;
    std::vector<Finding> findings;
    std::vector<std::pair<QString, QStringList>> seen;

    void check(const QString& where, const QStringList& texts) {
        seen.emplace_back(where, texts);
        for (const QString& text : texts) {
            QString rest = text;
            for (const QString& data : archiveData) rest.replace(data, QStringLiteral(" "));
            if (offending(rest)) findings.push_back({where, text});
        }
    }

    void look(const QString& where, QWidget* top) { check(where, visibleTexts(top)); }

    static bool offending(const QString& text) {
        for (const QChar c : text) {
            if (language() == QLatin1String("en") && c.script() == QChar::Script_Han) return true;
            if (language() == QLatin1String("zh-Hant") && simplifiedOnly.contains(c)) return true;
        }
        return false;
    }

    QString report() const {
        QString out;
        for (const Finding& f : findings) out += f.where + QStringLiteral(": ") + f.text + QLatin1Char('\n');
        return out;
    }

    QString textsWith(const QString& fragment) const {
        QStringList out;
        for (const auto& [where, texts] : seen)
            for (const QString& text : texts)
                if (text.contains(fragment)) out << where + QStringLiteral(": ") + text;
        return out.join(QLatin1Char('\n'));
    }

    bool sawText(const QString& fragment) const {
        for (const auto& [where, texts] : seen)
            for (const QString& text : texts)
                if (text.contains(fragment)) return true;
        return false;
    }
};

void screenshot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("HALVERN_WALK_SHOTS");
    if (folder.isEmpty() || !widget) return;
    QDir().mkpath(folder);
    widget->grab().save(QDir(folder).filePath(language() + QLatin1Char('-') + name + QStringLiteral(".png")));
}

// The real dialogs, each looked at while it is open and then closed as
// Escape would close it.
class LookingPresenter final : public Presenter {
public:
    LookingPresenter(Walk& walk) : walk_(walk) {}
    QString next = QStringLiteral("dialog");

    AlertResponse alert(const AlertRequest& request) override {
        lookAtNextModal(next);
        return real_.alert(request);
    }
    QList<QUrl> openPanel(const OpenPanelRequest& request) override {
        lookAtNextModal(next);
        return real_.openPanel(request);
    }
    std::optional<QUrl> savePanel(const SavePanelRequest& request) override {
        lookAtNextModal(next);
        return real_.savePanel(request);
    }

    void lookAtNextModal(const QString& name) {
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, name] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            QTest::qWait(50);
            walk_.look(name, modal);
            screenshot(modal, name);
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->reject();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        timer->start();
    }

private:
    Walk& walk_;
    DialogPresenter real_;
};

// Opens the context menu of `target` at `at`, looks at it and closes it.
void lookAtContextMenu(Walk& walk, QWidget* target, QPoint at, const QString& name, bool required = true) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    QMenu* menu = nullptr;
    windowtest::waitFor(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(top); m && m->isVisible()) menu = m;
            return menu != nullptr;
        },
        2000);
    if (!required && !menu) return;
    ASSERT_NE(menu, nullptr) << name.toStdString();
    walk.look(name, menu);
    screenshot(menu, name);
    menu->close();
    QApplication::processEvents();
}

// The context menus of the browser shown now: on the first member and on
// the empty area below the members.
void lookAtBrowserMenus(Walk& walk, WorkspaceFullLayout& full, const QString& layout) {
    QWidget* browser = full.browser();
    ASSERT_NE(browser, nullptr);
    if (auto* tree = browser->findChild<QTreeView*>()) {
        const QRect first = tree->visualRect(tree->model()->index(0, 0));
        lookAtContextMenu(walk, tree->viewport(), first.center(), layout + QStringLiteral("-member-menu"));
        lookAtContextMenu(walk, tree->viewport(), QPoint(20, tree->viewport()->height() - 5),
                          layout + QStringLiteral("-empty-menu"));
        return;
    }
    QList<ItemCanvas*> canvases = browser->findChildren<ItemCanvas*>();
    if (auto* self = dynamic_cast<ItemCanvas*>(browser)) canvases.prepend(self);
    ASSERT_FALSE(canvases.isEmpty()) << layout.toStdString();
    ItemCanvas* canvas = canvases.front();
    ASSERT_FALSE(canvas->items().empty());
    lookAtContextMenu(walk, canvas->viewport(), canvas->visualItemRect(0).center(),
                      layout + QStringLiteral("-member-menu"));
    lookAtContextMenu(walk, canvas->viewport(),
                      QPoint(canvas->viewport()->width() - 5, canvas->viewport()->height() - 5),
                      layout + QStringLiteral("-empty-menu"), false);
}

}  // namespace

TEST(LanguageWalk, EveryTextOfTheWindowIsInTheInterfaceLanguage) {
    ASSERT_EQ(HalvernLanguage::activeLanguage(), language());
    windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
    QTemporaryDir folder;
    const windowtest::Members members = {
        {QStringLiteral("docs/readme.txt"), "hello"},
        {QStringLiteral("docs/说明.txt"), "archive data may be Chinese"},
        {QStringLiteral("docs/deep/inner.txt"), "x"},
        {QStringLiteral("picture.png"),
         QByteArray::fromBase64(
             "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC")},
        {QStringLiteral("top.txt"), "top"},
    };
    const QString archive = windowtest::makeArchive(folder.path(), QStringLiteral("walk.zip"), members);
    ASSERT_FALSE(archive.isEmpty());
    // A file the rename will run into, so that its failure ends in a system error.
    {
        QFile taken(QDir(folder.path()).filePath(QStringLiteral("taken.zip")));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }

    Walk walk;
    walk.archiveData = {QStringLiteral("walk.zip"), QStringLiteral("taken.zip"), folder.path()};
    for (const auto& [path, content] : members) {
        walk.archiveData << path;
        for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            walk.archiveData << part << QFileInfo(part).completeBaseName();
    }
    std::sort(walk.archiveData.begin(), walk.archiveData.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });

    auto presenter = std::make_shared<LookingPresenter>(walk);
    const std::shared_ptr<Presenter> previous = currentPresenter();
    installPresenter(presenter);
    struct Restore {
        std::shared_ptr<Presenter> previous;
        ~Restore() { installPresenter(previous); }
    } restore{previous};

    WorkspaceController controller(false);
    controller.show();
    QWidget* window = controller.window();
    window->resize(1100, 700);
    ASSERT_TRUE(windowtest::loadArchive(controller.model(), archive));
    WorkspaceModel& model = controller.model();
    ASSERT_TRUE(windowtest::waitFor([&] { return model.details().has_value(); }, 20000));
    WorkspaceFullLayout* full = controller.view()->full();
    ASSERT_NE(full, nullptr);

    // The window at the root, then with members selected (the inspector's
    // member rows, its file-kind line, the path bar's crumbs).
    walk.look(QStringLiteral("window"), window);
    screenshot(window, QStringLiteral("window"));
    model.setSelected({QStringLiteral("picture.png")});
    windowtest::spin(100);
    walk.look(QStringLiteral("inspector-picture"), window);
    model.navigate(QStringLiteral("docs"), true);
    model.setSelected({QStringLiteral("docs/readme.txt")});
    windowtest::spin(100);
    walk.look(QStringLiteral("path-bar"), window);
    screenshot(window, QStringLiteral("window-selected"));
    // The path bar narrow enough for its overflow menu.
    window->resize(760, 700);
    windowtest::spin(100);
    if (QToolButton* overflow = full->pathBar()->overflowButton(); overflow && overflow->menu())
        walk.look(QStringLiteral("path-bar-menu"), overflow->menu());
    window->resize(1100, 700);
    model.navigate(QString(), true);

    // Every browser and its context menus.
    for (const QString& layout :
         {QStringLiteral("list"), QStringLiteral("grid"), QStringLiteral("columns")}) {
        model.setMainLayout(layout);
        windowtest::spin(100);
        full = controller.view()->full();
        ASSERT_NE(full, nullptr);
        walk.look(layout, window);
        screenshot(window, layout);
        lookAtBrowserMenus(walk, *full, layout);
    }
    model.setMainLayout(QStringLiteral("list"));
    windowtest::spin(50);

    // The compact window.
    controller.setMini(true, false);
    windowtest::spin(100);
    walk.look(QStringLiteral("compact"), window);
    screenshot(window, QStringLiteral("compact"));
    controller.setMini(false, false);
    windowtest::spin(50);

    // The password prompt, first and repeated, with the password shown and hidden.
    for (const bool retry : {false, true}) {
        PasswordPrompt prompt(archive, retry, window);
        prompt.show();
        windowtest::spin(50);
        walk.look(QStringLiteral("password"), &prompt);
        screenshot(&prompt, retry ? QStringLiteral("password-retry") : QStringLiteral("password"));
        if (auto* eye = prompt.findChild<QToolButton*>()) {
            eye->click();
            walk.look(QStringLiteral("password-shown"), &prompt);
        }
        prompt.reject();
    }

    // The rename alert, and a rename onto a name that is taken.
    presenter->next = QStringLiteral("rename-alert");
    model.renameDocument();
    model.renameDocument(QStringLiteral("taken.zip"));

    // An edit, the pending-changes alert, then a save that fails because the
    // archive changed under it.
    model.setSelected({QStringLiteral("top.txt")});
    model.deleteSelected();
    ASSERT_TRUE(windowtest::waitFor([&] { return model.hasPendingChanges() && !model.busy(); }));
    walk.look(QStringLiteral("edited-window"), window);
    presenter->next = QStringLiteral("pending-alert");
    model.guardChanges(QStringLiteral("walk"), [] {});
    windowtest::spin(50);
    {
        QFile changed(archive);
        ASSERT_TRUE(changed.open(QIODevice::Append));
        changed.write("changed elsewhere");
    }
    presenter->next = QStringLiteral("save-failure");
    model.saveChanges({});
    ASSERT_TRUE(windowtest::waitFor([&] { return !model.busy(); }));
    windowtest::spin(100);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != window && !qobject_cast<QMenu*>(top))
            walk.look(QStringLiteral("panel ") + top->metaObject()->className(), top);

    // Qt's own file dialog, as the extraction's "extract to" asks for a folder.
    QDir(folder.path()).mkpath(QStringLiteral("a folder"));
    presenter->next = QStringLiteral("file-dialog");
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.directory = QUrl::fromLocalFile(folder.path());
    presentOpenPanel(request);
    windowtest::spin(50);
    walk.archiveData << QStringLiteral("a folder");

    EXPECT_TRUE(walk.findings.empty()) << walk.report().toStdString();
    // Every stop of the walk was reached.
    for (const QString& stop :
         {QStringLiteral("compact"), QStringLiteral("rename-alert"), QStringLiteral("pending-alert"),
          QStringLiteral("save-failure"), QStringLiteral("file-dialog"), QStringLiteral("list-member-menu"),
          QStringLiteral("grid-member-menu"), QStringLiteral("columns-member-menu")}) {
        const bool reached = std::any_of(walk.seen.begin(), walk.seen.end(),
                                         [&](const auto& entry) { return entry.first == stop; });
        EXPECT_TRUE(reached) << stop.toStdString();
    }
    // The texts that come from outside the application's own tables.
    if (language() == QLatin1String("en")) {
        EXPECT_TRUE(walk.sawText(QStringLiteral("File exists"))) << "the system error of the taken name";
    } else {
        EXPECT_TRUE(walk.sawText(QStringLiteral("檔案已存在"))) << "the system error of the taken name";
        // Qt's own buttons and the MIME database's type names are Chinese too.
        EXPECT_FALSE(walk.sawText(QStringLiteral("Cancel")));
        EXPECT_FALSE(walk.sawText(QStringLiteral("Folder")));
        EXPECT_FALSE(walk.sawText(QStringLiteral("PNG image")));
        EXPECT_TRUE(walk.sawText(QStringLiteral("PNG 影像")) || walk.sawText(QStringLiteral("PNG 圖")))
            << walk.textsWith(QStringLiteral("PNG")).toStdString();
    }
}
