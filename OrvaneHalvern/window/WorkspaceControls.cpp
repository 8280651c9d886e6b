/*
 * Draws and wires the small controls of the archive window: round and capsule buttons, key caps,
 * the layout picker and the search field. The picker and the search field pass the user's actions
 * to the model, and nothing here listens for its answer: refresh() reads the model back and has to
 * be called after its layout or query changes. Symbols and key caps are painted by shared helpers,
 * which lets one capsule button mix them with text.
 */
#include "window/WorkspaceControls.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "window/SaveGlyph.h"
#include "window/WindowColors.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// A symbol of `points` points fills about a square of points + 2 pixels.
int glyphSide(int points) { return points + 2; }

// The picture is rendered for the device pixel ratio but placed in logical pixels. In a box 32
// wide, 13 points give a side of 15 and a left edge at 8.5.
void drawSymbol(QPainter& p, const QString& symbol, const QRectF& box, int points, const QColor& colour,
                qreal ratio) {
    const int side = glyphSide(points);
    const QPixmap picture = symbolPixmap(symbol, QSize(side, side), colour, ratio);
    p.drawPixmap(QPointF(box.center().x() - side / 2.0, box.center().y() - side / 2.0), picture);
}

}  // namespace

// Closing the search also empties the query, so none outlives the closed field. The state is read
// back from the model rather than assumed.
void toggleSearch(WorkspaceModel& model) {
    model.setSearching(!model.searching());
    if (!model.searching()) model.updateSearchQuery(QString());
}

// ---- CircleButton ----

