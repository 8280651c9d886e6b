/*
 * Shows which groups of archive types open with the application and lets the user change that,
 * always displaying the store's state rather than its own. build() lays out the fixed parts, the
 * first snapshot makes update() build the sections, and later store changes only rewrite the
 * existing rows. Clicks either start a change in the store or go through setPanel(), which keeps
 * panel_ and sheet_ in step and replaces an open sheet instead of stacking a second one. Removals
 * are prepared asynchronously, and their plan is dropped if the panel has changed in the meantime.
 */
#include "associations/widgets/HalvernAssociationsView.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "associations/widgets/AssociationLabels.h"
#include "associations/widgets/AssociationRemovalSheet.h"
#include "associations/widgets/AssociationRows.h"
#include "associations/widgets/AssociationSheet.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "platform/SymbolIcons.h"

namespace halvern {

namespace {

QLabel* textLabel(const QString& text, QWidget* parent, qreal points, QFont::Weight weight = QFont::Normal,
                  bool secondary = false) {
    return associationLabel(text, parent, points, weight, secondary);
}

}  // namespace

// The id tells setPanel() whether the wanted sheet is already open, and requestRemoval() whether
// the user has moved on. The prefix keeps a group's removal apart from its details: for a group
// with id "zip" the two are "remove-zip" and "zip".
QString AssociationPanel::id() const {
    switch (kind) {
        case group:
            return target.id;
        case removal:
            return QStringLiteral("remove-") + (plan ? plan->group.id : QString());
        case recommended:
            return QStringLiteral("recommended");
    }
    return QString();
}

HalvernAssociationsView::HalvernAssociationsView(std::optional<QVariantMap> documentInfo, QWidget* parent)
    : QWidget(parent) {
    // With a dictionary the page owns a store through own_, otherwise it borrows the shared one.
    // store_ points to whichever is in use, so the other methods need not tell them apart.
    if (documentInfo) {
        AssociationStoreOptions options;
        options.documentInfo = std::move(documentInfo);
        own_ = std::make_unique<HalvernAssociationStore>(options);
        store_ = own_.get();
    } else {
        store_ = &HalvernAssociationStore::shared();
    }
    build();
}

HalvernAssociationsView::HalvernAssociationsView(HalvernAssociationStore& store, QWidget* parent)
    : QWidget(parent), store_(&store) {
    build();
}

HalvernAssociationsView::~HalvernAssociationsView() {
    if (removalTask_) removalTask_->cancel();
    // The sheet is a child widget, and children are deleted in the base class destructor, after
    // own_ is gone. Deleting it here ends its use of the store while the store still exists.
    delete sheet_;
}

void HalvernAssociationsView::build() {
    setObjectName(QStringLiteral("associations.page"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(18);
    feedback_ = new AssociationFeedback(*store_, this);
    column_->addWidget(feedback_);
    warning_ =
        textLabel(halvernText(QStringLiteral("当前构建缺少格式清单或目标应用，请使用完整安装的 QOLMA。")),
                  this, 12, QFont::Normal, true);
    warning_->setObjectName(QStringLiteral("associations.warning"));
    static_cast<QLabel*>(warning_)->setWordWrap(true);
    column_->addWidget(warning_);
    reading_ = new QWidget(this);
    reading_->setObjectName(QStringLiteral("associations.reading"));
    auto* readingRow = new QHBoxLayout(reading_);
    readingRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(reading_);
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(60);
    spinner->setTextVisible(false);
    readingRow->addWidget(spinner);
    readingRow->addWidget(textLabel(halvernText(QStringLiteral("正在读取默认应用…")), reading_, 12));
    readingRow->addStretch(1);
    column_->addWidget(reading_);
    // The stretch takes up the spare height below, and buildSections() later inserts the sections
    // above it.
    column_->addStretch(1);
    connect(store_, &HalvernAssociationStore::changed, this, &HalvernAssociationsView::update);
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { restyle(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Associations can be changed by other programs while this one is in the background, so
        // coming back to the foreground reads them again, but only if the page is on screen.
        if (state == Qt::ApplicationActive && isVisible()) store_->refresh();
    });
    // The connection above reports only later changes, so the initial visibility of the warning
    // and the reading line is set here.
    update();
}

void HalvernAssociationsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    feedback_->forgetTallest();
    // A message left from an earlier visit is cleared before the new reading starts.
    store_->clearMessage();
    store_->refresh();
    shownOnce_ = true;
}

void HalvernAssociationsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A removal still being prepared is given up with the page, so that it does not open a sheet
    // over a page nobody sees.
    if (removalTask_) removalTask_->cancel();
    removalTask_.reset();
    store_->stop();
}

// Runs once, when update() first finds a snapshot and sections_ is still null. Later updates reuse
// these widgets, so the catalog's sections and groups are taken as fixed for the life of the page.
void HalvernAssociationsView::buildSections() {
    sections_ = new QWidget(this);
    sections_->setObjectName(QStringLiteral("associations.sections"));
    auto* stack = new QVBoxLayout(sections_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    const QList<AssociationSection>& sections = store_->sections();
    for (qsizetype i = 0; i < sections.size(); ++i) stack->addWidget(groupCard(sections[i], i == 0));
    // Placed by the position of the reading line, not appended, because the column already ends
    // with the stretch.
    column_->insertWidget(column_->indexOf(reading_) + 1, sections_);
    // Chevrons, the refresh icon and the dividers get their pictures and colours only in
    // restyle(), so new ones would stay blank without this call.
    restyle();
}

// The pixmaps carry their colour and pixel ratio in them, so a change of appearance means drawing
// them anew. It can come before the sections exist, when refresh_ is null and both lists are
// empty.
void HalvernAssociationsView::restyle() {
    if (refresh_)
        refresh_->setIcon(
            QIcon(symbolPixmap(QStringLiteral("arrow.clockwise"), refresh_->iconSize(),
                               QApplication::palette().color(QPalette::WindowText), devicePixelRatioF())));
    for (QLabel* chevron : chevrons_)
        chevron->setPixmap(symbolPixmap(QStringLiteral("chevron.right"), QSize(10, 10),
                                        HalvernStyle::secondary(), devicePixelRatioF()));
    QColor grey = HalvernStyle::secondary();
    grey.setAlphaF(0.25);
    for (QWidget* divider : dividers_) {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, grey);
        divider->setPalette(palette);
    }
}

// Builds the heading and card of one section. Only the first section gets the refresh and
// recommendation buttons, which act on the whole page, so refresh_ and recommend_ each refer to a
// single button.
QWidget* HalvernAssociationsView::groupCard(const AssociationSection& section, bool first) {
    auto* block = new QWidget(sections_);
    block->setObjectName(QStringLiteral("associations.section.") + section.id);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 0);
    header->setSpacing(12);
    header->addWidget(textLabel(halvernText(section.title), block, 13, QFont::DemiBold, true));
    header->addStretch(1);
    if (first) {
        refresh_ = new QPushButton(block);
        refresh_->setObjectName(QStringLiteral("associations.refresh"));
        refresh_->setFlat(true);
        refresh_->setFixedSize(26, 24);
        refresh_->setToolTip(halvernText(QStringLiteral("刷新")));
        refresh_->setAccessibleName(halvernText(QStringLiteral("刷新")));
        connect(refresh_, &QPushButton::clicked, this, [this] { store_->refresh(); });
        header->addWidget(refresh_);
        recommend_ = new QPushButton(halvernText(QStringLiteral("使用推荐设置")), block);
        recommend_->setObjectName(QStringLiteral("associations.recommended"));
        recommend_->setAutoDefault(false);
        connect(recommend_, &QPushButton::clicked, this, [this] {
            store_->clearMessage();
            AssociationPanel panel;
            panel.kind = AssociationPanel::recommended;
            setPanel(panel);
        });
        header->addWidget(recommend_);
    }
    stack->addLayout(header);
    auto* card = new HalvernSettingCard(QString(), block);
    // The flag ends up in the row, where switched() uses it to open the sheet instead of
    // associating at once.
    const bool volumes = section.id == QLatin1String("volumes");
    for (qsizetype i = 0; i < section.groups.size(); ++i) {
        // Dividers go between rows and not above the first: three groups give two dividers.
        if (i > 0) {
            auto* inset = new QWidget(card->contentWidget());
            auto* line = new QHBoxLayout(inset);
            line->setContentsMargins(16, 0, 16, 0);
            auto* divider = new QWidget(inset);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            dividers_ << divider;
            line->addWidget(divider);
            card->addRow(inset);
        }
        card->addRow(formatRow(section.groups[i], volumes));
    }
    stack->addWidget(card);
    return block;
}

