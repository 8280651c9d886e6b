/*
 * Builds a settings card from an optional title label and a custom-painted rounded surface whose
 * inner layout stacks the rows. The surface and the separators read their colours while painting,
 * but the title's colour is stored in its palette and has to be written again when the appearance
 * changes. Both the appearance signal and a palette change therefore lead to restyle(), which
 * recolours the title and repaints the surface.
 */
#include "foundation/widgets/HalvernSettingCard.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "foundation/HalvernAppearance.h"
#include "foundation/widgets/HalvernStyle.h"

namespace halvern {

namespace {

// The rounded surface that holds a card's rows.
class CardSurface : public QWidget {
public:
    explicit CardSurface(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_StyledBackground, false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The corners outside this path stay unpainted, so whatever lies behind the card shows
        // through there.
        path.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(path, HalvernStyle::surface());
    }
};

class CardSeparator : public QWidget {
public:
    explicit CardSeparator(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor line = HalvernStyle::secondary();
        // Scales the alpha the colour already has: 160 of 255 in the dark appearance becomes about
        // 0.22.
        line.setAlphaF(line.alphaF() * 0.35);
        // Starts 20 pixels in, level with the left padding of a HalvernSettingRow, and runs to the
        // right edge.
        p.fillRect(QRect(20, 0, width() - 20, 1), line);
    }
};

}  // namespace

HalvernSettingCard::HalvernSettingCard(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(11);
    if (!title.isEmpty()) {
        title_ = new QLabel(title, this);
        title_->setFont(HalvernStyle::font(13, QFont::DemiBold));
        title_->setContentsMargins(8, 0, 0, 0);
        column->addWidget(title_, 0, Qt::AlignLeft);
    }
    surface_ = new CardSurface(this);
    content_ = new QVBoxLayout(surface_);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    column->addWidget(surface_);
    // Must come after surface_ is created, because restyle() uses it without a null check.
    restyle();
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { restyle(); });
}

void HalvernSettingCard::addRow(QWidget* row) {
    row->setParent(surface_);
    content_->addWidget(row);
}

void HalvernSettingCard::addSeparator() { content_->addWidget(new CardSeparator(surface_)); }

bool HalvernSettingCard::event(QEvent* event) {
    // Recolouring the title sends its palette change to the label, not to this card, so restyle()
    // does not re-enter here.
    if (event->type() == QEvent::PaletteChange) restyle();
    return QWidget::event(event);
}

void HalvernSettingCard::restyle() {
    if (title_) {
        QPalette p = title_->palette();
        p.setColor(QPalette::WindowText, HalvernStyle::secondary());
        title_->setPalette(p);
    }
    surface_->update();
}

}  // namespace halvern
