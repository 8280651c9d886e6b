/*
 * Paints a list of actions as a stack of capsules in one widget, serves it to pointer, keyboard
 * and assistive tools, and hooks it into archive windows and the settings. Whether the stack is
 * fanned out is worked out by expanded() from the enabled state, the list, the pointer and the
 * focus; handlers that change these call stateChanged(), which moves progress_ towards 0 or 1.
 * Size, capsule rectangles, hit testing and accessible rectangles derive from progress_, so they
 * agree during the animation. Clicks, keys and accessible actions meet in performAt(), which runs
 * the callback. ReferenceFlowButton feeds the stack from the model.
 */
#include "quickactions/widgets/FlowActionStack.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "quickactions/ReferenceFlow.h"
#include "quickactions/widgets/ReferenceFlowSettings.h"
#include "shell/SettingsWindow.h"
#include "window/WindowServices.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

namespace flows = ArchiveFlowActions;

namespace {

// An empty optional means that the desktop's setting decides; a value wins over it. The static
// sits inside the function so that it exists at first use.
std::optional<bool>& reduceMotionOverride() {
    static std::optional<bool> value;
    return value;
}

// org.gnome.desktop.interface enable-animations through the settings portal; on
// where the portal does not answer.
bool readReduceMotion() {
    auto bus = QDBusConnection::sessionBus();
    // Without a session bus the answer is false, which leaves animations on, as do an error reply
    // and an unexpected type below.
    if (!bus.isConnected()) return false;
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("ReadOne"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // This call blocks its thread for up to 300 ms, which is why reduceMotion() keeps the result
    // instead of asking before each animation.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    QVariant value = reply.arguments().constFirst();
    // The value can arrive wrapped in D-Bus variants. At most three layers are peeled off, so a
    // strangely nested reply ends in the type check below and not in a long loop.
    for (int depth = 0; depth < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.userType() != QMetaType::Bool) return false;
    // The setting says "animations enabled" and the function answers the opposite: a stored false
    // returns true.
    return !value.toBool();
}

// One capsule for assistive technologies: a button named by its action's
// title that presses it; the collapsed front capsule also carries one named
// action per other action. Capsules have no object of their own, so the
// identifier ("flow." and the case name) is offered as the user text.
class FlowCapsuleAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The interface is tied to a position, not to an action. When the list changes, the same
    // object describes whatever action now stands at that index.
    FlowCapsuleAccessible(FlowActionStack* stack, int index) : stack_(stack), index_(index) {}

    // The other members ask this before they call action(), which indexes the list unchecked. It
    // turns false when the stack is destroyed, when the list gets shorter than the index, and when
    // a capsule behind the front one is hidden by collapsing.
    bool isValid() const override {
        return stack_ && index_ < int(stack_->actions().size()) && stack_->shown(index_);
    }
    // With no object behind it, Qt cannot find or clean up this interface by itself;
    // FlowStackAccessible registers it and deletes it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return stack_ ? stack_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(stack_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invisible = true;
            return s;
        }
        s.focusable = true;
        // An empty optional compares unequal to any action, so nothing is reported as focused
        // while the keyboard is elsewhere.
        s.focused = stack_->focusedAction() == action();
        s.disabled = !stack_->isEnabled();
        return s;
    }
    QRect rect() const override {
        if (!isValid()) return {};
        // Rounded outwards to whole pixels, so a capsule at a fractional position during the
        // animation is still fully covered.
        const QRect local = stack_->capsuleRect(index_).toAlignedRect();
        return QRect(stack_->mapToGlobal(local.topLeft()), local.size());
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return halvernText(flows::rawValue(action()));
        if (t == QAccessible::UserText) return FlowActionStack::accessibleIdentifier(action());
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast must come before the conversion to void*: with two base classes the action
        // interface lies at a different address than the object itself.
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        QStringList names{pressAction()};
        // While collapsed, the other capsules are not children of the container, so their actions
        // are offered through the front one. Once fanned out they have their own buttons and are
        // left out here.
        if (index_ == 0 && !stack_->expanded()) {
            for (size_t i = 1; i < stack_->actions().size(); ++i)
                names << halvernText(flows::rawValue(stack_->actions()[i]));
        }
        return names;
    }
    void doAction(const QString& name) override {
        if (!isValid()) return;
        if (name == pressAction()) {
            stack_->performAt(index_);
            return;
        }
        // Mirrors the condition in actionNames(): a title is accepted just where it was offered.
        // Titles are compared in their displayed form, as they were handed out.
        if (index_ != 0 || stack_->expanded()) return;
        for (size_t i = 1; i < stack_->actions().size(); ++i) {
            if (name == halvernText(flows::rawValue(stack_->actions()[i]))) {
                stack_->performAt(int(i));
                return;
            }
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ArchiveFlowAction action() const { return stack_->actions()[size_t(index_)]; }
    QPointer<FlowActionStack> stack_;
    int index_;
};

// The stack: a container named "快捷操作" whose children are the shown capsules.
class FlowStackAccessible final : public QAccessibleWidget {
public:
    explicit FlowStackAccessible(FlowActionStack* stack) : QAccessibleWidget(stack, QAccessible::Grouping) {}
    ~FlowStackAccessible() override {
        // Qt holds registered interfaces by id, and these have no QObject whose destruction would
        // release them.
        for (const QAccessible::Id id : children_) QAccessible::deleteAccessibleInterface(id);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return halvernText(QStringLiteral("快捷操作"));
        return QAccessibleWidget::text(t);
    }
    // Gives 0 for an empty list, 1 while collapsed and the full number when fanned out. As the
    // front capsule comes first, the shown ones are exactly the indices below this count.
    int childCount() const override {
        int n = 0;
        for (int i = 0; i < int(stack()->actions().size()); ++i)
            if (stack()->shown(i)) ++n;
        return n;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Capsules are created on demand and in order, so children_[i] belongs to index i: asking
        // for child 2 with one cached creates 1 and 2. Entries stay after a collapse and are
        // reused at the next fan-out.
        while (int(children_.size()) <= index) {
            auto* capsule = new FlowCapsuleAccessible(stack(), int(children_.size()));
            children_.push_back(QAccessible::registerAccessibleInterface(capsule));
        }
        return QAccessible::accessibleInterface(children_[size_t(index)]);
    }
    // A cached capsule that is hidden now yields -1: after three capsules collapse, the one at
    // index 2 is still found, but childCount() is 1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (size_t i = 0; i < children_.size(); ++i)
            if (QAccessible::accessibleInterface(children_[i]) == child)
                return int(i) < childCount() ? int(i) : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* c = child(i);
            if (c && c->rect().contains(x, y)) return c;
        }
        return nullptr;
    }

