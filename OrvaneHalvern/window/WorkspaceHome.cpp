/*
 * Lays out a centred column with an icon, a name, a hint and one button. A click asks for inputs
 * and passes the chosen URLs, with the controller this page was made for, to the openArchives
 * service.
 */
#include "window/WorkspaceHome.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Artwork.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "foundation/widgets/HalvernStyle.h"
#include "window/WindowColors.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"

namespace halvern {

WorkspaceHome::WorkspaceHome(WorkspaceController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(artwork(QStringLiteral("AppIcon"), 96, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(halvernText(QStringLiteral("QOLMA")), this);
    name->setFont(HalvernStyle::font(28, QFont::Bold));
    name->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(halvernText(QStringLiteral("打开压缩包即可浏览、解压和编辑。")), this);
    hint->setAlignment(Qt::AlignCenter);
    // palette() gives a read-only reference, so a copy is changed and set back; only the text
    // colour differs.
    QPalette secondary = hint->palette();
    secondary.setColor(QPalette::WindowText, WindowColors::secondaryLabel());
    hint->setPalette(secondary);
    open_ = new QPushButton(halvernText(QStringLiteral("打开压缩包…")), this);
    open_->setDefault(true);
    // The minimum width is the button's natural width plus 28 pixels, so a longer translation
    // still fits.
    open_->setMinimumSize(open_->sizeHint().width() + 28, 32);
    connect(open_, &QPushButton::clicked, this, [this] {
        if (!controller_) return;
        const QList<QUrl> urls = chooseInputs(halvernText(QStringLiteral("打开")), false, true, false);
        // The controller is tested again because it can be destroyed while the chooser is open. An
        // empty list means nothing was chosen.
        if (!urls.isEmpty() && controller_ && windowServices().openArchives)
            windowServices().openArchives(urls, *controller_);
    });
    column->addWidget(icon);
    column->addWidget(name);
    column->addWidget(hint);
    column->addSpacing(8);
    column->addWidget(open_, 0, Qt::AlignCenter);
}

}  // namespace halvern
