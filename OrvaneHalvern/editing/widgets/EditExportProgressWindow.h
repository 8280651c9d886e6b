#pragma once
#include <QDialog>
#include <memory>

#include "editing/EditedCopyCloseUI.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace halvern {

// The export progress panel: 400 x 105, the label, the bar and "取消"
// (Escape too), application-modal. It keeps responding because every
// update processes the pending events.
class EditExportProgressWindow final : public QDialog, public ExportProgressPanel {
    Q_OBJECT
public:
    explicit EditExportProgressWindow(QWidget* parent = nullptr);

    void begin(const QString& title) override;
    bool update(const QString& label, double value) override;
    void end() override;

    void cancelExport() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }
    QLabel* label() const { return label_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void reject() override { cancelExport(); }

private:
    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool cancelled_ = false;
};

// Installs the edit-copy watcher, the window's close hooks and this panel.
void installEditCopyWidgets();

}  // namespace halvern
