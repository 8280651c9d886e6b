/*
 * Runs a drop-down button that keeps no copy of its value: the label, the index and the checkmark
 * are worked out from the read function whenever they are needed. A choice goes out through the
 * write function, after which the menu is rebuilt and the button repainted from what the read
 * function then returns. The constructor bound to a setting supplies both functions from one key
 * and also refreshes when that key changes elsewhere.
 */
#include "settings/widgets/HalvernSettingsMenu.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "foundation/HalvernAppearance.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsBindings.h"

namespace halvern {

namespace {
constexpr int padding = 10;
constexpr int chevronSide = 10;
constexpr int spacing = 8;
}  // namespace

HalvernSettingsMenu::HalvernSettingsMenu(const QString& title, std::function<QJsonValue()> read,
                                         std::function<void(const QJsonValue&)> write,
                                         QList<SettingsMenuOption> options, QWidget* parent)
    : QToolButton(parent), read_(std::move(read)), write_(std::move(write)), options_(std::move(options)) {
    setAccessibleName(title);
    setAutoRaise(true);
    setFixedSize(fixedSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPopupMode(QToolButton::InstantPopup);
    // The chevron we draw replaces the style's own arrow.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    setFont(HalvernStyle::font(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    menu_ = new QMenu(this);
    connect(menu_, &QMenu::aboutToShow, this, &HalvernSettingsMenu::fillMenu);
    setMenu(menu_);
    // Filled once here so that the menu has its items before it is first about to show.
    fillMenu();
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { update(); });
}

// The functions hold `bindings` by reference and the key by value, so the bindings must outlive
// this control.
HalvernSettingsMenu::HalvernSettingsMenu(const QString& title, SettingsBindings& bindings, const QString& key,
                                         QList<SettingsMenuOption> options, QWidget* parent)
    : HalvernSettingsMenu(
          title, [&bindings, key] { return bindings.value(key); },
          [&bindings, key](const QJsonValue& v) { bindings.set(key, v); }, std::move(options), parent) {
    connect(&bindings, &SettingsBindings::settingChanged, this, [this, key](const QString& changed) {
        if (changed == key) refresh();
    });
}

// Compares values, not labels, and the first match wins if two options share a value. Without a
// read function the value is a JSON null, which matches only an option whose own value is null.
int HalvernSettingsMenu::currentIndex() const {
    const QJsonValue now = read_ ? read_() : QJsonValue();
    for (int i = 0; i < options_.size(); ++i)
        if (options_[i].value == now) return i;
    return -1;
}

QString HalvernSettingsMenu::label() const {
    const int index = currentIndex();
    return index < 0 ? QString() : options_[index].label;
}

// With the fixed width of 190 this is 190 - 20 - 10 - 8 = 152 pixels for the text.
int HalvernSettingsMenu::labelRoom() const { return width() - 2 * padding - chevronSide - spacing; }

QString HalvernSettingsMenu::shownLabel() const {
    return QFontMetrics(font()).elidedText(label(), Qt::ElideRight, labelRoom());
}

void HalvernSettingsMenu::refresh() {
    fillMenu();
    update();
}

void HalvernSettingsMenu::choose(int index) {
    if (index < 0 || index >= options_.size()) return;
    // The write comes before the refresh because the refresh asks the read function for the new
    // value.
    if (write_) write_(options_[index].value);
    refresh();
}

QMenu* HalvernSettingsMenu::optionsMenu() {
    fillMenu();
    return menu_;
}

void HalvernSettingsMenu::fillMenu() {
    // Clearing deletes the actions the menu owns, so a QAction pointer kept from an earlier fill
    // must not be used after a refresh.
    menu_->clear();
    const int current = currentIndex();
    const QIcon check = symbolIcon(QStringLiteral("checkmark"));
    for (int i = 0; i < options_.size(); ++i) {
        QAction* action = menu_->addAction(options_[i].label);
        // Marked by the checkmark symbol only, so the other items stay plain.
        if (i == current) action->setIcon(check);
        action->setData(i);
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
}

void HalvernSettingsMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = HalvernStyle::secondary();
    fill.setAlphaF(0.1);
    if (underMouse() || isDown()) fill.setAlphaF(0.16);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, fill);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(padding, 0, labelRoom(), height()), Qt::AlignVCenter | Qt::AlignLeft, shownLabel());
    const QPixmap chevron = symbolPixmap(QStringLiteral("chevron.down"), {chevronSide, chevronSide},
                                         HalvernStyle::secondary(), devicePixelRatioF());
    // At 190 x 36 the chevron's corner lies at x = 170, y = 13.
    p.drawPixmap(
        QRect(width() - padding - chevronSide, (height() - chevronSide) / 2, chevronSide, chevronSide),
        chevron);
}

}  // namespace halvern
