#pragma once
#include <QAbstractButton>

#include "creation/CompressionPurpose.h"

class QWidget;

namespace halvern {

class SettingsBindings;

// One purpose tile of the compression page: the purpose's symbol, title and
// hint stacked in a 106-point tile, purple with white text while selected.
// Checked while selected, which assistive technologies announce.
class PurposeTile : public QAbstractButton {
    Q_OBJECT
public:
    PurposeTile(const CompressionPurpose& purpose, QWidget* parent = nullptr);
    CompressionPurpose purpose() const { return purpose_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The page sets the state from the stored purpose; a click never flips it.
    void nextCheckState() override {}

private:
    CompressionPurpose purpose_;
};

// The settings page "压缩": the default purpose, each purpose's format and
// level, the split switch, the exclusion rules button and the reset of these
// settings. It keeps nothing of its own and follows every change of the
// stored settings made elsewhere.
QWidget* makeCompressionPage(SettingsBindings& bindings, QWidget* parent = nullptr);

// Registers the page with the settings window (name "压缩", icon "archivebox").
void installCompressionSettings();

}  // namespace halvern
