/*
 * Shows the password book and turns user actions into calls on the shared vault. Each vault call
 * is submitted to the book's queue, and its completion updates the page, usually by calling
 * reload(), which copies the vault's state into the members before update() derives visibility and
 * rows from them. Sheets follow their own path: start() fills the bound strings, finish()
 * validates and submits, and sheetDone() closes the sheet or shows the error. pending_ counts
 * running calls for busy(), while sheetGeneration_ marks answers that belong to a closed sheet.
 * Hiding the page, closing a sheet and destroying the page overwrite the passwords held in the
 * members.
 */
#include "passwords/widgets/ReferencePasswordsSettings.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "passwords/ReferencePasswordError.h"
#include "passwords/ReferencePasswordQueue.h"
#include "passwords/ReferencePasswords.h"
#include "passwords/widgets/ReferencePasswordSheet.h"
#include "platform/Presenter.h"
#include "platform/SecureMemory.h"
#include "platform/SessionEvents.h"
#include "platform/SymbolIcons.h"

namespace halvern {

namespace {

const QString kAutoSave = QStringLiteral("referencePasswordAutoSave");
const QString kAutoUnlock = QStringLiteral("referencePasswordAutoUnlock");
// This page writes the quick-unlock setting just to turn it off, after a change of protection or a
// reset.
const QString kQuickUnlock = QStringLiteral("referencePasswordQuickUnlock");

// Each record is wiped before clear(), because clearing a vector frees the memory without
// overwriting it.
void wipeRecords(std::vector<ReferencePasswordRecord>& records) {
    for (auto& r : records) r.wipe();
    records.clear();
}

// The state a queued call read; its passwords are overwritten however the
// result ends (applied, or dropped because the page went away).
struct StateResult {
    // After a successful reload the rows have been moved out, so the destructor finds an empty
    // vector; after a dropped result it still holds the records and wipes them.
    ReferenceVaultState state;
    ~StateResult() { wipeRecords(state.rows); }
};

// Copies of typed passwords handed to the queue, overwritten after the call.
struct Typed {
    // A call that needs a single password leaves `second` empty. The struct is held by a
    // shared_ptr inside the queued work, so the wipe runs when the last copy of that work is
    // destroyed, also if the vault call threw.
    QString first, second;
    ~Typed() {
        wipeString(first);
        wipeString(second);
    }
};

HalvernSwitch* makeToggle(const QString& title, QWidget* parent) {
    auto* toggle = new HalvernSwitch(title, parent);
    toggle->setCheckable(true);
    return toggle;
}

// Returns the holder and hands its layout back through `layout`. Wrapping a line in a holder lets
// update() hide the contents together with their margins, which leaves no gap in the card.
QWidget* padded(QWidget* parent, int left, int top, int right, int bottom, QBoxLayout** layout,
                bool horizontal) {
    auto* holder = new QWidget(parent);
    QBoxLayout* box = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(holder))
                                 : static_cast<QBoxLayout*>(new QVBoxLayout(holder));
    box->setContentsMargins(left, top, right, bottom);
    *layout = box;
    return holder;
}

QWidget* insetDivider(QWidget* parent) {
    QBoxLayout* box = nullptr;
    QWidget* holder = padded(parent, 14, 0, 14, 0, &box, true);
    auto* line = new QWidget(holder);
    line->setFixedHeight(1);
    // A plain QWidget does not paint its palette's Window colour unless auto-fill is on; without
    // it the one-pixel line would be invisible.
    line->setAutoFillBackground(true);
    // The application's divider grey of the appearance shown, again after each switch.
    const auto paint = [line] {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Mid));
        line->setPalette(palette);
    };
    paint();
    QObject::connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, line, paint);
    box->addWidget(line);
    return holder;
}

// With `caption` set, the font also shrinks to 85 percent, so a 10-point label becomes 8.5 points.
// This happens once, outside `paint`, or each appearance switch would shrink it further.
void secondaryCaption(QLabel* label, bool caption) {
    // The secondary text colour of the appearance shown, again after each switch.
    const auto paint = [label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, HalvernStyle::secondary());
        label->setPalette(palette);
    };
    paint();
    QObject::connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, label, paint);
    if (caption) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
}

}  // namespace