private:
    FlowActionStack* stack() const { return static_cast<FlowActionStack*>(widget()); }
    mutable std::vector<QAccessible::Id> children_;
};

QAccessibleInterface* flowStackFactory(const QString& key, QObject* object) {
    // The key is the class name with its namespace, as Qt's meta-object reports it, so this string
    // must follow a rename of the class. A null return leaves the object to other factories.
    if (key == QLatin1String("halvern::FlowActionStack") && object && object->isWidgetType())
        return new FlowStackAccessible(static_cast<FlowActionStack*>(object));
    return nullptr;
}

}  // namespace

QString FlowActionStack::accessibleIdentifier(ArchiveFlowAction action) {
    return QStringLiteral("flow.") + flows::caseName(action);
}

bool FlowActionStack::reduceMotion() {
    // Checked on each call, before the cached reading, so an override works at any time, and while
    // one is set the portal is not asked.
    if (reduceMotionOverride()) return *reduceMotionOverride();
    static const bool read = readReduceMotion();
    return read;
}

// Passing std::nullopt removes the override and returns to the desktop's setting.
void FlowActionStack::setReduceMotion(std::optional<bool> value) { reduceMotionOverride() = value; }

// The values follow the field order of Metrics. fanStep is the height plus the gap: 30 + 5 = 35
// when compact, 36 + 5 = 41 otherwise.
FlowActionStack::Metrics FlowActionStack::metrics(bool compact) {
    if (compact) return {30, 35, 16, 5, 12, 10};
    return {36, 41, 18, 6, 13, 13};
}

