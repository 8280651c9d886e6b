#pragma once
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QToolButton>
#include <functional>

class QMenu;

namespace halvern {

class SettingsBindings;

// One choice of a settings menu: the value it stands for and its label, shown as given.
struct SettingsMenuOption {
    QJsonValue value;
    QString label;
};

// The drop-down of a settings row: a flat 190 x 36 button showing the label
// of the option equal to the current value (empty when none is) and a
// chevron; its menu lists the options in order with a checkmark at the
// current one. Choosing an item writes its value, also when it is the current
// one. The accessible name is the title; the row beside it shows the title.
class HalvernSettingsMenu : public QToolButton {
    Q_OBJECT
public:
    HalvernSettingsMenu(const QString& title, std::function<QJsonValue()> read,
                        std::function<void(const QJsonValue&)> write, QList<SettingsMenuOption> options,
                        QWidget* parent = nullptr);
    // Bound to one setting of `bindings`: follows its shown value wherever it changes.
    HalvernSettingsMenu(const QString& title, SettingsBindings& bindings, const QString& key,
                        QList<SettingsMenuOption> options, QWidget* parent = nullptr);

    static constexpr QSize fixedSize{190, 36};

    // The label the closed control shows now.
    QString label() const;
    // The index of the option equal to the current value, else -1.
    int currentIndex() const;
    const QList<SettingsMenuOption>& options() const { return options_; }
    // Reads the current value again (for callers that keep the value themselves).
    void refresh();
    // Chooses the option at `index` as the menu does.
    void choose(int index);
    // The menu, filled for the current value.
    QMenu* optionsMenu();
    // The label cut to the room it has inside the control.
    QString shownLabel() const;

    QSize sizeHint() const override { return fixedSize; }
    QSize minimumSizeHint() const override { return fixedSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fillMenu();
    int labelRoom() const;

    std::function<QJsonValue()> read_;
    std::function<void(const QJsonValue&)> write_;
    QList<SettingsMenuOption> options_;
    QMenu* menu_ = nullptr;
};

}  // namespace halvern