// The sheet builds its object name from this text, for example "passwordSheet.edit", so changing a
// value also changes the name by which the widget can be found.
QString ReferencePasswordsSettings::rawValue(Action action) {
    switch (action) {
        case Action::add:
            return QStringLiteral("add");
        case Action::edit:
            return QStringLiteral("edit");
        case Action::unlock:
            return QStringLiteral("unlock");
        case Action::enable:
            return QStringLiteral("enable");
        case Action::disable:
            return QStringLiteral("disable");
        case Action::change:
            return QStringLiteral("change");
    }
    return {};
}

ReferencePasswordsSettings::ReferencePasswordsSettings(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(21);
    column->setAlignment(Qt::AlignTop);

    // 1. Automatic use.
    auto* automatic = new HalvernSettingCard(halvernText(QStringLiteral("自动保存")), this);
    autoSave_ = makeToggle(halvernText(QStringLiteral("自动保存到密码本")), automatic);
    // Set before the connection below, so showing the stored choice does not write it back to the
    // defaults.
    autoSave_->setChecked(ReferencePasswords::defaultSaveChoice());
    connect(autoSave_, &QAbstractButton::toggled, this,
            [](bool on) { Defaults::standard().setBool(kAutoSave, on); });
    automatic->addRow(new HalvernSettingRow(
        halvernText(QStringLiteral("自动保存到密码本")),
        halvernText(QStringLiteral("成功解锁或创建加密压缩包后，自动保存所用密码。")), autoSave_));
    automatic->contentLayout()->addWidget(insetDivider(automatic));
    autoUnlock_ = makeToggle(halvernText(QStringLiteral("自动使用密码本解锁")), automatic);
    autoUnlock_->setChecked(ReferencePasswords::autoUnlock());
    connect(autoUnlock_, &QAbstractButton::toggled, this,
            [](bool on) { Defaults::standard().setBool(kAutoUnlock, on); });
    automatic->addRow(new HalvernSettingRow(
        halvernText(QStringLiteral("自动使用密码本解锁")),
        halvernText(QStringLiteral("打开加密压缩包时，自动尝试已保存的密码。")), autoUnlock_));
    column->addWidget(automatic);

    // 2. Protection. The quick-unlock row is left out: this system has no
    // local authenticator for it, so its switch could only fail.
    auto* security = new HalvernSettingCard(halvernText(QStringLiteral("安全")), this);
    protection_ = makeToggle(halvernText(QStringLiteral("使用密码保护密码本")), security);
    // Uses clicked rather than toggled, because update() also calls setChecked() and must not open
    // a sheet by doing so. With an unprotected book, a click first turns the switch on, the
    // handler turns it off again, and the enable sheet opens; the reload after success finally
    // turns it on.
    connect(protection_, &QAbstractButton::clicked, this, [this] {
        // The switch follows the book, not the click: it moves once the sheet succeeds.
        protection_->setChecked(protectedVault_);
        start(protectedVault_ ? Action::disable : Action::enable);
    });
    security->addRow(new HalvernSettingRow(halvernText(QStringLiteral("使用密码保护密码本")),
                                           halvernText(QStringLiteral("使用独立密码保护密码本。")),
                                           protection_));
    protectionSeparator_ = insetDivider(security);
    security->contentLayout()->addWidget(protectionSeparator_);
    QBoxLayout* buttons = nullptr;
    protectionButtons_ = padded(security, 14, 14, 14, 14, &buttons, true);
    change_ = new QPushButton(halvernText(QStringLiteral("修改密码本密码")), protectionButtons_);
    connect(change_, &QPushButton::clicked, this, [this] { start(Action::change); });
    lockToggle_ = new QPushButton(protectionButtons_);
    // One button does both jobs, following locked_. Unlocking needs a typed password and so opens
    // a sheet, while locking goes straight to the queue.
    connect(lockToggle_, &QPushButton::clicked, this, [this] {
        if (locked_) {
            start(Action::unlock);
            return;
        }
        ++pending_;
        // The completion ignores the error and reloads either way, so the page shows the state the
        // vault really has after the attempt.
        ReferencePasswordQueue::shared().submit(
            this, [] { ReferencePasswords::vault().lockVault(); },
            [this](std::exception_ptr) {
                --pending_;
                reload();
            });
    });
    buttons->addWidget(change_);
    buttons->addStretch(1);
    buttons->addWidget(lockToggle_);
    security->contentLayout()->addWidget(protectionButtons_);
    column->addWidget(security);

    // 3. The saved passwords.
    saved_ = new HalvernSettingCard(halvernText(QStringLiteral("已保存的密码")), this);
    QBoxLayout* lockedBox = nullptr;
    lockedLine_ = padded(saved_, 15, 15, 15, 15, &lockedBox, true);
    lockedLabel_ = new QLabel(halvernText(QStringLiteral("密码本已锁定")), lockedLine_);
    quickUnlock_ = new QPushButton(halvernText(QStringLiteral("快捷解锁")), lockedLine_);
    connect(quickUnlock_, &QPushButton::clicked, this, [this] {
        ++pending_;
        // On failure the page sets the feedback and does not reload, since a successful reload()
        // clears the feedback and would remove the message at once.
        ReferencePasswordQueue::shared().submit(
            this, [] { ReferencePasswords::vault().unlockWithDevice(); },
            [this](std::exception_ptr error) {
                --pending_;
                if (error)
                    setFeedback(bookFailureText(error));
                else
                    reload();
            });
    });
    lockedUnlock_ = new QPushButton(halvernText(QStringLiteral("解锁密码本")), lockedLine_);
    connect(lockedUnlock_, &QPushButton::clicked, this, [this] { start(Action::unlock); });
    lockedBox->addWidget(lockedLabel_);
    lockedBox->addStretch(1);
    lockedBox->addWidget(quickUnlock_);
    lockedBox->addWidget(lockedUnlock_);
    saved_->contentLayout()->addWidget(lockedLine_);

    QBoxLayout* searchBox = nullptr;
    QWidget* searchHolder = padded(saved_, 12, 12, 12, 0, &searchBox, true);
    search_ = new QLineEdit(searchHolder);
    search_->setPlaceholderText(halvernText(QStringLiteral("搜索名称或密码")));
    search_->setClearButtonEnabled(true);
    // Filtering works on the rows already loaded, so typing makes no vault call; the row widgets
    // are rebuilt on each change of the text.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        search_text_ = text;
        rebuildRows();
    });
    searchBox->addWidget(search_);
    saved_->contentLayout()->addWidget(searchHolder);
    // update() reads this property to show or hide the whole padded holder instead of the bare
    // field. It is stored as QObject*, so the reader casts it back to QWidget*.
    search_->setProperty("holder", QVariant::fromValue<QObject*>(searchHolder));

    rowsHolder_ = new QWidget(saved_);
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    saved_->contentLayout()->addWidget(rowsHolder_);

    QBoxLayout* emptyBox = nullptr;
    QWidget* emptyHolder = padded(saved_, 15, 15, 15, 15, &emptyBox, true);
    empty_ = new QLabel(halvernText(QStringLiteral("尚未保存密码")), emptyHolder);
    secondaryCaption(empty_, false);
    emptyBox->addWidget(empty_);
    saved_->contentLayout()->addWidget(emptyHolder);
    empty_->setProperty("holder", QVariant::fromValue<QObject*>(emptyHolder));

    QBoxLayout* addBox = nullptr;
    addLine_ = padded(saved_, 14, 14, 14, 14, &addBox, true);
    add_ = new QPushButton(halvernText(QStringLiteral("添加密码…")), addLine_);
    connect(add_, &QPushButton::clicked, this, [this] { start(Action::add); });
    addBox->addWidget(add_);
    addBox->addStretch(1);
    saved_->contentLayout()->addWidget(addLine_);
    column->addWidget(saved_);

    // 4. Feedback and reset.
    auto* bottom = new QHBoxLayout;
    feedbackLabel_ = new QLabel(this);
    // The feedback can carry failure text from the book, so it is shown literally and not
    // interpreted as markup.
    feedbackLabel_->setTextFormat(Qt::PlainText);
    feedbackLabel_->setWordWrap(true);
    secondaryCaption(feedbackLabel_, true);
    reset_ = new QPushButton(halvernText(QStringLiteral("重置密码本…")), this);
    const auto paintDanger = [this] {
        QPalette danger = reset_->palette();
        danger.setColor(QPalette::ButtonText, HalvernStyle::danger());
        reset_->setPalette(danger);
    };
    paintDanger();
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, reset_, paintDanger);
    connect(reset_, &QPushButton::clicked, this, [this] { confirmReset(); });
    bottom->addWidget(feedbackLabel_);
    bottom->addStretch(1);
    bottom->addWidget(reset_);
    column->addLayout(bottom);
    column->addStretch(1);

    tick_ = new QTimer(this);
    // 20000 ms is 20 seconds. The timer is not started here: showEvent() starts it and hideEvent()
    // stops it.
    tick_->setInterval(20000);
    connect(tick_, &QTimer::timeout, this, &ReferencePasswordsSettings::tick);
    connect(&SessionEvents::shared(), &SessionEvents::sessionResignedActive, this,
            &ReferencePasswordsSettings::sessionResignedActive);
    // Brings all widgets in line with the initial members before the first vault answer. As
    // loaded_ is still false, the saved card shows no locked line, list, empty text or add button
    // yet.
    update();
}

