#pragma once
#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>

namespace halvern {

// The locale whose order the browsers use: the user's, or English when the
// process runs in the bare "C" locale (which has no real collation, so digits
// would not compare by value there).
QLocale listingLocale();

// A collator for the file manager's standard order: letter case ignored,
// digit runs compared by their value, the listing locale's rules otherwise.
// QCollator is not safe to share between threads: make one per thread.
QCollator makeListingCollator();

// Case-insensitive containment of needle in text, the way the search matches
// member names (diacritics are not ignored).
bool listingContains(QStringView text, QStringView needle);

}  // namespace halvern
