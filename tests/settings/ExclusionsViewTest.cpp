// The exclusion rules editor driven offscreen through its widgets: typed
// rules, real drop events of files and a folder made on disk, the review
// sheet, removal, the auxiliary-files switch seen by the worker request.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/HalvernExclusionsView.h"
#include "support/qt/EventLoop.h"
#include "workspace/client/ArchiveClient.h"

using halvern::Defaults;
using halvern::HalvernExclusionsView;
using halvern::SettingsBindings;

namespace {

// The settings file as the store wrote it.
QJsonObject settingsFile() {
    // A missing or unreadable file gives an empty object, so callers see absent keys instead of a
    // failure. The file is opened afresh on each call, so a result shows what has been written by
    // that moment.
    QFile file(Defaults::standard().filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Removes the stored keys one at a time; SetUp and TearDown both call it, so no test inherits
// rules or switches from another.
void clearSettings() {
    for (const QString& key : Defaults::standard().storedKeys()) Defaults::standard().remove(key);
}

// Joins the editor to the settings file through one SettingsBindings: the editor edits the
// bindings, the change handlers write the list back, and the tests read the result from the file.
// The helpers act through mouse, key and drop events, so the tests cover the widgets as well as
// the rules behind them.
class ExclusionsView : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the bindings are built on the same store, so that they start with no
        // stored rules and the default switch.
        clearSettings();
        bindings = std::make_unique<SettingsBindings>(Defaults::standard());
        // The list goes to the settings file whole on every change, as the window does it.
        // The window's change handlers: the list written back, the file-manager signal counted.
        halvern::SettingsEffects effects;
        effects.applyAppearance = [] {};
        effects.updatePreferencesChanged = [] {};
        effects.finderPreferencesChanged = [this] { ++finderSignals; };
        // Connected before the editor exists, so its first change already reaches the file.
        handlers = std::make_unique<halvern::SettingsChangeHandlers>(*bindings, effects);
        view = std::make_unique<HalvernExclusionsView>(*bindings);
        view->show();
        // A failed assertion here skips the test body, but TearDown still runs; resetting a
        // pointer that was never filled does no harm.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override {
        // The editor and the handlers were built on the bindings, so the bindings go last. The
        // store is cleared once nothing is left that could write to it.
        view.reset();
        handlers.reset();
        bindings.reset();
        clearSettings();
    }

    // Enters one rule as a user would: picks the kind, replaces the text, presses Return. Whether
    // it was accepted shows only in the message, the field and the stored list.
    void type(const QString& kind, const QString& text) {
        auto* segment = view->findChild<QToolButton*>(QStringLiteral("exclusions.kind.") + kind);
        EXPECT_NE(segment, nullptr);
        if (segment) QTest::mouseClick(segment, Qt::LeftButton);
        view->input()->setFocus();
        // A refused entry stays in the field, so the old text is deleted first; otherwise the new
        // text would be joined to it.
        view->input()->selectAll();
        QTest::keyClick(view->input(), Qt::Key_Backspace);
        QTest::keyClicks(view->input(), text);
        QTest::keyClick(view->input(), Qt::Key_Return);
    }

    // Drags the URLs onto the editor as a real drag enter, move and drop; whether the drop was accepted.
    bool drop(const QList<QUrl>& urls) {
        // The events only point to this data and do not own it, so it has to outlive all three of
        // them.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = view->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        // The enter is expected to be accepted even for URLs that yield no new rule; the refusal
        // comes with the drop itself.
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &dropped);
        // sendEvent returns after delivery, so the outcome can be read at once. A drop counts only
        // if it is accepted and its action is not IgnoreAction.
        return dropped.isAccepted() && dropped.dropAction() != Qt::IgnoreAction;
    }

    // Reads the file, not the bindings, so a match also proves the write. A missing "exclusions"
    // key gives an empty list.
    QStringList storedRules() const {
        QStringList out;
        for (const QJsonValue& v : settingsFile().value(QStringLiteral("exclusions")).toArray())
            out << v.toString();
        return out;
    }

