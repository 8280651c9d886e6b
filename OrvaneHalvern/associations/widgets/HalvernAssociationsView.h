#pragma once
#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <optional>

#include "associations/HalvernAssociationStore.h"

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace halvern {

class AssociationFeedback;
class HalvernSwitch;

// The sheet the page shows: one group's details, a removal plan, or the recommended set.
struct AssociationPanel {
    enum Kind { group, removal, recommended };
    Kind kind = group;
    AssociationGroup target;                 // group
    std::optional<AssociationRemoval> plan;  // removal

    QString id() const;
};

// The page on which the user decides which archive suffixes open with this application:
// a block per catalog section, a row per group with a switch and a button to its sheet,
// the progress of a running change, the store's last message, and a warning when the
// build lacks the catalog or this application's desktop entry. Hosted by the settings
// window and the welcome guide; it adds no padding or scrolling of its own.
class HalvernAssociationsView : public QWidget {
    Q_OBJECT
public:
    // None: the application's shared store; a dictionary: a store of its own read from it.
    explicit HalvernAssociationsView(std::optional<QVariantMap> documentInfo = std::nullopt,
                                     QWidget* parent = nullptr);
    explicit HalvernAssociationsView(HalvernAssociationStore& store, QWidget* parent = nullptr);
    ~HalvernAssociationsView() override;

    HalvernAssociationStore& store() const { return *store_; }
    const std::optional<AssociationPanel>& panel() const { return panel_; }
    QDialog* sheet() const { return sheet_; }

    void requestRemoval(const AssociationGroup& group);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct GroupRow {
        AssociationGroup group;
        bool isVolume = false;
        QPushButton* manage = nullptr;
        QLabel* title = nullptr;
        QLabel* detail = nullptr;
        QLabel* status = nullptr;
        HalvernSwitch* toggle = nullptr;
    };

    void build();
    void update();
    void buildSections();
    QWidget* groupCard(const AssociationSection& section, bool first);
    QWidget* formatRow(const AssociationGroup& group, bool isVolume);
    void updateRow(GroupRow& row);
    void switched(const AssociationGroup& group, bool on);
    void setPanel(std::optional<AssociationPanel> panel);
    QString panelId() const { return panel_ ? panel_->id() : QString(); }

    // While the store is busy every control of the page is disabled; the one with the focus would
    // hand it to the next enabled widget, and a scroll area around the page would scroll to that
    // one. The page holds the focus meanwhile and gives it back afterwards.
    void holdFocus();
    void returnFocus();
    // The symbols and dividers drawn in the colours of the moment, again after a live switch of
    // the appearance.
    void restyle();

    std::unique_ptr<HalvernAssociationStore> own_;
    HalvernAssociationStore* store_;
    std::optional<AssociationPanel> panel_;
    QPointer<QDialog> sheet_;
    std::shared_ptr<TaskHandle> removalTask_;
    bool shownOnce_ = false;

    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> heldFocus_;
    AssociationFeedback* feedback_ = nullptr;
    QWidget* warning_ = nullptr;
    QWidget* reading_ = nullptr;
    QWidget* sections_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* recommend_ = nullptr;
    QList<GroupRow> rows_;
    QList<QLabel*> chevrons_;
    QList<QWidget*> dividers_;
};

}  // namespace halvern