// Completions may still be queued when the page goes away, but results they hold wipe themselves;
// this covers the copies kept in the members.
ReferencePasswordsSettings::~ReferencePasswordsSettings() {
    wipeRecords(rows_);
    wipeString(name_);
    wipeString(secret_);
    wipeString(old_);
    wipeString(confirmation_);
}

void ReferencePasswordsSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Those need no reload, because the matching hide kept the rows and the timer.
    if (!event->spontaneous()) {
        tick_->start();
        reload();
    }
}

void ReferencePasswordsSettings::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    tick_->stop();
    // No saved password stays in the page while it is not shown.
    wipeRecords(rows_);
    // closeSheet() must run before the final rebuild and also bumps the generation, so an answer
    // still on its way to that sheet is ignored.
    if (sheet_) closeSheet();
    // closeSheet() wipes the fields too, but it runs just when a sheet is open; this call covers
    // the other case.
    wipeFields();
    // With rows_ now empty, this removes the row widgets that still carry the record names.
    rebuildRows();
}

void ReferencePasswordsSettings::setFeedback(const QString& text) {
    feedback_ = text;
    feedbackLabel_->setText(text);
    // An empty text hides the label, so passing an empty string is how callers remove a message.
    feedbackLabel_->setVisible(!text.isEmpty());
}

