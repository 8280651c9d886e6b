/*
 * Shows the current location as clickable crumbs beside back, forward and up buttons, and folds
 * the leading folders into a menu when room is short. refresh() sums up what the crumbs depend on
 * in a key and calls rebuild() only when that key differs from the last one. rebuild() prepares
 * two or three alternative rows, from the fullest to the shortest, and choose() shows the first
 * that fits, again after each resize. Clicks act on the model alone; the crumbs follow at the next
 * refresh().
 */
#include "window/PathBar.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/ToolIcon.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

// ---- BreadcrumbTrail ----

BreadcrumbTrail::BreadcrumbTrail(const QString& location) {
    // The empty path stands for the archive itself and comes first. "a/b/c" gives "", "a", "a/b"
    // and "a/b/c"; an empty location gives just "".
    paths << QString();
    for (qsizetype i = 0; i < location.size(); ++i)
        if (location[i] == QLatin1Char('/')) paths << location.left(i);
    if (!location.isEmpty()) paths << location;
}

BreadcrumbTrail::Split BreadcrumbTrail::split(int keeping) const {
    const qsizetype count = paths.size();
    // The last paths stay visible and the ones before them go to the menu. Four paths with keeping
    // 2 put two in each part; keeping 4 or more leaves the menu empty, and a negative value counts
    // as 0.
    const qsizetype collapsed = std::max<qsizetype>(count - std::max(keeping, 0), 0);
    return Split{paths.mid(0, collapsed), paths.mid(collapsed)};
}

// ---- Crumb ----

namespace {
constexpr int kCrumbPadding = 6;
constexpr int kCrumbSpacing = 4;
constexpr int kCrumbGlyph = 13;
QFont crumbFont() { return HalvernStyle::font(11, QFont::Medium); }
}  // namespace

Crumb::Crumb(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), title_(displayName(title)), symbol_(symbol) {
    setFont(crumbFont());
    setFixedHeight(24);
    // The tooltip carries the whole title, since the drawn one may be shortened in the middle.
    setToolTip(plainToolTip(title));
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
}

QSize Crumb::sizeHint() const {
    const int text = fontMetrics().horizontalAdvance(title_);
    // Padding, glyph and gap take 29 pixels. The one added at the end leaves shownTitle() a pixel
    // more than the text needs, so a crumb at this width is not elided.
    return QSize(kCrumbPadding * 2 + kCrumbGlyph + kCrumbSpacing + text + 1, 24);
}

QSize Crumb::minimumSizeHint() const {
    // Leaves 12 pixels for text, 41 in all; a compressible crumb can shrink to this.
    return QSize(kCrumbPadding * 2 + kCrumbGlyph + kCrumbSpacing + 12, 24);
}

QString Crumb::shownTitle() const {
    const int room = width() - kCrumbPadding * 2 - kCrumbGlyph - kCrumbSpacing;
    // A crumb narrower than 29 pixels would give a negative room, hence the lower bound of 0.
    return fontMetrics().elidedText(title_, Qt::ElideMiddle, std::max(room, 0));
}

void Crumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.6);
    const QColor iconColour =
        symbol_ == QLatin1String("folder.fill") ? WindowColors::systemBlue() : WindowColors::secondaryLabel();
    const QPixmap icon =
        symbolPixmap(symbol_, QSize(kCrumbGlyph, kCrumbGlyph), iconColour, devicePixelRatioF());
    const int y = (height() - kCrumbGlyph) / 2;
    p.drawPixmap(kCrumbPadding, y, icon);
    p.setPen(WindowColors::label());
    const QRect text(kCrumbPadding + kCrumbGlyph + kCrumbSpacing, 0,
                     width() - kCrumbPadding * 2 - kCrumbGlyph - kCrumbSpacing, height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shownTitle());
}

// ---- PathBar ----

PathBar::PathBar(WorkspaceModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setAccessibleName(halvernText(QStringLiteral("文件夹导航")));
    setFixedHeight(30);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 0, 3, 0);
    row->setSpacing(6);
    back_ = ToolIcon::symbol(
        QStringLiteral("chevron.left"), halvernText(QStringLiteral("后退")), 28,
        [this] {
            if (model_) model_->back();
        },
        this);
    forward_ = ToolIcon::symbol(
        QStringLiteral("chevron.right"), halvernText(QStringLiteral("前进")), 28,
        [this] {
            if (model_) model_->forward();
        },
        this);
    up_ = ToolIcon::symbol(
        QStringLiteral("arrow.up"), halvernText(QStringLiteral("上一级")), 28,
        [this] {
            if (model_) model_->up();
        },
        this);
    row->addWidget(back_);
    row->addWidget(forward_);
    row->addWidget(up_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedSize(1, 15);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,90);"));
    row->addSpacing(4);
    row->addWidget(divider);
    row->addSpacing(4);
    trail_ = new QWidget(this);
    auto* trailLayout = new QHBoxLayout(trail_);
    trailLayout->setContentsMargins(0, 0, 0, 0);
    trailLayout->setSpacing(0);
    // The trail gets its real width only when the layout runs, after this constructor. The filter
    // catches that resize and later ones so that choose() can measure again.
    trail_->installEventFilter(this);
    row->addWidget(trail_, 1);
    refresh();
}

