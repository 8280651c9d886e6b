#pragma once
#include <QDialog>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include "associations/HalvernAssociationStore.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace halvern {

class ApplicationChoicePicker;
class AssociationStatus;
class AssociationTypeRow;

// The sheet of one group's details, or of the recommended common groups: what the groups
// cover, what a change drags along, taking the groups over, handing our types to another
// application at once, single types by suffix, and asking for the group to be given back.
// Escape and "完成" close it, except while a change runs.
class AssociationSheet : public QDialog {
    Q_OBJECT
public:
    using Remove = std::function<void(const AssociationGroup&)>;
    AssociationSheet(HalvernAssociationStore& store, QList<AssociationGroup> groups, bool recommended,
                     Remove remove, QWidget* parent = nullptr);
    ~AssociationSheet() override;

    static constexpr int sheetWidth = 500;
    static int heightFor(bool recommended, bool expanded) { return recommended ? 335 : expanded ? 410 : 280; }

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // The normalised query and whether a type matches it.
    static QString normalisedQuery(const QString& query);
    static bool matches(const AssociationType& type, const QString& normalised);

    const QList<AssociationTypeRow*>& rows() const { return rows_; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void update();
    void updateRows();
    void loadAlternatives();
    QList<AssociationType> items() const;
    QStringList scope() const;

    HalvernAssociationStore& store_;
    QList<AssociationGroup> groups_;
    bool recommended_;
    Remove remove_;
    bool expanded_ = false;
    QString query_;
    std::optional<QList<AssociationApplication>> alternatives_;
    QStringList alternativesKey_;
    std::shared_ptr<TaskHandle> loading_;

    AssociationStatus* status_ = nullptr;
    QLabel* partial_ = nullptr;
    QLabel* linked_ = nullptr;
    QLabel* pending_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QWidget* details_ = nullptr;
    QVBoxLayout* detailsLayout_ = nullptr;
    ApplicationChoicePicker* groupApp_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* noMatch_ = nullptr;
    QLabel* sharedLine_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<AssociationTypeRow*> rows_;
    QStringList rowIds_;
    QLabel* moreHint_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace halvern