// Creates the controls of one row and records them in rows_. The detail and status labels start
// empty; updateRow() fills them and sets the state of the switch.
QWidget* HalvernAssociationsView::formatRow(const AssociationGroup& group, bool isVolume) {
    auto* holder = new QWidget(sections_);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(13);
    GroupRow entry;
    entry.group = group;
    entry.isVolume = isVolume;
    entry.manage = new QPushButton(holder);
    entry.manage->setFlat(true);
    entry.manage->setObjectName(QStringLiteral("associations.manage.") + group.id);
    entry.manage->setMinimumHeight(43);
    entry.manage->setAutoDefault(false);
    auto* face = new QHBoxLayout(entry.manage);
    face->setContentsMargins(0, 7, 0, 7);
    face->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    entry.title = textLabel(halvernText(group.title), entry.manage, 13.5, QFont::DemiBold);
    entry.detail = textLabel(QString(), entry.manage, 11, QFont::Normal, true);
    entry.detail->setFont(monospacedFont(11));
    entry.detail->setWordWrap(true);
    texts->addWidget(entry.title);
    texts->addWidget(entry.detail);
    face->addLayout(texts, 1);
    face->addSpacing(4);
    entry.status = textLabel(QString(), entry.manage, 11, QFont::Normal, true);
    face->addWidget(entry.status);
    auto* chevron = new QLabel(entry.manage);
    chevrons_ << chevron;
    face->addWidget(chevron);
    // The labels lie on top of the button and would otherwise take the mouse events meant for it.
    // This must come after the last child is added, since findChildren() sees only those that
    // exist.
    for (QWidget* child : entry.manage->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The group is captured by value, so the handler does not depend on the store's list staying
    // in place.
    connect(entry.manage, &QPushButton::clicked, this, [this, group] {
        store_->clearMessage();
        AssociationPanel panel;
        panel.kind = AssociationPanel::group;
        panel.target = group;
        setPanel(panel);
    });
    row->addWidget(entry.manage, 1);
    entry.toggle = new HalvernSwitch(QString(), holder);
    entry.toggle->setObjectName(QStringLiteral("associations.toggle.") + group.id);
    entry.toggle->setCheckable(true);
    // clicked comes from the user and not from setChecked(), so updateRow() and switched() can set
    // the switch without starting another change.
    connect(entry.toggle, &QAbstractButton::clicked, this, [this, group](bool on) { switched(group, on); });
    row->addWidget(entry.toggle);
    rows_ << entry;
    return holder;
}

// Rewrites one row from the store. If a partly covered group has 2 of 5 types owned, the status
// shows 2/5, the detail line adds the suffixes already associated, and the switch is on.
void HalvernAssociationsView::updateRow(GroupRow& row) {
    const AssociationCoverage coverage = store_->coverage(row.group);
    const QString title = halvernText(row.group.title);
    std::optional<QString> partial;
    if (coverage.partial())
        partial = halvernFormat(QStringLiteral("部分关联 %lld/%lld"), qlonglong(coverage.owned),
                                qlonglong(coverage.total));
    const QString suffixes = associationSuffixes(row.group.extensions);
    const QString detail =
        partial ? suffixes + QStringLiteral("  ·  ") +
                      halvernFormat(QStringLiteral("已关联后缀 %@"),
                                    associationSuffixes(store_->associatedExtensions(row.group)))
                : suffixes;
    // One owned type is enough to count as on, so clicking the switch of a partly covered group
    // asks for removal, not for the missing types. Those are reached through the group's sheet.
    const bool on = coverage.owned >= 1;
    const QString switchLabel = on ? halvernFormat(QStringLiteral("取消 %@ 的关联"), title)
                                   : halvernFormat(QStringLiteral("关联 %@"), title);
    row.detail->setText(detail);
    if (partial)
        row.status->setText(*partial);
    else if (coverage.total == coverage.unavailable)
        row.status->setText(halvernText(QStringLiteral("不可用")));
    else
        row.status->setText(QString());
    row.status->setVisible(!row.status->text().isEmpty());
    row.manage->setEnabled(!store_->busy());
    // A button's own size hint knows nothing of the layout inside it.
    row.manage->setMinimumHeight(std::max(43, row.manage->layout()->sizeHint().height()));
    row.manage->setAccessibleName(halvernFormat(QStringLiteral("管理 %@ 的打开方式"), title));
    row.manage->setAccessibleDescription(partial ? *partial + QStringLiteral(" · ") + detail : detail);
    row.toggle->setSwitchStyle(HalvernSwitchStyle(partial));
    row.toggle->setChecked(on);
    row.toggle->setToolTip(switchLabel);
    row.toggle->setAccessibleName(switchLabel);
    // A group that is on can be switched off even when nothing in it could be associated now; one
    // that is off needs something to associate. Both need a target and an idle store.
    row.toggle->setEnabled(!store_->busy() && store_->target().has_value() &&
                           (on || coverage.canAssociate()));
}

void HalvernAssociationsView::holdFocus() {
    QWidget* focus = QApplication::focusWidget();
    // Focus outside the page is left alone. The test for the page itself matters when update()
    // runs several times during one change: a second call must not replace the remembered control
    // with the page.
    if (!focus || focus == this || !isAncestorOf(focus)) return;
    heldFocus_ = focus;
    // A programmatic focus change: no scroll area follows it.
    setFocus(Qt::OtherFocusReason);
}

void HalvernAssociationsView::returnFocus() {
    QWidget* held = heldFocus_.data();
    // Forgotten even if the focus is not given back, so an old control cannot take it after a
    // later change.
    heldFocus_.clear();
    // If the user has put the focus elsewhere in the meantime, it stays there. A control that is
    // still disabled or hidden does not get it either.
    if (held && QApplication::focusWidget() == this && held->isEnabled() && held->isVisibleTo(this))
        held->setFocus(Qt::OtherFocusReason);
}

void HalvernAssociationsView::update() {
    // The focus has to be taken before the controls below are disabled, and can be returned only
    // after they are enabled again, hence the calls at both ends.
    if (store_->busy()) holdFocus();
    warning_->setVisible(store_->sections().isEmpty() || !store_->target());
    reading_->setVisible(!store_->snapshot().has_value());
    if (store_->snapshot() && !sections_) buildSections();
    if (sections_) sections_->setVisible(store_->snapshot().has_value());
    if (refresh_) refresh_->setEnabled(!store_->busy());
    if (recommend_) recommend_->setEnabled(!store_->busy() && store_->target().has_value());
    for (GroupRow& row : rows_) updateRow(row);
    if (!store_->busy()) returnFocus();
}

// Handles a click on a row's switch. Turning off goes to requestRemoval(); turning on applies
// directly when the change stays within the group, and otherwise opens the group's sheet.
void HalvernAssociationsView::switched(const AssociationGroup& group, bool on) {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [&](const GroupRow& r) { return r.group.id == group.id; });
    const bool current = store_->coverage(group).owned >= 1;
    // The switch shows the store's state, never a wish: put it back until the store changes.
    if (it != rows_.end()) it->toggle->setChecked(current);
    // Nothing is left to do if the store already has the wanted state, and a running change is not
    // disturbed.
    if (on == current || store_->busy()) return;
    if (!on) return requestRemoval(group);
    const QList<AssociationType> types =
        store_->pending(store_->items(group), AssociationEdit::assignTarget());
    const bool volumes = it != rows_.end() && it->isVolume;
    // An empty result means that the pending types bring in no suffix beyond the group's own. If
    // they do, or the group belongs to the volumes section, the user sees the sheet before
    // anything changes.
    if (!volumes && store_->outside(types, group.extensions).isEmpty()) {
        store_->apply(types, AssociationEdit::assignTarget(), {}, {});
        return;
    }
    store_->clearMessage();
    AssociationPanel panel;
    panel.kind = AssociationPanel::group;
    panel.target = group;
    setPanel(panel);
}

