// The open and add panels as the user meets them: the real presenter's file dialog, read
// while it is up. Where it starts, what its filter offers and whether its columns show their
// texts whole.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "foundation/ArchiveTypes.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "foundation/widgets/DialogPresenter.h"
#include "platform/Presenter.h"
#include "support/qt/QtPrinting.h"

using namespace halvern;

namespace {

// The real presenter, and a home and a working folder of the test's own for the test's length.
class InputPanelsTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    QTemporaryDir working;
    QByteArray savedHome = qgetenv("HOME");
    QString savedWorking = QDir::currentPath();
    std::shared_ptr<Presenter> saved;

    void SetUp() override {
        ASSERT_TRUE(home.isValid() && working.isValid());
        qputenv("HOME", home.path().toUtf8());
        QDir::setCurrent(working.path());
        saved = installPresenter(std::make_shared<DialogPresenter>());
        Defaults::standard().remove(QStringLiteral("lastInputFolder"));
    }
    void TearDown() override {
        installPresenter(saved);
        Defaults::standard().remove(QStringLiteral("lastInputFolder"));
        QDir::setCurrent(savedWorking);
        qputenv("HOME", savedHome);
    }

    // Runs `look` on the file dialog once its own event loop runs; `look` closes it.
    static void whenShown(std::function<void(QFileDialog*)> look) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        const int level = QThread::currentThread()->loopLevel();
        QObject::connect(timer, &QTimer::timeout, [timer, look, level] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || QThread::currentThread()->loopLevel() <= level) return;
            timer->stop();
            timer->deleteLater();
            look(dialog);
        });
        timer->start();
    }

    // Chooses `path` and confirms. The dialog's selectFile leaves its name field as it is while
    // that field has the focus, which a loaded machine may already have given it: the choice
    // would then be empty and the dialog would stay open.
    static void chooseAndAccept(QFileDialog* dialog, const QString& path) {
        if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    }

    static QList<QUrl> openPanel() {
        return chooseInputs(halvernText(QStringLiteral("打开")), false, true, false);
    }
    static QList<QUrl> addPanel() {
        return chooseInputs(halvernText(QStringLiteral("添加")), true, true, true);
    }
};

