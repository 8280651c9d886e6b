/*
 * Overrides one key in the shared defaults; overrides of the same key must end in reverse order to
 * restore it.
 */
#include "support/qt/ScopedSetting.h"

#include "foundation/Defaults.h"

namespace qttest {

ScopedSetting::ScopedSetting(QString key, const QJsonValue& value) : key_(std::move(key)) {
    auto& defaults = halvern::Defaults::standard();
    // Both reads must precede set, or the override itself would be restored.
    had_ = defaults.contains(key_);
    previous_ = defaults.storedValue(key_);
    defaults.set(key_, value);
}

ScopedSetting::~ScopedSetting() {
    auto& defaults = halvern::Defaults::standard();
    if (had_)
        defaults.set(key_, previous_);
    else
        defaults.remove(key_);
}

}  // namespace qttest
