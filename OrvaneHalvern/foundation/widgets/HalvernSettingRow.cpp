/*
 * Lays out one settings row: a column of title and optional detail that takes the spare width,
 * then the optional control at the right. Only the detail has a colour of its own, stored in its
 * palette, so restyle() writes it at construction, after an appearance switch and on a palette
 * change.
 */
#include "foundation/widgets/HalvernSettingRow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/HalvernAppearance.h"
#include "foundation/widgets/HalvernStyle.h"

namespace halvern {

HalvernSettingRow::HalvernSettingRow(const QString& title, const QString& detail, QWidget* control,
                                     QWidget* parent)
    : QWidget(parent), control_(control) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(14);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    title_ = new QLabel(title, this);
    title_->setFont(HalvernStyle::font(13.5, QFont::DemiBold));
    // Plain text keeps markup characters in a title visible instead of having them interpreted.
    title_->setTextFormat(Qt::PlainText);
    texts->addWidget(title_);
    if (!detail.isEmpty()) {
        detail_ = new QLabel(detail, this);
        detail_->setFont(HalvernStyle::font(12));
        detail_->setTextFormat(Qt::PlainText);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
        policy.setHeightForWidth(true);  // the row grows with the wrapped lines
        detail_->setSizePolicy(policy);
        detail_->setWordWrap(true);
        texts->addWidget(detail_);
    }
    // The stretch of 1 gives the texts all extra width, while the control is added with 0.
    row->addLayout(texts, 1);
    row->addSpacing(4);  // the least free space between the texts and the control
    // A null control leaves a row of texts only; otherwise the row becomes its parent and deletes
    // it.
    if (control_) {
        control_->setParent(this);
        row->addWidget(control_, 0, Qt::AlignVCenter | Qt::AlignRight);
    }
    // Only a lower bound, so a detail that wraps onto more lines can still make the row taller.
    setMinimumHeight(detail_ ? kMinimumHeightWithDetail : kMinimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    restyle();
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { restyle(); });
}

bool HalvernSettingRow::event(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    return QWidget::event(event);
}

void HalvernSettingRow::restyle() {
    // The title follows the inherited palette by itself, so a row without a detail has nothing to
    // recolour.
    if (!detail_) return;
    QPalette p = detail_->palette();
    p.setColor(QPalette::WindowText, HalvernStyle::secondary());
    detail_->setPalette(p);
}

}  // namespace halvern
