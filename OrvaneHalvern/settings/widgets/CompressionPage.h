#pragma once
#include "creation/widgets/PurposeCard.h"

class QWidget;

namespace halvern {

class SettingsBindings;

// One purpose tile of the compression page: the purpose's card, its texts
// wrapped to the tile's width, purple with white text while selected.
// Checked while selected, which assistive technologies announce.
class PurposeTile : public PurposeCard {
    Q_OBJECT
public:
    PurposeTile(const CompressionPurpose& purpose, QWidget* parent = nullptr);

protected:
    // The page sets the state from the stored purpose; a click never flips it.
    void nextCheckState() override {}
};

// The settings page "压缩": the default purpose, each purpose's format and
// level, the split switch, the exclusion rules button and the reset of these
// settings. It keeps nothing of its own and follows every change of the
// stored settings made elsewhere.
QWidget* makeCompressionPage(SettingsBindings& bindings, QWidget* parent = nullptr);

// Registers the page with the settings window (name "压缩", icon "archivebox").
void installCompressionSettings();

}  // namespace halvern
