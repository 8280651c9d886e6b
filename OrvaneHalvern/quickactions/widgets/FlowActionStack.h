#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "quickactions/ArchiveFlowAction.h"

class QVariantAnimation;

namespace halvern {

class WorkspaceModel;

// The look of one capsule: appPurple, lightened by white for its depth behind
// the front card or for the pointer over it, darkened by black while pressed.
struct FlowCapsuleStyle {
    int depth = 0;
    bool highlighted = false;
    bool pressed = false;
    // The white overlay's opacity.
    qreal lightening() const { return std::max(highlighted ? 0.12 : 0.0, depth * 0.16); }
    qreal darkening() const { return pressed ? 0.12 : 0.0; }
};

// The expanding stack of quick-action capsules, painted as one widget: at rest
// the front capsule (the first action, "bolt.fill" and its title) with the
// others as blank cards 2.5 behind it; fanned out (pointer inside, keyboard
// focus, or always for the settings example) a column of capsules 5 apart
// growing upwards. Clicking a capsule calls perform.
class FlowActionStack : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        qreal height;   // capsule height
        qreal fanStep;  // between capsule tops when fanned out
        qreal icon;     // icon frame width
        qreal spacing;  // icon to title
        qreal font;     // title size (semibold)
        qreal inset;    // horizontal label inset
    };
    static Metrics metrics(bool compact);
    static constexpr qreal collapsedStep = 2.5;

    FlowActionStack(std::vector<ArchiveFlowAction> actions, bool compact, bool example,
                    std::function<void(ArchiveFlowAction)> perform, QWidget* parent = nullptr);

    // A new list starts the stack afresh (collapsed, nothing pointed or
    // focused); the same list keeps its state.
    void setActions(std::vector<ArchiveFlowAction> actions);
    const std::vector<ArchiveFlowAction>& actions() const { return actions_; }
    void setCompact(bool compact);

    bool expanded() const;
    qreal step() const;  // the current step, animated
    // Whether the capsule at index i is shown (the front one always, the others fanned out).
    bool shown(int i) const;
    // The capsule at index i (0 = first action, at the bottom) in widget coordinates.
    QRectF capsuleRect(int i) const;
    FlowCapsuleStyle style(int i) const;
    // The icon symbol drawn on capsule i.
    QString iconSymbol(int i) const;
    std::optional<ArchiveFlowAction> pointed() const { return pointed_; }
    std::optional<ArchiveFlowAction> focusedAction() const { return focused_; }
    bool pointerInside() const { return pointerInside_; }
    void performAt(int i);
    // The accessibility identifier of a capsule: "flow." and the action's case name.
    static QString accessibleIdentifier(ArchiveFlowAction action);

    // The desktop's reduce-motion setting (read once from the settings portal;
    // animations on where it does not answer); tests set it.
    static bool reduceMotion();
    static void setReduceMotion(std::optional<bool> value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    int indexAt(const QPointF& point) const;
    int indexOf(std::optional<ArchiveFlowAction> action) const;
    void collapseState();
    void stateChanged();
    qreal capsuleWidth() const;

    std::vector<ArchiveFlowAction> actions_;
    bool compact_;
    bool example_;
    std::function<void(ArchiveFlowAction)> perform_;
    bool pointerInside_ = false;
    std::optional<ArchiveFlowAction> pointed_;
    std::optional<ArchiveFlowAction> focused_;
    int pressed_ = -1;
    qreal progress_ = 0;  // 0 collapsed, 1 fanned out
    bool target_ = false;
    QVariantAnimation* animation_;
};

// The bar of an archive window: the stack of the actions the window offers
// now, recomputed on every change of the model; nothing when none is offered;
// disabled (half transparent, collapsed) while the model runs an operation.
class ReferenceFlowButton : public QWidget {
    Q_OBJECT
public:
    explicit ReferenceFlowButton(WorkspaceModel& model, QWidget* parent = nullptr);
    FlowActionStack* stack() const { return stack_; }
    void refresh();

private:
    QPointer<WorkspaceModel> model_;
    FlowActionStack* stack_;
};

// Makes the window services build the bar for every archive window.
void installQuickActionButton();

}  // namespace halvern
