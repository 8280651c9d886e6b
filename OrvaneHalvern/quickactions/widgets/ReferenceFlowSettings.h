#pragma once
#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "quickactions/ArchiveFlowAction.h"

class QComboBox;
class QLabel;

namespace halvern {

class Defaults;
class FlowActionStack;
class HalvernSwitch;

// The three settings of application installation, each written to the store
// at once and following changes made elsewhere (the reset): quick install
// into ~/Applications, what becomes of the archive afterwards (absent reads
// "ask"), and closing the window after a successful installation.
class AppInstallationSettings : public QWidget {
    Q_OBJECT
public:
    explicit AppInstallationSettings(Defaults& store, QWidget* parent = nullptr);

    HalvernSwitch* quickSwitch() const { return quick_; }
    QComboBox* afterPicker() const { return after_; }
    HalvernSwitch* closeSwitch() const { return close_; }

    // The picker's entries: stored value and Chinese label, in their order.
    struct Entry {
        const char* value;
        const char* label;
    };
    static const std::vector<Entry>& afterEntries();

private:
    void refresh();
    Defaults& store_;
    HalvernSwitch* quick_;
    QComboBox* after_;
    HalvernSwitch* close_;
};

// One sample file of the page: its symbol, its name and, when chosen, a checkmark.
class FlowSampleButton : public QAbstractButton {
    Q_OBJECT
public:
    FlowSampleButton(const QString& extension, const QString& name, const QString& symbol,
                     QWidget* parent = nullptr);
    QString extension() const { return extension_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString extension_;
    QString name_;
    QString symbol_;
};

// The page "快捷操作": three made-up sample files, the bar fanned out with the
// actions one of them would get, and what the last clicked action does. No
// real file is touched and no operation starts. With the application sample
// chosen the installation settings follow below.
class ReferenceFlowSettings : public QWidget {
    Q_OBJECT
public:
    explicit ReferenceFlowSettings(QWidget* parent = nullptr);
    ReferenceFlowSettings(Defaults& store, QWidget* parent);

    struct Sample {
        const char* extension;
        const char* name;  // Chinese, looked up
        const char* symbol;
    };
    static const std::vector<Sample>& files();
    // The description under the example for the last clicked action.
    static QString description(std::optional<ArchiveFlowAction> selection);

    QString sample() const { return sample_; }
    std::optional<ArchiveFlowAction> selection() const { return selection_; }
    void choose(const QString& extension);

    FlowActionStack* example() const { return example_; }
    QLabel* descriptionLabel() const { return description_; }
    // Shown only while the application sample is chosen.
    AppInstallationSettings* installation() const { return installation_; }
    FlowSampleButton* sampleButton(const QString& extension) const;

private:
    void build();
    void showState();

    Defaults& store_;
    QString sample_ = QStringLiteral("app");
    std::optional<ArchiveFlowAction> selection_;
    std::vector<FlowSampleButton*> samples_;
    FlowActionStack* example_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* installationBlock_ = nullptr;
    AppInstallationSettings* installation_ = nullptr;
};

}  // namespace halvern
