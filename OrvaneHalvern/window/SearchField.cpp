/*
 * Keeps a line editor and the model's search query in step, in both directions. Typing sends the
 * text to the model, while refresh() brings a query changed elsewhere back into the editor. Escape
 * and the close button both end in toggleSearch(), which changes the model and leaves this
 * widget's visibility alone. The editor itself is frameless and transparent; the field paints the
 * rounded box and the focus border around it.
 */
#include "window/SearchField.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "window/ControlSymbols.h"
#include "window/WindowColors.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

void toggleSearch(WorkspaceModel& model) {
    model.setSearching(!model.searching());
    // This tests the state after the flip, so the query is cleared on closing and left alone on
    // opening.
    if (!model.searching()) model.updateSearchQuery(QString());
}

namespace {

// The round button at the field's end. Its whole 28 x 28 square takes clicks, corners outside the
// disc included, and it refuses focus so that a click does not pull the keyboard away from the
// editor.
class SearchCloseButton : public QAbstractButton {
public:
    explicit SearchCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(28, 28);
        const QString title = halvernText(QStringLiteral("收起搜索"));
        setAccessibleName(title);
        setToolTip(plainToolTip(title));
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) p.setOpacity(0.7);
        p.setPen(Qt::NoPen);
        p.setBrush(WindowColors::withOpacity(WindowColors::quaternaryLabel(), 0.5));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        drawControlSymbol(p, QStringLiteral("xmark"), rect(), 11, WindowColors::label(), devicePixelRatioF());
    }
};

}  // namespace

SearchField::SearchField(WorkspaceModel& model, std::optional<int> width, QWidget* parent)
    : QWidget(parent), model_(&model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 5, 5, 5);
    row->setSpacing(7);
    auto* magnifier = new QLabel(this);
    magnifier->setPixmap(
        symbolPixmap(QStringLiteral("magnifyingglass"), QSize(15, 15), appPurple(), devicePixelRatioF()));
    row->addWidget(magnifier);
    editor_ = new QLineEdit(this);
    editor_->setFrame(false);
    editor_->setPlaceholderText(halvernText(QStringLiteral("搜索压缩包")));
    editor_->setFont(HalvernStyle::font(12));
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clear = editor_->palette();
    // A transparent base lets the box painted by paintEvent() show through the editor.
    clear.setColor(QPalette::Base, Qt::transparent);
    editor_->setPalette(clear);
    editor_->installEventFilter(this);
    // textEdited reports the user's edits but not setText(), so refresh() can fill the editor
    // without sending the query back to the model.
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_) model_->updateSearchQuery(text);
    });
    row->addWidget(editor_, 1);
    close_ = new SearchCloseButton(this);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (model_) toggleSearch(*model_);
    });
    row->addWidget(close_);
    setFixedHeight(38);
    setFieldWidth(width);
    refresh();
}

// setFixedWidth() pins both the minimum and the maximum, so going back to a flexible width has to
// lift both before the expanding policy can have an effect. The height stays fixed either way.
void SearchField::setFieldWidth(std::optional<int> width) {
    width_ = width;
    if (width) {
        setFixedWidth(*width);
    } else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void SearchField::refresh() {
    // Setting the text moves the cursor to the end and drops the undo history, so an editor that
    // already matches the query is left untouched.
    if (model_ && editor_->text() != model_->query()) editor_->setText(model_->query());
}

void SearchField::takeFocus() { editor_->setFocus(Qt::OtherFocusReason); }

bool SearchField::focused() const { return editor_->hasFocus(); }

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_) {
        // The border depends on the editor's focus, and a focus change in the child does not
        // repaint this widget by itself. The event still goes on to the editor.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (model_) toggleSearch(*model_);
            // Escape is consumed here, so neither the editor nor a parent acts on it again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel border inside the widget: at a height of 38 the box
    // is 37 high and its ends have a radius of 18.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(WindowColors::textBackground());
    p.drawRoundedRect(box, radius, radius);
    const QColor border = focused() ? WindowColors::withOpacity(appPurple(), 0.75)
                                    : WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.22);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, radius, radius);
}

}  // namespace halvern