QString PathBar::location() const {
    if (!model_) return {};
    // With exactly one item selected the trail leads to that item, so its last crumb can be a
    // file. With none or several, or without an active node, it ends at the open directory.
    if (model_->selected().size() == 1)
        if (ArchiveNode* node = model_->activeNode()) return node->path();
    return model_->directory();
}

void PathBar::refresh() {
    if (!model_) return;
    // The buttons are updated before the key is compared, because the history can change while the
    // location stays the same.
    back_->setEnabled(model_->canGoBack());
    forward_->setEnabled(model_->canGoForward());
    up_->setEnabled(model_->canGoUp());
    const QString where = location();
    // The null characters keep neighbouring parts apart, so that "ab" with "c" and "a" with "bc"
    // give different keys.
    QString key = where + QChar(0) + model_->currentTitle() + QChar(0) + model_->generation().toString();
    // A crumb is drawn only for paths the listing knows, with its node's name and kind.
    for (const QString& path : BreadcrumbTrail(where).paths) {
        const ArchiveNode* node = model_->index().node(path);
        // The node's address changes the key when the same path now belongs to another node. A
        // path without a node adds an empty part, so its appearing or vanishing also counts.
        key += QChar(0) + (node ? QString::number(quintptr(node)) : QString());
    }
    if (key == key_) return;
    key_ = key;
    rebuild();
}

void PathBar::rebuild() {
    for (Candidate& candidate : candidates_) {
        trail_->layout()->removeWidget(candidate.row);
        candidate.row->hide();
        // Deletion is deferred because a rebuild set off by a crumb's own click would otherwise
        // destroy that crumb while it is still emitting. The row is hidden first, as it lives on
        // until the event loop removes it.
        candidate.row->deleteLater();
    }
    candidates_.clear();
    const QString where = location();
    const BreadcrumbTrail trail(where);
    // The order matters, since choose() takes the first row that fits: this one keeps the whole
    // path and has no menu.
    candidates_.push_back(makeCandidate(trail, int(trail.paths.size()), false));
    // Without a slash there are at most two paths, and a row keeping two would repeat the first.
    // For "a/b/c" the rows keep 4, 2 and 1.
    if (where.contains(QLatin1Char('/'))) candidates_.push_back(makeCandidate(trail, 2, false));
    // The last row is the fallback for any width, so its single crumb may shrink and elide its
    // title.
    candidates_.push_back(makeCandidate(trail, 1, true));
    for (Candidate& candidate : candidates_) {
        trail_->layout()->addWidget(candidate.row);
        candidate.row->hide();
    }
    choose();
}