    // Writes each offer as its label plus "+" if ticked or "-" if not, as in ".gz-". The sheet
    // must already be open, since the pointer is not checked.
    QStringList reviewOffers() const {
        QStringList out;
        for (QCheckBox* toggle : view->reviewSheet()->toggles())
            out << toggle->text() + (toggle->isChecked() ? "+" : "-");
        return out;
    }

    // Declared before the handlers and the editor, so it is destroyed after them even without
    // TearDown.
    std::unique_ptr<SettingsBindings> bindings;
    std::unique_ptr<halvern::SettingsChangeHandlers> handlers;
    int finderSignals = 0;
    std::unique_ptr<HalvernExclusionsView> view;
};

TEST_F(ExclusionsView, TypedRulesAndTheirMessages) {
    EXPECT_EQ(view->size(), QSize(465, 360));
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("exclusions.placeholder"))->isVisible());
    EXPECT_EQ(view->input()->placeholderText(), QStringLiteral("例如 .DS_Store"));
    EXPECT_FALSE(view->addButton()->isEnabled());

    // Return in the empty field asks for a name; the button stays off.
    QTest::keyClick(view->input(), Qt::Key_Return);
    // Return checks the entry even while the add button is disabled.
    EXPECT_EQ(view->validation(), QStringLiteral("请输入文件名或匹配规则，不包含路径。"));
    EXPECT_TRUE(view->message()->isVisible());
    EXPECT_TRUE(view->isVisible()) << "Return must not close the editor";

    type(QStringLiteral("suffix"), QStringLiteral("*.*"));
    EXPECT_EQ(view->validation(), QStringLiteral("请输入有效后缀。"));
    EXPECT_EQ(view->input()->placeholderText(), QStringLiteral("例如 .log"));
    // The trailing dot is dropped and "*.log" is stored; success clears both the earlier message
    // and the field.
    type(QStringLiteral("suffix"), QStringLiteral("log."));
    EXPECT_TRUE(view->validation().isEmpty());
    EXPECT_TRUE(view->input()->text().isEmpty());
    type(QStringLiteral("name"), QStringLiteral(" a*b?.txt "));
    type(QStringLiteral("glob"), QStringLiteral("build-*.tmp"));
    EXPECT_EQ(view->input()->placeholderText(), QStringLiteral("例如 build-*.tmp"));
    // Rules are kept in the order typed. The name lost its outer spaces and had its star and
    // question mark escaped, while the glob kept its star as a wildcard.
    EXPECT_EQ(storedRules(), (QStringList{"*.log", "a\\*b\\?.txt", "build-*.tmp"}));
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("exclusions.placeholder"))->isVisible());

    // A duplicate keeps the typed text; changing the kind keeps the message.
    type(QStringLiteral("suffix"), QStringLiteral(".log"));
    // ".log" and the earlier "log." both become "*.log", so the second is a duplicate.
    EXPECT_EQ(view->validation(), QStringLiteral("这条规则已存在。"));
    EXPECT_EQ(view->input()->text(), QStringLiteral(".log"));
    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("exclusions.kind.glob")), Qt::LeftButton);
    EXPECT_EQ(view->kind(), QStringLiteral("glob"));
    EXPECT_EQ(view->validation(), QStringLiteral("这条规则已存在。"));
    EXPECT_TRUE(view->findChild<QToolButton*>(QStringLiteral("exclusions.kind.glob"))->isChecked());
    EXPECT_FALSE(view->findChild<QToolButton*>(QStringLiteral("exclusions.kind.suffix"))->isChecked());
    // "添加" adds as Return does.
    view->input()->clear();
    // The kind is still glob here, and the slash makes the pattern a path, which is refused. The
    // count therefore stays at three.
    QTest::keyClicks(view->input(), QStringLiteral("out/*.o"));
    ASSERT_TRUE(view->addButton()->isEnabled());
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    EXPECT_EQ(view->validation(), QStringLiteral("请输入文件名或匹配规则，不包含路径。"));
    EXPECT_EQ(storedRules().size(), 3);
}

