/*
 * Draws a rounded row of mode buttons and keeps the one highlighted that matches the layout stored
 * in the workspace model. A click only writes the chosen mode to the model; the highlight moves
 * when refresh() reads the mode back, so the picker shows the model's state and not the last
 * click. The mini flag, fixed at construction, selects which of the model's two layouts is read
 * and written, while the compact flag only changes the button size.
 */
#include "window/ModePicker.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "window/ControlSymbols.h"
#include "window/WindowColors.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

class ModeButton : public QAbstractButton {
public:
    ModeButton(QString mode, bool mini, QWidget* parent)
        : QAbstractButton(parent), mode_(std::move(mode)), mini_(mini) {
        // The highlight is a flag of its own, set by refresh(), so a click cannot toggle it before
        // the model has taken the mode.
        setCheckable(false);
        setFocusPolicy(Qt::TabFocus);
        const QString name = ModePicker::nameFor(mode_, mini_);
        setAccessibleName(name);
        setToolTip(plainToolTip(name));
    }
    const QString& mode() const { return mode_; }
    void setSelected(bool selected) {
        // refresh() calls this on each button, so an unchanged state costs no repaint.
        if (selected_ == selected) return;
        selected_ = selected;
        update();
    }
    bool selected() const { return selected_; }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (selected_) {
            // In the full window the radius is half the height, which gives round ends: 16 for a
            // 32-pixel button, 14 for a 28-pixel one. The cap of 18 would matter only above 36
            // pixels.
            const double radius = mini_ ? 4 : std::min(18.0, height() / 2.0);
            p.setPen(Qt::NoPen);
            p.setBrush(appPurple());
            p.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        const QColor colour = selected_ ? QColor(Qt::white) : WindowColors::secondaryLabel();
        drawControlSymbol(p, ModePicker::symbolFor(mode_), rect(), mini_ ? 11 : 13, colour,
                          devicePixelRatioF());
    }

private:
    QString mode_;
    bool mini_;
    bool selected_ = false;
};

}  // namespace

ModePicker::ModePicker(WorkspaceModel& model, bool mini, bool compact, QWidget* parent)
    : QWidget(parent), model_(&model), mini_(mini), compact_(compact) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(2);
    const int margin = mini ? 2 : 4;
    row->setContentsMargins(margin, margin, margin, margin);
    for (const QString& mode : modes(mini)) {
        auto* button = new ModeButton(mode, mini, this);
        // The mode is captured by value because the list it comes from is gone after the loop. The
        // model is held by a QPointer, so a click after its destruction does nothing.
        connect(button, &QAbstractButton::clicked, this, [this, mode] {
            if (!model_) return;
            if (mini_)
                model_->setMiniLayout(mode);
            else
                model_->setMainLayout(mode);
        });
        row->addWidget(button);
        buttons_.push_back(button);
    }
    // The picker keeps the size its row asks for: three 32-pixel buttons, two gaps of 2 and
    // margins of 4 make 108 by 40; the mini form is 52 by 24.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layOut();
    refresh();
}

QStringList ModePicker::modes(bool mini) {
    if (mini) return {QStringLiteral("grid"), QStringLiteral("list")};
    return {QStringLiteral("grid"), QStringLiteral("list"), QStringLiteral("columns")};
}

QString ModePicker::symbolFor(const QString& mode) {
    if (mode == QLatin1String("grid")) return QStringLiteral("square.grid.2x2");
    if (mode == QLatin1String("columns")) return QStringLiteral("rectangle.split.3x1");
    // A mode not matched above also gets the list symbol.
    return QStringLiteral("list.bullet");
}

QString ModePicker::nameFor(const QString& mode, bool mini) {
    // Whole names, so that each language words them as it needs.
    if (mode == QLatin1String("grid"))
        return halvernText(mini ? QStringLiteral("图标") : QStringLiteral("图标视图"));
    if (mode == QLatin1String("columns"))
        return halvernText(mini ? QStringLiteral("分栏") : QStringLiteral("分栏视图"));
    return halvernText(mini ? QStringLiteral("列表") : QStringLiteral("列表视图"));
}

void ModePicker::setCompact(bool compact) {
    if (compact_ == compact) return;
    compact_ = compact;
    layOut();
}

void ModePicker::layOut() {
    // Mini takes precedence: the compact flag has no effect on a mini picker.
    const QSize size = mini_ ? QSize(23, 20) : compact_ ? QSize(28, 28) : QSize(32, 32);
    for (QAbstractButton* button : buttons_) button->setFixedSize(size);
    update();
}

void ModePicker::refresh() {
    if (!model_) return;
    const QString current = mini_ ? model_->miniLayout() : model_->mainLayout();
    for (QAbstractButton* button : buttons_) {
        // The cast holds because only the constructor fills buttons_, and with ModeButton objects
        // alone.
        auto* mode = static_cast<ModeButton*>(button);
        // A layout that is not offered matches no button, for example "columns" in a mini picker.
        // Nothing is then highlighted and selectedMode() returns an empty string.
        mode->setSelected(mode->mode() == current);
    }
}

QAbstractButton* ModePicker::button(const QString& mode) const {
    for (QAbstractButton* button : buttons_)
        if (static_cast<ModeButton*>(button)->mode() == mode) return button;
    return nullptr;
}

QString ModePicker::selectedMode() const {
    for (QAbstractButton* button : buttons_)
        if (static_cast<ModeButton*>(button)->selected()) return static_cast<ModeButton*>(button)->mode();
    return {};
}

void ModePicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = mini_ ? 5 : std::min(20.0, height() / 2.0);
    // The inset is half the 0.7 pen width, so the outline stays inside the widget and is not
    // clipped at its edges.
    const QRectF box = QRectF(rect()).adjusted(0.35, 0.35, -0.35, -0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(WindowColors::withOpacity(WindowColors::controlBackground(), 0.9));
    p.drawRoundedRect(box, radius, radius);
    p.setPen(QPen(WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.15), 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, radius, radius);
}

}  // namespace halvern