FlowActionStack::FlowActionStack(std::vector<ArchiveFlowAction> actions, bool compact, bool example,
                                 std::function<void(ArchiveFlowAction)> perform, QWidget* parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      compact_(compact),
      example_(example),
      perform_(std::move(perform)),
      animation_(new QVariantAnimation(this)) {
    // The static's initialiser runs once per process, so further stacks do not install the factory
    // again.
    static const bool factory = [] {
        QAccessible::installFactory(flowStackFactory);
        return true;
    }();
    (void)factory;
    setObjectName(QStringLiteral("flowActionStack"));
    setAttribute(Qt::WA_Hover);
    // Without tracking, move events would arrive just while a button is held, and pointed_ would
    // not follow a hovering pointer.
    setMouseTracking(true);
    // Tab reaches the stack but a click does not focus it, so clicking leaves no keyboard focus
    // behind that would hold it open.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(halvernText(QStringLiteral("快捷操作")));
    animation_->setDuration(160);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        // The height in sizeHint() depends on progress_, so the layout has to be told at each
        // tick; a repaint alone would draw the capsules into the old height.
        updateGeometry();
        update();
    });
    // The first state is set without animation: an example with two or more actions starts fanned
    // out, other stacks start collapsed.
    target_ = expanded();
    progress_ = target_ ? 1 : 0;
}

void FlowActionStack::setActions(std::vector<ArchiveFlowAction> actions) {
    // The window's bar passes its list on every model change. Without this return, an unrelated
    // change would collapse a stack that the user is pointing at.
    if (actions == actions_) return;
    actions_ = std::move(actions);
    // Cleared even if the pointer is still over the stack; it takes a new enter event to fan the
    // new list out.
    pointerInside_ = false;
    pointed_.reset();
    focused_.reset();
    pressed_ = -1;
    // Stopped before progress_ is written, or a running animation would overwrite it at its next
    // tick.
    animation_->stop();
    target_ = expanded();
    progress_ = target_ ? 1 : 0;
    updateGeometry();
    update();
}

void FlowActionStack::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    updateGeometry();
    update();
}

bool FlowActionStack::expanded() const {
    // A single action has nothing to fan out, so it stays a plain capsule even under the pointer.
    // Being disabled overrides the other reasons, including the example flag.
    return isEnabled() && actions_.size() >= 2 && (example_ || pointerInside_ || focused_.has_value());
}

qreal FlowActionStack::step() const {
    // Linear between the two distances: at regular size and progress 0.5 it is 2.5 + (41 - 2.5) *
    // 0.5 = 21.75.
    return collapsedStep + (metrics(compact_).fanStep - collapsedStep) * progress_;
}

// Follows the wanted state and not progress_: the back capsules can be hit as soon as the fan-out
// begins, and no longer once the collapse begins.
bool FlowActionStack::shown(int i) const { return i == 0 || expanded(); }

qreal FlowActionStack::capsuleWidth() const {
    const Metrics m = metrics(compact_);
    QFont font = HalvernStyle::font(m.font, QFont::DemiBold);
    const QFontMetricsF fm(font);
    qreal widest = 0;
    // The widest title sets one width for all capsules, so the stack does not change width as it
    // moves and no title needs cutting.
    for (ArchiveFlowAction a : actions_)
        widest = std::max(widest, fm.horizontalAdvance(halvernText(flows::rawValue(a))));
    return std::ceil(m.inset * 2 + m.icon + m.spacing + widest);
}

