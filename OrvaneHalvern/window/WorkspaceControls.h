#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLineEdit;

namespace halvern {

class WorkspaceModel;

// Opens the search, or closes it and clears the query.
void toggleSearch(WorkspaceModel& model);

// A round toolbar button: a circle filled with the tint (the control face at
// 70 % without one) under a faint border, the symbol (or the drawn save
// glyph for "orv.save") in white on a tint, else in the text colour, dimmed
// when the button looks disabled. The look alone: whether the button takes
// clicks is set with setEnabled by the caller.
class CircleButton : public QAbstractButton {
    Q_OBJECT
public:
    static inline const QString saveSymbol = QStringLiteral("orv.save");

    // `points`: the symbol's size in points (15 on the toolbar).
    CircleButton(const QString& symbol, const QString& title, int size, int points = 15,
                 QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    void setTitle(const QString& title);
    int side() const { return side_; }
    void setSide(int size);
    const std::optional<QColor>& tint() const { return tint_; }
    void setTint(std::optional<QColor> tint);
    bool looksDisabled() const { return looksDisabled_; }
    void setLooksDisabled(bool disabled);

    QSize sizeHint() const override { return QSize(side_, side_); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString symbol_;
    int side_;
    int points_;
    std::optional<QColor> tint_;
    bool looksDisabled_ = false;
};

// The toolbar's round button: symbol, title (tooltip and accessible name),
// size, tint, disabled flag and action.
CircleButton* roundButton(const QString& symbol, const QString& title, int size, std::optional<QColor> color,
                          bool disabled, std::function<void()> action, QWidget* parent);

// The little key label beside a button's title ("↩", "空格"), shown as written.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    explicit KeyCap(QString text, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    static QSize sizeFor(const QString& text);
    // Paints a key cap with its top-left corner at `at`.
    static void paint(QPainter& painter, const QPoint& at, const QString& text, bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The floating capsule behind a row of buttons: the control face at 86 %,
// a faint border and a soft shadow; 7 of margin left and right, 3 above and below.
class CapsuleBar : public QWidget {
    Q_OBJECT
public:
    explicit CapsuleBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A plain button whose whole frame takes clicks, drawing a row of parts
// (symbols, texts and key caps) centred in a fixed frame.
class CapsuleActionButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Part {
        enum Kind { symbol, text, keyCap } kind;
        QString value;
    };
    CapsuleActionButton(std::vector<Part> parts, QSize frame, QFont font, int spacing,
                        QWidget* parent = nullptr);

    const std::vector<Part>& parts() const { return parts_; }
    void setFrame(QSize frame);
    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    std::vector<Part> parts_;
    QSize frame_;
    int spacing_;
};

// The segmented picker of the browser layout: grid, list and columns in the
// full window, grid and list in the compact one.
class ModePicker : public QWidget {
    Q_OBJECT
public:
    ModePicker(WorkspaceModel& model, bool mini, bool compact, QWidget* parent = nullptr);

    static QStringList modes(bool mini);
    static QString symbolFor(const QString& mode);
    // The name of a mode; in the full window followed by "视图".
    static QString nameFor(const QString& mode, bool mini);

    void setCompact(bool compact);
    bool compact() const { return compact_; }
    void refresh();
    QAbstractButton* button(const QString& mode) const;
    // The mode shown selected; empty when none of the offered ones is.
    QString selectedMode() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layOut();
    QPointer<WorkspaceModel> model_;
    bool mini_;
    bool compact_;
    std::vector<QAbstractButton*> buttons_;
};

// The search field: the magnifier, the text (every edit goes to the model's
// search) and a close button; Escape closes the search too.
class SearchField : public QWidget {
    Q_OBJECT
public:
    // `width` none: as wide as the place offers.
    SearchField(WorkspaceModel& model, std::optional<int> width, QWidget* parent = nullptr);

    void setFieldWidth(std::optional<int> width);
    std::optional<int> fieldWidth() const { return width_; }
    QLineEdit* editor() const { return editor_; }
    QAbstractButton* closeButton() const { return close_; }
    void refresh();
    void takeFocus();
    bool focused() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<WorkspaceModel> model_;
    std::optional<int> width_;
    QLineEdit* editor_;
    QAbstractButton* close_;
};

}  // namespace halvern