void HalvernAssociationsView::requestRemoval(const AssociationGroup& group) {
    if (store_->busy()) return;
    // The panel open at the time of the request is remembered and compared when the plan arrives
    // and again when the removal ends.
    const QString requested = panelId();
    // A new request replaces one still being prepared.
    if (removalTask_) removalTask_->cancel();
    store_->clearMessage();
    // The answer can arrive after the page is destroyed; the guarded pointer is then null and the
    // callback returns.
    QPointer<HalvernAssociationsView> self(this);
    removalTask_ = store_->prepareRemoval(group, [self, requested](std::optional<AssociationRemoval> plan) {
        if (!self || !plan) return;
        // A sheet opened, closed or replaced meanwhile wins.
        if (self->panelId() != requested) return;
        // Such a plan needs no choices from the user and is carried out without a sheet. Success
        // closes the sheet it was requested from, while failure leaves that sheet open.
        if (plan->canRestoreDirectly()) {
            self->store_->remove(*plan, {}, [self, requested](bool ok) {
                if (ok && self && self->panelId() == requested) self->setPanel(std::nullopt);
            });
            return;
        }
        self->store_->clearMessage();
        AssociationPanel panel;
        panel.kind = AssociationPanel::removal;
        panel.plan = *plan;
        self->setPanel(panel);
    });
}

