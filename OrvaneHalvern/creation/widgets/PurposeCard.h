#pragma once
#include <QAbstractButton>
#include <QFont>

#include "creation/CompressionPurpose.h"

class QLabel;

namespace halvern {

// One compression purpose as a card: its symbol over its title and its hint,
// each text centred and wrapped at word boundaries to the card's width. The
// card is as tall as its texts need at the width it is given (never lower than
// the look's least height) and never narrower than its longest word, so no
// text is ever cut. Purple with white texts while checked; the colours follow
// the appearance when it changes.
class PurposeCard : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QFont title;
        QFont hint;
        int symbolSide = 22;
        qreal radius = 11;
        int leastHeight = 106;
        // The unchecked face: the palette's base colour (the creation dialog's
        // cards) or the settings cards' surface.
        bool baseFace = false;
        // The unchecked hint: the text colour at this opacity, or the secondary
        // colour when 0.
        qreal hintOpacity = 0;
    };

    PurposeCard(const CompressionPurpose& purpose, const Look& look, QWidget* parent = nullptr);

    CompressionPurpose purpose() const { return purpose_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* hintLabel() const { return hint_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The widest run of a text that a word-wrapped line cannot break, in `font`.
    static int longestUnbreakable(const QString& text, const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Also when the owner sets the state with its signals blocked.
    void checkStateSet() override;

private:
    void recolour();
    int leastTextWidth() const;

    CompressionPurpose purpose_;
    Look look_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace halvern