QSize FlowActionStack::sizeHint() const {
    if (actions_.empty()) return {0, 0};
    const Metrics m = metrics(compact_);
    // Three regular capsules need 36 + 2 * 2.5 = 41 when collapsed and 36 + 2 * 41 = 118 when
    // fanned out. The empty case returned earlier, as size() - 1 would wrap around.
    const qreal height = m.height + step() * qreal(actions_.size() - 1);
    return {int(capsuleWidth()), int(std::ceil(height))};
}

QRectF FlowActionStack::capsuleRect(int i) const {
    // With progress 0 the card at index 2 is drawn at 1 - 0.04 * 2 = 0.92 of the full width; at
    // progress 1 the capsules are equally wide.
    const Metrics m = metrics(compact_);
    const qreal full = capsuleWidth();
    // Collapsed back cards are narrowed about their bottom centre.
    const qreal scale = 1 - 0.04 * i * (1 - progress_);
    const qreal w = full * scale;
    // Measured from the bottom edge, so the front capsule keeps its place there while the widget
    // grows upwards. In a collapsed stack of height 41, index 2 has its bottom at 36 and its top
    // at 0.
    const qreal bottom = height() - i * step();
    return {(width() - w) / 2, bottom - m.height, w, m.height};
}

FlowCapsuleStyle FlowActionStack::style(int i) const {
    FlowCapsuleStyle s;
    // The depth drops to 0 at once when the fan-out starts, so the colours switch immediately
    // while the positions are still moving.
    s.depth = expanded() ? 0 : i;
    s.highlighted = pointed_ && indexOf(pointed_) == i;
    s.pressed = pressed_ == i;
    return s;
}

QString FlowActionStack::iconSymbol(int i) const {
    return expanded() ? flows::symbol(actions_[size_t(i)]) : QStringLiteral("bolt.fill");
}

int FlowActionStack::indexOf(std::optional<ArchiveFlowAction> action) const {
    if (!action) return -1;
    const auto it = std::find(actions_.begin(), actions_.end(), *action);
    return it == actions_.end() ? -1 : int(it - actions_.begin());
}

int FlowActionStack::indexAt(const QPointF& point) const {
    // The front card lies on top; among the fanned-out capsules at most one contains the point.
    for (int i = 0; i < int(actions_.size()); ++i) {
        if (!shown(i)) continue;
        const QRectF r = capsuleRect(i);
        QPainterPath shape;
        // The same rounded outline as in paintEvent(), so the empty corners beside a capsule's
        // round ends do not count as a hit.
        shape.addRoundedRect(r, r.height() / 2, r.height() / 2);
        if (shape.contains(point)) return i;
    }
    return -1;
}

void FlowActionStack::paintEvent(QPaintEvent*) {
    if (actions_.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    const Metrics m = metrics(compact_);
    QFont font = HalvernStyle::font(m.font, QFont::DemiBold);
    painter.setFont(font);
    // Read back so that the label opacity below multiplies with it: in a disabled stack a label at
    // half fade is drawn at 0.5 * 0.5 = 0.25.
    const qreal base = painter.opacity();
    const qreal labelOpacity = progress_;
    // From the back to the front, since later drawing covers earlier drawing and index 0 has to
    // end up on top.
    for (int i = int(actions_.size()) - 1; i >= 0; --i) {
        const QRectF r = capsuleRect(i);
        const FlowCapsuleStyle s = style(i);
        QPainterPath shape;
        shape.addRoundedRect(r, r.height() / 2, r.height() / 2);
        // The previous pass may have left the painter at its label's opacity, which would make
        // this capsule see-through.
        painter.setOpacity(base);
        painter.fillPath(shape, appPurple());
        QColor white(255, 255, 255);
        white.setAlphaF(float(s.lightening()));
        painter.fillPath(shape, white);
        QColor black(0, 0, 0);
        black.setAlphaF(float(s.darkening()));
        painter.fillPath(shape, black);
        // Collapsed back cards are blank; their labels fade in as the stack fans out.
        const qreal opacity = i == 0 ? 1.0 : labelOpacity;
        if (opacity <= 0) continue;
        painter.setOpacity(base * opacity);
        const qreal x = r.left() + m.inset;
        const QSize iconSize(int(m.icon), int(m.icon));
        const QPixmap icon = symbolPixmap(iconSymbol(i), iconSize, Qt::white, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, r.center().y() - m.icon / 2), icon);
        painter.setPen(Qt::white);
        const QRectF text(x + m.icon + m.spacing, r.top(), r.right() - m.inset - (x + m.icon + m.spacing),
                          r.height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         halvernText(flows::rawValue(actions_[size_t(i)])));
    }
}

