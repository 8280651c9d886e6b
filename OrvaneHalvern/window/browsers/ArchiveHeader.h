#pragma once
#include <QHeaderView>

namespace halvern {

// The column header of the full window's list: drawn on the list's own background.
class ArchiveHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit ArchiveHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvern
