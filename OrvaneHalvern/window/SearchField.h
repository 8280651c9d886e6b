#pragma once
#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLineEdit;

namespace halvern {

class WorkspaceModel;

// Opens the search, or closes it and clears the query.
void toggleSearch(WorkspaceModel& model);

// The search field: the magnifier, the text (every edit goes to the model's
// search) and a close button; Escape closes the search too.
class SearchField : public QWidget {
    Q_OBJECT
public:
    // `width` none: as wide as the place offers.
    SearchField(WorkspaceModel& model, std::optional<int> width, QWidget* parent = nullptr);

    void setFieldWidth(std::optional<int> width);
    std::optional<int> fieldWidth() const { return width_; }
    QLineEdit* editor() const { return editor_; }
    QAbstractButton* closeButton() const { return close_; }
    void refresh();
    void takeFocus();
    bool focused() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<WorkspaceModel> model_;
    std::optional<int> width_;
    QLineEdit* editor_;
    QAbstractButton* close_;
};

}  // namespace halvern
