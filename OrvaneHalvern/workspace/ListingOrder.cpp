/*
 * Builds the collator for sorting names on the listing locale; the text match beside it uses
 * neither.
 */
#include "workspace/ListingOrder.h"

namespace halvern {

QLocale listingLocale()
{
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QCollator makeListingCollator()
{
    QCollator collator(listingLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // "file2" sorts before "file10", since 2 < 10.
    collator.setNumericMode(true);
    collator.setIgnorePunctuation(false);
    return collator;
}

bool listingContains(QStringView text, QStringView needle)
{
    // An empty needle matches every text.
    return text.contains(needle, Qt::CaseInsensitive);
}

}  // namespace halvern
