/*
 * Supplies the collation and the case-blind name matching that listings use. Collators are lent
 * from a mutex-guarded pool: PooledCollator takes one out on construction and puts it back on
 * destruction, so each has one borrower at a time. ListingMatcher chooses between its fast and
 * general test once, from the needle, and matches() then follows that choice.
 */
#include "workspace/listing/ListingOrder.h"

#include <memory>
#include <mutex>
#include <vector>

namespace halvern {

QLocale listingLocale() {
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C) return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QCollator makeListingCollator() {
    QCollator collator(listingLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    collator.setIgnorePunctuation(false);
    return collator;
}

namespace {
std::mutex& poolMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<std::unique_ptr<QCollator>>& pool() {
    static std::vector<std::unique_ptr<QCollator>> collators;
    return collators;
}
}  // namespace

PooledCollator::PooledCollator() {
    {
        std::lock_guard lock(poolMutex());
        if (!pool().empty()) {
            // release() hands over ownership, so the pop below drops only an empty pointer.
            collator_ = pool().back().release();
            pool().pop_back();
            return;
        }
    }
    // Made outside the lock, so other threads can borrow and return meanwhile.
    collator_ = new QCollator(makeListingCollator());
}

PooledCollator::~PooledCollator() {
    std::lock_guard lock(poolMutex());
    pool().emplace_back(collator_);
}

bool listingContains(QStringView text, QStringView needle) {
    return text.contains(needle, Qt::CaseInsensitive);
}

}  // namespace halvern

namespace halvern {

ListingMatcher::ListingMatcher(QStringView needle) : needle_(needle.toString()) {
    // An empty needle takes the general test, which finds it in every text; the fast test can then
    // rely on folded_[0] existing.
    ascii_ = !needle.isEmpty();
    for (QChar c : needle) {
        const char16_t u = c.unicode();
        if (u >= 128) {
            ascii_ = false;
            break;
        }
        folded_.push_back(u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u);
    }
    // Drops what was folded before a non-ASCII unit ended the loop.
    if (!ascii_) folded_.clear();
}

namespace {
inline char16_t foldForAscii(char16_t u) {
    if (u < 128) return u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
    if (u == 0x212A) return u'k';  // KELVIN SIGN
    if (u == 0x017F) return u's';  // LATIN SMALL LETTER LONG S
    return 0xFFFF;                 // folds to nothing an ASCII needle holds
}
}  // namespace

bool ListingMatcher::matches(QStringView text) const {
    if (!ascii_) return listingContains(text, needle_);
    const size_t n = folded_.size();
    const size_t size = static_cast<size_t>(text.size());
    if (n > size) return false;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t first = folded_[0];
    for (size_t i = 0; i + n <= size; ++i) {
        // Needle "ab" in "xAAb": i = 1 fails on its second unit, i = 2 matches.
        if (foldForAscii(units[i]) != first) continue;
        size_t k = 1;
        while (k < n && foldForAscii(units[i + k]) == folded_[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

}  // namespace halvern