CircleButton::CircleButton(const QString& symbol, const QString& title, int size, int points, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), side_(size), points_(points) {
    setFixedSize(size, size);
    setTitle(title);
    // Reachable with Tab, while a click leaves the keyboard focus where it is, for instance in the
    // search editor.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

void CircleButton::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void CircleButton::setTitle(const QString& title) {
    setToolTip(plainToolTip(title));
    setAccessibleName(title);
}

// side_ also gives hitButton() its radius, so it must change together with the widget's size.
void CircleButton::setSide(int size) {
    if (side_ == size) return;
    side_ = size;
    setFixedSize(size, size);
    updateGeometry();
}

// Without a tint the button goes back to the control background; with one, paintEvent() draws the
// symbol in white and ignores the disabled look.
void CircleButton::setTint(std::optional<QColor> tint) {
    if (tint_ == tint) return;
    tint_ = tint;
    update();
}

// Changes the symbol's colour only: the button still takes clicks unless it is disabled as well,
// as roundButton() does.
void CircleButton::setLooksDisabled(bool disabled) {
    if (looksDisabled_ == disabled) return;
    looksDisabled_ = disabled;
    update();
}

// Limits clicks to the circle. With a side of 30 the radius is 15; the point (2, 2) lies 13 from
// the centre both ways, 338 against 225, so the corner does not react.
bool CircleButton::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const double r = side_ / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void CircleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.7);
    // Half of the 0.8 pen width lies outside the path, so the inset of 0.4 keeps the outline from
    // being cut off at the widget's edge.
    const QRectF circle = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(tint_ ? *tint_ : WindowColors::withOpacity(WindowColors::controlBackground(), 0.7));
    p.drawEllipse(circle);
    p.setPen(QPen(WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.13), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);

    QColor foreground = WindowColors::label();
    if (tint_)
        foreground = Qt::white;
    else if (looksDisabled_)
        foreground = WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.6);
    // The save symbol is stroked as a path in a fixed 16 x 16 box instead of coming from
    // symbolPixmap(), so points_ has no effect on it. The empty brush set above keeps it from
    // being filled.
    if (symbol_ == saveSymbol) {
        const QRectF box(0, 0, 16, 16);
        QPainterPath glyph = SaveGlyph::path(box);
        glyph.translate((width() - 16) / 2.0, (height() - 16) / 2.0);
        p.setPen(QPen(foreground, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(glyph);
        return;
    }
    drawSymbol(p, symbol_, rect(), points_, foreground, devicePixelRatioF());
}

CircleButton* roundButton(const QString& symbol, const QString& title, int size, std::optional<QColor> color,
                          bool disabled, std::function<void()> action, QWidget* parent) {
    auto* button = new CircleButton(symbol, title, size, 15, parent);
    button->setTint(color);
    button->setLooksDisabled(disabled);
    button->setEnabled(!disabled);
    // Calling an empty function would throw, so it is not connected. The button is the context
    // object, which ends the connection with it.
    if (action) QObject::connect(button, &QAbstractButton::clicked, button, [action] { action(); });
    return button;
}

// ---- KeyCap ----

namespace {
QFont keyCapFont() { return HalvernStyle::font(9, QFont::DemiBold); }
}  // namespace

KeyCap::KeyCap(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setFixedSize(sizeFor(text_));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Static, because CapsuleActionButton needs the size without a widget. A text 20 wide and 11 high
// gives 28 x 13.
QSize KeyCap::sizeFor(const QString& text) {
    const QFontMetrics metrics(keyCapFont());
    return QSize(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
}

QSize KeyCap::sizeHint() const { return sizeFor(text_); }

// The painter may belong to another widget, so its state is saved and restored, and the dimming
// multiplies the opacity already set: 0.5 becomes 0.225.
void KeyCap::paint(QPainter& p, const QPoint& at, const QString& text, bool enabled) {
    const QSize size = sizeFor(text);
    const QRectF box{QPointF(at), QSizeF(size)};
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!enabled) p.setOpacity(p.opacity() * 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(WindowColors::textBackground());
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(QPen(WindowColors::quaternaryLabel(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setFont(keyCapFont());
    p.setPen(WindowColors::secondaryLabel());
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QPoint(0, 0), text_, isEnabled());
}

// ---- CapsuleBar ----

CapsuleBar::CapsuleBar(QWidget* parent) : QWidget(parent) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 9));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

void CapsuleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.7 pen. A bar 38 high leaves 37.3, so the radius is 18.65 and the ends
    // are half circles.
    const QRectF box = QRectF(rect()).adjusted(0.35, 0.35, -0.35, -0.35);
    const double radius = box.height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(WindowColors::withOpacity(WindowColors::controlBackground(), 0.86));
    p.drawRoundedRect(box, radius, radius);
    p.setPen(QPen(WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.13), 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, radius, radius);
}

// ---- CapsuleActionButton ----

CapsuleActionButton::CapsuleActionButton(std::vector<Part> parts, QSize frame, QFont font, int spacing,
                                         QWidget* parent)
    : QAbstractButton(parent), parts_(std::move(parts)), frame_(frame), spacing_(spacing) {
    setFont(font);
    setFixedSize(frame);
    setFocusPolicy(Qt::TabFocus);
}

void CapsuleActionButton::setFrame(QSize frame) {
    if (frame_ == frame) return;
    frame_ = frame;
    setFixedSize(frame);
    updateGeometry();
}

// Works in two passes: the first measures the parts and the second draws them, because the row can
// be centred only when its whole width is known.
void CapsuleActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour = WindowColors::label();
    if (!isEnabled())
        colour = WindowColors::withOpacity(colour, 0.35);
    else if (isDown())
        colour = WindowColors::withOpacity(colour, 0.6);
    const QFontMetrics metrics(font());
    // Point size to pixels at 96 per inch, rounded: 12 points give 16, and glyphSide() then makes
    // the symbol 18 wide.
    const int points = int(font().pointSizeF() * 96.0 / 72.0 + 0.5);
    std::vector<int> widths;
    int total = 0;
    for (const Part& part : parts_) {
        int w = 0;
        if (part.kind == Part::symbol)
            w = glyphSide(points);
        else if (part.kind == Part::text)
            w = metrics.horizontalAdvance(part.value);
        else
            w = KeyCap::sizeFor(part.value).width();
        widths.push_back(w);
        total += w;
    }
    // Spacing goes between parts only; the test keeps the unsigned size from wrapping below zero
    // when there are none. Widths 18, 40 and 20 with a spacing of 6 make 90, so in a frame of 120
    // the parts start at 15, 39 and 85.
    total += spacing_ * int(parts_.size() > 0 ? parts_.size() - 1 : 0);
    int x = (width() - total) / 2;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        const QRect box(x, 0, widths[i], height());
        if (part.kind == Part::symbol) {
            drawSymbol(p, part.value, box, points, colour, devicePixelRatioF());
        } else if (part.kind == Part::text) {
            p.setPen(colour);
            p.setFont(font());
            p.drawText(box, Qt::AlignCenter, part.value);
        } else {
            const QSize cap = KeyCap::sizeFor(part.value);
            KeyCap::paint(p, QPoint(x, (height() - cap.height()) / 2), part.value, isEnabled());
        }
        x += widths[i] + spacing_;
    }
}

// ---- ModePicker ----

