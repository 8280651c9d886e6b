#pragma once
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "window/WorkspaceFullLayout.h"

namespace halvern {

class JavaSession;
class WorkspaceModel;

// The two-button switch between the window's file view and the Java view,
// shown in the window's header and in the Java browser's header. It holds
// nothing but the hover mode; the choice goes through the model's switch.
class JavaModePicker : public QWidget {
    Q_OBJECT
public:
    // Narrower headers lay themselves out compactly (the window's and the browser's).
    static constexpr int compactThreshold = WorkspaceFullLayout::javaCompactThreshold;

    explicit JavaModePicker(WorkspaceModel& model, QWidget* parent = nullptr);

    // The button of a mode (true: the Java view).
    QToolButton* button(bool java) const { return java ? javaButton_ : fileButton_; }
    std::optional<bool> hovered() const { return hovered_; }
    // The opacity of the fill behind a mode's symbol: 0.14 selected, 0.06 hovered, else 0.
    double fillOpacity(bool java) const;
    bool selected(bool java) const;

    // What a press of the other mode calls; by default the model's switch.
    std::function<void(bool java)> switchAction;

    void refresh();
    void enter(bool java);
    void leave(bool java);

private:
    QToolButton* makeButton(bool java);
    JavaSession* session() const;

    QPointer<WorkspaceModel> model_;
    QPointer<JavaSession> connected_;
    QToolButton* fileButton_ = nullptr;
    QToolButton* javaButton_ = nullptr;
    std::optional<bool> hovered_;
};

}  // namespace halvern
