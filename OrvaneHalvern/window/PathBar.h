#pragma once
#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

class QToolButton;

namespace halvern {

class ToolIcon;
class WorkspaceModel;

// The crumbs of a location: the archive root (""), every folder above the
// location, then the location itself unless it is the root.
struct BreadcrumbTrail {
    explicit BreadcrumbTrail(const QString& location);

    struct Split {
        QStringList menu;     // collapsed into the overflow menu, root first
        QStringList visible;  // shown as crumbs
    };
    // Keeps the last `keeping` crumbs visible.
    Split split(int keeping) const;

    QStringList paths;
};

// One crumb: its symbol and title in one line, truncated in the middle when
// the crumb is given less than its ideal width.
class Crumb : public QAbstractButton {
    Q_OBJECT
public:
    Crumb(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    const QString& title() const { return title_; }
    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The title as drawn at the current width.
    QString shownTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QString title_;
    QString symbol_;
};

// The navigation row of the full window: back, forward and up, then the
// breadcrumb trail of the selected member (one selected) or the current
// folder. When the row is too narrow, the leading crumbs collapse into an
// overflow menu: first down to the last two crumbs, then to the last one.
class PathBar : public QWidget {
    Q_OBJECT
public:
    explicit PathBar(WorkspaceModel& model, QWidget* parent = nullptr);

    void refresh();

    ToolIcon* backButton() const { return back_; }
    ToolIcon* forwardButton() const { return forward_; }
    ToolIcon* upButton() const { return up_; }
    // The location the trail shows.
    QString location() const;
    // The crumbs and the overflow menu of the candidate shown now.
    std::vector<Crumb*> visibleCrumbs() const;
    QToolButton* overflowButton() const;
    // The number of crumbs kept visible by the candidate shown now.
    int keeping() const { return keeping_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Candidate {
        int keeping = 0;
        QWidget* row = nullptr;
        QToolButton* menu = nullptr;
        std::vector<Crumb*> crumbs;
    };
    void rebuild();
    Candidate makeCandidate(const BreadcrumbTrail& trail, int keeping, bool compressible);
    void choose();
    void crumbAction(const QString& path);

    QPointer<WorkspaceModel> model_;
    ToolIcon* back_;
    ToolIcon* forward_;
    ToolIcon* up_;
    QWidget* trail_;
    std::vector<Candidate> candidates_;
    int keeping_ = 0;
    QString key_;
};

}  // namespace halvern