namespace {

// One segment of the picker. It knows its mode but decides nothing: ModePicker::refresh() compares
// that mode with the model's layout and sets the selected state.
class ModeButton : public QAbstractButton {
public:
    ModeButton(QString mode, bool mini, QWidget* parent)
        : QAbstractButton(parent), mode_(std::move(mode)), mini_(mini) {
        setCheckable(false);
        setFocusPolicy(Qt::TabFocus);
        const QString name = ModePicker::nameFor(mode_, mini_);
        setAccessibleName(name);
        setToolTip(plainToolTip(name));
    }
    const QString& mode() const { return mode_; }
    void setSelected(bool selected) {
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
            // A segment 32 high gets a radius of 16, which makes the mark a circle; 18 is the
            // upper limit.
            const double radius = mini_ ? 4 : std::min(18.0, height() / 2.0);
            p.setPen(Qt::NoPen);
            p.setBrush(appPurple());
            p.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        const QColor colour = selected_ ? QColor(Qt::white) : WindowColors::secondaryLabel();
        drawSymbol(p, ModePicker::symbolFor(mode_), rect(), mini_ ? 11 : 13, colour, devicePixelRatioF());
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
        // The click sets the layout of the picker's own form, since the model keeps one for the
        // compact and one for the full form. The mark moves at the next refresh().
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
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layOut();
    refresh();
}

QStringList ModePicker::modes(bool mini) {
    if (mini) return {QStringLiteral("grid"), QStringLiteral("list")};
    return {QStringLiteral("grid"), QStringLiteral("list"), QStringLiteral("columns")};
}

// An unknown mode falls back to the list symbol, and nameFor() falls back to the list name in the
// same way.
QString ModePicker::symbolFor(const QString& mode) {
    if (mode == QLatin1String("grid")) return QStringLiteral("square.grid.2x2");
    if (mode == QLatin1String("columns")) return QStringLiteral("rectangle.split.3x1");
    return QStringLiteral("list.bullet");
}

QString ModePicker::nameFor(const QString& mode, bool mini) {
    QString name;
    if (mode == QLatin1String("grid"))
        name = halvernText(QStringLiteral("图标"));
    else if (mode == QLatin1String("columns"))
        name = halvernText(QStringLiteral("分栏"));
    else
        name = halvernText(QStringLiteral("列表"));
    if (!mini) name += QStringLiteral("视图");
    return name;
}

void ModePicker::setCompact(bool compact) {
    if (compact_ == compact) return;
    compact_ = compact;
    layOut();
}

// mini_ wins over compact_, which only tells two sizes of the full form apart. Three segments of
// 32 with two gaps of 2 and margins of 4 come to 108 x 40.
void ModePicker::layOut() {
    const QSize size = mini_ ? QSize(23, 20) : compact_ ? QSize(28, 28) : QSize(32, 32);
    for (QAbstractButton* button : buttons_) button->setFixedSize(size);
    update();
}

// The cast relies on buttons_ holding the ModeButtons made in the constructor. If the model names
// a layout that the picker does not offer, no segment stays selected.
void ModePicker::refresh() {
    if (!model_) return;
    const QString current = mini_ ? model_->miniLayout() : model_->mainLayout();
    for (QAbstractButton* button : buttons_) {
        auto* mode = static_cast<ModeButton*>(button);
        mode->setSelected(mode->mode() == current);
    }
}

QAbstractButton* ModePicker::button(const QString& mode) const {
    for (QAbstractButton* button : buttons_)
        if (static_cast<ModeButton*>(button)->mode() == mode) return button;
    return nullptr;
}

// Tells what the picker has shown since the last refresh(), which may lag behind the model; empty
// when nothing is selected.
QString ModePicker::selectedMode() const {
    for (QAbstractButton* button : buttons_)
        if (static_cast<ModeButton*>(button)->selected()) return static_cast<ModeButton*>(button)->mode();
    return {};
}

void ModePicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = mini_ ? 5 : std::min(20.0, height() / 2.0);
    const QRectF box = QRectF(rect()).adjusted(0.35, 0.35, -0.35, -0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(WindowColors::withOpacity(WindowColors::controlBackground(), 0.9));
    p.drawRoundedRect(box, radius, radius);
    p.setPen(QPen(WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.15), 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, radius, radius);
}

// ---- SearchField ----

namespace {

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
        drawSymbol(p, QStringLiteral("xmark"), rect(), 11, WindowColors::label(), devicePixelRatioF());
    }
};

}  // namespace

SearchField::SearchField(WorkspaceModel& model, std::optional<int> width, QWidget* parent)
    : QWidget(parent), model_(&model) {
    auto* row = new QHBoxLayout(this);
    // The margins of 5 above and below the 28-pixel close button add up to the fixed height of 38.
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
    // The editor's own background would cover the capsule drawn by paintEvent().
    clear.setColor(QPalette::Base, Qt::transparent);
    editor_->setPalette(clear);
    editor_->installEventFilter(this);
    // textEdited comes from the user's editing and not from setText(), so refresh() cannot send
    // the model's query back to it.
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

// setFixedWidth() pins both the minimum and the maximum, so both are released before the field may
// stretch; the size policy alone would not undo it.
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
    // setText() moves the cursor to the end and drops the selection, so an equal text is left
    // alone; otherwise a refresh during typing would disturb the editor.
    if (model_ && editor_->text() != model_->query()) editor_->setText(model_->query());
}

void SearchField::takeFocus() { editor_->setFocus(Qt::OtherFocusReason); }

bool SearchField::focused() const { return editor_->hasFocus(); }

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_) {
        // The focus belongs to the editor, but the border that shows it is painted by this widget,
        // so it needs its own repaint.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (model_) toggleSearch(*model_);
            // Escape is consumed here, so neither the editor nor a parent widget acts on it as
            // well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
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
