// The compression page driven offscreen through its widgets: the purpose
// flow as one scripted sequence, the TAR row, the level, the split switch,
// the reset question answered by a scripted presenter, and the readers of
// the stored values (the purposes, the creation form, the file-manager menu).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "creation/CompressionPurpose.h"
#include "creation/HalvernCompressionForm.h"
#include "creation/widgets/HalvernChoice.h"
#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "settings/CompressionSettings.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/CompressionPage.h"
#include "settings/widgets/HalvernExclusionsView.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScriptedPresenter.h"
#include "support/qt/ToolRuns.h"

using halvern::CompressionPurpose;
using halvern::Defaults;
using halvern::SettingsBindings;

namespace {

// Clicks the page's controls and compares three things: what the page shows, what the settings
// file holds, and what other readers make of it. The fixture builds bindings, change handlers and
// the page over the program's standard settings, which the tests share, so those are cleared
// before and after each test. Helpers find controls by object name, and one of them sums up the
// visible state in a short string such as "small 7z - 9 whole". The last test goes through the
// settings view instead, with the page installed as in the program.
QJsonObject settingsFile() {
    QFile file(Defaults::standard().filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The raw bytes show whether anything at all was rewritten, which a comparison of chosen keys
// could miss. A file that cannot be opened gives an empty array.
QByteArray settingsBytes() {
    QFile file(Defaults::standard().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Removes key by key through the store and not by deleting the file, so the store in memory and
// the file stay in step.
void clearSettings() {
    for (const QString& key : Defaults::standard().storedKeys()) Defaults::standard().remove(key);
}

class CompressionPage : public ::testing::Test {
protected:
    // Clearing comes first, because the bindings and the page take their starting values from the
    // store. A test can therefore count on general, zip, level 5 and no split.
    void SetUp() override {
        clearSettings();
        bindings = std::make_unique<SettingsBindings>(Defaults::standard());
        // The window's change handlers: the list written back, the file-manager signal counted.
        halvern::SettingsEffects effects;
        effects.applyAppearance = [] {};
        effects.updatePreferencesChanged = [] {};
        effects.finderPreferencesChanged = [this] { ++finderSignals; };
        handlers = std::make_unique<halvern::SettingsChangeHandlers>(*bindings, effects);
        page.reset(halvern::makeCompressionPage(*bindings));
        page->resize(760, 800);
        page->show();
        // Mouse clicks and the visibility test in shown need a window that is really up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    // Page and handlers were both built on the bindings, so they go first and the bindings after
    // them. The settings are cleared last, when nothing is left that would react to the change.
    void TearDown() override {
        page.reset();
        handlers.reset();
        bindings.reset();
        clearSettings();
    }

    // A wrong name is reported here together with the name, before the caller uses the null
    // pointer it gets back.
    template <typename T>
    T* child(const QString& name) const {
        T* found = page->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    halvern::PurposeTile* tile(const char* raw) const {
        return child<halvern::PurposeTile>(QStringLiteral("compression.purpose.") + raw);
    }
    void clickTile(const char* raw) { QTest::mouseClick(tile(raw), Qt::LeftButton); }
    // Takes the key of a segment, not of a file format: "tar" covers plain TAR and its compressed
    // variants, which the separate TAR row tells apart.
    void clickFormat(const char* key) {
        QTest::mouseClick(child<halvern::HalvernChoice>(QStringLiteral("compression.format"))->segment(key),
                          Qt::LeftButton);
    }
    // Setting the index in code does not emit activated, which QComboBox reserves for a choice by
    // the user, so the signal is sent by hand. The label is looked up first, and a missing one
    // ends the helper before any change.
    void chooseTar(const char* label) {
        auto* picker = child<QComboBox>(QStringLiteral("compression.tarVariant"));
        const int index = picker->findText(QString::fromUtf8(label));
        ASSERT_GE(index, 0);
        // The picker's own activation, as a choice in its pop-up makes it.
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }
    // Asks the slider's own geometry for the knob position at this level and its present width, so
    // the click keeps its aim if the page is resized. The position is rounded to the nearest
    // pixel.
    void clickLevel(int level) {
        auto* slider = child<halvern::CompressionStrengthSlider>(QStringLiteral("compression.level"));
        const double x = halvern::CompressionStrengthSlider::knobCentre(slider->width(), level);
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(std::lround(x)), 3));
    }

    // What the page shows: the selected tile, the segment, the TAR row and its
    // choice, the level, whether the slider is on, the split switch.
    std::string shown() const {
        // The names of all checked tiles are run together, so two selected tiles would read
        // "generalsmall" and fail the comparison instead of passing unnoticed.
        QString selected;
        for (auto* t : page->findChildren<halvern::PurposeTile*>())
            if (t->isChecked()) selected += t->purpose().rawValue();
        auto* tarRow = page->findChild<QWidget*>(QStringLiteral("compression.tarRow"));
        auto* picker = page->findChild<QComboBox*>(QStringLiteral("compression.tarVariant"));
        auto* slider =
            page->findChild<halvern::CompressionStrengthSlider*>(QStringLiteral("compression.level"));
        auto* split = page->findChild<halvern::HalvernSwitch*>(QStringLiteral("compression.split"));
        // A dash stands for a hidden row and "(none)" for a visible row without a choice, which
        // keeps the two states apart in the result.
        const QString tar = tarRow->isVisible()
                                ? (picker->currentIndex() < 0 ? "(none)" : picker->currentText())
                                : QStringLiteral("-");
        // The level and the "off" mark are joined without a space: plain TAR at level 5 reads
        // "linux tar TAR 5off whole", and a slider in use reads just "5".
        return QStringLiteral("%1 %2 %3 %4%5 %6")
            .arg(selected,
                 page->findChild<halvern::HalvernChoice*>(QStringLiteral("compression.format"))->value(), tar)
            .arg(slider->level())
            .arg(slider->isEnabled() ? "" : "off")
            .arg(split->isChecked() ? "split" : "whole")
            .toStdString();
    }

    // Opens the file again at each call, so a value counts as stored once it is on disk. A missing
    // key gives an undefined value, which equals none of the expected ones.
    QJsonValue stored(const QString& key) const { return settingsFile().value(key); }

    std::unique_ptr<SettingsBindings> bindings;
    std::unique_ptr<halvern::SettingsChangeHandlers> handlers;
    int finderSignals = 0;
    std::unique_ptr<QWidget> page;
};

// One long sequence in which every step starts from the state the last one left, so a step cannot
// be moved or dropped without changing the expectations after it.
TEST_F(CompressionPage, PurposeFlow) {
    EXPECT_EQ(shown(), "general zip - 5 whole");
    EXPECT_EQ(tile("general")->height(), 106);

    // A single format click writes three keys: the format and the level remembered for the
    // selected purpose, and the format now in force.
    clickFormat("7z");
    EXPECT_EQ(stored("purposeFormat.general"), QJsonValue("7z"));
    EXPECT_EQ(stored("purposeLevel.general"), QJsonValue(5));
    EXPECT_EQ(stored("defaultFormat"), QJsonValue("7z"));

    // Selecting a tile puts that purpose's own values in force and records them under its name as
    // well, here 7z and level 9.
    clickTile("small");
    EXPECT_EQ(shown(), "small 7z - 9 whole");
    for (const char* key : {"defaultFormat", "purposeFormat.small"})
        EXPECT_EQ(stored(key), QJsonValue("7z")) << key;
    for (const char* key : {"compressionLevel", "purposeLevel.small"})
        EXPECT_EQ(stored(key), QJsonValue(9)) << key;
    EXPECT_EQ(stored("defaultPurpose"), QJsonValue("small"));

    // general comes back with the 7z chosen earlier and its own level 5, not the 9 that small has
    // just put in force.
    clickTile("general");
    EXPECT_EQ(shown(), "general 7z - 5 whole");
    // The selected tile again rewrites the same values.
    clickTile("general");
    EXPECT_EQ(shown(), "general 7z - 5 whole");

    clickTile("linux");
    EXPECT_EQ(shown(), "linux tar TAR.GZ 5 whole");
    // Pressing the tar segment while TAR.GZ is chosen goes to plain TAR, which has no compression
    // level, so the slider switches off but keeps showing 5.
    clickFormat("tar");
    EXPECT_EQ(stored("defaultFormat"), QJsonValue("tar"));
    EXPECT_EQ(shown(), "linux tar TAR 5off whole");
    clickLevel(8);  // off while plain TAR: nothing written
    EXPECT_EQ(stored("compressionLevel"), QJsonValue(5));
    // Picking a compressed variant switches the slider on again, still at 5, because the click on
    // the disabled slider left no trace.
    chooseTar("TAR.BZ2");
    EXPECT_EQ(stored("defaultFormat"), QJsonValue("tbz2"));
    EXPECT_EQ(stored("purposeFormat.linux"), QJsonValue("tbz2"));
    EXPECT_EQ(shown(), "linux tar TAR.BZ2 5 whole");

    // Leaves linux with tbz2 remembered; the checks below make sure that the changes to windows do
    // not reach it.
    clickTile("windows");
    clickLevel(8);
    EXPECT_EQ(stored("purposeLevel.windows"), QJsonValue(8));
    EXPECT_EQ(stored("compressionLevel"), QJsonValue(8));
    EXPECT_EQ(stored("purposeFormat.windows"), QJsonValue("zip"));
    EXPECT_EQ(shown(), "windows zip - 8 whole");
    // Only the selected purpose took the change.
    EXPECT_EQ(stored("purposeLevel.general"), QJsonValue(5));
    EXPECT_EQ(stored("purposeFormat.linux"), QJsonValue("tbz2"));

    // Values set elsewhere show at once; a format the worker does not create and an unknown
    // purpose show as their defaults.
    Defaults::standard().setString(QStringLiteral("defaultFormat"), QStringLiteral("tbz2"));
    // Only the format in force was changed, so the windows tile stays selected while the segment
    // moves to tar and the TAR row appears.
    EXPECT_EQ(shown(), "windows tar TAR.BZ2 8 whole");
    Defaults::standard().setString(QStringLiteral("defaultFormat"), QStringLiteral("rar"));
    EXPECT_EQ(shown(), "windows zip - 8 whole");
    // The level remains 8 although general has 5 remembered: the page shows the level in force,
    // and the stored purpose changed without a tile being clicked to bring its own values in.
    Defaults::standard().setString(QStringLiteral("defaultPurpose"), QStringLiteral("servers"));
    EXPECT_EQ(shown(), "general zip - 8 whole");

    QTest::mouseClick(child<halvern::HalvernSwitch>(QStringLiteral("compression.split")), Qt::LeftButton);
    EXPECT_EQ(stored("defaultSplit"), QJsonValue(true));
    EXPECT_EQ(shown(), "general zip - 8 split");
}

// A format change is one "defaultFormat" change of the bindings, which the
// window turns into its file-manager signal; a level change is none.
TEST_F(CompressionPage, FormatChangesSignalOnce) {
    // Records each settingChanged signal with the name of the setting as its first argument, so
    // the count below can pick out "defaultFormat" from the other changes a click causes.
    QSignalSpy changes(bindings.get(), &SettingsBindings::settingChanged);
    auto formatChanges = [&] {
        int n = 0;
        for (const QList<QVariant>& args : changes)
            n += args.at(0).toString() == QLatin1String("defaultFormat");
        return n;
    };
    clickFormat("7z");
    EXPECT_EQ(formatChanges(), 1);
    // 7z is already in force, so this click adds no format change, and the level click after it
    // must not add one either.
    clickFormat("7z");
    clickLevel(3);
    EXPECT_EQ(formatChanges(), 1);
    // From 7z to tgz, the second change. The two tiles that follow both use zip, so the first of
    // them counts and the other does not.
    clickTile("linux");
    EXPECT_EQ(formatChanges(), 2);
    clickTile("mac");  // zip, from linux's tgz
    EXPECT_EQ(formatChanges(), 3);
    clickTile("windows");  // zip again
    EXPECT_EQ(formatChanges(), 3);
}

TEST_F(CompressionPage, ResetAsksFirst) {
    halvern::ScopedPresenter presenter;
    clickTile("small");
    QTest::mouseClick(child<halvern::HalvernSwitch>(QStringLiteral("compression.split")), Qt::LeftButton);
    // These changes move settings away from their defaults, so that a reset has something to undo.
    // The afterExtract value set below belongs to another page and must survive.
    bindings->setExclusions({QStringLiteral("*.log"), QStringLiteral("node_modules")});
    Defaults::standard().setBool(QStringLiteral("excludeMacMetadata"), false);
    Defaults::standard().setString(QStringLiteral("afterExtract"), QStringLiteral("trash"));
    // Taken after all the preparations, so any difference found after the cancel comes from the
    // question.
    const QByteArray before = settingsBytes();

    // The answer is given by button title before the click, because the question is asked and
    // answered while the click is handled.
    presenter->answerAlertWithButton(QStringLiteral("取消"));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("compression.reset")), Qt::LeftButton);
    ASSERT_EQ(presenter->alerts.size(), 1);
    // A reference into the presenter's list, used up before the second click adds another alert to
    // it.
    const halvern::AlertRequest& question = presenter->alerts.front();
    EXPECT_EQ(question.messageText, QStringLiteral("恢复默认压缩设置"));
    EXPECT_TRUE(question.informativeText.isEmpty());
    ASSERT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.buttons[0].title, QStringLiteral("取消"));
    EXPECT_EQ(question.buttons[0].role, halvern::ButtonRole::cancel);
    EXPECT_EQ(question.buttons[1].title, QStringLiteral("恢复默认值"));
    EXPECT_EQ(settingsBytes(), before);

    presenter->answerAlertWithButton(QStringLiteral("恢复默认值"));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("compression.reset")), Qt::LeftButton);
    const QJsonObject after = settingsFile();
    EXPECT_EQ(after.value("defaultPurpose"), QJsonValue("general"));
    EXPECT_EQ(after.value("defaultFormat"), QJsonValue("zip"));
    EXPECT_EQ(after.value("compressionLevel"), QJsonValue(5));
    EXPECT_EQ(after.value("defaultSplit"), QJsonValue(false));
    EXPECT_EQ(after.value("excludeMacMetadata"), QJsonValue(true));
    EXPECT_EQ(after.value("exclusions"), QJsonValue(QJsonArray()));
    EXPECT_EQ(after.value("afterExtract"), QJsonValue("trash")) << "other pages' settings stay";
    // The remembered values, such as purposeFormat.small and purposeLevel.small, must be gone and
    // not merely set to defaults. The key defaultPurpose does not begin with "purpose", so it is
    // not caught.
    for (const QString& key : after.keys())
        EXPECT_FALSE(key.startsWith(QStringLiteral("purpose"))) << key.toStdString();
    EXPECT_EQ(shown(), "general zip - 5 whole");
    EXPECT_EQ(presenter->unexpected, 0);
}

