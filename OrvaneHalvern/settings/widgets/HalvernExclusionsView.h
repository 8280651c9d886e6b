#pragma once
#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>

#include "settings/ExclusionRules.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace halvern {

class SettingsBindings;

// The review of a drop: one tick box per offer (ticked while its rule is in
// the editor's selection), "取消" (Escape) and "添加所选规则". 440 x 320,
// window-modal over the editor.
class ExclusionsReviewSheet : public QDialog {
    Q_OBJECT
public:
    ExclusionsReviewSheet(const QList<ExclusionImportOption>& offers, QSet<QString>& selected,
                          QWidget* parent);
    QList<QCheckBox*> toggles() const { return toggles_; }
    QPushButton* addButton() const { return add_; }

private:
    QSet<QString>& selected_;
    QList<QCheckBox*> toggles_;
    QPushButton* add_ = nullptr;
};

// The exclusion rules editor: the auxiliary-files switch, a rule typed as a
// full name, a suffix or a pattern, the rule list with a remove button per
// rule, and files dropped onto it offered as names and suffixes. Every change
// of the list goes to the bindings at once; there is no save or cancel.
// 465 x 360, window-modal; Escape presses "完成". Its own state starts fresh
// with each editor.
class HalvernExclusionsView : public QDialog {
    Q_OBJECT
public:
    HalvernExclusionsView(SettingsBindings& bindings, QWidget* parent = nullptr);

    // addRule: the typed text by the chosen kind, refused with a message or appended.
    void addRule();
    QString kind() const { return kind_; }
    void setKind(const QString& kind);
    QString validation() const { return validation_; }
    const QList<ExclusionImportOption>& dropped() const { return dropped_; }
    const QSet<QString>& selected() const { return selected_; }
    // The review sheet while it is shown, else null.
    ExclusionsReviewSheet* reviewSheet() const { return review_; }

    QLineEdit* input() const { return input_; }
    QPushButton* addButton() const { return add_; }
    QLabel* message() const { return message_; }

    void reject() override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setValidation(const QString& text);
    void showRules();
    void showPlaceholder();
    void addSelected();

    SettingsBindings& bindings_;
    QString kind_;
    QString validation_;
    QList<ExclusionImportOption> dropped_;
    QSet<QString> selected_;
    ExclusionsReviewSheet* review_ = nullptr;

    QButtonGroup* kinds_ = nullptr;
    QLineEdit* input_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* placeholder_ = nullptr;
};

}  // namespace halvern
