#pragma once
#include <QWidget>
#include <memory>
#include <optional>

#include "associations/HalvernAssociationStore.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QHBoxLayout;

namespace halvern {

class ApplicationChoiceLabel;
class ApplicationChoicePicker;

// How much of a group is ours: "已关联", "部分关联 n/m", "不可用" or "未关联" with a green
// check, a purple minus or a grey circle.
class AssociationStatus : public QWidget {
    Q_OBJECT
public:
    explicit AssociationStatus(const AssociationCoverage& value, QWidget* parent = nullptr);
    void setValue(const AssociationCoverage& value);
    static QString text(const AssociationCoverage& value);
    static QString symbol(const AssociationCoverage& value);
    QLabel* textLabel() const { return text_; }

private:
    QLabel* icon_;
    QLabel* text_;
};

// The progress of a running change with its stop button, else the store's message, else
// nothing. Its place on the page is kept while it is empty, so that a line that comes and goes
// never moves the rows below it under the pointer: it holds at least the progress strip or two
// lines of message, and once a longer message made it taller it stays so until the page is
// opened again (forgetTallest).
class AssociationFeedback : public QWidget {
    Q_OBJECT
public:
    explicit AssociationFeedback(HalvernAssociationStore& store, QWidget* parent = nullptr);
    QLabel* messageLabel() const { return message_; }
    QLabel* progressLabel() const { return progressText_; }
    QPushButton* stopButton() const { return stop_; }
    QProgressBar* progressBar() const { return bar_; }
    // Back to the reserved height alone (the page is shown afresh).
    void forgetTallest();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void update();
    void reserve();
    int tallest_ = 0;
    HalvernAssociationStore& store_;
    QLabel* message_;
    QWidget* strip_;
    QProgressBar* bar_;
    QLabel* progressText_;
    QPushButton* stop_;
};

// One system type of a group: its suffixes, and a picker of who opens it: a type that is
// not ours offers its handler and this application, a type that is ours this application
// and the others that can open it.
class AssociationTypeRow : public QWidget {
    Q_OBJECT
public:
    AssociationTypeRow(HalvernAssociationStore& store, AssociationType item, QWidget* parent = nullptr);
    ~AssociationTypeRow() override;
    const AssociationType& item() const { return item_; }
    ApplicationChoicePicker* picker() const { return picker_; }
    QLabel* noneLabel() const { return none_; }

private:
    void update();
    void loadAlternatives();
    void choose(const AssociationApplication& app);

    HalvernAssociationStore& store_;
    AssociationType item_;
    std::optional<QList<AssociationApplication>> alternatives_;
    std::optional<bool> loadedFor_;
    std::shared_ptr<TaskHandle> loading_;
    QHBoxLayout* row_;
    ApplicationChoicePicker* picker_ = nullptr;
    QLabel* none_ = nullptr;
    ApplicationChoiceLabel* only_ = nullptr;
};

}  // namespace halvern
