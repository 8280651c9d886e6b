#pragma once
#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <vector>

namespace halvern {

// The locale whose order the browsers use: the user's, or English when the
// process runs in the bare "C" locale (which has no real collation, so digits
// would not compare by value there).
QLocale listingLocale();

// A collator for the file manager's standard order: letter case ignored,
// digit runs compared by their value, the listing locale's rules otherwise.
// QCollator is not safe to share between threads: make one per thread.
QCollator makeListingCollator();

// A listing collator borrowed from a process-wide pool for the life of the
// object, so short-lived threads do not each pay for making one.
class PooledCollator {
public:
    PooledCollator();
    ~PooledCollator();
    PooledCollator(const PooledCollator&) = delete;
    PooledCollator& operator=(const PooledCollator&) = delete;
    QCollator& operator*() { return *collator_; }
    QCollator* operator->() { return collator_; }

private:
    QCollator* collator_;
};

// Case-insensitive containment of needle in text, the way the search matches
// member names (diacritics are not ignored): Qt's case folding, unit by unit.
bool listingContains(QStringView text, QStringView needle);

// The same test prepared once for one needle and run over many texts. An
// ASCII needle is matched on a folded copy of each text unit, which gives
// exactly the answer of the general test (the only units outside ASCII that
// fold onto an ASCII letter are KELVIN SIGN and LATIN SMALL LETTER LONG S).
class ListingMatcher {
public:
    explicit ListingMatcher(QStringView needle);
    bool matches(QStringView text) const;

private:
    QString needle_;
    std::vector<char16_t> folded_;  // the lower-cased ASCII needle; empty for the general test
    bool ascii_ = false;
};

}  // namespace halvern
