#pragma once
#include <QObject>
#include <QString>
#include <optional>

namespace halvern {

// What the task-progress panel shows of the running operation: its title,
// the last progress label and the completed part (none: indeterminate).
// Every change emits changed(). GUI thread only.
class OperationProgress : public QObject {
    Q_OBJECT
public:
    explicit OperationProgress(QString title, QObject* parent = nullptr)
        : QObject(parent), title_(std::move(title)) {}

    const QString& title() const { return title_; }
    const QString& detail() const { return detail_; }
    const std::optional<double>& fraction() const { return fraction_; }

    void setTitle(QString title);
    void setDetail(QString detail);
    void setFraction(std::optional<double> fraction);

    // done / total clamped to 0...1; none when total is below 1.
    static std::optional<double> fractionOf(int64_t done, int64_t total);

signals:
    void changed();

private:
    QString title_;
    QString detail_;
    std::optional<double> fraction_;
};

}  // namespace halvern