void FlowActionStack::stateChanged() {
    const bool want = expanded();
    // Compared with the target and not with progress_, so calls that arrive during an animation
    // towards the same state do not restart it.
    if (want != target_) {
        target_ = want;
        animation_->stop();
        if (reduceMotion()) {
            progress_ = want ? 1 : 0;
        } else {
            // Starting from the current progress lets a stack that is reversed halfway turn round
            // without a jump.
            animation_->setStartValue(progress_);
            animation_->setEndValue(want ? 1.0 : 0.0);
            animation_->start();
        }
        updateGeometry();
    }
    // Needed even when the fan state is unchanged, for example when the keyboard focus moves from
    // one capsule to the next.
    update();
    // The shown capsules are the container's children: assistive tools read them again.
    if (QAccessible::isActive()) {
        QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
}

// Drops the pointer, focus and press state together and then lets stateChanged() react. The widget
// may keep Qt's focus, but with focused_ empty its keys pass on to the parent. An enabled example
// with two or more actions stays fanned out.
void FlowActionStack::collapseState() {
    pointerInside_ = false;
    pointed_.reset();
    focused_.reset();
    pressed_ = -1;
    stateChanged();
}

void FlowActionStack::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (!pointerInside_) {
        pointerInside_ = true;
        stateChanged();
    }
}

void FlowActionStack::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    collapseState();
}

void FlowActionStack::mouseMoveEvent(QMouseEvent* event) {
    const int i = indexAt(event->position());
    // Between two capsules the pointer is inside the widget but points at none, which clears the
    // highlight without collapsing the stack.
    const std::optional<ArchiveFlowAction> now =
        i < 0 ? std::nullopt : std::optional<ArchiveFlowAction>(actions_[size_t(i)]);
    if (now != pointed_) {
        pointed_ = now;
        update();
    }
}

void FlowActionStack::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = indexAt(event->position());
    update();
}

void FlowActionStack::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Taken and cleared before the action runs, because the callback can change the list and with
    // it the meaning of the index.
    const int was = pressed_;
    pressed_ = -1;
    update();
    // The release has to land on the capsule that was pressed; dragging off it before letting go
    // cancels the click.
    if (was >= 0 && indexAt(event->position()) == was) performAt(was);
}

void FlowActionStack::performAt(int i) {
    // Callers may hold an index from an earlier list, so range and enabled state are checked here
    // for all of them.
    if (i < 0 || i >= int(actions_.size()) || !isEnabled()) return;
    // The stack does not collapse by itself after a click.
    if (perform_) perform_(actions_[size_t(i)]);
}

