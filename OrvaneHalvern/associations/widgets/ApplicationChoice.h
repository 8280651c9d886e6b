#pragma once
#include <QFrame>
#include <QList>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "associations/AssociationSystem.h"

class QLabel;
class QScrollArea;

namespace halvern {

// An application's icon and name. The name is outside input (a desktop entry's Name=):
// plain text, never read as markup or as a mnemonic.
class ApplicationChoiceLabel : public QWidget {
    Q_OBJECT
public:
    explicit ApplicationChoiceLabel(const AssociationApplication& app, int size = 20,
                                    QWidget* parent = nullptr);
    QLabel* nameLabel() const { return name_; }

private:
    QLabel* name_;
};

// Applications in the order given, the selected one with a check mark; a click on a row
// calls `choose` (also for the selected one: deciding is the caller's business).
class ApplicationChoiceList : public QWidget {
    Q_OBJECT
public:
    using Choose = std::function<void(const AssociationApplication&)>;
    ApplicationChoiceList(QList<AssociationApplication> apps, std::optional<QString> selectedId,
                          const QString& identifier, Choose choose, QWidget* parent = nullptr);
    // The row buttons; objectName identifier + "." + id.
    const QList<QPushButton*>& rows() const { return rows_; }

private:
    QList<QPushButton*> rows_;
};

// A compact button that opens the choices in a popup under it: 250 wide and
// min(38 × count + 16, 320) high, scrolling beyond that. Shows the title while nothing is
// selected, else the selected application (16-point icon). Choosing closes the popup first.
class ApplicationChoicePicker : public QPushButton {
    Q_OBJECT
public:
    using Choose = ApplicationChoiceList::Choose;
    ApplicationChoicePicker(const QString& title, QList<AssociationApplication> apps,
                            std::optional<AssociationApplication> selected, const QString& identifier,
                            Choose choose, QWidget* parent = nullptr);

    void setChoices(const QString& title, QList<AssociationApplication> apps,
                    std::optional<AssociationApplication> selected);
    const QList<AssociationApplication>& apps() const { return apps_; }
    const std::optional<AssociationApplication>& selected() const { return selected_; }
    // The open popup, or null.
    QFrame* popup() const { return popup_; }
    static int popupHeight(qsizetype count);
    static constexpr int popupWidth = 250;

    void showChoices();

private:
    void rebuildFace();

    QString title_;
    QList<AssociationApplication> apps_;
    std::optional<AssociationApplication> selected_;
    QString identifier_;
    Choose choose_;
    QFrame* popup_ = nullptr;
    QWidget* face_ = nullptr;
};

// "&" doubled, for texts a widget would read as a mnemonic.
QString withoutMnemonic(QString text);

}  // namespace halvern