TEST_F(ExclusionsView, RemovalStoresTheShortenedListAtOnce) {
    bindings->setExclusions({QStringLiteral("*.log"), QStringLiteral("a.txt"), QStringLiteral("*.tmp")});
    qttest::spin(0);
    type(QStringLiteral("name"), QStringLiteral("a.txt"));  // leaves a message behind
    QToolButton* remove = nullptr;
    // The remove buttons share one object name; only the accessible name tells which rule a button
    // belongs to.
    for (auto* button : view->findChildren<QToolButton*>(QStringLiteral("exclusions.remove")))
        if (button->accessibleName() == QStringLiteral("移除 a.txt")) remove = button;
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    // Read straight after the click with no wait, so the write has to happen within the click.
    EXPECT_EQ(storedRules(), (QStringList{"*.log", "*.tmp"}));
    EXPECT_EQ(view->validation(), QStringLiteral("这条规则已存在。")) << "removal leaves the message";
    // A widget released with deleteLater remains a child until its deferred delete is delivered,
    // so this is forced before the buttons are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->findChildren<QToolButton*>(QStringLiteral("exclusions.remove")).size(), 2);
}

TEST_F(ExclusionsView, DroppedFilesAndFolderOfferNamesAndSuffixes) {
    QTemporaryDir dir;
    for (const char* name : {"archive.tar.gz", "report.log", "app.log", "README.TXT"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("node_modules")));
    auto url = [&](const char* name) { return QUrl::fromLocalFile(dir.filePath(name)); };
    // Starts with an unrelated rule, so the steps also show that existing rules stay in front of
    // the appended ones.
    bindings->setExclusions({QStringLiteral("*.tmp")});

    // The steps share one editor and one list, so each builds on the rules of those before. In the
    // first, ticking ".tar.gz" beside the preticked name appends "*.tar.gz" and then
    // "archive.tar.gz".
    struct Step {
        QList<QUrl> urls;
        QStringList offers;    // shown in order, "+" ticked
        QStringList untick;    // offers the user unticks
        QStringList tick;      // offers the user ticks
        // In the order of the offers, not of the clicks.
        QStringList appended;  // what "添加所选规则" appends
    } steps[] = {
        {{url("archive.tar.gz")},
         {".gz-", ".tar.gz-", "archive.tar.gz+"},
         {},
         {".tar.gz"},
         {"*.tar.gz", "archive.tar.gz"}},
        {{url("report.log"), url("app.log")},
         {".log-", "app.log+", "report.log+"},
         {"report.log"},
         {".log"},
         {"*.log", "app.log"}},
        {{url("README.TXT"), QUrl(QStringLiteral("https://example.invalid/x.zip")), url("node_modules")},
         {".TXT-", "node_modules+", "README.TXT+"},
         {},
         {},
         {"node_modules", "README.TXT"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offers.join(QStringLiteral(" ")).toStdString());
        const QStringList before = storedRules();
        // The drop returns before the sheet is sure to be showing, hence the wait that follows.
        ASSERT_TRUE(drop(step.urls));
        ASSERT_TRUE(
            qttest::waitFor([&] { return view->reviewSheet() && view->reviewSheet()->isVisible(); }, 5000));
        auto* sheet = view->reviewSheet();
        EXPECT_EQ(sheet->size(), QSize(440, 320));
        EXPECT_EQ(reviewOffers(), step.offers);
        for (QCheckBox* toggle : sheet->toggles()) {
            // A click flips the box, so both lists rely on the starting states checked just above.
            // It lands near the left edge, on the box itself, because the middle of a wide row may
            // lie outside the clickable part.
            if (step.untick.contains(toggle->text()) || step.tick.contains(toggle->text()))
                QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
        }
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        // The editor gives up its sheet once it closes, so `sheet` must not be used from here on.
        ASSERT_TRUE(qttest::waitFor([&] { return !view->reviewSheet(); }, 5000));
        EXPECT_EQ(storedRules(), before + step.appended);
    }

    // Everything offered is a rule already: refused with the message, nothing opened.
    const QStringList before = storedRules();
    // Both "*.log" and "app.log" were added in the second step and "node_modules" in the third.
    // "report.log" was unticked, so dropping it would still bring up an offer.
    EXPECT_FALSE(drop({url("app.log"), url("node_modules")}));
    EXPECT_EQ(view->validation(), QStringLiteral("没有可新增的文件名称或后缀。"));
    EXPECT_EQ(view->reviewSheet(), nullptr);
    EXPECT_EQ(storedRules(), before);
}

TEST_F(ExclusionsView, RefusedDropAndCancelledReview) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("app.log")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Covers both offers the file can make, its suffix and its name.
    bindings->setExclusions({QStringLiteral("*.log"), QStringLiteral("app.log")});
    EXPECT_FALSE(drop({QUrl::fromLocalFile(file.fileName())}));
    EXPECT_EQ(view->validation(), QStringLiteral("没有可新增的文件名称或后缀。"));
    // A URL that is not a local file makes no offers, so it is refused like a drop with nothing
    // new.
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.invalid/app.zip"))}));
    EXPECT_EQ(view->reviewSheet(), nullptr);

    // With the list emptied, the file refused above has offers again.
    bindings->setExclusions({});
    ASSERT_TRUE(drop({QUrl::fromLocalFile(file.fileName())}));
    ASSERT_TRUE(qttest::waitFor([&] { return view->reviewSheet() != nullptr; }, 5000));
    // Unticking everything turns the add button off; Escape cancels and adds nothing.
    for (QCheckBox* toggle : view->reviewSheet()->toggles())
        if (toggle->isChecked())
            QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
    EXPECT_FALSE(view->reviewSheet()->addButton()->isEnabled());
    // Sent to the sheet, so only the sheet closes; the editor stays open.
    QTest::keyClick(view->reviewSheet(), Qt::Key_Escape);
    ASSERT_TRUE(qttest::waitFor([&] { return !view->reviewSheet(); }, 5000));
    EXPECT_TRUE(bindings->exclusions().isEmpty());
    EXPECT_EQ(view->validation(), QStringLiteral("没有可新增的文件名称或后缀。"))
        << "a cancel keeps the message";
    EXPECT_TRUE(view->isVisible());
    // Escape on the editor presses "完成".
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    // QDialog by itself rejects on Escape, so Accepted shows that the key took the path of the
    // button.
    EXPECT_EQ(view->result(), QDialog::Accepted);
}

