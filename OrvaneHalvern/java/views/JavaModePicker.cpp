#include "java/views/JavaModePicker.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "java/JavaSession.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// One mode's button: the symbol in a 28 pt frame on a rounded fill, in a
// 32 pt square that takes clicks everywhere.
class ModeButton : public QToolButton {
public:
    ModeButton(JavaModePicker& picker, bool java, QWidget* parent)
        : QToolButton(parent), picker_(picker), java_(java) {
        setFixedSize(32, 32);
        setCheckable(true);
        setAutoRaise(true);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        QToolButton::enterEvent(event);
        picker_.enter(java_);
    }
    void leaveEvent(QEvent* event) override {
        QToolButton::leaveEvent(event);
        picker_.leave(java_);
    }
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = picker_.selected(java_);
        const QRectF frame(2, 2, 28, 28);
        const double opacity = picker_.fillOpacity(java_);
        if (opacity > 0) {
            QPainterPath path;
            path.addRoundedRect(frame, 8, 8);
            p.fillPath(path,
                       WindowColors::withOpacity(selected ? appPurple() : WindowColors::label(), opacity));
        }
        const int side = java_ ? 14 : 16;
        const QColor tint = selected ? appPurple() : WindowColors::secondaryLabel();
        const QPixmap symbol = symbolPixmap(
            java_ ? QStringLiteral("chevron.left.forwardslash.chevron.right") : QStringLiteral("folder"),
            QSize(side, side), tint, devicePixelRatioF());
        p.drawPixmap(QPointF(16 - side / 2.0, 16 - side / 2.0), symbol);
    }

private:
    JavaModePicker& picker_;
    bool java_;
};

}  // namespace

JavaModePicker::JavaModePicker(WorkspaceModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("java.modePicker"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 0, 0, 0);
    row->setSpacing(2);
    fileButton_ = makeButton(false);
    javaButton_ = makeButton(true);
    row->addWidget(fileButton_, 0, Qt::AlignVCenter);
    row->addWidget(javaButton_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    switchAction = [this](bool java) {
        if (model_) model_->switchJava(java);
    };
    connect(&model, &WorkspaceModel::changed, this, &JavaModePicker::refresh);
    refresh();
}

QToolButton* JavaModePicker::makeButton(bool java) {
    auto* button = new ModeButton(*this, java, this);
    const QString title = halvernText(java ? QStringLiteral("Java 视图") : QStringLiteral("文件视图"));
    button->setObjectName(java ? QStringLiteral("java.mode.java") : QStringLiteral("java.mode.files"));
    button->setToolTip(plainToolTip(title));
    button->setAccessibleName(title);
    connect(button, &QAbstractButton::clicked, this, [this, java] {
        JavaSession* current = session();
        const bool chosen = current && current->browsing() == java;
        if (!chosen && switchAction) switchAction(java);
        refresh();
    });
    return button;
}

JavaSession* JavaModePicker::session() const {
    return model_ ? dynamic_cast<JavaSession*>(model_->java().get()) : nullptr;
}

bool JavaModePicker::selected(bool java) const {
    const JavaSession* current = session();
    return current && current->browsing() == java;
}

double JavaModePicker::fillOpacity(bool java) const {
    if (selected(java)) return 0.14;
    return hovered_ == java ? 0.06 : 0;
}

void JavaModePicker::enter(bool java) {
    hovered_ = java;
    fileButton_->update();
    javaButton_->update();
}

void JavaModePicker::leave(bool java) {
    // Moving straight onto the other button may bring its enter first: only
    // the mode that is still hovered is cleared.
    if (hovered_ == java) hovered_.reset();
    fileButton_->update();
    javaButton_->update();
}

void JavaModePicker::refresh() {
    JavaSession* current = session();
    if (current != connected_) {
        if (connected_) disconnect(connected_, nullptr, this, nullptr);
        connected_ = current;
        if (current) connect(current, &JavaSession::browsingChanged, this, &JavaModePicker::refresh);
    }
    for (bool java : {false, true}) {
        QToolButton* b = button(java);
        b->setChecked(selected(java));
        b->update();
    }
}

}  // namespace halvern
