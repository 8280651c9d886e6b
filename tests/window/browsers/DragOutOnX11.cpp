// Dragging a large member out on a real X server: while the drop waits for
// the extraction, the GUI thread keeps serving events (a timer ticks, a
// window repaints) and, after the panel's delay, the progress panel offers a
// cancel that gives the receiver nothing and leaves no staged copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "BrowserFixtures.h"
#include "X11Drag.h"
#include "window/browsers/ArchiveDragPlan.h"
#include "window/browsers/ArchiveGrid.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

constexpr qint64 memberSize = qint64(200) << 20;

// A zip holding one 200 MiB member that compresses well (zeros with a random
// mebibyte every eighth), compressed with bzip2, whose decoding takes a while.
QString makeBigArchive(const QString& folder) {
    const QString source = QDir(folder).filePath(QStringLiteral("big.bin"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly)) return {};
        QRandomGenerator random(200);
        QByteArray block(1 << 20, '\0');
        const QByteArray zeros(1 << 20, '\0');
        for (int i = 0; i < int(memberSize >> 20); ++i) {
            if (i % 8 == 0) {
                random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
                file.write(block);
            } else {
                file.write(zeros);
            }
        }
    }
    const QString archive = QDir(folder).filePath(QStringLiteral("big.zip"));
    if (browsertest::runTool(
            QStringLiteral("7zz"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mm=BZip2"),
             QStringLiteral("-mx=1"), QStringLiteral("-bd"), archive, QStringLiteral("big.bin")},
            folder) != 0)
        return {};
    QFile::remove(source);
    return archive;
}

// Folders left below the window's scratch workspace (each drag stages into one).
QStringList stagedFolders(const WorkspaceModel& model) {
    if (!model.scratch) return {};
    return QDir(*model.scratch).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

class DragOnX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on a real X server";
        ASSERT_TRUE(work.isValid());
        const QString archive = makeBigArchive(work.path());
        ASSERT_FALSE(archive.isEmpty());
        model = std::make_unique<WorkspaceModel>(false);
        ASSERT_TRUE(browsertest::loadArchive(*model, archive));
        grid = std::make_unique<ArchiveGrid>(*model, false);
        grid->setWindowTitle(QStringLiteral("archive"));
        grid->setGeometry(40, 40, 500, 400);
        grid->show();
        target.setGeometry(700, 40, 300, 300);
        target.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
        grid->update();
        browsertest::spin(200);
    }

    void TearDown() override {
        grid.reset();
        if (model) model->cleanUp();
    }

    // Drags the big member from its tile onto the target and waits for the drop to end.
    void dragTheMember() {
        const int index = grid->indexOf(QStringLiteral("big.bin"));
        ASSERT_GE(index, 0);
        const QPoint from = grid->viewport()->mapToGlobal(grid->visualItemRect(index).center());
        const QPoint to = target.mapToGlobal(target.rect().center());
        ASSERT_TRUE(browsertest::dragWithPointer(from, to));
        ASSERT_TRUE(browsertest::waitFor([&] { return target.dropped(); }, 60000)) << "the drop ends";
    }

    QTemporaryDir work;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<ArchiveGrid> grid;
    browsertest::TickingDropTarget target;
};

}  // namespace

TEST_F(DragOnX11Test, TheWindowKeepsServingEventsWhileTheDropWaits) {
    dragTheMember();
    const auto& drop = target.drop();
    // The extraction started with the drag and was still running at the drop.
    ASSERT_GT(drop.end - drop.start, 200) << "the drop had to wait for the extraction";
    EXPECT_GE(target.ticksDuringDrop(), 10) << "the timer kept ticking";
    EXPECT_GE(target.paintsDuringDrop(), 5) << "the window kept repainting";
    ASSERT_EQ(drop.urls.size(), 1);
    const QFileInfo delivered(drop.urls.front().toLocalFile());
    EXPECT_EQ(delivered.fileName(), QStringLiteral("big.bin"));
    EXPECT_EQ(delivered.size(), memberSize);
}

TEST_F(DragOnX11Test, CancellingTheWaitGivesNoFilesAndLeavesNothingStaged) {
    bool panelSeen = false;
    QTimer watcher;
    // Inside the drop: once the progress panel shows, press its cancel button.
    target.onDrop = [&] {
        QObject::connect(&watcher, &QTimer::timeout, &target, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() != QLatin1String(ArchiveDragData::panelName) || !top->isVisible())
                    continue;
                auto* cancel = top->findChild<QPushButton*>();
                if (!cancel) continue;
                panelSeen = true;
                watcher.stop();
                QTest::mouseClick(cancel, Qt::LeftButton);
                return;
            }
        });
        watcher.start(20);
    };
    dragTheMember();
    EXPECT_TRUE(panelSeen) << "the progress panel showed during the drop";
    EXPECT_TRUE(target.drop().urls.isEmpty()) << "a cancelled drop delivers nothing";
    EXPECT_TRUE(browsertest::waitFor([&] { return stagedFolders(*model).isEmpty(); }, 20000))
        << stagedFolders(*model).join(QLatin1Char(' ')).toStdString();
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->objectName() == QLatin1String(ArchiveDragData::panelName) && top->isVisible())
            << "the panel is gone";
}
