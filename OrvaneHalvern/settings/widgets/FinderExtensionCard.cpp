#include "settings/widgets/FinderExtensionCard.h"

#include <QWidget>

namespace halvern {

// Placeholder until the card is written.
QWidget* makeFinderExtensionCard(SettingsBindings&, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(finderExtensionCardName);
    return card;
}

}  // namespace halvern
