#pragma once
#include <QAbstractButton>
#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "home/HomeLayout.h"
#include "shell/RecentArchives.h"

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace halvern {

class ToolIcon;

// What the page's controls call; the shell's delegate by default, tests record them.
struct HomeActions {
    std::function<void()> openPanel;
    std::function<void()> newDocument;
    std::function<void()> settings;
    std::function<void(const QUrl& url, bool inFileManager)> openRecent;
    std::function<void()> clearRecent;
    // The actions of the application's delegate.
    static HomeActions application();
};

// A line of plain text shortened to its width (in the middle or at the start);
// never read as markup.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    ElidedText(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QString shownText() const;
    void setColor(const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Qt::TextElideMode mode_;
    QColor color_;
};

// A capsule action of the introduction (224 x 42, clickable as a whole).
class HomeActionButton : public QAbstractButton {
    Q_OBJECT
public:
    HomeActionButton(const QString& title, const QString& symbol, bool primary, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {224, 42}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QString symbol_;
    bool primary_;
};

// One recent archive: its icon, name and folder, and the status that the
// options button replaces while the pointer is over it.
class RecentArchiveRow : public QWidget {
    Q_OBJECT
public:
    RecentArchiveRow(RecentArchives::Entry entry, RecentStatus status, QWidget* parent = nullptr);
    const RecentArchives::Entry& entry() const { return entry_; }
    const RecentStatus& status() const { return status_; }
    bool hovered() const { return hovered_; }
    void setHovered(bool hovered);
    // The options, in order; the same menu is the context menu.
    QMenu* makeOptionsMenu(QWidget* parent);
    QWidget* statusView() const { return statusView_; }
    ToolIcon* optionsButton() const { return options_; }
    ElidedText* nameText() const { return name_; }
    ElidedText* folderText() const { return folder_; }
    bool separator = true;

signals:
    void openRequested(const QUrl& url);
    void revealRequested(const QUrl& url);
    void removeRequested(const QUrl& url);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    RecentArchives::Entry entry_;
    RecentStatus status_;
    bool hovered_ = false;
    ElidedText* name_ = nullptr;
    ElidedText* folder_ = nullptr;
    QWidget* statusView_ = nullptr;
    ToolIcon* options_ = nullptr;
};

// The page of an empty archive window: the introduction with its two
// actions, the recent archives beside it when there is room, the settings
// button and the banner that undoes a removal. It follows the recent store.
class ArchiveHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int rebuildMilliseconds = 60 * 1000;

    explicit ArchiveHome(RecentArchives& history, HomeActions actions = HomeActions::application(),
                         QWidget* parent = nullptr);

    const HomeLayout& layoutState() const { return layout_; }
    std::vector<RecentArchiveRow*> rows() const;
    QWidget* panel() const { return panel_; }
    QWidget* banner() const { return banner_; }
    QPushButton* undoButton() const { return undo_; }
    QScrollArea* list() const { return scroll_; }
    HomeActionButton* openButton() const { return open_; }
    HomeActionButton* createButton() const { return create_; }
    ToolIcon* settingsButton() const { return settings_; }
    QLabel* artworkView() const { return artwork_; }
    QLabel* titleView() const { return title_; }
    QTimer* rebuildTimer() const { return timer_; }
    // The header menu as it is now.
    QMenu* makeHeaderMenu(QWidget* parent);
    // The clock of the rebuilds (tests set their own).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    void updateBanner();
    void sizeRows();

    RecentArchives& history_;
    HomeActions actions_;
    HomeLayout layout_;
    QWidget* intro_ = nullptr;
    QLabel* artwork_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* gapTitle_ = nullptr;
    QWidget* gapActions_ = nullptr;
    HomeActionButton* open_ = nullptr;
    HomeActionButton* create_ = nullptr;
    QWidget* panel_ = nullptr;
    ToolIcon* headerMenu_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    ToolIcon* settings_ = nullptr;
    QWidget* banner_ = nullptr;
    QPushButton* undo_ = nullptr;
    QTimer* timer_ = nullptr;
    QString firstId_;
};

// Puts the page into empty archive windows and the welcome card on the settings' general page.
void installHomePage();

}  // namespace halvern
