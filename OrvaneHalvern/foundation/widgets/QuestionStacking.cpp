#include "foundation/widgets/QuestionStacking.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace halvern {

namespace {

// Windows that come and go with a gesture and never stand in a question's way.
bool passing(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop;
}

bool floating(const QWidget* window) {
    return window->isVisible() && !passing(window) && !isQuestionWindow(window) &&
           window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

bool anyFloating() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (floating(window)) return true;
    return false;
}

// The shown questions, the one that takes input last: a nested question stays above the one
// it was asked from.
QList<QWidget*> shownQuestions() {
    QList<QWidget*> questions;
    QWidget* active = QApplication::activeModalWidget();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != active && window->isVisible() && isQuestionWindow(window)) questions << window;
    if (active && active->isVisible() && isQuestionWindow(active)) questions << active;
    return questions;
}

// Into the upper layer, on the native window only: the widget's own flags stay as its owner
// set them, and nothing is hidden and shown again (which changing those would do). Only once the
// window is mapped: the xcb platform makes an unmapped window anew for a changed flag, and the
// widget would keep the id of the one it lost.
void lift(QWidget* question) {
    QWindow* native = question->windowHandle();
    if (!native || native->flags().testFlag(Qt::WindowStaysOnTopHint)) return;
    native->setFlags(native->flags() | Qt::WindowStaysOnTopHint);
}

class Stacking final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || passing(window)) return false;
        schedule();
        return false;
    }

private:
    // After the shown window's own map request, so that the lift and the raise come later on
    // the wire: a window manager handles them once it manages the window, and without one the
    // server stacks the raised question above what was just mapped.
    void schedule() {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            restack();
        });
    }
    static void restack() {
        const QList<QWidget*> questions = shownQuestions();
        if (questions.isEmpty()) return;
        const bool lifted = anyFloating();
        for (QWidget* question : questions) {
            if (lifted) lift(question);
            question->raise();
        }
    }

    bool pending_ = false;
};

}  // namespace

bool isQuestionWindow(const QWidget* window) {
    return window && window->isWindow() && !passing(window) && window->windowModality() != Qt::NonModal;
}

void installQuestionStacking() {
    static QPointer<Stacking> installed;
    if (installed || !qApp) return;
    installed = new Stacking(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace halvern