// The page's stored settings, each changed through its control and seen by its reader.
TEST_F(CompressionPage, StoredSettingsReachTheirReaders) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Photos"));
    // The folder is really created, since both readers receive its path.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Runs the menu program as a separate process, which knows no more than what has reached the
    // settings file. The "--" ends the options, so the folder is taken as a path.
    auto quickTitle = [&] {
        QProcess finder;
        finder.start(qttest::binPath(QStringLiteral("HalvernFinder")),
                     {QStringLiteral("menu"), QStringLiteral("--kind"), QStringLiteral("0"),
                      QStringLiteral("--"), folder});
        EXPECT_TRUE(finder.waitForFinished(15000));
        return QString::fromUtf8(finder.readAllStandardOutput());
    };
    // A new form on every call, so it shows the settings as they are at that moment; f, kept from
    // an earlier call, is compared before the next change.
    auto form = [&] {
        return std::make_unique<halvern::HalvernCompressionForm>(QList<QUrl>{QUrl::fromLocalFile(folder)},
                                                                 false);
    };

    EXPECT_TRUE(quickTitle().contains(QStringLiteral("Photos.zip"))) << quickTitle().toStdString();

    // "defaultPurpose" and, through it, "defaultFormat" and "compressionLevel".
    clickTile("small");
    // Checked from three sides after one click: the purpose class, the menu text of the other
    // process and a new form must agree on 7z.
    EXPECT_EQ(CompressionPurpose::active(), CompressionPurpose::small);
    EXPECT_EQ(CompressionPurpose::active().format(), QStringLiteral("7z"));
    EXPECT_TRUE(quickTitle().contains(QStringLiteral("Photos.7z"))) << quickTitle().toStdString();
    auto f = form();
    EXPECT_EQ(f->purpose, CompressionPurpose::small);
    EXPECT_EQ(f->format, QStringLiteral("7z"));
    EXPECT_EQ(f->level, 9);

    // "defaultFormat" on its own.
    clickTile("general");
    // The tar segment alone would leave plain TAR; the picker then makes it TAR.XZ, whose stored
    // key txz also serves as the ending in the menu text.
    clickFormat("tar");
    chooseTar("TAR.XZ");
    EXPECT_EQ(CompressionPurpose(CompressionPurpose::general).format(), QStringLiteral("txz"));
    EXPECT_TRUE(quickTitle().contains(QStringLiteral("Photos.txz"))) << quickTitle().toStdString();

    // "compressionLevel".
    clickLevel(2);
    EXPECT_EQ(CompressionPurpose::active().level(), 2);
    EXPECT_EQ(form()->level, 2);

    // "defaultSplit".
    EXPECT_FALSE(form()->split);
    QTest::mouseClick(child<halvern::HalvernSwitch>(QStringLiteral("compression.split")), Qt::LeftButton);
    EXPECT_TRUE(form()->split);
}

