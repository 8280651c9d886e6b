#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace halvern {

class OperationProgress;

// The content of the task-progress panel: the operation's picture, title,
// bar (indeterminate without a fraction), current item and a cancel button.
class ProgressContent : public QWidget {
    Q_OBJECT
public:
    // Steps of the determinate bar.
    static constexpr int barRange = 1000;

    ProgressContent(OperationProgress& value, std::function<void()> cancel, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* detailLabel() const { return detail_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QPointer<OperationProgress> value_;
    std::function<void()> cancel_;
    QLabel* title_;
    QProgressBar* bar_;
    QLabel* detail_;
    QPushButton* cancelButton_;
};

}  // namespace halvern
