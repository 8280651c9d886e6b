/*
 * Lays out the widgets for a running operation and keeps them in step with its OperationProgress.
 * The constructor connects the changed signal to refresh(), which reads title, fraction and detail
 * afresh, and calls it once for the starting values. A resize goes through refresh() too, since
 * the shortened detail text depends on the label's width. Cancelling is left to the callback given
 * by the owner.
 */
#include "window/ProgressContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/Artwork.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "window/OperationProgress.h"
#include "window/WindowColors.h"

namespace halvern {

ProgressContent::ProgressContent(OperationProgress& value, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), value_(&value), cancel_(std::move(cancel)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(14);

    auto* picture = new QLabel(this);
    picture->setFixedSize(43, 43);
    picture->setPixmap(artwork(QStringLiteral("ArchiveExtraction"), 43, devicePixelRatioF()));
    row->addWidget(picture, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(HalvernStyle::font(14, QFont::DemiBold));
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    QPalette tinted = bar_->palette();
    tinted.setColor(QPalette::Highlight, appPurple());
    bar_->setPalette(tinted);
    detail_ = new QLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setFont(HalvernStyle::font(10));
    QPalette secondary = detail_->palette();
    secondary.setColor(QPalette::WindowText, WindowColors::secondaryLabel());
    detail_->setPalette(secondary);
    detail_->setMinimumWidth(1);
    // With the Ignored policy the text's own width no longer counts: the label takes the space the
    // column has, so a long member name cannot push against the fixed width of 400.
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(title_);
    column->addWidget(bar_);
    column->addWidget(detail_);
    row->addLayout(column, 1);

    cancelButton_ = new QPushButton(halvernText(QStringLiteral("取消")), this);
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        if (cancel_) cancel_();
    });
    row->addWidget(cancelButton_, 0, Qt::AlignVCenter);

    setFixedWidth(400);
    connect(&value, &OperationProgress::changed, this, &ProgressContent::refresh);
    refresh();
}

void ProgressContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void ProgressContent::refresh() {
    // The progress object is not owned here; once it is destroyed the QPointer reads null and the
    // values shown last stay.
    if (!value_) return;
    title_->setText(displayName(value_->title()));
    if (const auto fraction = value_->fraction()) {
        bar_->setRange(0, barRange);
        // A fraction of 0.4567 becomes step 457 of 1000.
        bar_->setValue(int(std::lround(*fraction * barRange)));
    } else {
        bar_->setRange(0, 0);  // indeterminate
    }
    // The detail names the member at work.
    const QString detail = displayName(value_->detail());
    detail_->setVisible(!detail.isEmpty());
    // A very narrow label still gets text cut for 40 pixels, so that more than an ellipsis
    // remains.
    const int width = std::max(detail_->width(), 40);
    detail_->setText(detail_->fontMetrics().elidedText(detail, Qt::ElideMiddle, width));
    detail_->setToolTip(plainToolTip(detail));
    // The label's own text may be shortened, so the whole name stays readable as a property.
    detail_->setProperty("fullText", detail);
}

}  // namespace halvern