// Replaces the open sheet, or just closes it when given no panel. Asking for the panel already on
// screen changes nothing, so its sheet keeps what the user has entered.
void HalvernAssociationsView::setPanel(std::optional<AssociationPanel> panel) {
    if (panel && panel_ && panel->id() == panel_->id() && sheet_) return;
    if (sheet_) {
        QDialog* old = sheet_;
        sheet_ = nullptr;
        // Without this, the old sheet's finished signal could still reach the page. Its deletion
        // is deferred because the request may come from a handler of that same sheet.
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    panel_ = std::move(panel);
    if (!panel_) return;
    QDialog* sheet = nullptr;
    auto remove = [this](const AssociationGroup& group) { requestRemoval(group); };
    switch (panel_->kind) {
        case AssociationPanel::group:
            sheet = new AssociationSheet(*store_, {panel_->target}, false, remove, this);
            break;
        case AssociationPanel::recommended: {
            // The recommended set is the section with id "common"; without one the sheet gets an
            // empty list.
            QList<AssociationGroup> groups;
            for (const AssociationSection& section : store_->sections())
                if (section.id == QLatin1String("common")) {
                    groups = section.groups;
                    break;
                }
            sheet = new AssociationSheet(*store_, groups, true, remove, this);
            break;
        }
        case AssociationPanel::removal:
            // A removal panel must carry its plan, as requestRemoval() ensures, because the plan
            // is dereferenced here.
            sheet = new AssociationRemovalSheet(*store_, *panel_->plan, this);
            break;
    }
    sheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the current sheet may clear the state. Resetting panel_ also empties panelId(),
        // which tells a removal still in preparation that the sheet was closed.
        if (sheet_ != sheet) return;
        sheet_ = nullptr;
        panel_.reset();
        sheet->deleteLater();
    });
    // open() returns at once, so the sheet's result arrives through the finished handler connected
    // above.
    sheet->open();
}

}  // namespace halvern
