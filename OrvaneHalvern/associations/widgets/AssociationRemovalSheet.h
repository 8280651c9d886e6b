#pragma once
#include <QDialog>
#include <QHash>
#include <optional>

#include "associations/HalvernAssociationStore.h"

class QLabel;
class QPushButton;

namespace halvern {

class ApplicationChoiceList;
class ApplicationChoicePicker;

// A removal plan shown for the choices it still needs: one click on an application when a
// single choice of several is left, else a row per choice (what a type goes back to, a
// picker where the user decides, or why nothing can take it). It carries the plan out and
// closes, whatever the store answers; the store's message tells the outcome.
class AssociationRemovalSheet : public QDialog {
    Q_OBJECT
public:
    AssociationRemovalSheet(HalvernAssociationStore& store, AssociationRemoval plan,
                            QWidget* parent = nullptr);

    static constexpr int sheetWidth = 460;
    static int heightFor(qsizetype rows, bool linked) {
        return int(std::min<qsizetype>(154 + 47 * rows + (linked ? 42 : 0), 430));
    }

    const AssociationRemoval& plan() const { return plan_; }
    bool submitting() const { return submitting_; }
    void submit(const QHash<QString, QString>& selections);
    // The single choice: the plan's only choice, without a previous handler, with applications.
    const AssociationRemoval::Choice* singleChoice() const;

    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* dismissButton() const { return dismiss_; }
    ApplicationChoiceList* openWith() const { return openWith_; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void update();

    HalvernAssociationStore& store_;
    AssociationRemoval plan_;
    QHash<QString, QString> selections_;
    bool submitting_ = false;
    QWidget* content_ = nullptr;
    ApplicationChoiceList* openWith_ = nullptr;
    QHash<QString, ApplicationChoicePicker*> pickers_;
    QPushButton* dismiss_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

}  // namespace halvern