// The switch writes "excludeMacMetadata" at once, and the next worker request carries it.
TEST_F(ExclusionsView, MetadataSwitchReachesTheWorkerRequest) {
    auto* metadata = view->findChild<halvern::HalvernSwitch*>(QStringLiteral("exclusions.metadata"));
    ASSERT_NE(metadata, nullptr);
    // Nothing is stored yet, so this is the default state.
    EXPECT_TRUE(metadata->isChecked());
    EXPECT_EQ(metadata->accessibleName(), QStringLiteral("自动排除系统辅助文件"));
    EXPECT_TRUE(halvern::ArchiveClient::currentRequestSettings().excludeMacMetadata);
    QTest::mouseClick(metadata, Qt::LeftButton);
    // An absent key would read as undefined, which differs from false, so this proves that the
    // value was written.
    EXPECT_EQ(settingsFile().value(QStringLiteral("excludeMacMetadata")), QJsonValue(false));
    EXPECT_FALSE(halvern::ArchiveClient::currentRequestSettings().excludeMacMetadata);
    bindings->setExclusions({QStringLiteral("*.log")});
    // The list was empty at the start, so the request carries just this rule, even with the switch
    // off.
    EXPECT_EQ(halvern::ArchiveClient::currentRequestSettings().exclusions.size(), 1u);
    QTest::mouseClick(metadata, Qt::LeftButton);
    EXPECT_TRUE(halvern::ArchiveClient::currentRequestSettings().excludeMacMetadata);
}

}  // namespace