void FlowActionStack::keyPressEvent(QKeyEvent* event) {
    // Gives -1 while no capsule has the keyboard focus; the cases below then do nothing and the
    // key goes on to the parent.
    const int i = indexOf(focused_);
    switch (event->key()) {
        case Qt::Key_Up:
            // Index 0 is at the bottom, so Up raises the index. At the last capsule the key is not
            // consumed, and there is no wrap to the other end.
            if (i >= 0 && i + 1 < int(actions_.size())) {
                focused_ = actions_[size_t(i + 1)];
                stateChanged();
                return;
            }
            break;
        case Qt::Key_Down:
            if (i > 0) {
                focused_ = actions_[size_t(i - 1)];
                stateChanged();
                return;
            }
            break;
        case Qt::Key_Escape:
            // The first Escape drops the focus and is consumed; a second one finds no focused
            // capsule and reaches the parent.
            if (expanded() && i >= 0) {
                collapseState();
                return;
            }
            break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (i >= 0) {
                performAt(i);
                return;
            }
            break;
        default:
            break;
    }
    // Hands unused keys to the parent widget, so that shortcuts and dialogs there still receive
    // them.
    event->ignore();
}

void FlowActionStack::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Only the keyboard fans the stack out; the window's activation does not.
    const bool keyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (keyboard && !focused_ && !actions_.empty()) {
        focused_ = actions_.front();
        stateChanged();
    }
}

void FlowActionStack::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (focused_) {
        focused_.reset();
        stateChanged();
    }
}

void FlowActionStack::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // The disabled state alone already makes expanded() false. The flags are cleared as well
        // so that a stack enabled again later does not open because of an old pointer or focus.
        if (!isEnabled())
            collapseState();
        else
            stateChanged();
    }
}

bool FlowActionStack::event(QEvent* event) {
    // A deactivated window closes the fan even if the pointer rests on it. The event still goes on
    // to the base class.
    if (event->type() == QEvent::WindowDeactivate) collapseState();
    return QWidget::event(event);
}

// ---- the window's bar ----

ReferenceFlowButton::ReferenceFlowButton(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("quickActionButton"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The callback lives in the stack, and nothing here ties the model's life to it; a null
    // pointer turns a late click into nothing.
    QPointer<WorkspaceModel> weak(&model);
    stack_ = new FlowActionStack(
        {}, model.mini(), false,
        [weak](ArchiveFlowAction action) {
            if (!weak) return;
            if (weak->controller) weak->controller->dismissHover();
            ReferenceFlow::perform(action, *weak);
        },
        this);
    column->addWidget(stack_, 0, Qt::AlignBottom | Qt::AlignHCenter);
    connect(&model, &WorkspaceModel::changed, this, &ReferenceFlowButton::refresh);
    refresh();
}

void ReferenceFlowButton::refresh() {
    // If the model is gone, the bar keeps its last state.
    if (!model_) return;
    // Kept in a local and passed on by copy, since the visibility below still needs the list.
    std::vector<ArchiveFlowAction> actions = ReferenceFlow::candidates(*model_);
    stack_->setCompact(model_->mini());
    stack_->setActions(actions);
    // Set after the list, so that a busy model disables the stack that is already showing the
    // current actions; changeEvent() then collapses it.
    stack_->setEnabled(!model_->busy().has_value());
    setVisible(!actions.empty());
}

// Stores two builders that run later, one for a window's bar and one for the settings page. It
// should run before the windows that are to have the bar are built.
void installQuickActionButton() {
    windowServices().makeQuickActionButton = [](WorkspaceModel& model, QWidget* parent) -> QWidget* {
        return new ReferenceFlowButton(model, parent);
    };
    registerSettingsPage(
        {QStringLiteral("快捷操作"), QStringLiteral("bolt"), [](QWidget* parent) -> QWidget* {
             auto* scroll = new QScrollArea(parent);
             // Lets the holder take the width of the view, so the wrapping texts of the page
             // reflow and the view scrolls when the page is too tall.
             scroll->setWidgetResizable(true);
             scroll->setFrameShape(QFrame::NoFrame);
             auto* holder = new QWidget(scroll);
             auto* layout = new QVBoxLayout(holder);
             layout->setContentsMargins(28, 24, 28, 24);
             layout->addWidget(new ReferenceFlowSettings(holder));
             scroll->setWidget(holder);
             return scroll;
         }});
}

}  // namespace halvern