void ReferencePasswordsSettings::reload() {
    ++pending_;
    // The work and the completion share this object: the queue fills it, then the GUI side reads
    // it. A shared_ptr is needed because either lambda may outlive the other.
    auto result = std::make_shared<StateResult>();
    ReferencePasswordQueue::shared().submit(
        this, [result] { result->state = ReferencePasswords::vault().state(); },
        [this, result](std::exception_ptr error) {
            --pending_;
            loaded_ = true;
            if (error) {
                // A failed read drops the rows, which can no longer be confirmed, but leaves
                // protectedVault_ and locked_ at their last reported values.
                wipeRecords(rows_);
                setFeedback(bookFailureText(error));
            } else {
                protectedVault_ = result->state.isProtected;
                locked_ = result->state.locked;
                // Moving hands over the records without leaving a second set in `result` to be
                // wiped.
                setRows(std::move(result->state.rows));
                setFeedback(QString());
            }
            update();
        });
}

void ReferencePasswordsSettings::setRows(std::vector<ReferencePasswordRecord> rows) {
    // The old records are overwritten first; a plain move assignment would release them with their
    // passwords intact.
    wipeRecords(rows_);
    rows_ = std::move(rows);
}

void ReferencePasswordsSettings::tick() {
    // An unprotected book cannot become locked by itself in this view and a locked one has no list
    // to refresh, so both are skipped. While a sheet is open, a reload could also replace the rows
    // that an edit refers to.
    if (protectedVault_ && !locked_ && !action_) reload();
}

void ReferencePasswordsSettings::sessionResignedActive() {
    // The lock is submitted even if the page believes the book is unprotected, because
    // protectedVault_ is just the last reported state and may be out of date.
    ReferencePasswordQueue::shared().submit(this, [] { ReferencePasswords::vault().lockVault(); }, {});
    if (!protectedVault_) return;
    // The page switches to its locked look at once instead of waiting for the queue, so the list
    // disappears even while another vault call is still running.
    locked_ = true;
    wipeRecords(rows_);
    if (sheet_) closeSheet();
    update();
}