// Spins until the dialog's view lists `count` rows of its folder (the file model reads the
// folder on a thread of its own). The limit is only the safety net.
bool waitForRows(QAbstractItemView* view, int count) {
    for (int i = 0; i < 1000; ++i) {
        const QModelIndex root = view->rootIndex();
        if (view->model() && view->model()->rowCount(root) >= count) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return false;
}

QStringList shownNames(QAbstractItemView* view) {
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

}  // namespace

TEST_F(InputPanelsTest, BothPanelsStartInTheLastFolderUsedElseAtHome) {
    QTemporaryDir other;
    const QString gone = other.path() + QStringLiteral("/gone");
    struct Case {
        const char* what;
        std::optional<QString> stored;
        QString expected;
    };
    const Case cases[] = {
        {"nothing remembered", std::nullopt, home.path()},
        {"a folder that exists", other.path(), other.path()},
        {"a folder since removed", gone, home.path()},
        {"a file, not a folder", QString(), home.path()},
        {"a relative name", QStringLiteral("relative/name"), home.path()},
    };
    QFile file(other.path() + QStringLiteral("/plain.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const Case& c : cases) {
        for (const bool adding : {false, true}) {
            if (!c.stored)
                Defaults::standard().remove(QStringLiteral("lastInputFolder"));
            else
                Defaults::standard().setString(QStringLiteral("lastInputFolder"),
                                               c.stored->isEmpty() ? file.fileName() : *c.stored);
            QString started;
            whenShown([&](QFileDialog* dialog) {
                started = dialog->directory().absolutePath();
                dialog->reject();
            });
            EXPECT_TRUE((adding ? addPanel() : openPanel()).isEmpty());
            EXPECT_EQ(started, QDir(c.expected).absolutePath()) << c.what << (adding ? " (add)" : " (open)");
            EXPECT_NE(started, QDir(working.path()).absolutePath()) << c.what;
        }
    }
}

TEST_F(InputPanelsTest, TheFolderOfWhatWasChosenIsWhereTheNextPanelStarts) {
    QTemporaryDir chosenFrom;
    const QString archive = chosenFrom.path() + QStringLiteral("/季度.zip");
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    whenShown([&](QFileDialog* dialog) {
        dialog->setDirectory(chosenFrom.path());
        chooseAndAccept(dialog, archive);
    });
    EXPECT_EQ(openPanel(), QList<QUrl>{QUrl::fromLocalFile(archive)});
    EXPECT_EQ(Defaults::standard().settingString(QStringLiteral("lastInputFolder")), chosenFrom.path());

    QString started;
    whenShown([&](QFileDialog* dialog) {
        started = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_TRUE(addPanel().isEmpty());
    EXPECT_EQ(started, QDir(chosenFrom.path()).absolutePath()) << "the add panel starts there too";
    EXPECT_EQ(Defaults::standard().settingString(QStringLiteral("lastInputFolder")), chosenFrom.path())
        << "a cancelled panel remembers nothing";
}

TEST_F(InputPanelsTest, TheOpenPanelShowsArchivesFirstAndTheAddPanelEveryFile) {
    QTemporaryDir folder;
    const QStringList names{QStringLiteral("a.ZIP"),     QStringLiteral("b.tar.gz"),
                            QStringLiteral("c.7z"),      QStringLiteral("film.mkv.002"),
                            QStringLiteral("notes.txt"), QStringLiteral("photo.jpg")};
    for (const QString& name : names) {
        QFile file(folder.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    Defaults::standard().setString(QStringLiteral("lastInputFolder"), folder.path());

    // The archive choice holds a pattern for every extension of the format table's archives.
    QStringList patterns = archivePatterns();
    for (const QString& type : archiveTypes())
        EXPECT_TRUE(patterns.contains(QStringLiteral("*.") + type)) << type.toStdString();

    QStringList filters, shown;
    whenShown([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (view && waitForRows(view, 4)) shown = shownNames(view);
        dialog->reject();
    });
    EXPECT_TRUE(openPanel().isEmpty());
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0], halvernText(QStringLiteral("压缩包")) + QStringLiteral(" (") +
                              patterns.join(QLatin1Char(' ')) + ")");
    EXPECT_EQ(filters[1], halvernText(QStringLiteral("所有文件")) + QStringLiteral(" (*)"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("a.ZIP"), QStringLiteral("b.tar.gz"), QStringLiteral("c.7z"),
                                  QStringLiteral("film.mkv.002")}));

    // Files to compress can be anything: the add panel hides none of them.
    QList<QUrl> chosen;
    whenShown([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (view && waitForRows(view, int(names.size()))) shown = shownNames(view);
        chooseAndAccept(dialog, folder.path() + QStringLiteral("/notes.txt"));
    });
    chosen = addPanel();
    EXPECT_EQ(filters.size(), 1);
    QStringList all = names;
    all.sort();
    EXPECT_EQ(shown, all);
    EXPECT_EQ(chosen, QList<QUrl>{QUrl::fromLocalFile(folder.path() + QStringLiteral("/notes.txt"))});
}

TEST_F(InputPanelsTest, EveryColumnShowsItsTextsWholeAndTheNamesKeepRoom) {
    QTemporaryDir folder;
    // Sizes of every unit the column writes, the widest figures of each.
    const std::pair<const char*, qint64> files[] = {{"small.txt", 1023},
                                                    {"middle.zip", 1023 * 1024 + 1000},
                                                    {"large.7z", qint64(13.4 * 1024 * 1024)},
                                                    {"huge.iso", qint64(999) * 1024 * 1024 * 1024}};
    for (const auto& [name, size] : files) {
        QFile file(folder.path() + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));  // sparse: no blocks written
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("相册")));
    Defaults::standard().setString(QStringLiteral("lastInputFolder"), folder.path());

    for (const bool adding : {false, true}) {
        bool looked = false;
        whenShown([&](QFileDialog* dialog) {
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            // The open panel lists the folder and the three archives, the add panel every file.
            if (!view || !waitForRows(view, adding ? 5 : 4)) {
                dialog->reject();
                return;
            }
            looked = true;
            QCoreApplication::processEvents();
            const QHeaderView* header = view->header();
            const QFontMetrics metrics(view->font());
            const QModelIndex root = view->rootIndex();
            for (int column = 1; column <= 3; ++column) {
                EXPECT_FALSE(header->isSectionHidden(column)) << column;
                // Inside the view: no column reaches past its right edge.
                EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column),
                          view->viewport()->width())
                    << "column " << column;
                for (int row = 0; row < view->model()->rowCount(root); ++row) {
                    const QString text = view->model()->index(row, column, root).data().toString();
                    // The text and the cell's margins on both sides.
                    EXPECT_LE(metrics.horizontalAdvance(text) + 8, header->sectionSize(column))
                        << "column " << column << " cuts \"" << text.toStdString() << '"';
                }
            }
            EXPECT_GE(header->sectionSize(0), 200) << "the names keep a good share";
            dialog->reject();
        });
        EXPECT_TRUE((adding ? addPanel() : openPanel()).isEmpty());
        EXPECT_TRUE(looked) << (adding ? "add" : "open");
    }
}