// The rules button asks the window for the editor.
TEST_F(CompressionPage, RulesButtonAsksForTheEditor) {
    // The page alone has no window around it to open an editor, so the test checks the request
    // itself, sent once per click.
    QSignalSpy asked(bindings.get(), &SettingsBindings::exclusionsEditorRequested);
    auto* button = child<QAbstractButton>(QStringLiteral("compression.manageExclusions"));
    EXPECT_EQ(button->text(), QStringLiteral("管理排除项"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1);
}

}  // namespace

namespace {

// Installed as the program installs it, the page shows in the settings
// view with that view's bindings, and its rules button opens the editor
// there as a window-modal sheet; a rule added in it is stored at once.
TEST(CompressionPageInstalled, OpensTheEditorInTheSettingsView) {
    // This test does not use the fixture, so it clears the shared settings itself, here and at the
    // end.
    clearSettings();
    // Comes before the view is built, so that the view finds the compression page and the editor's
    // factory in place.
    halvern::installCompressionSettings();
    SettingsBindings bindings(Defaults::standard());
    halvern::HalvernSettingsView view(bindings, QStringLiteral("压缩"));
    view.resize(900, 712);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* button = view.findChild<QAbstractButton*>(QStringLiteral("compression.manageExclusions"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // The cast gives null both when no sheet is open and when the sheet is of another class, so
    // the check below covers the two cases.
    auto* editor = qobject_cast<halvern::HalvernExclusionsView*>(view.exclusionsSheet());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    editor->setKind(QStringLiteral("suffix"));
    // Typed with its dot, which must not be doubled: the stored rule is *.bak.
    editor->input()->setText(QStringLiteral(".bak"));
    editor->addRule();
    EXPECT_EQ(settingsFile().value(QStringLiteral("exclusions")),
              QJsonValue(QJsonArray{QStringLiteral("*.bak")}));
    QTest::keyClick(editor, Qt::Key_Escape);
    // The view may let go of a closed sheet in a later turn of the event loop, so the test waits
    // up to 5 seconds for the pointer to become null.
    EXPECT_TRUE(qttest::waitFor([&] { return view.exclusionsSheet() == nullptr; }, 5000));
    // The factory is shared by the whole process; emptying it keeps this installation from
    // reaching tests that run later.
    halvern::exclusionsEditorFactory() = nullptr;
    clearSettings();
}

}  // namespace