// Names match without regard to case, passwords match exactly. Searching "mail" finds a record
// named "Mail", but not one whose sole match is the password "Mail7". An empty search lets all
// records through, and stored order is kept.
std::vector<ReferencePasswordRecord> ReferencePasswordsSettings::listedRows() const {
    std::vector<ReferencePasswordRecord> listed;
    for (const auto& record : rows_) {
        if (search_text_.isEmpty() || record.name.contains(search_text_, Qt::CaseInsensitive) ||
            record.password.contains(search_text_, Qt::CaseSensitive))
            listed.push_back(record);
    }
    return listed;
}

void ReferencePasswordsSettings::rebuildRows() {
    // Deleted later: a row's own button may be the one being handled.
    for (QWidget* child : rowsHolder_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Unparenting takes the old row out of the holder and its layout immediately. Otherwise it
        // would stay there until the event loop deletes it, and the next rebuild would find it
        // again.
        child->setParent(nullptr);
        child->deleteLater();
    }
    for (const auto& record : listedRows()) {
        QBoxLayout* box = nullptr;
        QWidget* row = padded(rowsHolder_, 14, 7, 14, 7, &box, true);
        row->setObjectName(QStringLiteral("passwordRow"));
        auto* icon = new QLabel(row);
        icon->setPixmap(symbolIcon(QStringLiteral("key")).pixmap(16, 16));
        auto* name = new QLabel(row);
        name->setObjectName(QStringLiteral("recordName"));
        // Record names are free text, so a name like "<b>x</b>" must appear as typed.
        name->setTextFormat(Qt::PlainText);
        name->setText(record.name);
        auto* edit = new QPushButton(halvernText(QStringLiteral("编辑")), row);
        edit->setObjectName(QStringLiteral("editButton"));
        auto* remove = new QPushButton(halvernText(QStringLiteral("删除")), row);
        remove->setObjectName(QStringLiteral("deleteButton"));
        // The buttons capture the id, not the record: `record` belongs to the temporary list of
        // this loop, and rows_ may be replaced before the click. The id is looked up again on each
        // click, and nothing happens if it is gone.
        const QUuid id = record.id;
        connect(edit, &QPushButton::clicked, this, [this, id] {
            for (const auto& r : rows_)
                if (r.id == id) return start(Action::edit, &r);
        });
        connect(remove, &QPushButton::clicked, this, [this, id] {
            for (const auto& r : rows_)
                if (r.id == id) {
                    // A copy is needed because the alert runs later, when a reload may already
                    // have replaced rows_ and invalidated `r`.
                    const ReferencePasswordRecord copy = r;
                    // Deferring by one turn of the event loop lets the click handler return first,
                    // so the alert does not run inside the signal of a button that a rebuild may
                    // remove.
                    QTimer::singleShot(0, this, [this, copy] { confirmRemoval(copy); });
                    return;
                }
        });
        box->addWidget(icon);
        box->addWidget(name);
        box->addStretch(1);
        box->addWidget(edit);
        box->addWidget(remove);
        rowsLayout_->addWidget(row);
    }
}

// Derives the look of the page from the members alone, so it can be called after any state change.
// It has the same name as QWidget::update() and hides it: calling update() on this class refreshes
// contents instead of just scheduling a repaint.
void ReferencePasswordsSettings::update() {
    protection_->setChecked(protectedVault_);
    protectionSeparator_->setVisible(protectedVault_);
    protectionButtons_->setVisible(protectedVault_);
    change_->setEnabled(!locked_);
    lockToggle_->setText(halvernText(locked_ ? QStringLiteral("解锁密码本") : QStringLiteral("锁定密码本")));

    auto* searchHolder = qobject_cast<QWidget*>(search_->property("holder").value<QObject*>());
    auto* emptyHolder = qobject_cast<QWidget*>(empty_->property("holder").value<QObject*>());
    // Until the first answer the card shows nothing: no brief "empty" before a locked or full book.
    const bool open = loaded_ && !locked_;
    lockedLine_->setVisible(loaded_ && locked_);
    // The button sits inside the locked line, so it appears just when that line is visible as
    // well.
    quickUnlock_->setVisible(ReferencePasswords::quickUnlock());
    searchHolder->setVisible(open && !rows_.empty());
    rowsHolder_->setVisible(open && !rows_.empty());
    emptyHolder->setVisible(open && rows_.empty());
    addLine_->setVisible(open);
    // Reapplies the stored text to keep the label's visibility right; at construction this hides
    // the still empty label.
    setFeedback(feedback_);
    rebuildRows();
}

