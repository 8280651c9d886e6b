#pragma once
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

class QAbstractButton;

namespace halvern {

class WorkspaceModel;

// The segmented picker of the browser layout: grid, list and columns in the
// full window, grid and list in the compact one.
class ModePicker : public QWidget {
    Q_OBJECT
public:
    ModePicker(WorkspaceModel& model, bool mini, bool compact, QWidget* parent = nullptr);

    static QStringList modes(bool mini);
    static QString symbolFor(const QString& mode);
    // The name of a mode; in the full window followed by "视图".
    static QString nameFor(const QString& mode, bool mini);

    void setCompact(bool compact);
    bool compact() const { return compact_; }
    void refresh();
    QAbstractButton* button(const QString& mode) const;
    // The mode shown selected; empty when none of the offered ones is.
    QString selectedMode() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layOut();
    QPointer<WorkspaceModel> model_;
    bool mini_;
    bool compact_;
    std::vector<QAbstractButton*> buttons_;
};

}  // namespace halvern