PathBar::Candidate PathBar::makeCandidate(const BreadcrumbTrail& trail, int keeping, bool compressible) {
    Candidate candidate;
    candidate.keeping = keeping;
    candidate.row = new QWidget(trail_);
    auto* row = new QHBoxLayout(candidate.row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const BreadcrumbTrail::Split split = trail.split(keeping);
    if (!split.menu.isEmpty()) {
        auto* button = new QToolButton(candidate.row);
        button->setAutoRaise(true);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        button->setFixedSize(26, 24);
        button->setIcon(QIcon(symbolPixmap(QStringLiteral("ellipsis.circle"), QSize(15, 15),
                                           WindowColors::secondaryLabel(), devicePixelRatioF())));
        const QString title = halvernText(QStringLiteral("上级目录"));
        button->setToolTip(plainToolTip(title));
        button->setAccessibleName(title);
        auto* menu = new QMenu(button);
        for (const QString& path : split.menu) {
            // The archive is listed under its title and a known folder under its own name; a path
            // the index does not know appears whole.
            QString name;
            if (path.isEmpty())
                name = model_->currentTitle();
            else if (const ArchiveNode* node = model_->index().node(path))
                name = node->name();
            else
                name = path;
            QAction* action = menu->addAction(literalMnemonicText(displayName(name)));
            action->setData(path);
            // The path is captured by value, as the split it comes from ends with this method
            // while the menu lives on.
            connect(action, &QAction::triggered, this, [this, path] {
                if (model_) model_->navigate(path, true);
            });
        }
        button->setMenu(menu);
        row->addWidget(button);
        candidate.menu = button;
    }
    for (const QString& path : split.visible) {
        Crumb* crumb = nullptr;
        if (path.isEmpty()) {
            crumb = new Crumb(model_->currentTitle(), QStringLiteral("doc.zipper"), candidate.row);
            connect(crumb, &QAbstractButton::clicked, this, [this] {
                if (model_) model_->navigate(QString(), true);
            });
        } else if (const ArchiveNode* node = model_->index().node(path)) {
            auto* separator = new QLabel(candidate.row);
            separator->setPixmap(symbolPixmap(QStringLiteral("chevron.right"), QSize(9, 9),
                                              WindowColors::tertiaryLabel(), devicePixelRatioF()));
            row->addWidget(separator);
            crumb =
                new Crumb(node->name(), node->folder ? QStringLiteral("folder.fill") : QStringLiteral("doc"),
                          candidate.row);
            connect(crumb, &QAbstractButton::clicked, this, [this, path] { crumbAction(path); });
        }
        // A path that the index does not know gets neither a crumb nor a separator, and the row
        // goes on with the next.
        if (!crumb) continue;
        crumb->setSizePolicy(compressible ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
        // A fixed width at the full title makes the row's size hint the true width that choose()
        // compares with the room available.
        if (!compressible) crumb->setFixedWidth(crumb->sizeHint().width());
        row->addWidget(crumb);
        candidate.crumbs.push_back(crumb);
    }
    // Takes up the spare width, so the crumbs stay together at the left.
    row->addStretch(1);
    return candidate;
}

void PathBar::choose() {
    const int available = trail_->width();
    // With no candidates this wraps round to a huge index, but both loops are then skipped and the
    // last line does not use it.
    size_t chosen = candidates_.size() - 1;
    // The last row is not measured, being the fallback. If the first two need 400 and 220 pixels
    // and 250 are available, the second is chosen.
    for (size_t i = 0; i + 1 < candidates_.size(); ++i) {
        if (candidates_[i].row->sizeHint().width() <= available) {
            chosen = i;
            break;
        }
    }
    for (size_t i = 0; i < candidates_.size(); ++i) candidates_[i].row->setVisible(i == chosen);
    keeping_ = candidates_.empty() ? 0 : candidates_[chosen].keeping;
}

bool PathBar::eventFilter(QObject* watched, QEvent* event) {
    // A resize only picks among the rows already built. The event is passed on, so the trail still
    // handles it.
    if (watched == trail_ && event->type() == QEvent::Resize && !candidates_.empty()) choose();
    return QWidget::eventFilter(watched, event);
}

std::vector<Crumb*> PathBar::visibleCrumbs() const {
    // At the archive root the full row and the compressible row both keep 1, so the count alone
    // does not tell them apart; the hidden flag does. isHidden() also works before the bar itself
    // is on screen, when isVisible() would be false for both.
    for (const Candidate& candidate : candidates_)
        if (candidate.keeping == keeping_ && !candidate.row->isHidden()) return candidate.crumbs;
    return {};
}

QToolButton* PathBar::overflowButton() const {
    for (const Candidate& candidate : candidates_)
        if (candidate.keeping == keeping_ && !candidate.row->isHidden()) return candidate.menu;
    return nullptr;
}

void PathBar::crumbAction(const QString& path) {
    if (!model_) return;
    // The node is looked up again at the click, since the listing may have changed after the crumb
    // was made. A path that is gone does nothing.
    ArchiveNode* node = model_->index().node(path);
    if (!node) return;
    if (node->folder) {
        model_->navigate(path, true);
        return;
    }
    // From here on the node is a file. While search results are shown, the model locates it among
    // them and the folder steps below are skipped.
    if (model_->hasSearchResults()) {
        model_->locateSearchResult(node);
        return;
    }
    const QString parent = node->parentPath();
    // For "a/b.txt" with the root open, the grid and columns layouts go to "a" first, while the
    // list layout stays where it is.
    if (model_->directory() != parent && model_->mainLayout() != QLatin1String("list"))
        model_->navigate(parent, true);
    // Selecting comes last, so that it applies after any change of folder.
    model_->setSelected({path});
}

}  // namespace halvern