// The order matters: the old sheet is closed and the fields wiped first, then the strings are
// filled, and then the sheet is built, since it copies them during construction. `row` may point
// into rows_, which closeSheet() and wipeFields() leave untouched. Without a row, rowID_ stays
// empty and finish() creates a new record.
void ReferencePasswordsSettings::start(Action action, const ReferencePasswordRecord* row) {
    if (sheet_) closeSheet();
    wipeFields();
    name_ = row ? row->name : QString();
    secret_ = row ? row->password : QString();
    rowID_ = row ? std::optional<QUuid>(row->id) : std::nullopt;
    action_ = action;
    sheet_ = new ReferencePasswordSheet(*this, action);
    // The captured pointer ties the handler to its own sheet. If another sheet has replaced it, or
    // closeSheet() has already cleared sheet_, the comparison fails and nothing is closed twice.
    connect(sheet_, &QDialog::finished, this, [this, sheet = sheet_.data()] {
        if (sheet_ == sheet) closeSheet();
    });
    // open() returns at once, so the page keeps processing events, including queue answers, while
    // the sheet is shown.
    sheet_->open();
}

void ReferencePasswordsSettings::closeSheet() {
    // Makes any answer still under way stale: a call submitted at generation 3 finds 4 on return
    // and leaves the next sheet alone.
    ++sheetGeneration_;
    action_.reset();
    ReferencePasswordSheet* sheet = sheet_;
    // Cleared before the widget is hidden, so a finished signal raised from here on no longer
    // matches. Deletion is deferred because this method can run inside a signal of the sheet
    // itself.
    sheet_ = nullptr;
    if (sheet) {
        sheet->clearFields();
        sheet->hide();
        sheet->deleteLater();
    }
    wipeFields();
}

// Resetting rowID_ matters as much as wiping the text: a leftover id would make the next added
// password overwrite the record edited before it.
void ReferencePasswordsSettings::wipeFields() {
    wipeString(name_);
    wipeString(secret_);
    wipeString(old_);
    wipeString(confirmation_);
    sheetError_.clear();
    rowID_.reset();
}

