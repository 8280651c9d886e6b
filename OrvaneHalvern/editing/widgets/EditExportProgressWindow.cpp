#include "editing/widgets/EditExportProgressWindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "editing/EditedCopyText.h"
#include "editing/ExternalEditWatch.h"

namespace halvern {

EditExportProgressWindow::EditExportProgressWindow(QWidget* parent)
    : QDialog(parent),
      label_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(this)) {
    setFixedSize(400, 105);
    // Qt's coordinates run from the top left: the Part's lower-left ones turned over.
    label_->setGeometry(18, 105 - 68 - 21, 364, 21);
    bar_->setGeometry(18, 105 - 45 - 16, 364, 16);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    cancel_->setGeometry(304, 105 - 8 - 30, 80, 30);
    cancel_->setText(editedCopyText(QStringLiteral("取消")));
    // Escape reaches the dialog's reject() at once (a button shortcut would
    // click only after its animation, when a short export may be over).
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelExport(); });
    setWindowModality(Qt::ApplicationModal);
}

void EditExportProgressWindow::begin(const QString& title) {
    cancelled_ = false;
    setWindowTitle(title);
    label_->clear();
    bar_->setValue(0);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    QCoreApplication::processEvents();
}

bool EditExportProgressWindow::update(const QString& label, double value) {
    label_->setText(label_->fontMetrics().elidedText(label, Qt::ElideMiddle, label_->width()));
    bar_->setValue(int(std::clamp(value, 0.0, 1.0) * 1000));
    QCoreApplication::processEvents();
    if (!isVisible()) cancelled_ = true;
    return !cancelled_;
}

void EditExportProgressWindow::end() { hide(); }

void installEditCopyWidgets() {
    installEditCopies();
    exportProgressPanel() = [] { return std::make_unique<EditExportProgressWindow>(); };
}

}  // namespace halvern