void ReferencePasswordsSettings::finish(Action action) {
    // Reached from both the button and the Return key. The action must match the open sheet, and a
    // disabled confirm button means a call is already running, so a second submission is refused.
    if (!sheet_ || !action_ || *action_ != action || sheet_->confirmButton()->isEnabled() == false) return;
    std::function<void()> work;
    if (action == Action::add || action == Action::edit) {
        // Starts as a new record with a fresh id. For an edit, the existing record is copied over
        // it, which keeps its id and the values the sheet does not show; name and password are
        // then replaced by the typed ones.
        auto record = std::make_shared<ReferencePasswordRecord>(QUuid::createUuid(), QString(), QString(),
                                                                std::nullopt, kDistantPast);
        if (rowID_) {
            for (const auto& r : rows_)
                if (r.id == *rowID_) *record = r;
        }
        record->name = name_;
        record->password = secret_;
        work = [record] {
            ReferencePasswords::vault().upsert(*record);
            record->wipe();
        };
    } else if (action == Action::unlock) {
        // The typed password is copied because the page may wipe old_ before the queue gets to the
        // work, for instance when the sheet is cancelled.
        auto typed = std::make_shared<Typed>(Typed{old_, {}});
        work = [typed] { ReferencePasswords::vault().unlock(typed->first); };
    } else if (action == Action::disable) {
        auto typed = std::make_shared<Typed>(Typed{old_, {}});
        // An empty optional as the new password asks for protection to be removed; the current
        // password goes along as the first argument.
        work = [typed] { ReferencePasswords::vault().setProtection(typed->first, std::nullopt); };
    } else {
        // Checked here, before anything is queued, so the sheet stays editable. Typing "abc" and
        // "abd" fails, and so do two empty fields, which would otherwise count as equal.
        if (secret_.isEmpty() || secret_ != confirmation_) {
            sheetError_ = halvernText(QStringLiteral("两次输入的密码不一致或为空。"));
            sheet_->showError(sheetError_);
            return;
        }
        auto typed = std::make_shared<Typed>(Typed{old_, secret_});
        const bool change = action == Action::change;
        // Enabling passes no current password, as the book has none of its own yet; changing
        // passes the one typed in the first field.
        work = [typed, change] {
            ReferencePasswords::vault().setProtection(
                change ? std::optional<QString>(typed->first) : std::nullopt, typed->second);
        };
    }
    // Counted after validation, so the early return above cannot leave busy() stuck at true.
    ++pending_;
    sheet_->setBusy(true);
    // Remembers which sheet asked, because by the time the answer arrives it may have been closed
    // and another one opened for the same action.
    const int generation = sheetGeneration_;
    ReferencePasswordQueue::shared().submit(this, std::move(work),
                                            [this, action, generation](std::exception_ptr error) {
                                                // Counted down before the stale check, since a
                                                // dropped answer still ends a running call.
                                                --pending_;
                                                // The sheet closed meanwhile: the answer is dropped.
                                                if (generation != sheetGeneration_ || !sheet_) return;
                                                sheet_->setBusy(false);
                                                sheetDone(action, error);
                                            });
}

void ReferencePasswordsSettings::sheetDone(Action action, std::exception_ptr error) {
    if (error) {
        // The sheet stays open with its contents, so a mistyped password can be corrected and
        // confirmed again.
        sheetError_ = bookFailureText(error);
        sheet_->showError(sheetError_);
        return;
    }
    // Changing the protection in any of the three ways switches quick unlock off; adding, editing
    // and unlocking leave it as it was.
    if (action == Action::enable || action == Action::disable || action == Action::change)
        Defaults::standard().setBool(kQuickUnlock, false);
    // The sheet closes before the reload, so its passwords are wiped without waiting for the
    // vault's next answer.
    closeSheet();
    reload();
}

void ReferencePasswordsSettings::confirmRemoval(const ReferencePasswordRecord& record) {
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = halvernText(QStringLiteral("删除这个密码？"));
    request.informativeText = record.name;
    // The position in this list is the answer's index: 0 is cancel, 1 is delete. Reordering the
    // buttons means adapting the check below.
    request.buttons = {AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel},
                       AlertButton{halvernText(QStringLiteral("删除")), ButtonRole::destructive}};
    const AlertResponse answer = presentAlert(request);
    if (answer.buttonIndex() != 1) return;
    // The queued work needs just the id, so the record with its password is not carried into it.
    const QUuid id = record.id;
    ++pending_;
    ReferencePasswordQueue::shared().submit(
        this, [id] { ReferencePasswords::vault().remove(id); },
        [this](std::exception_ptr error) {
            --pending_;
            if (error)
                setFeedback(bookFailureText(error));
            else
                reload();
        });
}

void ReferencePasswordsSettings::confirmReset() {
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = halvernText(QStringLiteral("重置并清空密码本？"));
    request.informativeText = halvernText(QStringLiteral("Halvern保存的所有密码都将删除。"));
    request.buttons = {AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel},
                       AlertButton{halvernText(QStringLiteral("清空")), ButtonRole::destructive}};
    const AlertResponse answer = presentAlert(request);
    // Anything but the second button, the destructive one, leaves the book untouched.
    if (answer.buttonIndex() != 1) return;
    ++pending_;
    ReferencePasswordQueue::shared().submit(
        this, [] { ReferencePasswords::vault().reset(); },
        [this](std::exception_ptr error) {
            --pending_;
            if (error) {
                setFeedback(bookFailureText(error));
                return;
            }
            // Done after the reset has succeeded; a failed reset returns above with the message
            // shown and this setting unchanged.
            Defaults::standard().setBool(kQuickUnlock, false);
            reload();
        });
}

}  // namespace halvern
